"""Ctrl-C during a long pass: the pass notices the signal while the interpreter lock is released,
ends with the handler's exception, and leaves the Demo usable."""
import _thread
import json
import pathlib
import signal
import subprocess
import sys
import threading

import numpy as np
import polars
import pytest

import _quarn
import quarn
from conftest import demo_path, packet_ticks, stretch
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog
from test_player_states import write_states


@pytest.fixture(scope="module")
def long_demo(tmp_path_factory):
    # Long enough (several tenths of a second of replay) for the pass to run past a few polls.
    out = stretch("deadlock_hltv_10524.dem", tmp_path_factory.mktemp("long") / "long.dem",
                  "--repeats", "400")
    return _quarn.Demo(str(out), preload=False)


@pytest.fixture(scope="module")
def long_demo_ticks(long_demo):
    """Every packet tick of the long replay."""
    return packet_ticks(long_demo.path)


def interrupted_inside(call, name):
    """Runs `call` while another thread keeps sending SIGINT. The handler raises only when the
    member `name` itself runs it, in the middle of its work: the member is running (seen through
    the profiler's C-call events) and the frame the handler interrupts is the caller's own, not
    Python code the member calls (building its result). A member that ignores signals until it
    returns therefore completes normally. Gives the exception the call raised."""
    inside = threading.Event()
    finished = threading.Event()

    def profile(frame, event, arg):
        if getattr(arg, "__name__", None) == name:
            if event == "c_call":
                inside.set()
            elif event in ("c_return", "c_exception"):
                inside.clear()

    def handler(signum, frame):
        if inside.is_set() and frame.f_code is call.__code__:
            raise KeyboardInterrupt

    def pester():
        while not finished.wait(0.01):
            if inside.is_set():
                _thread.interrupt_main()

    previous = signal.signal(signal.SIGINT, handler)
    sender = threading.Thread(target=pester)
    sys.setprofile(profile)
    sender.start()
    try:
        call()
    except KeyboardInterrupt as error:
        return error
    finally:
        sys.setprofile(None)
        finished.set()
        sender.join()
        signal.signal(signal.SIGINT, previous)
    return None


def test_keyboard_interrupt_stops_a_whole_demo_player_state_pass(long_demo, tmp_path):
    catalog = str(write_states(tmp_path))
    error = interrupted_inside(lambda: long_demo._player_states(catalog), "_player_states")
    assert isinstance(error, KeyboardInterrupt)
    # Usable afterwards: the hold is gone and a query over the first repeat answers as the
    # replay it was stretched from does.
    short = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    tick = short._player_states(catalog)["tick"][-1]
    assert long_demo._player_states(catalog, ticks=[tick]).height > 0


def test_keyboard_interrupt_stops_a_dataset_pass_and_caches_nothing(long_demo):
    error = interrupted_inside(lambda: long_demo.load("chat", "kills"), "load")
    assert isinstance(error, KeyboardInterrupt)
    # The stopped pass filled no cache slot: asking again runs the whole pass to the end.
    long_demo.load("chat", "kills")
    short = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    assert long_demo.chat.height >= short.chat.height


# The threaded cases ask for player_ticks: the lighter passes end on four threads before a poll.
@pytest.mark.parametrize("segments, member, args, kwargs", [
    ("1", "_snapshots", ("player_ticks",), {"every": 1}),
    ("4", "_snapshots", ("player_ticks",), {"every": 1}),
    ("1", "_player_positions", (list(range(0, 2_000_000, 7)),), {}),
    ("1", "load", ("world_ticks",), {}),
    ("4", "load", ("player_ticks", "world_ticks"), {}),
])
def test_keyboard_interrupt_stops_snapshot_passes_on_one_thread_and_on_several(
        long_demo, monkeypatch, segments, member, args, kwargs):
    monkeypatch.setenv("QUARN_TICK_SEGMENTS", segments)
    error = interrupted_inside(lambda: getattr(long_demo, member)(*args, **kwargs), member)
    assert isinstance(error, KeyboardInterrupt)
    assert long_demo._player_positions([1000]).columns == ["tick", "hero_id", "x", "y"]


