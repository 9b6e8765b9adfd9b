"""Seeds of the catalog target: the catalogs the tests generate, each file prefixed with the first
byte of every reader that reads a file of its kind (the order of the readers in
catalog_target.cpp).

    python3 fuzz/make_catalog_seeds.py OUTDIR
"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from hero_stat_catalog import REPLAY_VALUE_TYPES, record, replay_records  # noqa: E402

# First bytes: name catalogs 0-3, stat catalog files 4-7, modifier value types 8, state names 9.
READERS = {"heroes": (0, 4), "abilities": (1, 5, 8), "modifiers": (2, 6, 9), "misc": (3, 7)}
ENVELOPE = {"client_version": "6123", "source_commit": "abc123"}


def catalogs():
    heroes, abilities = replay_records()
    modifiers = [record("modifier_burn", "abilities/ability_11/m_Burn", {"m_flDuration": 2.5},
                        [{"stat": "MODIFIER_VALUE_TECH_POWER", "value": 4}], ability_id=11,
                        modifier_id=21, modifier_name="modifier_burn", qualified_modifier_id=22,
                        qualified_modifier_name="modifier_burn_q")]
    misc = [record("crate", "misc/crate", {"_class": "citadel_breakable_prop"}, misc_id=31,
                   misc_name="crate"),
            record("generic", "misc/generic", {"_class": None}, misc_id=32, misc_name="generic")]
    # The stat calls' catalog of the real replays, with every table beside the records.
    yield {
        "heroes": {"catalog": "heroes", **ENVELOPE, "records": heroes},
        "abilities": {"catalog": "abilities", **ENVELOPE, "records": abilities,
                      "modifier_value_types": REPLAY_VALUE_TYPES,
                      "scaling_class_defaults": {"EScale": {"m_flScale": 1.5}}},
        "modifiers": {"catalog": "modifiers", **ENVELOPE, "records": modifiers,
                      "modifier_states": {"3": "MODIFIER_STATE_STUNNED", "4": "MODIFIER_STATE_SILENCED"},
                      "engine_modifier_names": {"records": [{"modifier_id": 40, "modifier_name": "m"}]}},
        "misc": {"catalog": "misc", **ENVELOPE, "records": misc,
                 "generic_data": {"m_mapItemPrices": {"1": 800, "2": 1600}}},
    }
    # The name catalogs' array form: records as arrays of their fields in order.
    yield {
        "heroes": ["heroes", "1", "c", [[1, "hero_a", "Hero A"], [None, "hero_b", None], [-7, "hero_c", ""]]],
        "abilities": ["abilities", "1", "c", [[11, "ability_a", "A"], [4294967295, "ability_b", None]]],
        "modifiers": ["modifiers", "1", "c", [[21, "m", 22, "m_q"]]],
        "misc": ["misc", "1", "c", [[31, "crate", ["citadel_breakable_prop"]], [32, "x", {}]]],
    }


def main(out):
    out = pathlib.Path(out)
    out.mkdir(parents=True, exist_ok=True)
    written = 0
    for n, files in enumerate(catalogs()):
        for kind, document in files.items():
            text = json.dumps(document, indent=1 if n else None).encode()
            for reader in READERS[kind]:
                (out / f"{n}-{kind}-{reader}").write_bytes(bytes([reader]) + text)
                written += 1
    print(f"{written} catalog seeds")


if __name__ == "__main__":
    main(sys.argv[1])
