#!/usr/bin/env bash
# Checks that every source file of the tree is formatted as .clang-format says, changing
# nothing: lists each file that differs and exits 1. With --fix, formats them in place instead.
# Usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
[ "${1:-}" = "--fix" ] && fix=true
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 2; }
bad=0
while IFS= read -r -d '' f; do
  if $fix; then
    clang-format -i --style=file "$f"
  elif ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f: not formatted (tools/check-format.sh --fix formats it)"
    bad=1
  fi
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h')
exit $bad
