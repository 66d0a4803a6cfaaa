#!/usr/bin/env bash
# Compiler and linker launcher of build-stats.sh: runs one compile or link and appends its CPU
# seconds (user + system) and its output file to $TAMRIX_COMPILE_TIMES.
set -u
out="?"
prev=""
for arg in "$@"; do
  [[ "$prev" == "-o" ]] && out="$arg"
  prev="$arg"
done
times=$(mktemp)
/usr/bin/time -f "%U %S" -o "$times" "$@"
status=$?
read -r user sys < "$times" || true
rm -f "$times"
printf '%s\t%s\n' "$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { printf "%.2f", u + s }')" "$out" >> "${TAMRIX_COMPILE_TIMES:-/dev/null}"
exit $status
