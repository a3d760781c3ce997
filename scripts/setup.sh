#!/usr/bin/env bash
# Prepares a Debian 12 or 13 machine: system packages (as root, or through
# sudo), a Python >= 3.12 in .venv with the build and test tools. Debian 12
# has no Python 3.12 of its own: one from pyenv (or any python3.12 or
# python3.13 on PATH) is taken. A second run only checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

pkgs=(g++ pkg-config cmake ninja-build ccache libgmp-dev libmpfr-dev libflint-dev libfmt-dev libabsl-dev libgtest-dev librsvg2-bin)

find_python() {
  local cand
  for cand in python3.13 python3.12 python3 \
      "$HOME"/.pyenv/versions/3.13*/bin/python3.13 "$HOME"/.pyenv/versions/3.12*/bin/python3.12; do
    if "$cand" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 12) else 1)' >/dev/null 2>&1; then
      "$cand" -c 'import sys; print(sys.executable)'
      return 0
    fi
  done
  return 1
}

# The minor version of Python 3 that the system's python3 gives: the
# installed one's, else that of the release (Debian 12 has 3.11, 13 has 3.13).
system_python_minor() {
  if [ -x /usr/bin/python3 ]; then
    /usr/bin/python3 -c 'import sys; print(sys.version_info[1])'
  elif [ -r /etc/os-release ] && [ "$(. /etc/os-release && echo "${VERSION_ID%%.*}")" = 12 ]; then
    echo 11
  else
    echo 13
  fi
}

# Root runs the package manager itself; anyone else through sudo.
sudo_prefix=""
[ "$(id -u)" -eq 0 ] || sudo_prefix="sudo "

no_python() {
  cat >&2 <<END
setup: no Python 3.12 or newer found (Debian 12's own python3 is 3.11).
setup: install one first, for instance with pyenv (as the user who builds quenlith):
setup:   ${sudo_prefix}apt-get install build-essential curl git libssl-dev zlib1g-dev libbz2-dev libreadline-dev \\
setup:     libsqlite3-dev libncursesw5-dev xz-utils tk-dev libxml2-dev libffi-dev liblzma-dev
setup:   curl -fsSL https://pyenv.run | bash
setup:   ~/.pyenv/bin/pyenv install 3.12
setup: then run this script again: it finds ~/.pyenv/versions/3.12*, or python3.12 or python3.13 on PATH.
END
  exit 1
}

python=$(find_python || true)
if [ -z "$python" ]; then
  # The system's python3 packages help only where they are 3.12 or newer
  # (Debian 13); elsewhere nothing is installed before Python is there.
  [ "$(system_python_minor)" -ge 12 ] || no_python
  pkgs+=(python3 python3-dev python3-venv)
elif [[ "$python" == /usr/bin/* ]]; then
  pkgs+=(python3-dev python3-venv)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # System packages need root: as root the script installs them itself,
  # otherwise through sudo.
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: the system packages ${missing[*]} are missing, and installing them needs root:" >&2
      echo "setup: run this script as root, or install sudo, or run apt-get install ${missing[*]} as root first" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  echo "setup: installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

[ -n "$python" ] || python=$(find_python || true)
[ -n "$python" ] || no_python

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; sys.exit(0 if sys.version_info >= (3, 12) else 1)'; then
  rm -rf .venv
  "$python" -m venv .venv
fi
# jaxlib brings the MLIR parser and the XLA CPU client that read the
# StableHLO modules in the tests; matplotlib's mathtext is the TeX math
# parser that reads the LaTeX texts; mypy reads the type stub.
if ! .venv/bin/python -c 'import pytest, hypothesis, scikit_build_core, mpmath, sympy, jaxlib, matplotlib, mypy' >/dev/null 2>&1; then
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q 'scikit-build-core>=0.10' pytest hypothesis mpmath sympy jaxlib matplotlib mypy
fi
