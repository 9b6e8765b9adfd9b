#!/usr/bin/env bash
# The main job: set up, build, and read one replay.   scripts/run.sh path/to/replay.dem
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
demo="$(realpath "${1:?usage: scripts/run.sh REPLAY.dem}")"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh"
cd /tmp && python3 -m quarn "$demo"