HERO_REQUEST = {"stats": ["clip_size", "move_speed", "bullet_resist"], "strict": False}
ABILITY_REQUEST = {"stats": ["cooldown_reduction", "range_bonus"], "strict": False}


# The calculators as documents and as frames, which build their columns while the replay runs.
@pytest.mark.parametrize("member, kwargs", [
    ("_calculate_hero_stats", HERO_REQUEST),
    ("_calculate_ability_stats", ABILITY_REQUEST),
    ("_imbues", {}),
    ("_hero_stat_frames", {**HERO_REQUEST, "explain": True}),
    ("_ability_stat_frames", {**ABILITY_REQUEST, "explain": True}),
    ("_imbue_frames", {}),
])
def test_keyboard_interrupt_stops_the_stat_calculators(long_demo, long_demo_ticks, tmp_path,
                                                       member, kwargs):
    heroes, abilities = replay_records()
    catalog = str(write_stat_catalog(tmp_path / "catalog", heroes, abilities,
                                     value_types=REPLAY_VALUE_TYPES))
    # A tick in every few packets of the whole replay: the replay and the per-tick work both run
    # past many polls.
    ticks = long_demo_ticks[::10]
    error = interrupted_inside(
        lambda: getattr(long_demo, member)(catalog, ticks, **kwargs), member)
    assert isinstance(error, KeyboardInterrupt)
    # Usable afterwards: the hold is gone and the same call answers over the first ticks.
    answer = getattr(long_demo, member)(catalog, ticks[:3], **kwargs)
    assert answer.startswith("{") if isinstance(answer, str) else len(answer) == 2


@pytest.mark.parametrize("call, member, kwargs", [
    ("hero_stats", "_hero_stat_frames", {"strict": False, "explain": True}),
    ("ability_stats", "_ability_stat_frames", {"strict": False, "include_items": True}),
    ("imbues", "_imbue_frames", {}),
])
def test_keyboard_interrupt_stops_a_public_stat_call_while_its_frames_are_handed_over(
        tmp_path, call, member, kwargs):
    heroes, abilities = replay_records()
    catalog = write_stat_catalog(tmp_path / "catalog", heroes, abilities,
                                 value_types=REPLAY_VALUE_TYPES)
    demo = quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    polars_code = pathlib.Path(polars.__file__).parent
    seen = {"inside": False, "signalled": False}

    # Ctrl-C as the member's first call into Polars begins: the module is handing a frame over.
    def profile(frame, event, arg):
        if event in ("c_call", "c_return", "c_exception") and getattr(arg, "__name__", None) == member:
            seen["inside"] = event == "c_call"
        elif (event == "call" and seen["inside"] and not seen["signalled"]
              and pathlib.Path(frame.f_code.co_filename).is_relative_to(polars_code)):
            seen["signalled"] = True
            _thread.interrupt_main()

    sys.setprofile(profile)
    try:
        with pytest.raises(KeyboardInterrupt):
            getattr(demo, call)([4, 76, 148], catalog=catalog, **kwargs)
    finally:
        sys.setprofile(None)
    assert seen["signalled"]
    # Usable afterwards.
    assert getattr(demo, call)([4], catalog=catalog, **kwargs) is not None


