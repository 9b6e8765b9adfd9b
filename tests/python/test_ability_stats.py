"""Demo._calculate_ability_stats and Demo._imbues: argument rules, the order of the checks and
their messages, and the documents on the real replays with a catalog holding their players'
signature abilities, imbuing items and dynamic value types."""

import json
import subprocess
import sys
import threading

import polars as pl
import pytest

import quarn
from _quarn import Demo
from conftest import DEMO_NAMES, demo_path
from hero_stat_catalog import REPLAY_VALUE_TYPES, SIGNATURES, replay_records, write_stat_catalog

ABILITY_STATS = ["cooldown_reduction", "item_cooldown_reduction", "duration_bonus", "range_bonus",
                 "radius_bonus"]
ROW_KEYS = ["mode", "tick", "steam_id", "hero_id", "ability_id", "ability_name", "stat", "value",
            "unit", "ruleset", "status", "diagnostic"]
CONTRIBUTION_KEYS = ["mode", "tick", "steam_id", "hero_id", "ability_id", "stat", "value", "source",
                     "source_ability_id", "property_name", "definition_path", "modifier_serial",
                     "scope", "state", "included", "diagnostic"]
TICK = 4  # every replay records commands at ticks 1, 4, 7, ...; 5 never
TICKS = [148, 4, 76, 76]
PLAYER = 76561197966986733
METADATA_TAIL = '"data_version":"6123","snapshot_version":"6123","source_commit":"abc123"'


@pytest.fixture(scope="module")
def catalog(tmp_path_factory):
    heroes, abilities = replay_records()
    return write_stat_catalog(tmp_path_factory.mktemp("catalog"), heroes, abilities,
                              value_types=REPLAY_VALUE_TYPES)


@pytest.fixture(scope="module", params=DEMO_NAMES)
def demo(request):
    return Demo(str(demo_path(request.param)), preload=False)


def calculate(demo, catalog, ticks=(TICK,), **kwargs):
    kwargs.setdefault("stats", ABILITY_STATS)
    return demo._calculate_ability_stats(str(catalog), list(ticks), **kwargs)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"mode": "Current", "stats": ["nope"], "directory": "missing"},
         "unsupported stat mode Current; use current or baseline"),
        ({"mode": ""}, "unsupported stat mode ; use current or baseline"),
        ({"stats": ["range_bonus", "cooldown"], "directory": "missing"},
         "unsupported ability stat cooldown"),
        ({"stats": ["range_bonus.v1"]}, "unsupported ability stat range_bonus.v1"),
        ({"stats": []}, "provide at least one ability stat"),
        ({"ticks": []}, "provide nonnegative ticks"),
        ({"ticks": [TICK, -1]}, "provide nonnegative ticks"),
        ({"ticks": [999999999, 5, TICK]}, "demo has no tick 5"),
        ({"ticks": [2147483647]}, "demo has no tick 2147483647"),
        ({"steam_ids": [12345]}, "Steam ID 12345 has no hero at tick 4"),
        ({"abilities": [2335418656, 12345]}, "ability 12345 is not owned by a selected player"),
        ({"abilities": [2335418656], "steam_ids": []},
         "ability 2335418656 is not owned by a selected player"),
    ],
)
def test_request_checks_in_their_order(demo, catalog, kwargs, message):
    kwargs = dict(kwargs)  # the table is shared by both replays
    directory = kwargs.pop("directory", catalog)
    with pytest.raises(ValueError) as error:
        calculate(demo, directory, **kwargs)
    assert str(error.value) == message


def test_the_catalog_is_read_before_the_stats_and_ticks_are_checked(demo, tmp_path):
    texts = []
    for call in (lambda: demo._calculate_hero_stats(str(tmp_path), [], stats=[]),
                 lambda: demo._calculate_ability_stats(str(tmp_path), [], stats=[]),
                 lambda: demo._imbues(str(tmp_path), [])):
        with pytest.raises(ValueError) as error:
            call()
        texts.append(str(error.value))
    assert texts[0] == texts[1] == texts[2], "the catalog's own error"


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"ticks": "4"}, "ticks"),
        ({"stats": "range_bonus"}, "stats"),
        ({"mode": None}, "mode"),
        ({"steam_ids": "1"}, "steam_ids"),
        ({"abilities": "1"}, "abilities"),
        ({"abilities": [1.5]}, "abilities"),
        ({"include_items": 1}, "include_items"),
        ({"explain": "yes"}, "explain"),
        ({"strict": None}, "strict"),
        ({"directory": b"bytes"}, "directory"),
    ],
)
def test_argument_types(demo, catalog, kwargs, name):
    arguments = {"directory": str(catalog), "ticks": [TICK], "stats": ["range_bonus"], **kwargs}
    with pytest.raises(TypeError) as error:
        demo._calculate_ability_stats(**arguments)
    assert str(error.value).startswith(f"argument '{name}': ")


