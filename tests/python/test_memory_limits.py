"""The snapshot and position passes and the stat calls under an address-space limit, as batch
schedulers set one: whatever runs out (a worker thread that cannot be started, a worker's
allocation, a buffer of the replay's reading, the joining of the segments' frames, the building of
a stat call's frames) the call ends in a MemoryError that says so, or succeeds; never a damaged
replay, an internal failure, an empty message or the end of the process."""
import importlib.util
import os
import platform
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import ROOT, demo_path, stretch
from demo_fixtures import with_large_packet
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog
from memory_limits import (FINE, RESERVING, STAT_WHERE, UNDER_THE_LIMIT, WHERE, can_show_meminfo,
                           run_child)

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
    `where` matches, or that names a buffer of the replay's reading it could not reserve. The
    texts of those errors."""
    seen = []
    for margin in margins:
        end = run_child(script, [*arguments, margin], {**os.environ, **environment})
        assert end.returncode == 0 and end.outcomes is not None, (margin, end.returncode,
                                                                  end.stderr)
        for call, outcome in end.outcomes.items():
            if outcome == "ok":
                continue
            kind, text = outcome
            assert kind == "MemoryError" and (where.match(text) or RESERVING.match(text)), (
                margin, call, outcome)
            seen.append(text)
    return seen


def test_passes_under_an_address_space_limit_end_in_a_memory_error_with_its_text(whole_match):
    seen = sweep(SCRIPT, [whole_match], MARGINS, WHERE, QUARN_TICK_SEGMENTS="100")
    # The sweep reaches both edges of the workers: threads that cannot start, and workers whose
    # allocations fail.
    assert any(text.startswith("cannot start a ") for text in seen), seen
    assert any(text.startswith("out of memory in ") for text in seen), seen


def test_a_pass_on_the_calling_thread_ends_in_a_memory_error_naming_the_member(whole_match):
    # With one segment the pass runs on the calling thread, and its failed allocation reaches the
    # module's boundary, which names the member: the text was once left as "out of memory in
    # %.*s", a conversion that Python reads only from 3.12 on.
    seen = sweep(SCRIPT, [whole_match], MARGINS, WHERE, QUARN_TICK_SEGMENTS="1")
    assert any(text.startswith("out of memory in Demo.") for text in seen), seen


OPENED_FIRST = """
import json, resource, sys
import quarn
path, margin = sys.argv[1], int(sys.argv[2])
demo = quarn.Demo(path, preload=False)
calls = {
    "kills": lambda: demo.kills,
    "_player_positions": lambda: demo._player_positions([1, 4]),
}
""" + UNDER_THE_LIMIT


def test_polars_is_loaded_before_the_replay_takes_the_memory(whole_match):
    # Polars was loaded by the first call that made a frame, after the Demo had read its replay:
    # under a limit that the replay left too little of, its import failed inside that call with
    # an empty MemoryError, an OSError naming one of its folders, a SystemError, or an abort of
    # its own allocator.
    sweep(OPENED_FIRST, [whole_match], (2, 16, 64), WHERE)


RUNTIME_BLOCK = """
import ctypes, threading
import _quarn
runtime = ctypes.CDLL("libstdc++.so.6")
runtime.__cxa_get_globals.restype = ctypes.c_void_p
libc = ctypes.CDLL(None)
libc.pthread_self.restype = ctypes.c_void_p
below = []
thread = threading.Thread(
    target=lambda: below.append(libc.pthread_self() - runtime.__cxa_get_globals()))
