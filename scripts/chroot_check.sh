#!/usr/bin/env bash
# Runs the README's two commands (scripts/demo.sh, then scripts/test.sh) from
# a fresh clone of this checkout's HEAD inside a Debian root file system,
# the way a new user of that release would:
#
#   bash scripts/chroot_check.sh DIR [SUITE]      # SUITE: trixie unless given
#
# DIR is made with `debootstrap --variant=minbase SUITE DIR` when it holds no
# system yet (debootstrap is installed when missing). /proc, /dev, /dev/pts
# and a /dev/shm of its own are mounted for the run and unmounted afterwards,
# whatever the outcome. pip inside reads this machine's CA file, copied in.
# (bookworm has no Python 3.12 of its own: setup.sh stops there and says
# how to add one inside DIR.)
# Only committed work is cloned. QUENLITH_CHROOT_CPUS (a taskset list such as
# 0-3) keeps the run on those cores; the build's -j follows from nproc.
# Needs root (it calls sudo otherwise). Not part of .ci/run.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bash scripts/chroot_check.sh DIR [SUITE]" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=QUENLITH_CHROOT_CPUS bash "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "$1")
suite=${2:-trixie}
if [ "$dir" = / ]; then
  echo "chroot_check: DIR must be a folder of its own, not /" >&2
  exit 2
fi
ca=/etc/ssl/certs/ca-certificates.crt

if [ ! -x "$dir/bin/bash" ] || [ ! -e "$dir/etc/os-release" ]; then
  if ! command -v debootstrap >/dev/null 2>&1; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
  fi
  mkdir -p "$dir"
  echo "chroot_check: making a $suite root file system in $dir"
  debootstrap --variant=minbase "$suite" "$dir" http://deb.debian.org/debian
fi

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || echo "chroot_check: could not unmount ${mounted[i]}" >&2
  done
}
trap cleanup EXIT
# A mount left behind by an interrupted earlier run is reused, not stacked.
mount_into() {
  local target=$dir/$1
  shift
  mkdir -p "$target"
  mountpoint -q "$target" && return 0
  mount "$@" "$target"
  mounted+=("$target")
}
mount_into proc -t proc proc
mount_into dev --bind /dev
mount_into dev/pts --bind /dev/pts
mount_into dev/shm -t tmpfs -o mode=1777 tmpfs

# root's home inside DIR, as the chroot names it: the clone and the CA
# file go there, and the commands inside find them through $HOME.
home=root

cp /etc/resolv.conf "$dir/etc/resolv.conf"
[ -r "$ca" ] && cp "$ca" "$dir/$home/host-ca.crt"

# A fresh clone of the committed HEAD, as a new user would start from.
rm -rf "$dir/$home/quenlith"
git clone -q "$root" "$dir/$home/quenlith"
git -C "$dir/$home/quenlith" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
echo "chroot_check: $(. "$dir/etc/os-release" && echo "$PRETTY_NAME"), quenlith at $(git -C "$root" log -1 --format='%h %s' | cut -c1-72)"

pin=()
[ -z "${QUENLITH_CHROOT_CPUS:-}" ] || pin=(taskset -c "$QUENLITH_CHROOT_CPUS")
envs=(HOME="/$home" LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [ -z "${!v:-}" ] || envs+=("$v=${!v}")
done

# Each command's time and compiler-cache figures: the second should compile
# only the tests and what only they use.
"${pin[@]}" chroot "$dir" /usr/bin/env -i "${envs[@]}" /bin/bash -c '
  set -euo pipefail
  if [ -r "$HOME/host-ca.crt" ]; then export PIP_CERT=$HOME/host-ca.crt; fi
  cd "$HOME/quenlith"
  cache() { command -v ccache >/dev/null && ccache "$@" | grep -E "^ *(Hits|Misses):" | head -2 || true; }
  for cmd in demo test; do
    command -v ccache >/dev/null && ccache -z >/dev/null
    start=$SECONDS
    bash scripts/$cmd.sh
    echo "chroot_check: $cmd.sh passed in $((SECONDS - start)) s"
    cache -s
  done
'
