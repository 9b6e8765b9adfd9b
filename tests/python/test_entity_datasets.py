"""The entity datasets through Demo: columns, whole outputs pinned per replay, the catalog that
stat_modifier_events needs, and the same rows whether a dataset is loaded alone or with others.

Golden files live in tests/python/golden/REPLAY/DATASET.csv; QUARN_UPDATE_GOLDEN=1 rewrites them.
On a mismatch the expected and actual texts are written beside each other in the test's tmp_path.
"""

import os

import polars as pl
import pytest

from _quarn import Demo
from conftest import DEMO_NAMES, ROOT, demo_path
from test_catalog_names import minimal_catalog, write_catalog

GOLDEN = ROOT / "tests" / "python" / "golden"

SCHEMAS = {
    "objectives": {"tick": pl.Int32, "objective_type": pl.String, "team_num": pl.Int64, "lane": pl.Int64,
                   "health": pl.Int64, "max_health": pl.Int64, "phase": pl.Int64, "x": pl.Float32,
                   "y": pl.Float32, "z": pl.Float32, "entity_id": pl.Int32},
    "neutrals": {"tick": pl.Int32, "team_num": pl.Int64, "health": pl.Int64, "max_health": pl.Int64,
                 "x": pl.Float32, "y": pl.Float32, "z": pl.Float32, "entity_id": pl.Int32},
    "breakables": {"tick": pl.Int32, "event": pl.String, "entity_id": pl.Int32, "entity_serial": pl.UInt32,
                   "subclass_id": pl.UInt32, "subclass_name": pl.String, "team_num": pl.Int64, "x": pl.Float32,
                   "y": pl.Float32, "z": pl.Float32},
    "sinners_sacrifice": {"tick": pl.Int32, "event": pl.String, "entity_id": pl.Int32, "entity_serial": pl.UInt32,
                          "attacker_hero_id": pl.Int64, "damage": pl.Int32, "health": pl.Int64,
                          "max_health": pl.Int64, "team_num": pl.Int64, "x": pl.Float32, "y": pl.Float32,
                          "z": pl.Float32},
    "urn": {"tick": pl.Int32, "event": pl.String, "hero_id": pl.Int64, "team_num": pl.Int64, "x": pl.Float32,
            "y": pl.Float32, "z": pl.Float32},
    "rift": {"rift_num": pl.Int32, "announce_tick": pl.Int32, "active_tick": pl.Int32, "capture_tick": pl.Int32,
             "expire_tick": pl.Int32, "winning_team": pl.Int32, "lane": pl.Int64, "x": pl.Float32,
             "y": pl.Float32, "z": pl.Float32},
    "ability_upgrades": {"tick": pl.Int32, "hero_id": pl.Int64, "ability_id": pl.UInt32, "tier": pl.Int32},
    "ability_ticks": {"tick": pl.Int32, "hero_id": pl.Int64, "ability_id": pl.UInt32, "slot": pl.Int32,
                      "cooldown_start": pl.Float32, "cooldown_end": pl.Float32, "remaining_charges": pl.Int32,
                      "charge_recharge_start": pl.Float32, "charge_recharge_end": pl.Float32},
    "stat_modifier_events": {"tick": pl.Int32, "hero_id": pl.Int64, "stat_type": pl.String, "amount": pl.Float32},
    "active_modifiers": {"tick": pl.Int32, "hero_id": pl.Int64, "event": pl.String, "serial": pl.UInt32,
                         "modifier_id": pl.UInt32, "ability_id": pl.UInt32, "duration": pl.Float32,
                         "caster_hero_id": pl.Int64, "stacks": pl.Int32},
}


def catalog(tmp_path, value_types=None, **edits):
    """A data root holding one catalog; value_types replaces abilities.json's table."""
    files = minimal_catalog()
    if value_types is not None:
        files["abilities"]["modifier_value_types"] = value_types
    files.update(edits)
    directory = tmp_path / "data" / "10524"
    directory.mkdir(parents=True)
    write_catalog(directory, files)
    return tmp_path / "data"


# The short replays' controllers carry no stat viewer values, so stat_modifier_events stays empty
# there whatever the catalog names; the C++ tests drive it through hand-built controllers.
@pytest.fixture
def data_dir(tmp_path, monkeypatch):
    root = catalog(tmp_path)
    monkeypatch.setenv("QUARN_DATA_DIR", str(root))
    return root


def open_demo(name):
    return Demo(str(demo_path(name)), preload=False)


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_frames_have_their_columns(name, data_dir):
    demo = open_demo(name)
    for dataset, schema in SCHEMAS.items():
        assert getattr(demo, dataset).schema == pl.Schema(schema), dataset


@pytest.mark.parametrize("name", DEMO_NAMES)
@pytest.mark.parametrize("dataset", SCHEMAS)
def test_outputs_match_their_golden_files(name, dataset, data_dir, tmp_path):
    demo = open_demo(name)
    demo.load(*SCHEMAS)  # one pass for all of them
    actual = getattr(demo, dataset).write_csv()
    golden = GOLDEN / name.removesuffix(".dem") / f"{dataset}.csv"
    if os.environ.get("QUARN_UPDATE_GOLDEN") == "1":
        golden.parent.mkdir(parents=True, exist_ok=True)
        golden.write_text(actual)
    expected = golden.read_text()
    if actual != expected:
        (tmp_path / f"{dataset}.expected").write_text(expected)
        (tmp_path / f"{dataset}.actual").write_text(actual)
        pytest.fail(f"{dataset} of {name} differs from {golden}; both texts are in {tmp_path}")


