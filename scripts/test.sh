#!/usr/bin/env bash
# Sets up if needed, builds, then runs the C++ tests and the Python tests.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"
bash scripts/setup.sh

cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPython_EXECUTABLE="$root/.venv/bin/python" -DQUENLITH_BUILD_TESTS=ON >/dev/null
cmake --build build/dev -j "$jobs"

ctest --test-dir build/dev --output-on-failure -j "$jobs" --timeout 600

set +e
PYTHONPATH="$root/build/dev/python" .venv/bin/python -m pytest tests -q -p no:cacheprovider
rc=$?
set -e
if [ $rc -eq 5 ] && ! find tests -name 'test_*.py' | grep -q .; then
  echo "pytest: no Python tests yet"
  rc=0
fi
exit $rc
