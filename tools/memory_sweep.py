#!/usr/bin/env python3
"""Every public call of quarn under address-space limits set before quarn is imported, as a batch
scheduler sets them: each dataset alone and all of them at once, the snapshots, the player
positions and states, and the stat calls, each in a child process of its own, on the short replay
stretched to 35 and to 180 minutes, the segmented passes with 1, 8 and 100 segments. Every child
must end in an answer or in a MemoryError that names where it ran out (a pass, a frame, a member,
a buffer of the replay's reading that could not be reserved, or the replay's file that could not
be read); the tool prints every other ending with the child that met it, then the count of each
ending per replay, and exits with 1 when there was one.

    python3 tools/memory_sweep.py WORKDIR [--minutes 35 180] [--segments 1 8 100]
        [--limits 600-3000] [--calls NAME ...] [--jobs 3] [--runs 1]

WORKDIR keeps the stretched replays and a catalog between runs. The quarn under test is the one
Python imports (PYTHONPATH=build/python-site after scripts/build.sh). The children run at nice 10,
--jobs at a time. --limits takes limits in MB and ranges FIRST-LAST (coarse steps of 100 MB with
10 MB steps inside the bands where faults were found); --runs repeats each child.
"""

import argparse
import collections
import concurrent.futures
import dataclasses
import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from memory_limits import FINE, LIMIT_FIRST, RUN_CALLS, ending, run_child  # noqa: E402

SNAPSHOT_DATASETS = ("player_ticks", "world_ticks", "troopers")
# Limits in MB: every 100 from 600 to 3,000, and every 10 where the faults were met: threads that
# could not have their runtime state, and MemoryError texts left unformatted.
BANDS = ((650, 760), (780, 850), (950, 1050))

# The child: the limit first, then quarn, then one call from the opening of its Demo on.
CHILD = LIMIT_FIRST + """
import quarn
path, catalog, ticks_file, name, code = sys.argv[2:7]
ticks = json.load(open(ticks_file))
names = [n for n in quarn.Demo.available_datasets() if not n.startswith("street_brawl")]
run = eval("lambda demo: " + code)
calls = {name: lambda: run(quarn.Demo(path, preload=False))}
""" + RUN_CALLS


def calls_of(datasets):
    """Name -> (the call on `demo`, whether its pass is cut into segments)."""
    calls = {name: (f"demo.load({name!r})", name in SNAPSHOT_DATASETS) for name in datasets}
    calls.update({
        "all datasets": ("demo.load(*names)", True),
        "snapshots": (f"demo.snapshots({list(SNAPSHOT_DATASETS)!r}, every=1)", True),
        "player_positions": ("demo.player_positions(range(demo.total_ticks + 1))", True),
        "player_states": ("demo.player_states(catalog=catalog)", False),
        "hero_stats": ("demo.hero_stats(ticks, strict=False, explain=True, catalog=catalog)",
                       False),
        "ability_stats": ("demo.ability_stats(ticks, strict=False, include_items=True, "
                          "explain=True, catalog=catalog)", False),
        "imbues": ("demo.imbues(ticks, catalog=catalog)", False),
    })
    return calls


def parse_limits(texts):
    limits = set()
    for text in texts:
        first, _, last = text.partition("-")
        low, high = int(first), int(last or first)
        limits.update(range(low, high + 1, 100))
        limits.add(high)
        for band_low, band_high in BANDS:
            limits.update(m for m in range(band_low, band_high + 1, 10) if low <= m <= high)
    return sorted(limits)


def prepare_catalog(workdir):
    """The tests' catalog with modifier states, as a data directory's version folder."""
    from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog

    return write_stat_catalog(
        workdir / "data" / "10524", *replay_records(), value_types=REPLAY_VALUE_TYPES,
        states={str(n): f"MODIFIER_STATE_S{n}" for n in range(0, 96, 2)})