thread.start()
thread.join()
print(below[0])
"""


@pytest.mark.skipif(sys.platform != "linux" or platform.machine() != "x86_64"
                    or platform.libc_ver()[0] != "glibc", reason="glibc's x86-64 layout")
def test_the_runtime_exception_state_of_a_new_thread_comes_with_the_thread():
    # A segment worker's first exception, or its start, asks the C++ runtime for its per-thread
    # exception state. Left to the allocator at that first touch, a thread that found no memory
    # for it ended the whole process ("cannot allocate memory for thread-local data: ABORT",
    # status 127); placed in the static block that glibc lays just below a thread's pointer when
    # it creates the thread, it comes with the thread, whose creation can fail and say so.
    done = subprocess.run([sys.executable, "-c", RUNTIME_BLOCK], capture_output=True, text=True,
                          check=True)
    assert 0 < int(done.stdout) < 1 << 16, done.stdout


def sweep_tool():
    spec = importlib.util.spec_from_file_location("memory_sweep",
                                                  ROOT / "tools" / "memory_sweep.py")
    tool = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tool)
    return tool


# The short form of tools/memory_sweep.py: limits set before quarn is imported, around those where
# segment workers ended the process and a pass on the calling thread raised an unformatted text.
SHORT_SWEEP_CALLS = ("player_ticks", "world_ticks", "troopers", "snapshots", "player_positions",
                     "hero_stats", "ability_stats")
SHORT_SWEEP_LIMITS = (650, 710, 800, 1000)


def test_a_short_sweep_of_limits_set_before_quarn_is_imported(whole_match, tmp_path):
    tool = sweep_tool()
    catalog = tool.prepare_catalog(tmp_path)
    replay, ticks_file, datasets = tool.prepare_replay(tmp_path, 35, Path(whole_match))
    calls = {name: tool.calls_of(datasets)[name] for name in SHORT_SWEEP_CALLS}
    children = tool.children_of({35: (replay, ticks_file)}, calls, (1, 8), SHORT_SWEEP_LIMITS)
    ended = tool.run_children(children, catalog)
    assert [(child.call, child.segments, child.limit, end) for child, end in ended
            if end not in FINE] == []
    assert {"answer", "named MemoryError"} <= {end for _, end in ended}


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
    # not defined". Three hours of the short replay take about what the limit holds, so the pass
    # fits or not as its threads' allocations fall (it fitted now and then on a busy machine):
    # either ending is right.
    long_match = tmp_path / "three-hours.dem"
    stretch("deadlock_hltv_10524.dem", long_match, "--minutes", "180")
    done = subprocess.run([sys.executable, "-c", LATE_POLARS, str(long_match)],
                          capture_output=True, text=True, timeout=300,
                          env={**os.environ, "QUARN_TICK_SEGMENTS": "100"})
    assert done.returncode == 0, done.stderr[-2000:]
    ended = done.stdout.strip()
    kind, _, text = ended.partition(": ")
    named = kind == "MemoryError" and (WHERE.match(text) or RESERVING.match(text))
    assert ended == "ok" or named, ended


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


def test_stat_calls_under_an_address_space_limit_end_in_a_memory_error_naming_the_frame(
        whole_match, tmp_path):
    catalog = write_stat_catalog(tmp_path / "catalog", *replay_records(),
                                 value_types=REPLAY_VALUE_TYPES)
    seen = sweep(STAT_SCRIPT, [whole_match, str(catalog)], STAT_MARGINS, STAT_WHERE)
    assert any(text.startswith("out of memory building the values frame of ") for text in seen)


# A replay whose one packet needs more memory than the process has left: the packet at tick 76 of
# the short replay replaced by a sound Snappy block that decompresses to 102,400,001 bytes. One
# call of each road a failure to read the replay takes to Python.
LARGE_PACKET_TICK = 76
LARGE_PACKET_CALLS = """
import json, resource, sys
import polars, quarn
path, catalog, states, margin = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
demo = quarn.Demo(path, preload=False)
stat = [quarn.HERO_STATS[0]]
calls = {
    "Demo": lambda: quarn.Demo(path),
    "chat": lambda: demo.chat,
    "load": lambda: demo.load("kills"),
    "player_ticks": lambda: demo.player_ticks,
    "snapshots": lambda: demo.snapshots(every=1),
    "player_positions": lambda: demo.player_positions([148]),
    "tick_to_seconds": lambda: demo.tick_to_seconds(100),
    "players": lambda: demo.players,
    "winning_team_num": lambda: demo.winning_team_num,
    "summary": lambda: demo.summary(),
    "hero_stats": lambda: demo.hero_stats([148], stats=stat, catalog=catalog),
    "_calculate_hero_stats": lambda: demo._calculate_hero_stats(catalog, [148], stats=stat),
    "player_states": lambda: demo.player_states([148], catalog=states),
    "_player_states": lambda: demo._player_states(states, ticks=[148]),
}
""" + UNDER_THE_LIMIT


def test_a_reservation_that_memory_cannot_meet_is_a_memory_error_not_a_damaged_replay(tmp_path):
    # The packet's body was reported as a damaged replay, InvalidDemoError "command at byte ...:
    # could not reserve 102400001 bytes for decompressed command body", when its reservation
    # failed under the limit. The decode limits refuse every size a replay cannot have, so the
    # failure is memory; with room to spare the same packet, which decodes to no packet, is still
    # a damaged replay.
    from test_player_states import write_states

    at, data = with_large_packet(demo_path("deadlock_hltv_10524.dem").read_bytes(),
                                 LARGE_PACKET_TICK, copies=1_600_000)
    path = tmp_path / "large-packet.dem"
    path.write_bytes(data)
    catalog = write_stat_catalog(tmp_path / "catalog", *replay_records(),
                                 value_types=REPLAY_VALUE_TYPES)
    states = write_states(tmp_path)
    arguments = [path, catalog, states]
    reserve = "could not reserve 102400001 bytes for decompressed command body"
    # The passes name the command; the scan for the match's messages reads the bodies alone. The
    # private stat calls raise the MemoryError too, not their ValueError: memory is no fault of
    # the request, and their other allocations that fail are MemoryErrors already.
    in_command = (f"command at byte {at} (command Some(7), tick Some({LARGE_PACKET_TICK})): "
                  + reserve)
    scanned = ("players", "winning_team_num", "summary")

    # 60 MB left: the reading up to the packet fits, the packet's 100 MB do not.
    short = run_child(LARGE_PACKET_CALLS, [*arguments, 60])
    assert short.outcomes is not None, short.stderr
    assert short.outcomes == {call: ["MemoryError", reserve if call in scanned else in_command]
                              for call in short.outcomes}

    room = run_child(LARGE_PACKET_CALLS, [*arguments, 4096])
    assert room.outcomes is not None, room.stderr
    damaged = "protobuf decode error: failed to decode Protobuf message: invalid tag value: 0"
    assert room.outcomes == {
        call: ["ValueError" if call.startswith("_") else "InvalidDemoError", damaged]
        for call in room.outcomes}


POLARS_FAILS_TO_LOAD = """
import sys
import quarn
try:
    quarn.Demo(sys.argv[1], preload=False).world_ticks