def test_keyboard_interrupt_stops_the_reading_of_a_large_replay_while_other_threads_run(tmp_path):
    # Half a gigabyte, sparse: the demo magic, then zeros. Reading it takes a few tenths of a
    # second; it would then fail as an invalid demo.
    path = tmp_path / "large.dem"
    with open(path, "wb") as file:
        file.write(b"PBDEMS2\0" + bytes(8))
        file.truncate(512 << 20)
    # A second thread signals once, when it sees the replay open. It runs Python, so it sees the
    # file open only if the read runs with the interpreter lock released.
    script = f"""
import _thread, os, threading, _quarn
path = {str(path)!r}
done = threading.Event()
seen = threading.Event()
def pester():
    while not done.wait(0.002):
        for fd in os.listdir("/proc/self/fd"):
            try:
                target = os.readlink(f"/proc/self/fd/{{fd}}")
            except OSError:
                continue
            if target == path:
                seen.set()
                _thread.interrupt_main()
                return
sender = threading.Thread(target=pester, daemon=True)
sender.start()
try:
    _quarn.Demo(path, preload=False)
    outcome = "constructed"
except KeyboardInterrupt:
    outcome = "interrupted"
except _quarn.InvalidDemoError:
    outcome = "read to the end"
done.set()
sender.join()
print(outcome, seen.is_set())
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["interrupted", "True"]



def interrupted_by_a_timer(call, member, caller=None, raised=KeyboardInterrupt):
    """Runs `call` under a timer whose signal's handler raises `raised` only while the member
    `member` runs, in the frame that called it (`caller`, by default `call`'s own), not in the
    profiler's code. While the member converts its arguments no other thread runs, so the signal
    has to be the system's. Gives the exception the call raised."""
    inside = threading.Event()
    caller = caller or call.__code__

    def profile(frame, event, arg):
        if getattr(arg, "__name__", None) == member:
            (inside.set if event == "c_call" else inside.clear)()

    def handler(signum, frame):
        if inside.is_set() and frame.f_code is caller:
            raise raised

    previous = signal.signal(signal.SIGALRM, handler)
    sys.setprofile(profile)
    signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
    try:
        call()
    except BaseException as error:
        if not isinstance(error, raised):
            raise
        return error
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        sys.setprofile(None)
        signal.signal(signal.SIGALRM, previous)
    return None


def test_keyboard_interrupt_stops_a_long_conversion_of_an_argument(tmp_path):
    # A private call spells a range of ticks out, item by item without Python code in between and
    # with the interpreter lock held: a Ctrl-C used to wait for all of it. The folder holds no
    # catalog, so the call ends with a ValueError as soon as its ticks are converted.
    demo = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    missing = str(tmp_path / "no catalog")
    error = interrupted_by_a_timer(lambda: demo._player_states(missing, ticks=range(2**25)),
                                   "_player_states")
    assert isinstance(error, KeyboardInterrupt)
    with pytest.raises(ValueError, match="modifiers.json"):  # usable afterwards
        demo._player_states(missing, ticks=[4])


@pytest.mark.parametrize("argument", ["ticks", "datasets", "public ticks"])
def test_a_ctrl_c_while_snapshots_converts_an_argument_is_a_keyboard_interrupt(argument):
    # It ended as a TypeError listing the argument's two forms, the list's "caused by
    # KeyboardInterrupt". Each conversion takes a tenth of a second or more.
    demo = quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    calls = {
        "ticks": (lambda: demo._snapshots("world_ticks", ticks=range(2**25)), None),
        "datasets": (lambda: demo._snapshots(["world_ticks"] * 2**23, ticks=[4]), None),
        "public ticks": (lambda: demo.snapshots("world_ticks", ticks=np.arange(2**24)),
                         quarn.Demo.snapshots.__code__),
    }
    call, caller = calls[argument]
    assert isinstance(interrupted_by_a_timer(call, "_snapshots", caller), KeyboardInterrupt)
    assert demo._snapshots("world_ticks", ticks=[4]).height == 1  # usable afterwards


def test_what_a_signal_handler_raises_while_snapshots_converts_passes_as_itself():
    # A handler's own exception (here a timeout's) is no reason for the list to be refused: it
    # ended as the TypeError of a value that neither form takes, though only the moment the signal
    # came made it differ from the KeyboardInterrupt above.
    demo = quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    for call in (lambda: demo._snapshots("world_ticks", ticks=range(2**25)),
                 lambda: demo._snapshots(["world_ticks"] * 2**23, ticks=[4])):
        error = interrupted_by_a_timer(call, "_snapshots", raised=TimeoutError)
        assert type(error) is TimeoutError, error


# Sends SIGINT to a process once its resident memory reaches a size: from another process, so
# that it comes whether or not the process holds the interpreter lock. Prints when it sent it.
SIGNAL_AT_SIZE = """
import os, signal, sys, time
pid, megabytes = int(sys.argv[1]), int(sys.argv[2])
while True:
    with open(f"/proc/{pid}/status") as status:
        size = next(int(line.split()[1]) >> 10 for line in status if line.startswith("VmRSS:"))
    if size >= megabytes:
        sent = time.monotonic()
        os.kill(pid, signal.SIGINT)
        print(sent, size)
        break
    time.sleep(0.002)
"""

# A call that makes the rows of the four bots of the short replay, whose hero the catalog lacks,
# for each ability of range(2**18) and each stat: a GB as frames, more as a document. SIGINT comes
# once the call has taken `after` MB; the handler raises only while the module's member runs, so
# a member that looks at Ctrl-C only once it returns ends with its answer.
ROWS_INTERRUPTED = """
import json, os, signal, subprocess, sys, time
import quarn
path, catalog, member, after, watch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
demo = quarn.Demo(path, preload=False)
stats = list(quarn.ABILITY_STATS)
def call(abilities):
    if member == "ability_stats":
        return demo.ability_stats([4], abilities=abilities, catalog=catalog)
    return getattr(demo, member)(catalog, [4], stats=stats, abilities=abilities, strict=False)
call(range(16))  # the catalog's and Polars' first loads
def megabytes(field):
    with open("/proc/self/status") as status:
        return next(int(line.split()[1]) >> 10 for line in status if line.startswith(field + ":"))
inside = False
def profile(frame, event, arg):
    global inside
    if getattr(arg, "__name__", None) in ("_ability_stat_frames", "_calculate_ability_stats"):
        inside = event == "c_call"
def handler(signum, frame):
    if inside:
        raise KeyboardInterrupt
signal.signal(signal.SIGINT, handler)
with open("/proc/self/clear_refs", "w") as refs:
    refs.write("5")  # the peak from here on
watcher = subprocess.Popen([sys.executable, "-c", watch, str(os.getpid()),
                            str(megabytes("VmRSS") + after)], stdout=subprocess.PIPE, text=True)
sys.setprofile(profile)
try:
    call(range(2**18))
    outcome = "answered"
except KeyboardInterrupt:
    outcome = "interrupted"
ended = time.monotonic()
sys.setprofile(None)
peak = megabytes("VmHWM")
watcher.kill()
sent = watcher.communicate()[0].split()
call(range(16))  # usable afterwards
print(json.dumps({"outcome": outcome, "signalled": bool(sent),
                  "seconds after": ended - float(sent[0]) if sent else None,
                  "MB after": peak - int(sent[1]) if sent else None}))
"""


# The document of range(2**18) is 1.2 GB: at 1.5 GB it is becoming a str.
@pytest.mark.parametrize("member, after", [
    ("ability_stats", 200), ("_ability_stat_frames", 200), ("_calculate_ability_stats", 200),
    ("_calculate_ability_stats", 1500),
], ids=["ability_stats while the rows are made", "_ability_stat_frames while the rows are made",
        "_calculate_ability_stats while the rows are made",
        "_calculate_ability_stats while its document becomes a str"])
def test_keyboard_interrupt_stops_the_rows_of_a_player_whose_inputs_cannot_be_read(
        tmp_path, member, after):
    # The rows of such a player, one for each listed ability, were made all at once and then
    # written into the answer without a look at Ctrl-C, and a document of gigabytes became a str
    # in one go: with range(2**20), SIGINT 0.3 s into the call ended it 2.6 s later on a quiet
    # machine, and 17 to 37 s later on a busy one. Now the call stops within a poll of the
    # signal, having taken a small part of what its rows would.
    heroes, abilities = replay_records()
    catalog = write_stat_catalog(tmp_path / "catalog",
                                 [hero for hero in heroes if hero["hero_id"] != 55], abilities,
                                 value_types=REPLAY_VALUE_TYPES)
    done = subprocess.run([sys.executable, "-c", ROWS_INTERRUPTED,
                           str(demo_path("deadlock_hltv_10524.dem")), str(catalog), member,
                           str(after), SIGNAL_AT_SIZE],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-2000:]
    ended = json.loads(done.stdout)
    assert ended["outcome"] == "interrupted" and ended["signalled"], ended
    assert ended["MB after"] < 400 and ended["seconds after"] < 10, ended