@pytest.mark.parametrize("kwargs", [{"abilities": [2**32]}, {"abilities": [-1]},
                                    {"steam_ids": [2**64]}, {"ticks": [2**31]}])
def test_integers_out_of_range(demo, catalog, kwargs):
    arguments = {"ticks": [TICK], "stats": ["range_bonus"], **kwargs}
    with pytest.raises(OverflowError):
        demo._calculate_ability_stats(str(catalog), **arguments)


def test_signatures():
    assert Demo._calculate_ability_stats.__text_signature__ == (
        '($self, directory, ticks, *, stats, mode="current", steam_ids=None, abilities=None, '
        "include_items=False, explain=False, strict=True)")
    assert Demo._imbues.__text_signature__ == "($self, directory, ticks, *, steam_ids=None)"


def test_nobody_or_nothing_selected_gives_empty_lists_and_full_metadata(demo, catalog):
    rulesets = ('{"stat":"cooldown_reduction","id":"cooldown_reduction.v1","version":1,'
                '"documented_on":"2026-09-28"},{"stat":"radius_bonus","id":"radius_bonus.v1",'
                '"version":1,"documented_on":"2026-09-28"}')
    for selection in ({"steam_ids": []}, {"abilities": []}):
        text = calculate(demo, catalog, [TICK, TICK], mode="baseline",
                         stats=["radius_bonus", "cooldown_reduction", "radius_bonus"], **selection)
        assert text == ('{"values":[],"contributions":[],"metadata":{"mode":"baseline",'
                        + METADATA_TAIL + ',"rulesets":[' + rulesets + "]}}")


@pytest.mark.parametrize("mode", ["current", "baseline"])
def test_signature_abilities_of_every_player(demo, catalog, mode):
    document = json.loads(calculate(demo, catalog, TICKS, mode=mode, explain=True,
                                    include_items=True))
    rows = document["values"]
    assert [r["id"] for r in document["metadata"]["rulesets"]] == [s + ".v1" for s in ABILITY_STATS]
    assert sorted({r["tick"] for r in rows}) == sorted(set(TICKS))
    assert [r["tick"] for r in rows] == sorted(r["tick"] for r in rows)
    players = []
    for row in rows:
        assert list(row) == ROW_KEYS
        assert row["mode"] == mode and row["unit"] == "%"
        assert row["ruleset"] == row["stat"] + ".v1"
        assert row["ability_name"] == f"ability_{row['ability_id']}"
        assert row["ability_id"] in SIGNATURES[row["hero_id"]]
        assert (row["value"] is None) == (row["status"] in ("not_applicable", "unresolved"))
        assert (row["diagnostic"] is None) == (row["status"] in ("not_applicable", "calculated"))
        key = (row["tick"], row["steam_id"] is not None, row["steam_id"] or 0, row["hero_id"])
        if not players or players[-1] != key:
            players.append(key)
    assert players == sorted(players), "players in (Steam ID, hero) order within a tick"
    # Each player's rows come together, ordered by ability, then stat: a run of rows in that
    # order is one player, so a tick holds as many runs as players with a hero (10524's four bots,
    # all of hero 55, come one after another, not merged into one run).
    runs = {}
    previous = None
    for row in rows:
        here = (row["tick"], row["steam_id"], row["hero_id"], row["ability_id"],
                ABILITY_STATS.index(row["stat"]))
        if previous is None or here[:3] != previous[:3] or here[3:] <= previous[3:]:
            runs[row["tick"]] = runs.get(row["tick"], 0) + 1
        previous = here
    heroes = demo.player_ticks.filter(pl.col("hero_id") != 0).group_by("tick").len()
    assert runs == {tick: count for tick, count in heroes.rows() if tick in runs}
    assert len(runs) == len(set(TICKS))
    for row in rows:
        # Items are not held: no row is of an item, so item cooldowns never apply.
        assert (row["status"] == "not_applicable") == (row["stat"] == "item_cooldown_reduction")
    by_key = {(r["tick"], r["hero_id"], r["ability_id"], r["stat"]): r for r in rows}
    hero = 6 if any(r["hero_id"] == 6 for r in rows) else 19
    for ability in (a for a in SIGNATURES[hero] if isinstance(a, int)):
        row = lambda stat: by_key[(TICK, hero, ability, stat)]
        if hero == 6:
            assert row("range_bonus")["value"] == 10.0
        else:
            ultimate = ability == SIGNATURES[19][3]
            assert row("cooldown_reduction")["value"] == (15.0 if ultimate else 0.0)
            assert row("duration_bonus")["value"] == 0.0
            if mode == "current":
                assert "ability_2460791803: conditional property has no activation binding" in (
                    row("duration_bonus")["diagnostic"])
    for contribution in document["contributions"]:
        assert list(contribution) == CONTRIBUTION_KEYS
        assert contribution["scope"] in ("global", "ultimate")
        assert contribution["included"] == (contribution["state"] == "active")


