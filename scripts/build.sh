#!/usr/bin/env bash
# Builds and installs the Python package with its extension module (incremental).
set -euo pipefail
cd "$(dirname "$0")/.."
python3 -m pip install -q --disable-pip-version-check --no-build-isolation --no-deps .
