#!/usr/bin/env bash
# Every test: the C++ units in a gcc build and in the clang sanitizer build, a whole match through
# every entity dataset under the sanitizers, the fuzz targets, the Python surface, the type stubs
# and a fresh install. The builds run one after another on every processor, at a lower priority;
# each set of tests runs beside the builds that follow it, as soon as what it needs is built. Each
# phase prints its wall and processor time as it ends, and the run ends with its total. A phase's
# whole output is in build/test-logs/, and is printed when the phase fails.
# The tools come from the test environment that setup.sh makes (build/test-venv).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
run_start=$(now_ms)
seconds() { printf '%d.%d' $(( $1 / 1000 )) $(( $1 % 1000 / 100 )); }
clock() { local s=$(( ($(now_ms) - run_start) / 1000 )); printf '%2d:%02d' $(( s / 60 )) $(( s % 60 )); }
# One line at a time from the phases that run side by side.
say() { { flock 8; printf '%s\n' "$@"; } 8>>"$logs/.say"; }
# Processor time in minutes from the `time` line "real user system".
TIMEFORMAT='%3R %3U %3S'
cpu_minutes() { awk '{ printf "%.1f", ($2 + $3) / 60 }' "$1"; }

# phase NAME SUMMARY COMMAND...: runs COMMAND (errexit on, output in the phase's log) and prints
# its wall and processor time with the lines of its log that match SUMMARY (an extended regex,
# or empty), or, when it fails, the end of its log. Never call it as the condition of ||, && or
# if: bash would then ignore errexit inside COMMAND. Side by side, run phases with & and wait.
phase() {
  local name=$1 summary=$2 log status start took lines=""
  shift 2
  log="$logs/$(printf '%s' "$name" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9' '-').log"
  say "[$(clock)] start  $name"
  start=$(now_ms)
  set +e
  { time { (set -e; "$@") >"$log" 2>&1; }; } 2>"$log.time"
  status=$?
  set -e
  took=$(( $(now_ms) - start ))
  if [ "$status" -ne 0 ]; then
    say "$(tail -n 150 "$log")" "[$(clock)] FAILED $name after $(seconds "$took") s (its whole output: $log)"
    return "$status"
  fi
  [ -z "$summary" ] || lines=$(grep -E "$summary" "$log" | paste -sd ';' - | sed 's/;/; /g' || true)
  say "$(printf '[%s] done   %-36s %6s s, cpu %4s min%s' "$(clock)" "$name" "$(seconds "$took")" \
    "$(cpu_minutes "$log.time")" "${lines:+   $lines}")"
}

say "[$(clock)] $(nproc) processors, load $(cut -d ' ' -f 1-3 /proc/loadavg)"
phase "tool set-up" "" bash scripts/setup.sh
export PATH="$PWD/build/test-venv/bin:$PATH"
jobs=$(nproc)
# Builds yield the processors to the tests and fuzzers that run beside them (at nice 3 a build's
# eight jobs weigh about as much as four of theirs).
build() { nice -n 3 "$@"; }

# A whole match (the short replay stretched to 35 minutes, many keyframes): the sanitizer build
# plays it through every entity dataset, since the short replays never reach most of the state
# machines' paths, and the memory-limit tests run their passes on it.
long_replay="$PWD/build/long-replay.dem"
phase "long replay" "" python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem \
  "$long_replay" --minutes 35

# The release test build and the package build compile the library with the same compiler and
# flags through one compiler cache, so the package reuses the test build's objects.
cxx=$(command -v g++)
export CCACHE_DIR="$PWD/build/ccache"
# Installed into this checkout only, so checkouts side by side never test each other's builds.
site="$PWD/build/python-site"

build_gcc() {
  cmake -S . -B build/tests-release -G Ninja -DCMAKE_MAKE_PROGRAM="$(command -v ninja)" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_BUILD_TYPE=Release \
    -DQUARN_BUILD_TESTS=ON -DQUARN_BUILD_PYTHON=OFF -DQUARN_SANITIZE=OFF
  build cmake --build build/tests-release -j "$jobs" --target quarn_tests
}

build_package() {
  ccache --zero-stats
  CMAKE_ARGS="-DCMAKE_CXX_COMPILER=$cxx -DCMAKE_CXX_COMPILER_LAUNCHER=ccache" \
    build bash scripts/build.sh "$site"
  ccache --print-stats | awk -F '\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss = $2 }
    END { printf "%d objects reused from the gcc test build, %d compiled\n", hit, miss }'
}

