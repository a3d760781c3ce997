#!/usr/bin/env bash
# Sets up if needed, checks the include layers, builds, then runs the C++ tests
# and the Python tests.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"
bash scripts/setup.sh
.venv/bin/python scripts/check_layers.py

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
# The module is built once for the stable ABI; check it also loads on the
# other supported interpreter when one is installed.
if [ $rc -eq 0 ]; then
  venv_minor=$(.venv/bin/python -c 'import sys; print(sys.version_info[1])')
  for other in python3.12 python3.13 "$HOME"/.pyenv/versions/3.12*/bin/python3.12 "$HOME"/.pyenv/versions/3.13*/bin/python3.13; do
    minor=$("$other" -c 'import sys; print(sys.version_info[1] if sys.version_info >= (3, 12) else "")' 2>/dev/null) || continue
    [ -n "$minor" ] && [ "$minor" != "$venv_minor" ] || continue
    PYTHONPATH="$root/build/dev/python" "$other" -c 'import quenlith as q; p = q.ExprPool(); x = p.symbol("x"); assert q.version() == "3.5.0" and str(q.simplify(x + x).value)'
    echo "import check on Python 3.$minor: ok"
    break
  done
fi
exit $rc
