"""Demo._snapshots and Demo._player_positions: request rules, the frames' columns, and the same
rows for every QUARN_TICK_SEGMENTS value on stretched replays with many keyframes."""

import polars as pl
import pytest

import _quarn
from conftest import DEMO_NAMES, demo_path, stretch
from memory_limits import UNDER_THE_LIMIT, run_child

SHORT = DEMO_NAMES[1]


@pytest.fixture(scope="module")
def stretched(tmp_path_factory):
    """The short replay played six times over, each repeat starting at a full packet."""
    return stretch(SHORT, tmp_path_factory.mktemp("stretched") / "stretched.dem", "--repeats", "6")


@pytest.fixture
def demo():
    return _quarn.Demo(str(demo_path(SHORT)), preload=False)


def snapshots(path, monkeypatch, segments, *args, **kwargs):
    if segments is None:
        monkeypatch.delenv("QUARN_TICK_SEGMENTS", raising=False)
    else:
        monkeypatch.setenv("QUARN_TICK_SEGMENTS", segments)
    return _quarn.Demo(str(path), preload=False)._snapshots(*args, **kwargs)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({}, "snapshots(): specify at least one of `ticks`, `every`, `seconds`, `events`, or `start_tick` / `end_tick`"),
        ({"ticks": []}, "snapshots(): specify at least one of"),
        ({"datasets": [], "every": 5}, "snapshots(): `datasets` must not be empty"),
        ({"datasets": "Player_Ticks", "every": 5}, "snapshots(): datasets must be player_ticks / world_ticks / troopers, got 'Player_Ticks'"),
        ({"every": 5, "seconds": 1.0}, "snapshots(): pass either `every` or `seconds`, not both"),
        ({"every": 0}, "snapshots(): `every` must be >= 1 tick"),
        ({"every": -5}, "snapshots(): `every` must be >= 1 tick"),
        ({"seconds": 0.0}, "snapshots(): `seconds` must be a positive number"),
        ({"seconds": -1.0}, "snapshots(): `seconds` must be a positive number"),
        ({"seconds": float("nan")}, "snapshots(): `seconds` must be a positive number"),
        ({"seconds": float("inf")}, "snapshots(): `seconds` must be a positive number"),
        ({"events": "nope", "every": 5}, 'Unknown dataset: "nope". Valid datasets: ["abilities", '),
    ],
)
def test_request_errors(demo, kwargs, message):
    with pytest.raises(ValueError) as raised:
        demo._snapshots(**kwargs)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"seconds": "1"}, "argument 'seconds'"),
        ({"datasets": 5, "every": 1}, "argument 'datasets'"),
        ({"every": 1.5}, "argument 'every'"),
    ],
)
def test_argument_types(demo, kwargs, error):
    with pytest.raises(TypeError, match=error):
        demo._snapshots(**kwargs)


def test_argument_overflow_and_arity(demo):
    for name in ("every", "start_tick", "end_tick"):
        with pytest.raises(OverflowError):
            demo._snapshots(**{name: 2**31})
    with pytest.raises(TypeError):
        demo._snapshots("player_ticks", "world_ticks")


# A child whose address space ends 400 MB above what it has: ticks and names that would take
# gigabytes as the module's lists.
TOO_MANY_TO_HOLD = """
import collections.abc, json, resource, sys
import _quarn
path, margin = sys.argv[1], int(sys.argv[2])
demo = _quarn.Demo(path, preload=False)


class Names(collections.abc.Sequence):
    def __len__(self):
        return 10**8

    def __getitem__(self, index):
        if not 0 <= index < 10**8:
            raise IndexError(index)
        return "world_ticks"


calls = {
    "ticks": lambda: demo._snapshots("world_ticks", ticks=range(-2**31, 2**31)),
    "datasets": lambda: demo._snapshots(Names(), ticks=[4]),
    "events": lambda: demo._snapshots("world_ticks", events=Names()),
}
""" + UNDER_THE_LIMIT


def test_ticks_or_names_too_many_to_hold_are_a_memory_error_naming_the_argument():
    # They were a TypeError listing the argument's two forms, the list's "caused by MemoryError".
    end = run_child(TOO_MANY_TO_HOLD, [demo_path(SHORT), 400])
    assert end.returncode == 0, end.stderr
    assert end.outcomes == {
        name: ["MemoryError", f"argument '{name}': a sequence of {count} items is too long to hold"]
        for name, count in [("ticks", 2**32), ("datasets", 10**8), ("events", 10**8)]}


@pytest.fixture
def long_demo(stretched):
    return _quarn.Demo(str(stretched), preload=False)


def test_frames_and_their_columns(long_demo):
    demo = long_demo
    world = demo._snapshots("world_ticks", start_tick=300, end_tick=400)
    assert isinstance(world, pl.DataFrame)
    assert world.schema == {"tick": pl.Int32, "is_paused": pl.Boolean, "next_midboss": pl.Float32}
    assert world["tick"].to_list() == sorted(world["tick"].to_list())
    assert world.height > 20 and world["tick"].min() >= 300 and world["tick"].max() <= 400

    both = demo._snapshots(["player_ticks", "troopers"], every=200)
    assert list(both) == ["player_ticks", "troopers"]
    players, troopers = both["player_ticks"], both["troopers"]
    assert players.width == 52 and players.columns[:4] == ["tick", "steam_id", "ammo_fraction", "hero_id"]
    assert players.schema["in_regen_zone"] == pl.Boolean and players.schema["steam_id"] == pl.UInt64
    assert (players["hero_id"] != 0).all()
    assert troopers.columns == ["tick", "trooper_type", "team_num", "lane", "health", "max_health", "x", "y", "z", "entity_id"]
    assert set(troopers["trooper_type"].unique()) <= {"trooper", "trooper_boss"}

    assert demo._snapshots(["player_ticks"], start_tick=500, end_tick=400).height == 0


