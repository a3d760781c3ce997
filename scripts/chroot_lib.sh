# The parts of the checks that run inside a Debian root file system
# (scripts/chroot_check.sh, scripts/wheel_check.sh), sourced by them:
#
#   chroot_start MAX USAGE ARGS...
#                            refuses other than 1 to MAX arguments with the
#                            script's usage line, and runs the script again
#                            through sudo unless it runs as root
#   chroot_folder DIR        the absolute folder, refusing / (sets chroot_dir)
#   chroot_make SUITE        debootstrap --variant=minbase SUITE into it when it
#                            holds no system yet (debootstrap is installed when
#                            missing)
#   chroot_mount             /proc, /dev, /dev/pts and a /dev/shm of its own
#                            for the run, unmounted at exit whatever the outcome
#   chroot_prepare           the resolver and this machine's CA file (as
#                            $HOME/host-ca.crt, which pip inside reads) copied in
#   chroot_run SCRIPT        bash -c SCRIPT inside, as root with HOME=/root, a
#                            plain environment and the proxies of this one;
#                            QUENLITH_CHROOT_CPUS (a taskset list such as 0-3)
#                            keeps it on those cores
#
# chroot_home is root's home as the root file system names it.

chroot_home=root

chroot_start() {
  local max=$1 usage=$2
  shift 2
  if [ $# -lt 1 ] || [ $# -gt "$max" ]; then
    echo "usage: bash scripts/$(basename "$0") $usage" >&2
    exit 2
  fi
  if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=QUENLITH_CHROOT_CPUS bash "$0" "$@"
  fi
}

chroot_folder() {
  chroot_dir=$(realpath -m "$1")
  if [ "$chroot_dir" = / ]; then
    echo "$(basename "$0" .sh): DIR must be a folder of its own, not /" >&2
    exit 2
  fi
}

chroot_make() {
  local suite=$1
  if [ ! -x "$chroot_dir/bin/bash" ] || [ ! -e "$chroot_dir/etc/os-release" ]; then
    if ! command -v debootstrap >/dev/null 2>&1; then
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
    fi
    mkdir -p "$chroot_dir"
    echo "$(basename "$0" .sh): making a $suite root file system in $chroot_dir"
    debootstrap --variant=minbase "$suite" "$chroot_dir" http://deb.debian.org/debian
  fi
}

chroot_mounted=()
chroot_unmount() {
  local i
  for ((i = ${#chroot_mounted[@]} - 1; i >= 0; i--)); do
    umount "${chroot_mounted[i]}" || umount -l "${chroot_mounted[i]}" ||
      echo "$(basename "$0" .sh): could not unmount ${chroot_mounted[i]}" >&2
  done
}

# A mount left behind by an interrupted earlier run is reused, not stacked.
chroot_mount_one() {
  local target=$chroot_dir/$1
  shift
  mkdir -p "$target"
  mountpoint -q "$target" && return 0
  mount "$@" "$target"
  chroot_mounted+=("$target")
}

chroot_mount() {
  trap chroot_unmount EXIT
  chroot_mount_one proc -t proc proc
  chroot_mount_one dev --bind /dev
  chroot_mount_one dev/pts --bind /dev/pts
  chroot_mount_one dev/shm -t tmpfs -o mode=1777 tmpfs
}

chroot_prepare() {
  local ca=/etc/ssl/certs/ca-certificates.crt
  cp /etc/resolv.conf "$chroot_dir/etc/resolv.conf"
  [ -r "$ca" ] && cp "$ca" "$chroot_dir/$chroot_home/host-ca.crt"
  return 0
}

chroot_run() {
  local pin=() v
  local envs=(HOME="/$chroot_home" LANG=C.UTF-8 PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
  [ -z "${QUENLITH_CHROOT_CPUS:-}" ] || pin=(taskset -c "$QUENLITH_CHROOT_CPUS")
  for v in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -z "${!v:-}" ] || envs+=("$v=${!v}")
  done
  "${pin[@]}" chroot "$chroot_dir" /usr/bin/env -i "${envs[@]}" /bin/bash -c "$1"
}
