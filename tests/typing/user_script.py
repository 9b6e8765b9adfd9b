"""A user's script that makes every public call and states the type it expects of each answer.

The test script type-checks it with mypy --strict and with pyright; it is never run. An answer
typed as something else, or as nothing the checker knows, is an error of either checker.
"""

from pathlib import Path
from typing import assert_type

import numpy as np
import polars as pl

import quarn
from quarn import data


def match_facts(demo: quarn.Demo) -> None:
    assert_type(demo.verify(), bool)
    assert_type(demo.path, Path)
    assert_type(str(demo), str)
    assert_type(demo.total_ticks, int)
    assert_type(demo.total_seconds, float)
    assert_type(demo.total_clock_time, str)
    assert_type(demo.build, int)
    assert_type(demo.map_name, str)
    assert_type(demo.match_id, int | None)
    assert_type(demo.game_mode, int)
    assert_type(demo.tick_rate, int)
    assert_type(demo.tick_to_seconds(100), float)
    assert_type(demo.tick_to_clock_time(100), str)
    assert_type(demo.pregame_seconds, float | None)
    assert_type(demo.game_start_tick, int | None)
    assert_type(demo.tick_to_match_seconds(100), float | None)
    assert_type(demo.tick_to_match_clock(100), str | None)
    assert_type(demo.players, pl.DataFrame)
    assert_type(demo.banned_heroes, pl.DataFrame)
    assert_type(demo.winning_team_num, int | None)
    assert_type(demo.game_over_tick, int | None)
    assert_type(demo.regulation_ticks, int | None)
    assert_type(demo.regulation_seconds, float | None)
    assert_type(demo.regulation_clock_time, str | None)
    assert_type(demo.summary(), dict[str, pl.DataFrame])


def datasets(demo: quarn.Demo) -> None:
    assert_type(quarn.Demo.available_datasets(), list[str])
    assert_type(demo.load("kills", "damage"), None)
    assert_type(demo.player_ticks, pl.DataFrame)
    assert_type(demo.world_ticks, pl.DataFrame)
    assert_type(demo.kills, pl.DataFrame)
    assert_type(demo.damage, pl.DataFrame)
    assert_type(demo.flex_slots, pl.DataFrame)
    assert_type(demo.abilities, pl.DataFrame)
    assert_type(demo.ability_upgrades, pl.DataFrame)
    assert_type(demo.chat, pl.DataFrame)
    assert_type(demo.objectives, pl.DataFrame)
    assert_type(demo.mid_boss, pl.DataFrame)
    assert_type(demo.rift, pl.DataFrame)
    assert_type(demo.troopers, pl.DataFrame)
    assert_type(demo.neutrals, pl.DataFrame)
    assert_type(demo.breakables, pl.DataFrame)
    assert_type(demo.sinners_sacrifice, pl.DataFrame)
    assert_type(demo.stat_modifier_events, pl.DataFrame)
    assert_type(demo.active_modifiers, pl.DataFrame)
    assert_type(demo.ability_ticks, pl.DataFrame)
    assert_type(demo.urn, pl.DataFrame)
    assert_type(demo.street_brawl_ticks, pl.DataFrame)
    assert_type(demo.street_brawl_rounds, pl.DataFrame)


def calls(demo: quarn.Demo, catalog: Path) -> None:
    ticks = demo.world_ticks["tick"]
    assert_type(demo.hero_stats(ticks), pl.DataFrame)
    assert_type(demo.hero_stats([100], stats="clip_size", mode="baseline", strict=True), pl.DataFrame)
    explained = demo.hero_stats(range(0, 300, 3), explain=True, heroes=[6], catalog=catalog)
    assert_type(explained, quarn.StatFrames)
    assert_type(explained.values, pl.DataFrame)
    assert_type(explained.contributions, pl.DataFrame)
    assert_type(demo.ability_stats(np.array([100]), include_items=True), pl.DataFrame)
    assert_type(demo.ability_stats([100], abilities=[1], explain=True).contributions, pl.DataFrame)
    imbued = demo.imbues([100], steam_ids=[76561197966986733], catalog=str(catalog))
    assert_type(imbued, quarn.ImbueFrames)
    assert_type(imbued.bindings, pl.DataFrame)
    assert_type(imbued.effects, pl.DataFrame)
    assert_type(demo.player_states(), pl.DataFrame)
    assert_type(demo.player_states(ticks, steam_ids=[76561197966986733]), pl.DataFrame)
    assert_type(demo.snapshots(ticks=100), pl.DataFrame)
    assert_type(demo.snapshots("world_ticks", seconds=1.5, start_tick=0, end_tick=900), pl.DataFrame)
    assert_type(demo.snapshots(["player_ticks", "troopers"], every=64), dict[str, pl.DataFrame])
    assert_type(demo.snapshots(events=["kills", "chat"]), pl.DataFrame)
    assert_type(demo.player_positions(ticks), pl.DataFrame)


def package() -> None:
    assert_type(quarn.HERO_STATS, tuple[str, ...])
    assert_type(quarn.ABILITY_STATS, tuple[str, ...])
    assert_type(quarn.hero_names(), dict[int, str])
    assert_type(quarn.breakable_names(), dict[int, str])
    assert_type(quarn.team_names(), dict[int, str])
    assert_type(quarn.game_mode_names(), dict[int, str])
    assert_type(quarn.patron_phase_names(), dict[int, str])
    assert_type(quarn.hitgroup_names(), dict[int, str])
    assert_type(quarn.lifestate_names(), dict[int, str])
    files: tuple[str, ...] = data.CATALOG_FILES
    print("a catalog holds", ", ".join(files))
    assert_type(data.data_root(), Path)
    assert_type(data.installed(), list[Path])
    assert_type(data.update(), Path)
    for folder in data.ignored():
        assert_type(folder, data.IgnoredFolder)
        assert_type(folder.path, Path)
        assert_type(folder.reason, str)


def main(replay: str) -> None:
    try:
        demo = quarn.Demo(replay, preload=False)
    except (quarn.InvalidDemoError, quarn.DemoHeaderError, quarn.DemoInfoError) as error:
        print(f"not a replay: {error}")
        return
    assert_type(demo, quarn.Demo)
    match_facts(demo)
    datasets(demo)
    try:
        calls(demo, quarn.data.update())
    except quarn.CatalogNotInstalledError as error:
        print(error)
    except (quarn.DemoMessageError, quarn.NotStreetBrawlError) as error:
        print(error)
    package()