def test_requested_abilities_regardless_of_slots(demo, catalog):
    slide = 2335418656  # owned by every hero; a signature ability of hero 55 only
    document = json.loads(calculate(demo, catalog, [TICK], abilities=[slide, slide],
                                    stats=["range_bonus"], explain=False))
    assert {row["ability_id"] for row in document["values"]} == {slide}
    assert {6, 19} & {row["hero_id"] for row in document["values"]}
    assert document["contributions"] == []


def test_documents_are_identical_across_runs_and_processes(catalog):
    path = str(demo_path("deadlock_hltv_10524.dem"))
    arguments = f"{str(catalog)!r}, {TICKS!r}, stats={ABILITY_STATS!r}, explain=True"
    code = ("from _quarn import Demo; "
            f"d = Demo({path!r}, preload=False); "
            f"print(d._calculate_ability_stats({arguments}) + d._imbues({str(catalog)!r}, "
            f"{TICKS!r}), end='')")
    texts = [subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            check=True).stdout for _ in range(2)]
    demo = Demo(path, preload=False)
    texts.append(calculate(demo, catalog, TICKS, explain=True) + demo._imbues(str(catalog), TICKS))
    assert texts[0] == texts[1] == texts[2]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"ticks": []}, "provide nonnegative ticks"),
        ({"ticks": [TICK, -1]}, "provide nonnegative ticks"),
        ({"ticks": [999999999, 5]}, "demo has no tick 5"),
        ({"steam_ids": [0]}, "Steam ID 0 has no hero at tick 4"),
    ],
)
def test_imbue_request_checks(demo, catalog, kwargs, message):
    kwargs = dict(kwargs)  # the table is shared by both replays
    with pytest.raises(ValueError) as error:
        demo._imbues(str(catalog), kwargs.pop("ticks", [TICK]), **kwargs)
    assert str(error.value) == message


def test_imbues_without_imbuements(demo, catalog):
    # The short replays record no imbuement: empty lists, metadata without mode or rulesets.
    expected = '{"bindings":[],"effects":[],"metadata":{' + METADATA_TAIL + ',"rulesets":[]}}'
    assert demo._imbues(str(catalog), TICKS) == expected
    assert demo._imbues(catalog, [TICK], steam_ids=[PLAYER]) == expected
    assert demo._imbues(str(catalog), [TICK], steam_ids=[]) == expected
    with pytest.raises(TypeError) as error:
        demo._imbues(str(catalog), "4")
    assert str(error.value).startswith("argument 'ticks': ")


