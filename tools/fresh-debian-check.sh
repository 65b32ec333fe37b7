#!/usr/bin/env bash
# Tries the two set-up commands as a new user would: makes a minimal Debian 12 (debootstrap,
# --variant=minbase, from this machine's own apt source), adds make and nothing else, puts a
# clean clone of this repository's current commit in it and runs there `make run` with no
# terminal (it must get as far as the program's own "precisam ser um terminal" message) and then
# `make test`. Not part of `make test`: it takes minutes. Needs root (or sudo) and network access
# to the apt source. Usage: tools/fresh-debian-check.sh [WORK_DIR]  (kept afterwards for a look)
set -euo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$top" rev-parse HEAD)
work=${1:-$(mktemp -d /var/tmp/kov-fresh-debian.XXXXXX)}
root="$work/root"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# The machine's own Debian mirror: the first URI of its bookworm source.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1 || true)
if [ -z "$mirror" ]; then
  mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
fi
mirror=${mirror:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || {
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq debootstrap
}

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do $SUDO umount -l "${mounted[i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
mount_in() {  # mount_in ARGS... TARGET
  $SUDO mount "$@"
  mounted+=("${@: -1}")
}

echo "== debootstrap --variant=minbase bookworm from $mirror into $root"
start=$(date +%s)
$SUDO mkdir -p "$root"
$SUDO debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 20 "$work/debootstrap.log"; exit 1; }
echo "   done in $(( $(date +%s) - start )) s"

mount_in -t proc proc "$root/proc"
mount_in -t sysfs sysfs "$root/sys"
mount_in --rbind /dev "$root/dev"
$SUDO cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() {  # a login-like, clean environment without a terminal
  $SUDO chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 /bin/bash -c "$1" </dev/null
}

echo "== only make added"
in_root 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends make >/dev/null'

echo "== a clean clone of $commit"
$SUDO rm -rf "$work/clone"
git clone -q --no-local "$top" "$work/clone"
git -C "$work/clone" checkout -q --detach "$commit"
$SUDO rm -rf "$root/root/kov_adap"
$SUDO cp -a "$work/clone" "$root/root/kov_adap"

result=0
echo "== make run, no terminal"
start=$(date +%s)
in_root 'cd /root/kov_adap && make run' >"$work/make-run.log" 2>&1 || true
if grep -q "precisam ser um terminal" "$work/make-run.log"; then
  echo "   make run: reached the program's message \"$(grep -m1 'precisam ser um terminal' "$work/make-run.log")\" in $(( $(date +%s) - start )) s"
  echo "   program size: $(in_root 'stat -c %s /root/kov_adap/build-run/kov_adap') bytes"
else
  echo "   make run FAILED (log: $work/make-run.log):"; tail -n 30 "$work/make-run.log"; result=1
fi

echo "== make test"
start=$(date +%s)
if in_root 'cd /root/kov_adap && make test' >"$work/make-test.log" 2>&1; then
  echo "   make test: passed in $(( $(date +%s) - start )) s; $(grep -E 'tests passed' "$work/make-test.log" | tr '\n' ';')"
else
  echo "   make test FAILED (log: $work/make-test.log):"; grep -E 'tests passed|\(Failed\)|Error|error:' "$work/make-test.log" | tail -n 30; result=1
fi
exit $result
