#!/usr/bin/env bash
# Installs the repaired wheel of scripts/wheel.sh with pip into a fresh venv
# inside a Debian root file system that has none of the -dev packages (no
# FLINT, MPFR, fmt or abseil at all), and runs the README's quick start
# there, as a user of another system would:
#
#   bash scripts/wheel.sh                               # first, as any user
#   bash scripts/wheel_check.sh DIR [WHEEL] [SUITE]     # WHEEL: the one in dist/; SUITE: trixie
#
# DIR is made, mounted and entered as for scripts/chroot_check.sh
# (scripts/chroot_lib.sh), and gets only python3 and python3-venv: give it a
# folder of its own, not the one chroot_check.sh installs the build packages
# into, which this check refuses. pip installs the wheel file alone, without
# an index. Needs root (it calls sudo otherwise). Not part of .ci/run.
set -euo pipefail
source "$(dirname "$0")/chroot_lib.sh"
chroot_start 3 "DIR [WHEEL] [SUITE]" "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
wheel=${2:-}
if [ -z "$wheel" ]; then
  shopt -s nullglob
  found=("$root"/dist/quenlith-*-manylinux_*.whl)
  shopt -u nullglob
  if [ ${#found[@]} -ne 1 ]; then
    echo "wheel_check: expected one manylinux wheel in dist/, found ${#found[@]}: run scripts/wheel.sh first, or name it" >&2
    exit 2
  fi
  wheel=${found[0]}
fi
[ -r "$wheel" ] || { echo "wheel_check: no wheel $wheel" >&2; exit 2; }

chroot_folder "$1"
chroot_make "${3:-trixie}"
chroot_mount
chroot_prepare

inside=$chroot_dir/$chroot_home/wheel-check
rm -rf "$inside"
mkdir -p "$inside"
cp "$wheel" "$inside/"
cp "$root/README.md" "$inside/"
echo "wheel_check: $(. "$chroot_dir/etc/os-release" && echo "$PRETTY_NAME"), $(basename "$wheel")"

chroot_run '
  set -euo pipefail
  export DEBIAN_FRONTEND=noninteractive
  if ! python3 -c "import venv, ensurepip" >/dev/null 2>&1; then
    apt-get update -qq
    apt-get install -y -qq python3 python3-venv >/dev/null
  fi
  # The system holds nothing to build against, nor the libraries the wheel carries.
  dev=$(dpkg-query -W -f "\${Package}\n" | grep -E -- "-dev(:|$)" || true)
  if [ -n "$dev" ]; then
    echo "wheel_check: this root has -dev packages ($(echo $dev)): give the check a root of its own" >&2
    exit 1
  fi
  for lib in libflint libmpfr libfmt libabsl libntl libgf2x; do
    if ldconfig -p | grep -q "$lib"; then
      echo "wheel_check: this root has $lib installed: give the check a root of its own" >&2
      exit 1
    fi
  done
  cd "$HOME/wheel-check"
  python3 -m venv venv
  venv/bin/python -m pip install -q --no-index ./quenlith-*.whl
  echo "wheel_check: installed on Python $(venv/bin/python -c "import sys; print(sys.version.split()[0])")"
  # The module finds its libraries in the wheel, not on the system.
  module=$(venv/bin/python -c "import quenlith; print(quenlith.__file__)")
  ldd "$module" | grep -E "flint|gmp|mpfr|fmt|absl" | sed "s/^/wheel_check:   /"
  if ldd "$module" | grep -E "flint|mpfr|fmt|absl" | grep -v "quenlith.libs" | grep -q .; then
    echo "wheel_check: the module links a library outside the wheel" >&2
    exit 1
  fi
  venv/bin/python - <<"END"
import doctest, re, sys
text = open("README.md", encoding="utf-8").read()
(session,) = re.findall(r"```pycon\n(.*?)```", text, re.S)
test = doctest.DocTestParser().get_doctest(session, {}, "README quick start", "README.md", 0)
runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
runner.run(test)
print(f"wheel_check: quick start: {runner.tries - runner.failures} passed, {runner.failures} failed")
sys.exit(1 if runner.failures or not runner.tries else 0)
END
'
echo "wheel_check: passed"
