#!/usr/bin/env bash
# Installs everything quarn's tests and benchmarks need on a fresh Debian machine: their libraries
# from apt, build and test tools from pip (the package itself needs only a compiler). Safe to run
# again: it skips what is already there.
set -euo pipefail

apt_packages=(libsnappy-dev libgtest-dev valgrind ninja-build)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python3 -m pip install -q --disable-pip-version-check \
  'scikit-build-core>=0.10' cmake ninja 'polars>=1.3' protobuf pytest mypy numpy