def test_real_replay_has_rows_for_the_entity_datasets(data_dir):
    demo = open_demo("deadlock_hltv_10524.dem")
    for dataset in ("objectives", "neutrals", "ability_ticks", "active_modifiers", "sinners_sacrifice"):
        assert getattr(demo, dataset).height > 0, dataset
    assert open_demo("deadlock_hltv_10423.dem").objectives.height > 0


def test_a_dataset_alone_gives_the_rows_it_gives_with_the_others(data_dir):
    together = open_demo("deadlock_hltv_10524.dem")
    together.load(*SCHEMAS, "kills", "damage")
    for dataset in ("active_modifiers", "sinners_sacrifice", "neutrals", "ability_ticks"):
        assert getattr(open_demo("deadlock_hltv_10524.dem"), dataset).equals(getattr(together, dataset)), dataset


def test_active_modifiers_need_no_catalog(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "nothing"))
    assert open_demo("deadlock_hltv_10524.dem").active_modifiers.height > 0


@pytest.mark.parametrize(
    "value_types, abilities, message",
    [
        ({}, None, "abilities.json has no modifier enum definitions in '{abilities}'; install a "
                    "catalog with modifier_value_types: a catalog is a folder of heroes.json"),
        (None, "{not json", "abilities.json lacks modifier enum definitions: "),
    ],
)
def test_a_broken_catalog_fails_stat_modifier_events_and_caches_nothing(
        tmp_path, monkeypatch, value_types, abilities, message):
    edits = {"abilities": abilities} if abilities is not None else {}
    monkeypatch.setenv("QUARN_DATA_DIR", str(catalog(tmp_path, value_types, **edits)))
    demo = open_demo("deadlock_hltv_10524.dem")
    with pytest.raises(ValueError) as raised:
        demo.load("stat_modifier_events", "objectives")
    installed = tmp_path / "data" / "10524"
    assert str(raised.value).startswith(message.format(abilities=installed / "abilities.json"))
    assert f"'{installed / 'abilities.json'}'" in str(raised.value)
    # Nothing of the failed call was cached: with a good catalog the load runs again.
    monkeypatch.setenv("QUARN_DATA_DIR", str(catalog(tmp_path / "good")))
    assert demo.stat_modifier_events.schema == pl.Schema(SCHEMAS["stat_modifier_events"])


def test_without_an_installed_catalog_stat_modifier_events_fails(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "nothing"))
    with pytest.raises(FileNotFoundError, match="no quarn-data catalog is installed"):
        open_demo("deadlock_hltv_10524.dem").stat_modifier_events


DATASET_NAMES = ["abilities", "ability_upgrades", "ability_ticks", "chat", "mid_boss", "objectives",
                 "player_ticks", "world_ticks", "kills", "damage", "flex_slots", "item_purchases", "troopers",
                 "neutrals", "breakables", "sinners_sacrifice", "stat_modifier_events", "active_modifiers", "urn",
                 "rift", "street_brawl_ticks", "street_brawl_rounds"]
STREET_BRAWL_COLUMNS = {
    "street_brawl_ticks": ["tick", "round", "state", "amber_score", "sapphire_score", "buy_countdown",
                           "next_state_time", "state_start_time", "non_combat_time"],
    "street_brawl_rounds": ["round", "tick", "scoring_team", "amber_score", "sapphire_score"],
}
SECONDS = {"next_midboss", "cooldown_start", "cooldown_end", "charge_recharge_start", "charge_recharge_end",
           "duration", "next_state_time", "state_start_time", "non_combat_time", "death_time",
           "last_spawn_time", "respawn_time", "time_revealed_by_npc", "ultimate_cooldown_start",
           "ultimate_cooldown_end", *(f"{timer}_{end}" for timer in (
               "in_combat", "player_damage_dealt", "player_damage_taken")
               for end in ("end_time", "last_damage_time", "start_time"))}
# The other measured columns of player_ticks and their units.
UNITS = {"x": "world units", "y": "world units", "z": "world units", "pitch": "degrees",
         "yaw": "degrees", "roll": "degrees", "health": "health points",
         "max_health": "health points", "barrier": "health points",
         "health_regen": "health points per second", "hero_damage": "health points",
         "hero_healing": "health points", "objective_damage": "health points",
         "self_healing": "health points"}


def documented_columns(doc):
    """Column name to its description line(s), from the docstring's "Columns:" list."""
    lines = doc.split("Columns:\n", 1)[1].split("\n\n", 1)[0].splitlines()
    columns, last = {}, None
    for line in lines:
        if line.startswith("- "):
            names, text = line[2:].split(": ", 1)
            last = names.split(", ")
            for name in last:
                columns[name] = text
        else:
            for name in last:
                columns[name] += " " + line.strip()
    return columns


def test_every_dataset_docstring_lists_its_columns_with_their_units(data_dir):
    demo = open_demo("deadlock_hltv_10524.dem")
    properties = [name for name in dir(Demo) if name.removeprefix("_") in DATASET_NAMES]
    assert len(properties) == 22
    for name in properties:
        doc = getattr(Demo, name).__doc__
        columns = STREET_BRAWL_COLUMNS.get(name) or getattr(demo, name).columns
        described = documented_columns(doc)
        assert list(described) == columns, name
        for column, text in described.items():
            if column in SECONDS:
                assert "seconds" in text, (name, column)
            elif column in UNITS and name == "player_ticks":
                assert UNITS[column] in text, (name, column)
            elif column == "server_tick":
                assert "server's tick" in text, (name, column)
            elif column.endswith("tick"):
                assert "demo tick" in text, (name, column)
        needs_catalog = name in ("breakables", "stat_modifier_events")
        assert ("Needs a catalog" in doc) == needs_catalog, name