def prepare_replay(workdir, minutes, replay=None):
    """The short replay stretched to `minutes` (unless `replay` is it), the stat calls' ticks
    (every twentieth recorded tick) in a file, and the replay's datasets."""
    import quarn

    if replay is None:
        replay = workdir / f"match-{minutes}.dem"
        if not replay.exists():
            subprocess.run([sys.executable, str(ROOT / "tools" / "stretch_replay.py"),
                            str(ROOT / "tests" / "data" / "deadlock_hltv_10524.dem"),
                            str(replay), "--minutes", str(minutes)], check=True,
                           capture_output=True)
    demo = quarn.Demo(str(replay), preload=False)
    ticks_file = workdir / f"ticks-{minutes}.json"
    ticks_file.write_text(json.dumps(demo.world_ticks["tick"].to_list()[::20]))
    datasets = [n for n in quarn.Demo.available_datasets() if not n.startswith("street_brawl")]
    return replay, ticks_file, datasets


@dataclasses.dataclass(frozen=True)
class Child:
    minutes: int
    call: str
    segments: int | None  # None: a pass that is not cut into segments
    limit: int
    code: str
    replay: pathlib.Path
    ticks_file: pathlib.Path


def children_of(replays, calls, segment_counts, limits, runs=1):
    """One child per replay, call, segment count (of the segmented calls), limit and run;
    `replays` maps minutes to (replay, ticks file)."""
    return [Child(minutes, name, segments, limit, code, replay, ticks_file)
            for minutes, (replay, ticks_file) in replays.items()
            for name, (code, segmented) in calls.items()
            for segments in (segment_counts if segmented else [None])
            for limit in limits
            for _ in range(runs)]


def run_children(children, catalog, jobs=3, progress=False):
    """Each child with its ending: one of memory_limits.FINE, or what else became of it."""
    environment = {**os.environ, "QUARN_DATA_DIR": str(catalog.parent)}

    def run(child):
        env = dict(environment)
        if child.segments is not None:
            env["QUARN_TICK_SEGMENTS"] = str(child.segments)
        end = run_child(CHILD, [child.limit, child.replay, catalog, child.ticks_file, child.call,
                                child.code], env, nice=10)
        return child, ending(end, child.call)

    ended = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for done in pool.map(run, children):
            ended.append(done)
            if progress and len(ended) % 100 == 0:
                print(f"{len(ended)} of {len(children)} children", file=sys.stderr, flush=True)
    return ended


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workdir", type=pathlib.Path)
    parser.add_argument("--minutes", type=int, nargs="+", default=[35, 180])
    parser.add_argument("--segments", type=int, nargs="+", default=[1, 8, 100])
    parser.add_argument("--limits", nargs="+", default=["600-3000"])
    parser.add_argument("--calls", nargs="+")
    parser.add_argument("--jobs", type=int, default=3)
    parser.add_argument("--runs", type=int, default=1)
    options = parser.parse_args()

    options.workdir.mkdir(parents=True, exist_ok=True)
    catalog = prepare_catalog(options.workdir)
    replays = {}
    for minutes in options.minutes:
        replay, ticks_file, datasets = prepare_replay(options.workdir, minutes)
        replays[minutes] = (replay, ticks_file)
    calls = calls_of(datasets)
    if options.calls:
        calls = {name: calls[name] for name in options.calls}
    limits = parse_limits(options.limits)
    ended = run_children(children_of(replays, calls, options.segments, limits, options.runs),
                         catalog, options.jobs, progress=True)

    counts = collections.defaultdict(collections.Counter)
    faults = []
    for child, end in ended:
        fine = end in FINE
        counts[child.minutes][end if fine else "other"] += 1
        if not fine:
            faults.append(child)
            where = (f"{child.segments} segments" if child.segments is not None
                     else "unsegmented")
            print(f"  {child.minutes} min, {child.call}, {where}, {child.limit} MB: {end}")
    print(f"{len(ended)} children, limits {limits[0]}-{limits[-1]} MB ({len(limits)} limits)")
    for minutes in replays:
        print(f"{minutes} minutes: " + ", ".join(f"{n} {key}" for key, n in
                                                sorted(counts[minutes].items())))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