def test_stride_takes_ticks_at_least_every_apart(long_demo):
    demo = long_demo
    frame = demo._snapshots("world_ticks", every=64)
    ticks = frame["tick"].to_list()
    assert len(ticks) > 3
    assert all(b - a >= 64 for a, b in zip(ticks, ticks[1:]))
    assert demo._snapshots("world_ticks", seconds=1.0)["tick"].to_list() == ticks  # 64 ticks/s
    assert demo._snapshots("world_ticks", seconds=0.001).height == demo._snapshots("world_ticks", every=1).height


def test_explicit_ticks_seek_and_match_the_pass(long_demo):
    demo = long_demo
    world = demo._snapshots("world_ticks", start_tick=0)
    ticks = world["tick"].to_list()
    chosen = [ticks[40], ticks[10], ticks[10], ticks[200]]
    seeked = demo._snapshots(["player_ticks", "world_ticks"], ticks=chosen)  # per-tick path
    passed = demo._snapshots(["player_ticks", "world_ticks"], ticks=chosen + [ticks[300]])  # one pass
    for name in ("player_ticks", "world_ticks"):
        expected = passed[name].filter(pl.col("tick") != ticks[300])
        assert seeked[name].equals(expected)
    assert seeked["world_ticks"]["tick"].to_list() == sorted({ticks[10], ticks[40], ticks[200]})
    assert demo._snapshots("world_ticks", ticks=ticks[0] - 1000).height == 0


def test_event_ticks(demo):
    # The short replay records damage but no hero kill.
    damage = demo._snapshots("world_ticks", events="damage")
    assert damage.height >= 1
    with pytest.raises(ValueError, match="specify at least one of"):
        demo._snapshots("world_ticks", events="kills")
    extra = demo._snapshots("world_ticks", every=1)["tick"][7]
    both = demo._snapshots("world_ticks", events=["kills", "damage"], ticks=[extra])
    assert set(both["tick"]) == set(damage["tick"]) | {extra}


@pytest.mark.parametrize("segments", [None, "0", "1", "2", "3", "4", "8", "+64", "bogus"])
def test_same_rows_for_every_segment_count(stretched, monkeypatch, segments):
    request = dict(datasets=["player_ticks", "world_ticks", "troopers"], every=3)
    reference = snapshots(stretched, monkeypatch, "1", **request)
    result = snapshots(stretched, monkeypatch, segments, **request)
    for name, frame in reference.items():
        assert frame.height > 0
        assert result[name].equals(frame), name


def test_player_positions(stretched, monkeypatch):
    monkeypatch.setenv("QUARN_TICK_SEGMENTS", "1")
    demo = _quarn.Demo(str(stretched), preload=False)
    ticks = demo._snapshots("world_ticks", every=50)["tick"].to_list()
    reference = demo._player_positions(ticks)
    assert reference.schema == {"tick": pl.Int32, "hero_id": pl.Int64, "x": pl.Float32, "y": pl.Float32}
    assert reference.height > 0
    for segments in ("3", "8", "100"):
        monkeypatch.setenv("QUARN_TICK_SEGMENTS", segments)
        assert demo._player_positions(list(reversed(ticks)) + ticks[:3]).equals(reference)
    few = demo._player_positions([ticks[5], ticks[2]])
    assert few.equals(reference.filter(pl.col("tick").is_in([ticks[2], ticks[5]])))
    players = demo._snapshots("player_ticks", ticks=[ticks[2]])
    assert few.filter(pl.col("tick") == ticks[2])["x"].to_list() == players["x"].to_list()


@pytest.mark.parametrize(
    "ticks, error, text",
    [
        ([], ValueError, "_player_positions(): ticks must not be empty"),
        ("12", TypeError, "argument 'ticks'"),
        (12, TypeError, "argument 'ticks'"),
        ([1, "2"], TypeError, "argument 'ticks'"),
        ([2**31], OverflowError, "argument 'ticks'"),
    ],
)
def test_player_positions_arguments(demo, ticks, error, text):
    with pytest.raises(error) as raised:
        demo._player_positions(ticks)
    assert text in str(raised.value)


def test_clock_conversions_load_world_ticks(demo):
    # The replay has no pause: active seconds are plain ticks over the rate.
    assert demo.tick_to_seconds(100) == 100 / 64
    assert demo.tick_to_seconds(-5) == 0.0
    assert demo.tick_to_clock_time(150) == "0:02"
    assert demo._snapshots("world_ticks", start_tick=0)["is_paused"].sum() == 0


def test_regulation_clock_falls_back_to_active_ticks(tmp_path):
    # A game over at tick 140 with a zero replicated match clock: the regulation clock counts the
    # unpaused ticks before it.
    from demo_fixtures import game_over, packet_command, splice_packets

    path = tmp_path / "spliced.dem"
    path.write_bytes(splice_packets(demo_path(SHORT).read_bytes(), [packet_command(140, [game_over(2)])]))
    demo = _quarn.Demo(str(path), preload=False)
    assert demo.regulation_seconds == pytest.approx(140 / 64)
    assert demo.regulation_ticks == 140
    assert demo.regulation_clock_time == "0:02"