def test_a_hero_the_catalog_lacks_leaves_the_other_players_rows_unless_strict(tmp_path):
    # The four bots of this replay play hero 55, which this catalog leaves out.
    heroes, abilities = replay_records()
    catalog = write_stat_catalog(tmp_path, [h for h in heroes if h["hero_id"] != 55], abilities,
                                 value_types=REPLAY_VALUE_TYPES)
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    slide = 2335418656  # owned by every hero
    rows = json.loads(calculate(demo, catalog, abilities=[slide], stats=["range_bonus"],
                                strict=False))["values"]
    bots = [row for row in rows if row["hero_id"] == 55]
    assert len(bots) == 4
    assert {(row["status"], row["diagnostic"]) for row in bots} == {("unresolved",
                                                                      "missing hero 55")}
    assert rows[len(bots):] and {row["status"] for row in rows[len(bots):]} <= {"calculated",
                                                                                 "partial"}
    # Without a list, the bots' rows name what their pawns hold, for every requested stat.
    every = json.loads(calculate(demo, catalog, strict=False))["values"]
    bot_rows = [row for row in every if row["hero_id"] == 55]
    assert {row["ability_id"] for row in bot_rows} == {slide}
    assert len(bot_rows) == 4 * len(ABILITY_STATS)
    assert {(row["status"], row["diagnostic"], row["value"]) for row in bot_rows} == {
        ("unresolved", "missing hero 55", None)}
    assert {row["hero_id"] for row in every[len(bot_rows):]} == {6}
    # With a list, the bots answer every listed ability, held or not; the player whose inputs
    # are read reports only what he owns, so without the bots the item is not owned.
    listed = json.loads(calculate(demo, catalog, abilities=[7000001, slide], stats=["range_bonus"],
                                  strict=False))["values"]
    assert [(row["hero_id"], row["ability_id"]) for row in listed] == (
        [(55, 7000001), (55, slide)] * 4 + [(6, slide)])
    with pytest.raises(ValueError, match="^ability 7000001 is not owned by a selected player$"):
        calculate(demo, catalog, abilities=[slide, 7000001], steam_ids=[PLAYER], strict=False)
    # The hero-stat call leaves the same players unresolved.
    hero_rows = json.loads(demo._calculate_hero_stats(str(catalog), [TICK], stats=["clip_size"],
                                                      strict=False))["values"]
    assert [row["hero_id"] for row in hero_rows if row["status"] == "unresolved"] == [55] * 4
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, abilities=[slide])
    assert str(error.value) == "tick 4 player without a Steam ID hero 55: missing hero 55"
    # The public call answers with the same rows.
    frame = quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False).ability_stats(
        [TICK], stats="range_bonus", abilities=[slide], strict=False, catalog=catalog)
    assert frame.to_dicts() == rows


def test_a_player_whose_inputs_fail_answers_every_listed_ability_unresolved(tmp_path):
    # Hero 19 holds the ability of his second slot, which this catalog leaves out, so his inputs
    # cannot be read. Of the listed abilities he holds the slide only: hero 6's first one is not
    # his, and no record names ability 7.
    heroes, abilities = replay_records()
    held = SIGNATURES[19][1]
    catalog = write_stat_catalog(tmp_path, heroes,
                                 [a for a in abilities if a["ability_id"] != held],
                                 value_types=REPLAY_VALUE_TYPES)
    demo = Demo(str(demo_path("deadlock_hltv_10423.dem")), preload=False)
    slide, foreign = 2335418656, SIGNATURES[6][0]
    rows = json.loads(calculate(demo, catalog, abilities=[foreign, 7, slide, foreign],
                                stats=["range_bonus", "cooldown_reduction"],
                                strict=False))["values"]
    named = [(row["hero_id"], row["ability_id"], row["ability_name"], row["stat"]) for row in rows]
    assert named == [
        (19, ability, name, stat)
        for ability, name in ((7, None), (slide, f"ability_{slide}"),
                              (foreign, f"ability_{foreign}"))
        for stat in ("cooldown_reduction", "range_bonus")]
    assert {(row["status"], row["value"], row["diagnostic"]) for row in rows} == {
        ("unresolved", None, f"missing owned ability {held}")}
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, abilities=[foreign, slide])
    assert str(error.value).endswith(f"hero 19: missing owned ability {held}")


def test_other_threads_run_while_the_calculations_run(demo, catalog):
    results = []
    worker = threading.Thread(target=lambda: results.extend(
        [calculate(demo, catalog, [TICK], steam_ids=[]), demo._imbues(str(catalog), [TICK])]))
    worker.start()
    total = demo.total_ticks
    worker.join()
    assert len(results) == 2 and total > 0


def test_repeated_ticks_are_computed_once(demo, catalog):
    once = json.loads(calculate(demo, catalog, [76]))["values"]
    twice = json.loads(calculate(demo, catalog, [76, TICK, 76]))["values"]
    assert [row for row in twice if row["tick"] == 76] == once
