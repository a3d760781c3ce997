#!/usr/bin/env bash
# Runs the README's two commands (scripts/demo.sh, then scripts/test.sh) from
# a fresh clone of this checkout's HEAD inside a Debian root file system,
# the way a new user of that release would:
#
#   bash scripts/chroot_check.sh DIR [SUITE]      # SUITE: trixie unless given
#
# DIR is made with `debootstrap --variant=minbase SUITE DIR` when it holds no
# system yet, and mounted and entered as scripts/chroot_lib.sh says (pip
# inside reads this machine's CA file, copied in).
# (bookworm has no Python 3.12 of its own: setup.sh stops there and says
# how to add one inside DIR.)
# Only committed work is cloned. QUENLITH_CHROOT_CPUS (a taskset list such as
# 0-3) keeps the run on those cores; the build's -j follows from nproc.
# Needs root (it calls sudo otherwise). Not part of .ci/run.
set -euo pipefail
source "$(dirname "$0")/chroot_lib.sh"
chroot_start 2 "DIR [SUITE]" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
chroot_folder "$1"
dir=$chroot_dir
home=$chroot_home
chroot_make "${2:-trixie}"
chroot_mount
chroot_prepare

# A fresh clone of the committed HEAD, as a new user would start from.
rm -rf "$dir/$home/quenlith"
git clone -q "$root" "$dir/$home/quenlith"
git -C "$dir/$home/quenlith" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
echo "chroot_check: $(. "$dir/etc/os-release" && echo "$PRETTY_NAME"), quenlith at $(git -C "$root" log -1 --format='%h %s' | cut -c1-72)"

# Each command's time and compiler-cache figures: the second should compile
# only the tests and what only they use.
chroot_run '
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
