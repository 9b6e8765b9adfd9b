"""Ctrl-C during a long pass: the pass notices the signal while the interpreter lock is released,
ends with the handler's exception, and leaves the Demo usable."""
import _thread
import pathlib
import signal
import subprocess
import sys
import threading

import pytest

import _quarn
from conftest import ROOT, demo_path
from test_player_states import write_states


@pytest.fixture(scope="module")
def long_demo(tmp_path_factory):
    # Long enough (several tenths of a second of replay) for the pass to run past a few polls.
    out = tmp_path_factory.mktemp("long") / "long.dem"
    tool = ROOT.parent / "shared" / "tools" / "stretch_demo.py"
    if not tool.exists():
        tool = pathlib.Path("/work/shared/tools/stretch_demo.py")
    subprocess.run([sys.executable, str(tool), str(demo_path("deadlock_hltv_10524.dem")), str(out),
                    "--repeats", "400"], check=True, capture_output=True)
    return _quarn.Demo(str(out), preload=False)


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
