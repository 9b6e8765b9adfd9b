"""The snapshot and position passes and the stat calls under an address-space limit, as batch
schedulers set one: whatever runs out (a worker thread that cannot be started, a worker's
allocation, the joining of the segments' frames, the building of a stat call's frames) the call
ends in a MemoryError that says so, or succeeds; never an internal failure, an empty message or
the end of the process."""
import json
import os
import re
import subprocess
import sys

import pytest

from conftest import stretch
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog

# The end of each sweep's program: `calls` run one after another under a limit of `margin` MB above
# what the process uses by then, each giving "ok" or its exception's type and text.
UNDER_THE_LIMIT = """
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = int(line.split()[1]) * 1024 + (margin << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
out = {}
for name, call in calls.items():
    try:
        call()
        out[name] = "ok"
    except BaseException as error:
        out[name] = [type(error).__name__, str(error)]
print(json.dumps(out))
"""


SCRIPT = """
import json, resource, sys
import polars, _quarn
path, margin = sys.argv[1], int(sys.argv[2])
demo = _quarn.Demo(path, preload=False)
ticks = list(range(0, 200_000, 2))
calls = {
    "_snapshots": lambda: demo._snapshots(["player_ticks", "world_ticks"], every=1),
    "troopers": lambda: demo.load("troopers"),
    "_player_positions": lambda: demo._player_positions(ticks),
}
""" + UNDER_THE_LIMIT

# Every MemoryError says where it happened: a segment worker, the joining of the segments' frames,
# a thread that could not start, or the member whose allocation failed.
WHERE = re.compile(r"^(out of memory (in|joining) |cannot start a )\S")

# Megabytes above what the process uses when the limit is set: from too little for a thread's
# stack to enough for a part of the segments.
MARGINS = (2, 8, 32, 64, 128, 192, 256, 384)


def long_replay(directory):
    """The short replay stretched to 35 minutes: the one test.sh makes, or one made in
    `directory`."""
    made = os.environ.get("QUARN_LONG_REPLAY")
    if made and os.path.exists(made):
        return made
    return str(stretch("deadlock_hltv_10524.dem", directory / "match.dem", "--minutes", "35"))


@pytest.fixture(scope="module")
def whole_match(tmp_path_factory):
    return long_replay(tmp_path_factory.mktemp("match"))


def sweep(script, arguments, margins, where, **environment):
    """Runs `script` once per margin; every call must succeed or end in a MemoryError whose text
    `where` matches. The texts of those errors."""
    seen = []
    for margin in margins:
        done = subprocess.run([sys.executable, "-c", script, *arguments, str(margin)],
                              capture_output=True, text=True, timeout=300,
                              env={**os.environ, **environment})
        assert done.returncode == 0, (margin, done.returncode, done.stderr[-2000:])
        for call, outcome in json.loads(done.stdout).items():
            if outcome == "ok":
                continue
            kind, text = outcome
            assert kind == "MemoryError" and where.match(text), (margin, call, outcome)
            seen.append(text)
    return seen


def test_passes_under_an_address_space_limit_end_in_a_memory_error_with_its_text(whole_match):
    seen = sweep(SCRIPT, [whole_match], MARGINS, WHERE, QUARN_TICK_SEGMENTS="100")
    # The sweep reaches both edges of the workers: threads that cannot start, and workers whose
    # allocations fail.
    assert any(text.startswith("cannot start a ") for text in seen), seen
    assert any(text.startswith("out of memory in ") for text in seen), seen


LATE_POLARS = """
import resource, sys
limit = 1100 << 20
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
import _quarn
demo = _quarn.Demo(sys.argv[1], preload=False)
try:
    demo.troopers
    print("ok")
except BaseException as error:
    print(type(error).__name__, str(error), sep=": ")
"""


def test_polars_is_loaded_before_the_pass_that_takes_the_memory(tmp_path):
    # Under a limit set before Polars is first imported, the pass used to succeed and leave too
    # little for Polars to load its own library: the call ended in "NameError: name 'PySeries' is
    # not defined". Three hours of the short replay are more than the limit holds.
    long_match = tmp_path / "three-hours.dem"
    stretch("deadlock_hltv_10524.dem", long_match, "--minutes", "180")
    done = subprocess.run([sys.executable, "-c", LATE_POLARS, str(long_match)],
                          capture_output=True, text=True, timeout=300,
                          env={**os.environ, "QUARN_TICK_SEGMENTS": "100"})
    assert done.returncode == 0, done.stderr[-2000:]
    kind, _, text = done.stdout.strip().partition(": ")
    assert kind == "MemoryError" and WHERE.match(text), done.stdout


HAND_OVER_SCRIPT = """
import json, resource, sys
import polars, _quarn
path, margin = sys.argv[1], int(sys.argv[2])
demo = _quarn.Demo(path, preload=False)
names = [name for name in demo.available_datasets() if not name.startswith("street_brawl")]
demo.load(*names)
properties = ["_item_purchases" if name == "item_purchases" else name for name in names]
calls = {name: (lambda name=name: getattr(demo, name)) for name in properties + ["players"]}
""" + UNDER_THE_LIMIT


def test_handing_frames_to_polars_near_the_limit_does_not_end_the_process(whole_match, tmp_path):
    # The cached frames handed over again with a few MB to spare: Polars copied each text column
    # into its own layout, and a failed copy aborted the process ("memory allocation of 7164480
    # bytes failed": the troopers' types). Now each column crosses as it is, allocating nothing.
    from test_entity_datasets import catalog

    seen = sweep(HAND_OVER_SCRIPT, [whole_match], (2, 4, 8), WHERE,
                 QUARN_DATA_DIR=str(catalog(tmp_path)))
    assert not seen, seen


STAT_SCRIPT = """
import json, resource, sys
import polars, quarn
path, catalog, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
demo = quarn.Demo(path, preload=False)
ticks = sorted(set(demo._player_positions(range(40_000))["tick"].to_list()))[::2]
calls = {
    "hero_stats": lambda: demo.hero_stats(ticks, strict=False, explain=True, catalog=catalog),
    "ability_stats": lambda: demo.ability_stats(ticks, strict=False, include_items=True,
                                                explain=True, catalog=catalog),
}
""" + UNDER_THE_LIMIT

# From too little for the first columns to enough for every frame: once the frames were built
# from the document in Python, Polars ended the process where the text and the lists still fit.
STAT_MARGINS = (16, 128, 256, 384, 512, 640, 768, 1024)
# The frame that was being built, or the member whose allocation failed elsewhere.
STAT_WHERE = re.compile(r"^out of memory (building the \S+ frame of \S+ \(\d+ rows\)$|in Demo\._)")


def test_stat_calls_under_an_address_space_limit_end_in_a_memory_error_naming_the_frame(
        whole_match, tmp_path):
    catalog = write_stat_catalog(tmp_path / "catalog", *replay_records(),
                                 value_types=REPLAY_VALUE_TYPES)
    seen = sweep(STAT_SCRIPT, [whole_match, str(catalog)], STAT_MARGINS, STAT_WHERE)
    assert any(text.startswith("out of memory building the values frame of ") for text in seen)
