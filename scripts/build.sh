#!/usr/bin/env bash
# Builds the Python package with its extension module (incremental: build/ is reused).
#   scripts/build.sh            install into the current Python (a virtual environment's:
#                               scripts/run.sh makes .venv, scripts/setup.sh build/test-venv)
#   scripts/build.sh DIR        install into DIR only (tests run from it with PYTHONPATH=DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
args=(-q --disable-pip-version-check --no-build-isolation --no-deps)
if [ $# -ge 1 ]; then
  rm -rf "$1"
  args+=(--target "$1")
fi
export PIP_ROOT_USER_ACTION=ignore
python3 -m pip install "${args[@]}" .
