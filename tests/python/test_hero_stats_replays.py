"""_calculate_hero_stats end to end on the real replays, with a catalog that holds their players."""

import collections
import json
import subprocess
import sys

import pytest

from _quarn import Demo
from conftest import DEMO_NAMES, demo_path, packet_ticks, stretch
from hero_stat_catalog import replay_records, write_stat_catalog

ALL_STATS = [
    "clip_size", "bullet_velocity", "melee_distance", "reload_time", "fire_rate", "falloff_start",
    "falloff_end", "light_melee_damage", "heavy_melee_damage", "slide_distance", "bullet_evasion",
    "debuff_resist", "weapon_damage", "bullet_resist", "spirit_resist", "melee_resist",
    "bullet_lifesteal", "spirit_lifesteal", "melee_lifesteal", "gravity_scale", "stamina",
    "stamina_cooldown", "dash_speed", "dash_duration", "air_dash_speed", "air_dash_duration",
    "move_speed", "sprint_speed",
]
UNITS = {
    "clip_size": "rounds", "bullet_velocity": "m/s", "reload_time": "s", "falloff_start": "m",
    "falloff_end": "m", "light_melee_damage": "damage", "heavy_melee_damage": "damage",
    "gravity_scale": "multiplier", "stamina": "points", "stamina_cooldown": "s",
    "dash_speed": "m/s", "dash_duration": "s", "air_dash_speed": "m/s", "air_dash_duration": "s",
    "move_speed": "m/s", "sprint_speed": "m/s",
}
# What the catalog's bases give when no modifier of the replays resolves in it (the catalog has
# none): the weapon's and the starting stats' values through each stat's formula.
BASE_VALUES = {
    "clip_size": 24.0, "bullet_velocity": 1000 * 0.0254, "reload_time": 2.5,
    "falloff_start": 590.55 * 0.0254, "falloff_end": 1181.1 * 0.0254, "melee_distance": 0.0,
    "light_melee_damage": 50.0, "heavy_melee_damage": 100.0, "debuff_resist": 30.0,
    "bullet_resist": 20.0, "spirit_resist": 0.0, "stamina": 3.0, "stamina_cooldown": 5.0,
    "dash_speed": 20.0, "dash_duration": 0.5, "air_dash_speed": 15.0, "air_dash_duration": 0.4,
    "move_speed": 7.5, "sprint_speed": 2.0,
}
TICKS = [148, 4, 76, 76, 40]
PLAYER = 76561197966986733


@pytest.fixture(scope="module")
def catalog(tmp_path_factory):
    heroes, abilities = replay_records()
    return write_stat_catalog(tmp_path_factory.mktemp("catalog"), heroes, abilities)


@pytest.fixture(scope="module", params=DEMO_NAMES)
def demo(request):
    return Demo(str(demo_path(request.param)), preload=False)


def calculate(demo, catalog, **kwargs):
    kwargs.setdefault("stats", ALL_STATS)
    return demo._calculate_hero_stats(str(catalog), TICKS, **kwargs)


@pytest.mark.parametrize("mode", ["current", "baseline"])
@pytest.mark.parametrize("explain", [False, True])
def test_every_stat_of_every_player_at_several_ticks(demo, catalog, mode, explain):
    document = json.loads(calculate(demo, catalog, mode=mode, explain=explain, strict=False))
    rows = document["values"]
    players = {(row["steam_id"], row["hero_id"]) for row in rows}
    assert (PLAYER, 19) in players or (PLAYER, 6) in players
    assert {row["tick"] for row in rows} == set(TICKS)
    keys = [(r["tick"], r["steam_id"] is not None, r["steam_id"] or 0, r["hero_id"],
             ALL_STATS.index(r["stat"])) for r in rows]
    assert keys == sorted(keys)
    for row in rows:
        assert list(row) == ["mode", "tick", "steam_id", "hero_id", "stat", "value", "unit",
                             "ruleset", "status", "diagnostic"]
        assert row["mode"] == mode
        assert row["unit"] == UNITS.get(row["stat"], "%")
        assert row["ruleset"] == row["stat"] + ".v1"
        assert row["status"] in ("calculated", "partial", "unresolved")
        assert (row["value"] is None) == (row["status"] == "unresolved")
        assert (row["diagnostic"] is None) == (row["status"] == "calculated")
        if row["status"] == "unresolved":
            player = row["steam_id"] if row["steam_id"] is not None else "without a Steam ID"
            assert row["diagnostic"].startswith(
                f"tick {row['tick']} player {player} hero {row['hero_id']} {row['stat']}: ")
        if row["stat"] in BASE_VALUES:
            assert row["value"] == pytest.approx(BASE_VALUES[row["stat"]]), row
    per_player_tick = {}
    for row in rows:
        per_player_tick.setdefault((row["tick"], row["steam_id"], row["hero_id"]), []).append(row)
    assert all(len(group) % len(ALL_STATS) == 0 for group in per_player_tick.values())
    if not explain:
        assert document["contributions"] == []
    for contribution in document["contributions"]:
        assert list(contribution) == ["mode", "tick", "steam_id", "hero_id", "input", "kind",
                                      "value", "source", "definition_path", "modifier_serial"]
        assert contribution["tick"] in TICKS
    assert [r["id"] for r in document["metadata"]["rulesets"]] == [s + ".v1" for s in ALL_STATS]


