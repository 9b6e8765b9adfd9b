#!/usr/bin/env bash
# Every test: C++ units (normal and sanitizer builds) through CTest, the fuzz targets, then the
# Python surface.
# The tools come from the test environment that setup.sh makes (build/test-venv).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/build/test-venv/bin:$PATH"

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

# A whole match (the short replay stretched to 35 minutes, many keyframes) through every entity
# dataset under the sanitizers: the short replays never reach most of the state machines' paths.
long_replay="$PWD/build/long-replay.dem"
python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem "$long_replay" \
  --minutes 35 >/dev/null
echo "== Entity datasets over a whole match (asan)"
QUARN_LONG_REPLAY="$long_replay" build/tests-asan/quarn_tests --gtest_filter='EntityDatasetsLongReplay.*'

# Every fuzz target for a minute, the three side by side, after the saved cases of
# fuzz/regressions: a new crash, hang, leak or sanitizer report fails the run.
echo "== Fuzzing (a minute per target)"
pids=()
for target in replay message catalog; do
  bash scripts/fuzz.sh "$target" 60 --fresh >"build/fuzz-$target.out" 2>&1 &
  pids+=($!)
done
fuzzed=0
for pid in "${pids[@]}"; do wait "$pid" || fuzzed=1; done
cat build/fuzz-replay.out build/fuzz-message.out build/fuzz-catalog.out
[ "$fuzzed" -eq 0 ]

# Installed into this checkout only, so checkouts side by side never test each other's builds.
site="$PWD/build/python-site"
bash scripts/build.sh "$site"
echo "== Python tests"
PYTHONPATH="$site" QUARN_LONG_REPLAY="$long_replay" python3 -m pytest -q tests/python

# The shipped stubs against the module and the package they describe; one process each, since
# importing quarn adds the public calls to _quarn.Demo.
echo "== Type stubs (mypy.stubtest)"
for module in _quarn quarn; do
  PYTHONPATH="$site" MYPY_CACHE_DIR="$PWD/build/mypy-cache" python3 -m mypy.stubtest "$module"
done

# A new user's install: `pip install .` in a fresh virtual environment must build with nothing
# from the system but a compiler and Python's headers. Where the machine allows a private mount
# namespace, the system's Boost and simdjson are hidden during the build, so that a use of them
# slipping back in fails here. The environment is new each time; its build directory is kept (a
# hidden header is a dependency of what included it, so no compiled state hides a new use).
echo "== pip install . in a fresh virtual environment"
venv="$PWD/build/fresh-venv"
rm -rf "$venv"
python3 -m venv "$venv"
install=("$venv/bin/python" -m pip install -q --disable-pip-version-check
         --config-settings=build-dir=build/fresh-venv-build .)
if unshare -m true 2>/dev/null; then
  mkdir "$venv/hidden"
  unshare -m bash -euo pipefail -c '
    empty=$1
    shift
    for p in /usr/include/boost /usr/include/simdjson /usr/include/simdjson.h \
             /usr/lib/*/cmake/Boost-* /usr/lib/*/cmake/simdjson /usr/lib/*/libsimdjson*; do
      if [ -d "$p" ]; then mount --bind "$empty" "$p"; elif [ -e "$p" ]; then mount --bind /dev/null "$p"; fi
    done
    "$@"' hide "$venv/hidden" "${install[@]}"
else
  "${install[@]}"
fi
"$venv/bin/python" -c 'import quarn, sys; assert quarn.__file__.startswith(sys.prefix), quarn.__file__'
"$venv/bin/python" -m quarn tests/data/deadlock_hltv_10524.dem >/dev/null
"$venv/bin/quarn" --version >/dev/null

echo "All tests passed: C++ units (release and sanitizers), a whole match under the sanitizers, the" \
  "fuzz targets, the Python tests, the type stubs and a fresh pip install"

