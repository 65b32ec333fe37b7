#!/usr/bin/env bash
# Runs every fuzz target briefly over its kept corpus; a crash fails the run.
set -euo pipefail
dir=$1; seconds=${2:-10}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
for f in "$dir"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$root/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$dir/$name-" "$work" >"$dir/$name.log" 2>&1 || {
    tail -n 40 "$dir/$name.log"; echo "$name found a fault"; exit 1; }
  rm -rf "$work"
done
echo "fuzzers: no fault found"
