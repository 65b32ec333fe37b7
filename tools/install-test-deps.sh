#!/usr/bin/env bash
# Installs what the tests need from Debian's packages, when it is missing.
set -euo pipefail
need=()
command -v tmux >/dev/null || need+=(tmux)
command -v clang++ >/dev/null || need+=(clang)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
dpkg -s libncursesw5-dev >/dev/null 2>&1 || need+=(libncurses-dev)
dpkg -s libgtest-dev >/dev/null 2>&1 || need+=(libgtest-dev)
dpkg -s libbenchmark-dev >/dev/null 2>&1 || need+=(libbenchmark-dev)
dpkg -s ninja-build >/dev/null 2>&1 || need+=(ninja-build)
dpkg -s nlohmann-json3-dev >/dev/null 2>&1 || need+=(nlohmann-json3-dev)
/usr/bin/python3 -c 'import dbfread' 2>/dev/null || need+=(python3-dbfread)
/usr/bin/python3 -c 'import dbf' 2>/dev/null || need+=(python3-dbf)
command -v ogrinfo >/dev/null || need+=(gdal-bin)
if [ ${#need[@]} -eq 0 ]; then exit 0; fi
echo "installing: ${need[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
