#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time: the committed seeds are read, new inputs go to a
# scratch corpus in the build folder, and any crash, leak or sanitizer report fails the test.
set -euo pipefail
target=$1 seeds=$2 seconds=$3
work="$(dirname "$target")/$(basename "$target")-corpus"
mkdir -p "$work"
cd "$(dirname "$target")"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 -artifact_prefix="$(basename "$target")-" "$work" "$seeds"
