#!/usr/bin/env bash
# Runs one libFuzzer target for a number of seconds:   scripts/fuzz.sh TARGET SECONDS [--fresh]
#   TARGET: replay (a whole replay through every dataset), message (the protobuf decoders) or
#   catalog (the catalog readers).
# Builds the targets with clang and the address and undefined-behaviour sanitizers into
# build/sanitizers (scripts/sanitizer_build.sh), seeds the target from the replays of tests/data
# and the tests' generated catalogs (seeds are made anew each run, in build/, never in git),
# replays the saved cases of fuzz/regressions, then fuzzes. The corpus grown so far stays in
# build/fuzz-corpus/TARGET for the next run; --fresh starts from the seeds alone and keeps nothing
# (test.sh: a grown corpus is run through in full before fuzzing starts, so reusing it would
# stretch a short run without bound). A finding is written to build/fuzz-findings/ and fails the
# script; a fixed one goes into fuzz/regressions/TARGET/ with a test named after the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh replay|message|catalog SECONDS [--fresh]"
case "$#:${3:-}" in 2:|3:--fresh) ;; *) echo "$usage" >&2; exit 2 ;; esac
target=$1
seconds=$2
fresh=${3:-}
case "$target" in replay|message|catalog) ;; *) echo "unknown target: $target" >&2; exit 2 ;; esac

export PATH="$PWD/build/test-venv/bin:$PATH"
mkdir -p build
# test.sh builds the targets itself before it fuzzes, while it builds the unit tests in the same
# folder, and says so with QUARN_FUZZ_TARGETS_BUILT=1.
if [ -z "${QUARN_FUZZ_TARGETS_BUILT:-}" ]; then
  # Several runs may start together: one sets up at a time.
  (
    flock 9
    bash scripts/setup.sh
  ) 9>build/setup.lock
  bash scripts/sanitizer_build.sh fuzz_replay fuzz_message fuzz_catalog make_message_seeds >/dev/null
fi

seeds="build/fuzz-seeds/$target"
corpus="build/fuzz-corpus/$target"
findings="build/fuzz-findings"
if [ -n "$fresh" ]; then
  corpus="build/fuzz-corpus/$target-fresh"
  rm -rf "$corpus"
fi
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus" "$findings"
demos=(tests/data/*.dem)
case "$target" in
  replay) cp "${demos[@]}" "$seeds/" ;;
  message) build/sanitizers/make_message_seeds "$seeds" "${demos[@]}" >/dev/null ;;
  catalog) python3 fuzz/make_catalog_seeds.py "$seeds" >/dev/null ;;
esac

fuzzer="build/sanitizers/fuzz_$target"
regressions=(fuzz/regressions/"$target"/*)
if [ -e "${regressions[0]}" ]; then
  "$fuzzer" "${regressions[@]}" >/dev/null 2>&1 || "$fuzzer" "${regressions[@]}"
fi
# A replay that takes a minute, or a run past 2 GB, is a finding like a crash.
log="$findings/$target.log"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$findings/$target-" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$log"
  echo "fuzz $target: a finding, saved under $findings/ (log: $log)" >&2
  exit "$status"
fi
echo "fuzz $target: $(grep -E 'DONE' "$log" | tail -n 1 | sed -E 's/^#([0-9]+)[[:space:]]+DONE[[:space:]]+/\1 runs, /')"