# Every fuzz target for a minute, the three side by side, after the saved cases of
# fuzz/regressions: a new crash, hang, leak or sanitizer report fails the run. test.sh has built
# the targets, and builds the unit tests in the same folder meanwhile.
fuzz_all() {
  local fuzzers=() fuzzed=0 target fuzzer
  for target in replay message catalog; do
    QUARN_FUZZ_TARGETS_BUILT=1 bash scripts/fuzz.sh "$target" 60 --fresh \
      >"$logs/fuzz-$target.out" 2>&1 &
    fuzzers+=($!)
  done
  for fuzzer in "${fuzzers[@]}"; do wait "$fuzzer" || fuzzed=1; done
  cat "$logs/fuzz-replay.out" "$logs/fuzz-message.out" "$logs/fuzz-catalog.out"
  return "$fuzzed"
}

# The shipped stubs against the module and the package they describe; one process each, since
# importing quarn adds the public calls to _quarn.Demo. Then a user's script that makes every
# public call, as mypy --strict and pyright (the checker of the most used editor) type it.
stubs() {
  for module in _quarn quarn; do
    PYTHONPATH="$site" MYPY_CACHE_DIR="$PWD/build/mypy-cache" python3 -m mypy.stubtest "$module"
  done
  PYTHONPATH="$site" MYPY_CACHE_DIR="$PWD/build/mypy-cache" python3 -m mypy --strict \
    tests/typing/user_script.py
  # The PyPI package carries pyright itself and runs it on the machine's node; asked not to look
  # for a newer release.
  PYTHONPATH="$site" PYRIGHT_PYTHON_IGNORE_WARNINGS=1 pyright tests/typing/user_script.py
}

sanitizer_tests() {
  phase "C++ tests (sanitizers)" "tests passed" ctest --test-dir build/sanitizers -j "$jobs" \
    --output-on-failure
  phase "whole match (sanitizers)" "PASSED" env QUARN_LONG_REPLAY="$long_replay" \
    build/sanitizers/quarn_tests --gtest_filter='EntityDatasetsLongReplay.*'
}

# A new user's install: `pip install .` in a fresh virtual environment must build with nothing
# from the system but a compiler and Python's headers, and without the test builds' compiler
# cache. Where the machine allows a private mount namespace, the system's Boost and simdjson are
# hidden during the build, so that a use of them slipping back in fails here. The environment is
# new each time; its build directory is kept (a hidden header is a dependency of what included
# it, so no compiled state hides a new use).
fresh_install() {
  local venv="$PWD/build/fresh-venv"
  rm -rf "$venv"
  python3 -m venv "$venv"
  local install=(nice -n 3 env -u CCACHE_DIR "$venv/bin/python" -m pip install -q
                 --disable-pip-version-check --config-settings=build-dir=build/fresh-venv-build .)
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
  "$venv/bin/quarn" --version
}

# The builds, longest chain first: the sanitizer build of the library and the fuzz targets
# (then fuzzing), the gcc unit tests, the package (then the Python tests and the stubs), the
# sanitizer unit tests, and last the fresh install, which nothing waits for. A failed build stops
# the builds after it; the tests already running finish.
testing=()
failed=0
build_phase() {
  [ "$failed" -eq 0 ] || return 0
  phase "$@" & wait $! || failed=1
}
beside() {
  [ "$failed" -eq 0 ] || return 0
  "$@" & testing+=($!)
}
build_phase "build (sanitizers, fuzz targets)" "" build bash scripts/sanitizer_build.sh \
  fuzz_replay fuzz_message fuzz_catalog make_message_seeds
beside phase "fuzzing (a minute per target)" "^fuzz " fuzz_all
build_phase "build (gcc)" "" build_gcc
beside phase "C++ tests (gcc)" "tests passed" ctest --test-dir build/tests-release -j "$jobs" \
  --output-on-failure
build_phase "build (package)" "objects reused" build_package
beside phase "Python tests" "passed" env PYTHONPATH="$site" QUARN_LONG_REPLAY="$long_replay" \
  python3 -m pytest -q tests/python
beside phase "type stubs (stubtest, mypy, pyright)" "" stubs
build_phase "build (sanitizers, unit tests)" "" build bash scripts/sanitizer_build.sh quarn_tests
beside sanitizer_tests
build_phase "fresh install (pip install .)" "^quarn " fresh_install
for job in "${testing[@]}"; do wait "$job" || failed=1; done

# The processor time of every process the run waited for, itself included.
times >"$logs/times"
cpu=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } }
           END { printf "%.1f", s / 60 }' "$logs/times")
total="$(clock | tr -d ' ') min (cpu $cpu min; load $(cut -d ' ' -f 1-3 /proc/loadavg))"
if [ "$failed" -ne 0 ]; then
  echo "Tests FAILED after $total: see the FAILED phase above (every phase's output is in $logs/)"
  exit 1
fi
echo "All tests passed in $total: C++ units (gcc and clang sanitizers), a whole match under the" \
  "sanitizers, the fuzz targets, the Python tests, the type stubs and a fresh pip install"
