import sys

import polars as pl
import pytest

import quarn
from _quarn import Demo
from conftest import DEMO_NAMES, demo_path
from demo_fixtures import (
    BANNED_HEROES,
    GAME_OVER,
    banned_heroes,
    game_over,
    info_body,
    packet_command,
    splice_packets,
    user_message,
    with_file_info,
)


def spliced(tmp_path, *commands, name="deadlock_hltv_10524.dem"):
    data = splice_packets(demo_path(name).read_bytes(), list(commands))
    path = tmp_path / "spliced.dem"
    path.write_bytes(data)
    return Demo(str(path), preload=False)


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_real_replays_end_before_the_game_does(name):
    demo = Demo(str(demo_path(name)), preload=False)
    assert demo.game_over_tick is None
    assert demo.winning_team_num is None
    bans = demo.banned_heroes
    assert isinstance(bans, pl.DataFrame)
    assert bans.schema == pl.Schema({"hero_id": pl.Int64, "hero_name": pl.String})
    assert bans.height == 0


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_spliced_replays_still_open(tmp_path, name):
    demo = spliced(tmp_path, packet_command(100, [game_over(2)]), name=name)
    assert demo.total_ticks == Demo(str(demo_path(name)), preload=False).total_ticks
    assert demo.game_over_tick == 100


def test_the_later_game_over_wins(tmp_path):
    demo = spliced(tmp_path, packet_command(100, [game_over(2)]), packet_command(140, [game_over(3)]))
    assert demo.game_over_tick == 140
    assert demo.winning_team_num == 3


def test_game_over_without_winning_team(tmp_path):
    demo = spliced(tmp_path, packet_command(120, [game_over()]))
    assert demo.game_over_tick == 120
    assert demo.winning_team_num == 0


def test_undecodable_game_over_is_skipped(tmp_path):
    broken = user_message(GAME_OVER, b"\x08\xff")
    demo = spliced(tmp_path, packet_command(120, [broken]))
    assert demo.game_over_tick is None
    demo = spliced(tmp_path, packet_command(110, [game_over(3)]), packet_command(120, [broken]))
    assert (demo.game_over_tick, demo.winning_team_num) == (110, 3)


def test_banned_heroes_in_stream_order_with_names(tmp_path, monkeypatch):
    calls = []

    def names():
        calls.append(1)
        return {7: "Haze", 12: "Wraith"}

    monkeypatch.setattr(quarn, "hero_names", names)
    demo = spliced(
        tmp_path,
        packet_command(50, [banned_heroes([7, 12])]),
        packet_command(60, [banned_heroes([12]), user_message(BANNED_HEROES, b"\x08")]),
        packet_command(70, [banned_heroes([99])]),
    )
    frame = demo.banned_heroes
    assert frame.schema == pl.Schema({"hero_id": pl.Int64, "hero_name": pl.String})
    assert frame["hero_id"].to_list() == [7, 12, 12, 99]
    assert frame["hero_name"].to_list() == ["Haze", "Wraith", "Wraith", "HERO_NOT_FOUND"]
    demo.banned_heroes
    assert len(calls) == 2  # the names are asked for on every read, the scan is not repeated


def test_hero_names_must_be_a_dict(tmp_path, monkeypatch):
    monkeypatch.setattr(quarn, "hero_names", lambda: [(7, "Haze")])
    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7])]))
    with pytest.raises(TypeError):
        demo.banned_heroes


def test_hero_names_failure_propagates(tmp_path, monkeypatch):
    def failing():
        raise LookupError("no catalog")

    monkeypatch.setattr(quarn, "hero_names", failing)
    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7])]))
    with pytest.raises(LookupError, match="no catalog"):
        demo.banned_heroes


def test_no_bans_do_not_import_the_package(tmp_path, monkeypatch):
    monkeypatch.setitem(sys.modules, "quarn", None)  # any import of it would fail
    demo = spliced(tmp_path, packet_command(100, [game_over(2)]))
    assert demo.banned_heroes.height == 0


def test_borrow_conflicts_while_held_exclusively(tmp_path, monkeypatch):
    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7])]))
    seen = []

    def reentrant_names():
        for read in (lambda: demo.map_name, lambda: demo.game_over_tick, lambda: repr(demo)):
            try:
                read()
            except RuntimeError as error:
                seen.append(str(error))
        return {}

    monkeypatch.setattr(quarn, "hero_names", reentrant_names)
    assert demo.banned_heroes["hero_name"].to_list() == ["HERO_NOT_FOUND"]
    assert seen == ["Already mutably borrowed", "Already borrowed", "Already mutably borrowed"]
    assert demo.map_name == "new_player_basics"  # released again


def real_with_info(tmp_path, ticks, seconds):
    path = tmp_path / "info.dem"
    path.write_bytes(with_file_info(demo_path("deadlock_hltv_10524.dem").read_bytes(), info_body(ticks, seconds)))
    return path


