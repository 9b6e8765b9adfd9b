"""The public stat calls build their frames in the module, without the JSON text. Their frames
hold exactly what the package made of the private methods' documents before: the same rows, in the
same order, with the same columns and types. Checked on both real replays and on a stretched one,
with every catalog the tests write, with and without explanations, and for the imbue pair."""

import json
import subprocess
import sys

import polars as pl
import pytest

import quarn
from conftest import DEMO_NAMES, demo_path, stretch
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog
from stat_documents import (ABILITY_CONTRIBUTIONS, ABILITY_VALUES, HERO_CONTRIBUTIONS,
                            HERO_VALUES, IMBUE_BINDINGS, IMBUE_EFFECTS, frame_of,
                            reference_ability_stats, reference_hero_stats, reference_imbues)

STATES = {str(n): f"MODIFIER_STATE_S{n}" for n in range(0, 96, 2)}


def without_hero_55(directory):
    heroes, abilities = replay_records()
    return write_stat_catalog(directory, [h for h in heroes if h["hero_id"] != 55], abilities,
                              value_types=REPLAY_VALUE_TYPES)


# Every catalog the tests write for stats.
CATALOGS = {
    "empty": lambda directory: write_stat_catalog(directory),
    "replay records": lambda directory: write_stat_catalog(directory, *replay_records()),
    "value types and states": lambda directory: write_stat_catalog(
        directory, *replay_records(), value_types=REPLAY_VALUE_TYPES, states=STATES),
    "a hero missing": without_hero_55,
}


@pytest.fixture(scope="module", params=list(CATALOGS))
def catalog(request, tmp_path_factory):
    return CATALOGS[request.param](tmp_path_factory.mktemp("catalog"))


def recorded_ticks(demo):
    return sorted(set(demo._player_positions(range(demo.total_ticks + 1))["tick"].to_list()))


@pytest.fixture(scope="module", params=DEMO_NAMES + ["stretched"])
def replay(request, tmp_path_factory):
    """A Demo and the ticks asked for: every third recorded tick of a real replay, or every
    twentieth of the newer one played four times over."""
    if request.param == "stretched":
        out = stretch(DEMO_NAMES[1], tmp_path_factory.mktemp("stretched") / "stretched.dem",
                      "--repeats", "4")
        demo = quarn.Demo(str(out), preload=False)
        return demo, recorded_ticks(demo)[::20]
    demo = quarn.Demo(str(demo_path(request.param)), preload=False)
    return demo, recorded_ticks(demo)[::3]


def outcome(call):
    """The call's frames, or the type and text of what it raised."""
    try:
        return call()
    except ValueError as error:
        return type(error), str(error)


REQUESTS = [
    ("hero_stats", {"strict": False}),
    ("hero_stats", {"strict": False, "explain": True}),
    ("hero_stats", {"strict": False, "explain": True, "mode": "baseline"}),
    ("hero_stats", {"strict": True, "explain": True}),  # the empty catalog fails it
    ("ability_stats", {"strict": False, "include_items": True}),
    ("ability_stats", {"strict": False, "include_items": True, "explain": True}),
    ("ability_stats", {"strict": False, "explain": True, "mode": "baseline"}),
    ("ability_stats", {"strict": True}),  # the catalog without hero 55 fails it
    ("imbues", {}),
]
REFERENCES = {"hero_stats": reference_hero_stats, "ability_stats": reference_ability_stats,
              "imbues": reference_imbues}


@pytest.mark.parametrize("call, kwargs", REQUESTS,
                         ids=[f"{call}-{'-'.join(kwargs) or 'plain'}" for call, kwargs in REQUESTS])
