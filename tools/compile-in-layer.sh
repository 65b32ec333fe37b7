#!/usr/bin/env bash
# The compiler launcher of the layers: compiles one file of a layer, then refuses the object
# when a header the compiler read lies outside the layer and the layers below it, however the
# include was spelled ("forms/get.h", "../../forms/get.h", a full path), or when a layer other
# than the real terminal reads the curses headers. Paths are compared once resolved, so a link
# or a "..", which an include root cannot stop, does not get round it.
# Usage: compile-in-layer.sh LAYER ALLOWED_DIRS SOURCE_DIR COMPILER ARGS...
#   ALLOWED_DIRS: the layer's own directory and those below it, separated by ":".
set -uo pipefail
layer=$1 allowed=$2 source_dir=$3
shift 3
"$@" || exit $?

depfile='' obj='' src=''
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    -MF) depfile=${args[i + 1]} ;;
    -o) obj=${args[i + 1]} ;;
    -c) src=${args[i + 1]} ;;
  esac
done
own_deps=''
if [ -z "$depfile" ] || [ ! -f "$depfile" ]; then
  # A generator that asked for no list of headers: have the preprocessor make one.
  own_deps=$(mktemp)
  "$@" -MD -MF "$own_deps" || { rm -f "$own_deps"; exit 1; }
  depfile=$own_deps
fi
deps=$(sed -e 's/\\$//' "$depfile" | tr -s ' \t' '\n\n' | sed -e '0,/:$/d' -e '/^$/d')
[ -n "$own_deps" ] && rm -f "$own_deps"

IFS=: read -r -a dirs <<<"$allowed"
self=$(realpath -m -- "$src")
bad=0
while IFS= read -r path; do
  [ -n "$path" ] && [ "$path" != "$self" ] || continue
  if [[ $layer != term && $path =~ ^/usr/.*(/ncursesw/[^/]+|/n?curses\.h|/term\.h)$ ]]; then
    echo "${src}: the $layer layer reads the real terminal's $path; only the terminal itself may" >&2
    bad=1
    continue
  fi
  case $path in "$source_dir"/*) ;; *) continue ;; esac
  ok=0
  for d in "${dirs[@]}"; do
    case $path in "$d"/*) ok=1 && break ;; esac
  done
  if [ $ok = 0 ]; then
    echo "${src}: the $layer layer reads ${path#"$source_dir"/}, which is neither in it nor in a layer below it" >&2
    bad=1
  fi
done < <(printf '%s\n' $deps | xargs -r realpath -m --)
if [ $bad = 1 ]; then
  rm -f "$obj"
  exit 1
fi