except BaseException as error:
    print(type(error).__name__, str(error), error.__cause__ is None, sep=" | ")
"""


@pytest.mark.parametrize("raised, ended", [
    ('NameError("name \'PySeries\' is not defined")',
     "NameError | name 'PySeries' is not defined | True"),
    ("SystemError('initialization of _polars failed')",
     "SystemError | initialization of _polars failed | True"),
    ("MemoryError()", "MemoryError |  | True"),
])
def test_polars_ending_its_own_import_ends_the_call_as_polars_ended_it(tmp_path, raised, ended):
    # The README tells quarn's memory errors (a MemoryError saying where) from Polars' own: what
    # Polars' import raises, short of memory, reaches the caller as Polars raised it, neither
    # taken for quarn's nor dressed as a damaged replay. A Polars that fails so stands in here.
    (tmp_path / "polars").mkdir()
    (tmp_path / "polars" / "__init__.py").write_text(f"raise {raised}\n")
    path = os.pathsep.join([str(tmp_path), os.environ.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, "-c", POLARS_FAILS_TO_LOAD,
                           str(demo_path("deadlock_hltv_10524.dem"))],
                          capture_output=True, text=True, timeout=120,
                          env={**os.environ, "PYTHONPATH": path})
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.strip() == ended


# The four bots of the short replay play hero 55, which this catalog lacks: their inputs cannot
# be read, and without `strict` each gets a row for every listed ability and stat.
def catalog_without_the_bots_hero(directory):
    heroes, abilities = replay_records()
    return write_stat_catalog(directory, [hero for hero in heroes if hero["hero_id"] != 55],
                              abilities, value_types=REPLAY_VALUE_TYPES)


UNRESOLVED_ROWS = """
import json, resource, sys
import polars, quarn
path, catalog, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
demo = quarn.Demo(path, preload=False)
stats = list(quarn.ABILITY_STATS)
def loose(member, ticks, abilities):
    return lambda: getattr(demo, member)(catalog, ticks, stats=stats, abilities=abilities,
                                         strict=False)
