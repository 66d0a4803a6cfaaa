#!/usr/bin/env bash
# Build cost of a clean dev build (Debug, sanitizers), measured without ccache in a scratch folder:
# the CPU time of the whole build and the ten files (compiled objects or linked programs) that cost
# the most CPU to make.
#
#   scripts/build-stats.sh [build folder, default build/stats] [jobs, default nproc]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$src/build/stats"}
jobs=${2:-$(nproc)}
rm -rf "$out"
mkdir -p "$out"
export TAMRIX_COMPILE_TIMES="$out/compile-times.tsv"
: > "$TAMRIX_COMPILE_TIMES"
export CCACHE_DISABLE=1
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAMRIX_SANITIZE=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$src/scripts/time-compile.sh" \
  -DCMAKE_C_COMPILER_LAUNCHER="$src/scripts/time-compile.sh" \
  -DCMAKE_CXX_LINKER_LAUNCHER="$src/scripts/time-compile.sh" \
  -DCMAKE_C_LINKER_LAUNCHER="$src/scripts/time-compile.sh" > "$out/configure.log"
/usr/bin/time -f "%e %U %S" -o "$out/build-time" cmake --build "$out" -j "$jobs" > "$out/build.log"
read -r wall user sys < "$out/build-time"
awk -v w="$wall" -v u="$user" -v s="$sys" -v j="$jobs" 'BEGIN {
  printf "clean dev build: %.0f s CPU (user %.0f s, system %.0f s), %.0f s wall on %d jobs\n", u + s, u, s, w, j }'
echo "ten most expensive files (CPU seconds):"
sort -rn "$TAMRIX_COMPILE_TIMES" | head -10 | awk -F'\t' '{ printf "  %8.1f  %s\n", $1, $2 }'
