#!/usr/bin/env bash
# Everything quarn's tests and benchmarks need on a fresh Debian machine: the compilers, a
# compiler cache and the tests' libraries from apt, and a virtual environment (build/test-venv)
# with the build and test tools from pip. Nothing is installed into the system's Python. Safe to
# run again: it skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/prerequisites.sh libsnappy-dev libgtest-dev valgrind ninja-build clang ccache
# The fuzz targets (scripts/fuzz.sh) link clang's sanitizer and libFuzzer runtimes, which Debian
# packages apart from clang (a recommendation only) and per clang version.
clang_major=$(clang -dumpversion | cut -d. -f1)
bash scripts/prerequisites.sh "libclang-rt-$clang_major-dev"

tools=('scikit-build-core>=0.10' cmake ninja 'polars>=1.3' protobuf pytest mypy numpy pyright)
venv=build/test-venv
[ -x "$venv/bin/python" ] || python3 -m venv "$venv"
# pip takes seconds to find that all is installed: the list installed last is remembered.
stamp="$venv/quarn-tools"
if [ "$(cat "$stamp" 2>/dev/null)" != "${tools[*]}" ]; then
  "$venv/bin/python" -m pip install -q --disable-pip-version-check "${tools[@]}"
  echo "${tools[*]}" >"$stamp"
fi