def test_the_frames_are_the_documents_frames(replay, catalog, call, kwargs):
    demo, ticks = replay
    expected = outcome(lambda: REFERENCES[call](demo, catalog, ticks, **kwargs))
    answer = outcome(lambda: getattr(demo, call)(ticks, catalog=catalog, **kwargs))
    if isinstance(expected[0], type):
        assert answer == expected
        return
    if call != "imbues" and not kwargs.get("explain"):
        assert isinstance(answer, pl.DataFrame)
        answer, expected = (answer,), expected[:1]
    assert isinstance(answer, tuple) and len(answer) == len(expected)
    for got, want in zip(answer, expected):
        assert got.schema == want.schema
        assert got.equals(want)


@pytest.mark.parametrize("member, kwargs, columns", [
    ("_hero_stat_frames", {"stats": ["clip_size"]}, (HERO_VALUES, HERO_CONTRIBUTIONS)),
    ("_ability_stat_frames", {"stats": ["range_bonus"], "explain": True},
     (ABILITY_VALUES, ABILITY_CONTRIBUTIONS)),
    ("_imbue_frames", {}, (IMBUE_BINDINGS, IMBUE_EFFECTS)),
])
def test_an_empty_selection_gives_every_column_and_reads_nothing(tmp_path, member, kwargs,
                                                                  columns):
    """No ticks, or no stats: both frames with the columns and types of their rows, before the
    catalog (here a folder that does not exist) or the replay is read."""
    demo = quarn.Demo(str(demo_path(DEMO_NAMES[1])), preload=False)
    selections = [([], kwargs)] + ([([4], {**kwargs, "stats": []})] if "stats" in kwargs else [])
    for ticks, arguments in selections:
        frames = getattr(demo, member)(str(tmp_path / "no catalog"), ticks, **arguments)
        assert len(frames) == 2
        for got, want in zip(frames, columns):
            assert got.height == 0 and got.schema == frame_of([], want).schema, (ticks, arguments)


def test_the_compared_frames_hold_rows(replay, tmp_path):
    """With the replays' records the comparisons above are of values and contributions, not of
    empty frames (the replays record no imbuement: the C++ tests compare imbue rows)."""
    demo, ticks = replay
    catalog = CATALOGS["value types and states"](tmp_path)
    hero = demo.hero_stats(ticks, strict=False, explain=True, catalog=catalog)
    ability = demo.ability_stats(ticks, strict=False, include_items=True, explain=True,
                                 catalog=catalog)
    assert min(hero.values.height, hero.contributions.height) > 0
    assert min(ability.values.height, ability.contributions.height) > 0
    assert hero.values["diagnostic"].drop_nulls().str.len_bytes().max() > 12  # past a view


PEAK_SCRIPT = """
import gc, json, sys
import quarn
path, catalog = sys.argv[1], sys.argv[2]

def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1]) * 1024

demo = quarn.Demo(path, preload=False)
ticks = sorted(set(demo._player_positions(range(demo.total_ticks + 1))["tick"].to_list()))[::5]
demo.hero_stats(ticks[:1], strict=False, catalog=catalog)  # the Demo's prepared playback
gc.collect()
before = status("VmRSS:")
try:
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")  # the peak starts again from here
except OSError:
    print(json.dumps(None))
    sys.exit()
values = demo.hero_stats(ticks, strict=False, catalog=catalog)
print(json.dumps([status("VmHWM:") - before, values.estimated_size(), values.height]))
"""


def test_a_long_public_call_holds_little_more_than_its_frame(tmp_path):
    """Every 28 stats of every player at every fifth recorded tick of a whole match: the frame is
    most of what the call holds at its peak, never a document's text beside it."""
    from test_memory_limits import long_replay

    catalog = CATALOGS["value types and states"](tmp_path)
    done = subprocess.run([sys.executable, "-c", PEAK_SCRIPT, long_replay(tmp_path), str(catalog)],
                          capture_output=True, text=True, timeout=600, check=True)
    measured = json.loads(done.stdout)
    if measured is None:
        pytest.skip("the peak memory cannot be reset here")
    peak, size, height = measured
    assert height > 1_000_000
    assert peak <= 2 * size, (peak / size, peak, size)
