#!/usr/bin/env bash
# The layers include only downwards: driver -> catalogue, forms, screen, platform; forms ->
# screen -> platform; catalogue -> platform; platform only itself. The real terminal (curses and
# the presenter in platform/term) is included only by the program's main and by platform/term
# itself, so the headless runtime and what builds on it never need curses.
# Usage: tools/check-layers.sh [SRC_DIR]  (default: the tree's src/). Exits 1 naming each
# include that goes the wrong way.
set -euo pipefail
src=${1:-$(dirname "$0")/../src}
declare -A allowed=(
  [platform]="platform"
  [screen]="screen platform"
  [forms]="forms screen platform"
  [catalogue]="catalogue platform"
  [driver]="driver catalogue forms screen platform"
)
terminal_headers='^(platform/term/ncurses_terminal\.h|platform/term/terminfo_probe\.h|n?curses\.h|ncursesw/.*|term\.h)$'
bad=0
while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  [ -n "${allowed[$layer]+x}" ] || { echo "$rel: not in a known layer"; bad=1; continue; }
  while IFS=: read -r line target; do
    target=${target#*[\"<]}
    target=${target%%[\">]*}
    if [[ $target =~ $terminal_headers ]] && [[ $rel != platform/term/* ]] && [[ $rel != driver/main.cpp ]]; then
      echo "$rel:$line: includes the real terminal ($target); only the program's main may"
      bad=1
      continue
    fi
    case $target in */*) ;; *) continue ;; esac
    to=${target%%/*}
    [ -n "${allowed[$to]+x}" ] || continue  # a system or library header
    if [[ " ${allowed[$layer]} " != *" $to "* ]]; then
      echo "$rel:$line: the $layer layer includes $target from the $to layer above it"
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" | sed -E 's/^([0-9]+):.*#[[:space:]]*include[[:space:]]*/\1:/')
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
exit $bad
