#!/usr/bin/env bash
# Sets up the machine, installs quenlith into .venv and runs the demo.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"
bash scripts/setup.sh
CMAKE_BUILD_PARALLEL_LEVEL=$jobs .venv/bin/python -m pip install -q --no-build-isolation .
.venv/bin/python examples/demo.py
