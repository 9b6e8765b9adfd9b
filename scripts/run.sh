#!/usr/bin/env bash
# The main job: build quarn into the project's own virtual environment (.venv) and read one
# replay with it.   scripts/run.sh path/to/replay.dem
# Any python3 of 3.11 or newer serves, Debian's own included: nothing is installed into it, and
# the environment gets quarn and what quarn needs to run, nothing else.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
demo="$(realpath "${1:?usage: scripts/run.sh REPLAY.dem}")"
step() { echo "quarn: $*"; }

step "checking the compiler, Python's headers and venv"
bash "$here/scripts/prerequisites.sh"

venv="$here/.venv"
if [ ! -x "$venv/bin/python" ]; then
  step "creating the virtual environment $venv"
  python3 -m venv "$venv"
fi

# A build from isolated build tools starts from scratch each time; a source that is already
# installed is not built again.
stamp="$venv/quarn-source.sha256"
source_hash="$(cd "$here" && find CMakeLists.txt pyproject.toml README.md src python -type f \
  ! -path '*/__pycache__/*' -print0 | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source_hash" ] &&
    "$venv/bin/python" -c 'import quarn' 2>/dev/null; then
  step "quarn is installed in $venv from this source already"
else
  # The build's own lines are kept in a log; its progress lines are shown as it goes.
  log="$here/build/run-install.log"
  mkdir -p "$here/build"
  step "building and installing quarn into $venv (a few minutes; log: $log)"
  export PIP_DISABLE_PIP_VERSION_CHECK=1
  if ! "$venv/bin/python" -m pip install -v --config-settings=build-dir=build/run "$here" 2>&1 |
      tee "$log" | sed -nu -E \
        -e 's/^ *\[([0-9]+\/[0-9]+)\] Building CXX object CMakeFiles\/[^/]+\.dir\/(.*)\.o$/  [\1] \2/p' \
        -e 's/^ *\[([0-9]+\/[0-9]+)\] Linking CXX [a-z ]+ (.*)$/  [\1] linking \2/p'
  then
    tail -n 40 "$log" >&2
    step "the build failed; the whole output is in $log" >&2
    exit 1
  fi
  echo "$source_hash" > "$stamp"
fi

step "reading $demo"
cd /tmp && "$venv/bin/python" -m quarn "$demo"
