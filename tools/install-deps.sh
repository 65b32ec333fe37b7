#!/usr/bin/env bash
# Installs from Debian's packages what is missing: "run" what building and running the program
# needs, "test" that and what the tests need. Uses sudo only when not root.
set -euo pipefail
what=${1:-test}
run_packages=(g++ cmake ninja-build libncurses-dev nlohmann-json3-dev libintelrdfpmath-dev libssl-dev)
test_packages=(clang libclang-rt-dev clang-format libgtest-dev libbenchmark-dev tmux python3 python3-dbfread python3-dbf gdal-bin locales)
case "$what" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
need=()
for p in "${wanted[@]}"; do installed "$p" || need+=("$p"); done
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${need[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