def test_tick_rate_zero_needs_no_replay(tmp_path):
    path = real_with_info(tmp_path, 100, 0.0)
    demo = Demo(str(path), preload=False)
    assert demo.tick_rate == 0
    assert demo.tick_to_seconds(50) == 0.0
    assert demo.tick_to_clock_time(50) == "0:00"
    assert demo.tick_to_match_seconds(50) is None
    assert demo.tick_to_match_clock(50) is None
    assert demo.pregame_seconds is None
    assert demo.game_start_tick is None
    assert demo.regulation_ticks is None
    assert demo.regulation_seconds is None
    assert demo.regulation_clock_time is None


def test_total_clock_time(tmp_path):
    path = real_with_info(tmp_path, 48314, 754.9)
    assert Demo(str(path), preload=False).total_clock_time == "12:34"


def test_no_game_over_means_no_match_clock(tmp_path):
    demo = Demo(str(demo_path("deadlock_hltv_10423.dem")), preload=False)
    assert demo.pregame_seconds is None
    assert demo.game_start_tick is None
    assert demo.tick_to_match_clock(10) is None


@pytest.mark.parametrize(
    "value, error",
    [("5", TypeError), (1.5, TypeError), (None, TypeError), (2**31, OverflowError), (-(2**31) - 1, OverflowError)],
)
def test_tick_argument_conversion(tmp_path, value, error):
    path = real_with_info(tmp_path, 100, 0.0)
    demo = Demo(str(path), preload=False)
    with pytest.raises(error) as raised:
        demo.tick_to_seconds(value)
    if error is TypeError:
        assert str(raised.value).startswith("argument 'tick': ")
    assert demo.tick_to_seconds(tick=True) == 0.0


def test_other_threads_get_borrow_errors_instead_of_racing(tmp_path, monkeypatch):
    import threading

    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7])]))
    inside = threading.Event()
    done = threading.Event()
    results = {}

    def slow_names():
        inside.set()
        done.wait(timeout=30)
        return {7: "Haze"}

    def other_thread():
        inside.wait(timeout=30)
        for name, read in (("read", lambda: demo.total_ticks), ("exclusive", lambda: demo.winning_team_num)):
            try:
                read()
                results[name] = "ok"
            except RuntimeError as error:
                results[name] = str(error)
        done.set()

    monkeypatch.setattr(quarn, "hero_names", slow_names)
    worker = threading.Thread(target=other_thread)
    worker.start()
    frame = demo.banned_heroes
    worker.join()
    assert results == {"read": "Already mutably borrowed", "exclusive": "Already borrowed"}
    assert frame["hero_name"].to_list() == ["Haze"]


PLAYERS_SCHEMA = {
    "player_name": pl.String,
    "steam_id": pl.UInt64,
    "hero_id": pl.Int64,
    "team_num": pl.Int64,
    "start_lane": pl.Int64,
    "rank": pl.Int64,
}


@pytest.mark.parametrize("name, hero", [("deadlock_hltv_10423.dem", 19), ("deadlock_hltv_10524.dem", 6)])
def test_real_roster(name, hero):
    demo = Demo(str(demo_path(name)), preload=False)
    players = demo.players
    assert dict(players.schema) == PLAYERS_SCHEMA
    assert players["steam_id"].min() > 0
    assert players["steam_id"].is_unique().all()
    assert players.null_count().sum_horizontal().item() == 0
    assert set(players["team_num"].to_list()) <= {1, 2, 3}
    # The broadcasts record one human player (the bots carry no Steam ID).
    assert players.rows() == [("Partridge", 76561197966986733, hero, 2, 0, 0)]
    again = demo.players
    assert again.equals(players) and again is not players


def test_roster_is_taken_at_game_over(tmp_path):
    demo = spliced(tmp_path, packet_command(2, [game_over(2)]))
    assert demo.game_over_tick == 2
    players = demo.players
    assert dict(players.schema) == PLAYERS_SCHEMA
    assert players["steam_id"].to_list() == [76561197966986733]


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_game_over_without_a_replicated_match_clock(tmp_path, name):
    # These recordings replicate a zero match clock: the pre-game offset is undeterminable and no
    # pause data is needed to say so.
    demo = spliced(tmp_path, packet_command(140, [game_over(2)]), name=name)
    assert demo.game_over_tick == 140
    assert demo.pregame_seconds is None
    assert demo.game_start_tick is None
    assert demo.tick_to_match_seconds(100) is None
    assert demo.tick_to_match_clock(100) is None
    assert demo.total_clock_time == "0:02"


def test_hero_names_dict_changed_while_its_keys_convert(tmp_path, monkeypatch):
    names = {}

    class ClearingKey:
        def __index__(self):
            names.clear()
            return 7

    def hero_names():
        names[ClearingKey()] = "".join(["Ha", "ze"])  # owned by the dict alone
        names[12] = "".join(["Wra", "ith"])
        return names

    monkeypatch.setattr(quarn, "hero_names", hero_names)
    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7, 12])]))
    assert demo.banned_heroes["hero_name"].to_list() == ["Haze", "Wraith"]