def test_gravity_scale_is_the_pawns_own(catalog):
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    document = json.loads(calculate(demo, catalog, stats=["gravity_scale"], steam_ids=[PLAYER]))
    assert [row["value"] for row in document["values"]] == [1.0] * len(set(TICKS))
    assert {row["status"] for row in document["values"]} == {"calculated"}
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, stats=["gravity_scale"], steam_ids=[PLAYER], mode="baseline")
    assert str(error.value) == (
        f"tick 4 player {PLAYER} hero 6 gravity_scale: baseline gravity scale is unavailable: "
        "the replay records only the current pawn value")


def test_strict_requests_fail_with_the_first_failed_stat(catalog):
    demo = Demo(str(demo_path("deadlock_hltv_10423.dem")), preload=False)
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, stats=["gravity_scale"])
    assert str(error.value) == (
        f"tick 4 player {PLAYER} hero 19 gravity_scale: missing replay field m_flGravityScale")


def test_documents_are_identical_across_runs_and_processes(catalog):
    path = str(demo_path("deadlock_hltv_10524.dem"))
    code = (
        "import sys; from _quarn import Demo; "
        f"print(Demo({path!r}, preload=False)._calculate_hero_stats({str(catalog)!r}, {TICKS!r}, "
        f"stats={ALL_STATS!r}, explain=True, strict=False), end='')"
    )
    texts = [subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True).stdout for _ in range(2)]
    demo = Demo(path, preload=False)
    texts.append(calculate(demo, catalog, explain=True, strict=False))
    assert texts[0] == texts[1] == texts[2]


@pytest.fixture(scope="module")
def stretched(tmp_path_factory):
    """The short replay played six times over, and the ticks at which its packets stand."""
    out = stretch(DEMO_NAMES[1], tmp_path_factory.mktemp("stretched") / "stretched.dem",
                  "--repeats", "6")
    return out, packet_ticks(out)


def test_a_hundred_ticks_over_a_stretched_replay(stretched, catalog):
    path, packet_ticks = stretched
    ticks = [packet_ticks[len(packet_ticks) * i // 101] for i in range(1, 101)]
    assert len(set(ticks)) == 100
    demo = Demo(str(path), preload=False)
    document = json.loads(demo._calculate_hero_stats(str(catalog), ticks, stats=ALL_STATS,
                                                     strict=False))
    rows = document["values"]
    by_tick = {}
    for row in rows:
        by_tick.setdefault(row["tick"], set()).add((row["steam_id"], row["hero_id"]))
    assert sorted(by_tick) == ticks
    players = by_tick[ticks[0]]
    assert players and all(seen == players for seen in by_tick.values())
    per_tick = collections.Counter(row["tick"] for row in rows)
    assert len(set(per_tick.values())) == 1  # the same controllers at every tick
    assert per_tick[ticks[0]] % len(ALL_STATS) == 0
    # Every repeat starts from the same full packet: the clip size never depends on the clock.
    clip = {(r["tick"], r["steam_id"]): r["value"] for r in rows if r["stat"] == "clip_size"}
    assert {value for value in clip.values()} == {24.0}
