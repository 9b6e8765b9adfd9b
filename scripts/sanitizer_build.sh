#!/usr/bin/env bash
# The sanitizer build, build/sanitizers: clang with the address and undefined-behaviour
# sanitizers and libFuzzer's coverage, for the unit tests, the fuzz targets and the message seed
# maker alike, so that the library is compiled once for all of them. Builds the TARGETs named
# (default: all).   scripts/sanitizer_build.sh [TARGET...]
# Several callers may start together (fuzz.sh runs side by side): one configures and builds at a
# time. Needs the tools of scripts/setup.sh on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/sanitizers
targets=()
for target in "$@"; do targets+=(--target "$target"); done
mkdir -p build
(
  flock 9
  CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_MAKE_PROGRAM="$(command -v ninja)" \
    -DCMAKE_BUILD_TYPE=Release -DQUARN_BUILD_FUZZ=ON -DQUARN_BUILD_TESTS=ON \
    -DQUARN_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
) 9>build/sanitizers.lock
