#!/usr/bin/env bash
# Every test: C++ units (normal and sanitizer builds) through CTest, then the Python surface.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
for variant in release asan; do
  dir=build/tests-$variant
  sanitize=OFF
  [ "$variant" = asan ] && sanitize=ON
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_TESTS=ON \
    -DQUARN_BUILD_PYTHON=OFF -DQUARN_SANITIZE=$sanitize >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== C++ tests ($variant)"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done

# Installed into this checkout only, so checkouts side by side never test each other's builds.
site="$PWD/build/python-site"
bash scripts/build.sh "$site"
echo "== Python tests"
PYTHONPATH="$site" python3 -m pytest -q tests/python