calls = {
    "ability_stats": lambda: demo.ability_stats([4], abilities=range(2**24), catalog=catalog),
    "_ability_stat_frames": loose("_ability_stat_frames", [4], range(2**24)),
    "_calculate_ability_stats": loose("_calculate_ability_stats", [4], range(2**24)),
    "a list": loose("_ability_stat_frames", [4], list(range(2**22))),
    "two ticks": lambda: demo.ability_stats([4, 76], abilities=range(2**18), catalog=catalog),
    "what fits": lambda: demo.ability_stats([4], abilities=range(2**10), catalog=catalog),
}
""" + UNDER_THE_LIMIT

REFUSED_ROWS = re.compile(
    r"^argument 'abilities': 4 players whose inputs cannot be read at tick (\d+) would get a row "
    r"for each of (\d+) abilities and 5 stats: (\d+) rows, about \d+\.\d GiB, more than the "
    r"\d+( MiB|\.\d GiB) of memory left$")


def refused_rows(outcomes):
    """(tick, abilities, rows) of each call refused for its rows, or what became of it."""
    refused = {}
    for call, outcome in outcomes.items():
        match = outcome != "ok" and outcome[0] == "MemoryError" and REFUSED_ROWS.match(outcome[1])
        refused[call] = tuple(map(int, match.groups()[:3])) if match else outcome
    return refused


# The calls refused, and where: range(2**24) would need some 66 GB as frames and 146 GB as a
# document; two ticks of range(2**18) fit one at a time, and the second no more beside the first.
REFUSED = {
    "ability_stats": (4, 2**24, 2**24 * 20),
    "_ability_stat_frames": (4, 2**24, 2**24 * 20),
    "_calculate_ability_stats": (4, 2**24, 2**24 * 20),
    "a list": (4, 2**22, 2**22 * 20),
    "two ticks": (76, 2**18, 2**18 * 20),
    "what fits": "ok",
}


def test_rows_that_memory_cannot_hold_are_refused_before_they_are_made(tmp_path):
    # The rows of a player whose inputs cannot be read were made whatever they came to: with
    # 2 GB to spare, range(2**24) passed the argument's check of 12 bytes an ability and ended
    # after seconds in "out of memory in Demo._ability_stat_frames()" (without a limit, in the
    # system's out-of-memory kill), where the rows take some 4 KB an ability.
    catalog = catalog_without_the_bots_hero(tmp_path / "catalog")
    end = run_child(UNRESOLVED_ROWS, [demo_path("deadlock_hltv_10524.dem"), catalog, 1536])
    assert end.returncode == 0 and end.outcomes is not None, end.stderr
    assert refused_rows(end.outcomes) == REFUSED


# /proc/meminfo of a machine of 128 GB with 120 GB available.
MACHINE_OF_128_GB = """MemTotal:       134217728 kB
MemFree:        128974848 kB
MemAvailable:   125829120 kB
Buffers:          262144 kB
Cached:          4194304 kB
SwapCached:            0 kB
SwapTotal:             0 kB
SwapFree:              0 kB
"""

# More rows than 120 GB hold, with a limit on the data the process may take in case they were
# made after all: the limit is none the module judges by, so the refusal says what it read.
BEYOND_THE_MACHINE = """
import json, resource, sys
import quarn
demo = quarn.Demo(sys.argv[1], preload=False)
for line in open("/proc/self/status"):
    if line.startswith("VmData:"):
        limit = (int(line.split()[1]) << 10) + (4 << 30)
resource.setrlimit(resource.RLIMIT_DATA, (limit, limit))
try:
    demo.ability_stats([4], abilities=range(2**28), catalog=sys.argv[2])
    print(json.dumps("ok"))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


def test_the_answers_hold_as_if_on_a_machine_of_128_gb(tmp_path):
    # Answers that hinged on the machine's memory: with more than 48 GB available, the loose
    # range of abilities gave the list's answer where this machine gave a MemoryError.
    from test_public_calls import HUGE_RANGES, PLAYER, STATES

    meminfo = tmp_path / "meminfo"
    meminfo.write_text(MACHINE_OF_128_GB)
    if not can_show_meminfo(meminfo):
        pytest.skip("no mount namespace of its own (`unshare -m`) to show a child another "
                    "/proc/meminfo")
    replay = demo_path("deadlock_hltv_10524.dem")
    complete = write_stat_catalog(tmp_path / "complete", *replay_records(),
                                  value_types=REPLAY_VALUE_TYPES, states=STATES)
    huge = run_child(HUGE_RANGES, [replay, complete, PLAYER], meminfo=meminfo)
    assert huge.returncode == 0 and huge.outcomes is not None, huge.stderr
    assert huge.outcomes.pop("refused") == []
    assert {name: outcome for name, outcome in huge.outcomes.items() if outcome is not True} == {}

    without_the_bots_hero = catalog_without_the_bots_hero(tmp_path / "catalog")
    refused = run_child(UNRESOLVED_ROWS, [replay, without_the_bots_hero, 1536], meminfo=meminfo)
    assert refused.returncode == 0 and refused.outcomes is not None, refused.stderr
    assert refused_rows(refused.outcomes) == REFUSED

    beyond = run_child(BEYOND_THE_MACHINE, [replay, without_the_bots_hero], meminfo=meminfo)
    assert beyond.returncode == 0 and beyond.outcomes is not None, beyond.stderr
    kind, text = beyond.outcomes
    assert kind == "MemoryError" and REFUSED_ROWS.match(text), beyond.outcomes
    assert text.endswith(", more than the 120.0 GiB of memory left"), text
