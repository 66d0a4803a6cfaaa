#!/usr/bin/env bash
# Formats the tree's C++ sources with .clang-format. `--check` changes nothing: it names every file that
# differs from its formatting and exits non-zero (the `formatting` test runs it).
# The files are the repository's *.cpp and *.hpp, tracked or new, less what .gitignore leaves out
# (third_party/, build/), so vendored and generated code is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
case "${1-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

# Another clang-format version breaks some lines differently, so only this one is used.
format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "format.sh: $format is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi

files=()
while IFS= read -r -d '' f; do
  [[ -f "$f" ]] && files+=("$f")
done < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.hpp')
(( ${#files[@]} )) || { echo "format.sh: no C++ sources found (run it inside the git checkout)" >&2; exit 1; }

if (( ! check )); then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P 2 "$format" -i --style=file
  exit 0
fi

# Pass only on a clean exit of every run, so a crash or a bad .clang-format fails too. One run at a time
# keeps the reports of two runs from mixing.
status=0
report=$(printf '%s\0' "${files[@]}" | xargs -0 "$format" --dry-run -Werror --style=file 2>&1) || status=$?
if (( status == 0 )); then
  echo "format.sh: ${#files[@]} files follow .clang-format"
  exit 0
fi
differing=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' <<<"$report" | sort -u)
if [[ -n "$differing" ]]; then
  echo "These files differ from .clang-format; scripts/format.sh formats them:"
  echo "$differing"
else
  echo "format.sh: $format failed:"
  head -n 40 <<<"$report"
fi
exit 1
