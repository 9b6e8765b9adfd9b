#!/usr/bin/env python3
"""Stat frames of a whole match: every hero stat of every player at every fifth recorded tick of a
long replay, strict=False, with the tests' generated catalog; then the same with explanations.

For each request it measures the public call (frames built in the module) against the way the
package built them from the JSON document before (the private method's text, json.loads, Python
lists, Polars), and checks that both give equal frames:

  - memory: the peak resident size above the open Demo (its prepared playback made), as a multiple
    of the frames' estimated_size(); each call in a process of its own;
  - time: the call against the private JSON method on the same request, best of three, in one
    process;
  - Ctrl-C: how long after a SIGINT the call raises KeyboardInterrupt, the signal sent at points
    spread over the call (the largest delay of the points that fell inside the call).

    python3 bench/stat_frames.py REPLAY.dem [--quick]

REPLAY.dem is a long replay, made with
    python3 tools/stretch_replay.py tests/data/deadlock_hltv_10524.dem build/match35.dem --minutes 35
and the quarn under test is the one Python imports (PYTHONPATH=build/python-site after
scripts/build.sh). --quick skips the Ctrl-C figures. The old way needs about seven times the
frames' size at its peak: some 2 GB on a 35-minute replay, 10 GB and more on a 180-minute one.
"""

import _thread
import gc
import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

REQUESTS = {
    "hero stats": {"strict": False},
    "hero stats explained": {"strict": False, "explain": True},
}


def before(demo, catalog, ticks, explain=False, **kwargs):
    """The public call as the package made it from the document."""
    from stat_documents import reference_hero_stats

    values, contributions = reference_hero_stats(demo, catalog, ticks, explain=explain, **kwargs)
    return (values, contributions) if explain else values


def after(demo, catalog, ticks, **kwargs):
    return demo.hero_stats(ticks, catalog=catalog, **kwargs)


def private(demo, catalog, ticks, **kwargs):
    import quarn

    return demo._calculate_hero_stats(str(catalog), ticks, stats=list(quarn.HERO_STATS), **kwargs)


CALLS = {"before": before, "after": after}


def frames_of(answer):
    return tuple(answer) if isinstance(answer, tuple) else (answer,)


def status(key):
    with open("/proc/self/status") as file:
        for line in file:
            if line.startswith(key):
                return int(line.split()[1]) * 1024
    raise KeyError(key)


def setup(replay, catalog_dir):
    import quarn
    from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog

    catalog = write_stat_catalog(pathlib.Path(catalog_dir), *replay_records(),
                                 value_types=REPLAY_VALUE_TYPES)
    demo = quarn.Demo(replay, preload=False)
    recorded = sorted(set(demo._player_positions(range(demo.total_ticks + 1))["tick"].to_list()))
    ticks = recorded[::5]
    after(demo, catalog, ticks[:1], strict=False)  # the Demo's prepared playback
    gc.collect()
    return demo, catalog, ticks


def measure_memory(replay, catalog_dir, path, request):
    """In a process of its own: the peak above the open Demo and the frames' size."""
    demo, catalog, ticks = setup(replay, catalog_dir)
    start = status("VmRSS:")
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")  # the peak starts again from here
    answer = CALLS[path](demo, catalog, ticks, **REQUESTS[request])
    peak = status("VmHWM:") - start
    frames = frames_of(answer)
    print(json.dumps({"peak": peak, "size": sum(f.estimated_size() for f in frames),
                      "rows": [f.height for f in frames], "ticks": len(ticks)}))


def memory_figures(replay, catalog_dir, request):
    out = {}
    for path in CALLS:
        done = subprocess.run([sys.executable, __file__, "--memory", replay, catalog_dir, path,
                               request], capture_output=True, text=True, check=True)
        out[path] = json.loads(done.stdout)
    return out


def best_of(count, call):
    best = float("inf")
    for _ in range(count):
        gc.collect()
        start = time.perf_counter()
        answer = call()
        best = min(best, time.perf_counter() - start)
        del answer
    return best


def interrupt_delay(call, after_seconds):
    """Seconds from a SIGINT sent `after_seconds` into `call` to its KeyboardInterrupt, or None
    when the call ended first."""
    sent = []
    state = {"inside": True}

    def handler(signum, frame):
        if state["inside"]:
            raise KeyboardInterrupt

    def send():
        time.sleep(after_seconds)
        sent.append(time.perf_counter())
        _thread.interrupt_main()

    previous = signal.signal(signal.SIGINT, handler)
    sender = threading.Thread(target=send)
    sender.start()
    ended = None
    try:
        try:
            call()
        finally:
            state["inside"] = False
    except KeyboardInterrupt:
        ended = time.perf_counter()
    sender.join()
    time.sleep(0.1)  # a signal sent after the end goes off here, to the handler that ignores it
    signal.signal(signal.SIGINT, previous)
    return None if ended is None else ended - sent[0]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        measure_memory(*sys.argv[2:])
        return
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not arguments:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    replay = arguments[0]
    quick = "--quick" in sys.argv
    with tempfile.TemporaryDirectory() as catalog_dir:
        demo, catalog, ticks = setup(replay, catalog_dir)
        print(f"{replay}: {len(ticks)} ticks, load average {os.getloadavg()[0]:.2f}")
        for request, kwargs in REQUESTS.items():
            old = frames_of(before(demo, catalog, ticks, **kwargs))
            new = frames_of(after(demo, catalog, ticks, **kwargs))
            assert len(old) == len(new)
            for a, b in zip(old, new):
                assert a.schema == b.schema and a.equals(b), request
            rows = [f.height for f in new]
            del old, new
            memory = memory_figures(replay, catalog_dir, request)
            times = {path: best_of(3, lambda: CALLS[path](demo, catalog, ticks, **kwargs))
                     for path in CALLS}
            times["private"] = best_of(3, lambda: private(demo, catalog, ticks, **kwargs))
            print(f"\n{request}: rows {rows}, frames {memory['after']['size'] / 1e6:.1f} MB")
            for path in CALLS:
                m = memory[path]
                print(f"  {path:6}  peak above the Demo {m['peak'] / 1e6:7.1f} MB = "
                      f"{m['peak'] / m['size']:.2f} x frames;  call {times[path]:.2f} s = "
                      f"{times[path] / times['private']:.2f} x the private JSON call "
                      f"({times['private']:.2f} s)")
            if quick:
                continue
            for path in CALLS:
                call = lambda: CALLS[path](demo, catalog, ticks, **kwargs)  # noqa: E731
                delays = [interrupt_delay(call, times[path] * share)
                          for share in (0.05, 0.3, 0.6, 0.8, 0.9, 0.95, 0.98)]
                inside = [d for d in delays if d is not None]
                print(f"  {path:6}  Ctrl-C: largest delay {max(inside) * 1000:.0f} ms over "
                      f"{len(inside)} points inside the call "
                      f"({', '.join(f'{d * 1000:.0f}' for d in inside)} ms)")


if __name__ == "__main__":
    main()
