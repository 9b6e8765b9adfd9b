"""The stat documents of the module's JSON methods as the package once turned them into frames
(json.loads, Python lists, Polars): the reference the frames built in the module are held to, in
the tests and the benchmark."""
import json

import polars as pl

import quarn

HERO_VALUES = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("stat", "String"), ("value", "Float64"), ("unit", "String"), ("ruleset", "String"),
    ("status", "String"), ("diagnostic", "String"),
)
HERO_CONTRIBUTIONS = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("input", "String"), ("kind", "String"), ("value", "Float64"), ("source", "String"),
    ("definition_path", "String"), ("modifier_serial", "UInt32"),
)
ABILITY_VALUES = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("ability_id", "UInt32"), ("ability_name", "String"), ("stat", "String"),
    ("value", "Float64"), ("unit", "String"), ("ruleset", "String"), ("status", "String"),
    ("diagnostic", "String"),
)
ABILITY_CONTRIBUTIONS = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("ability_id", "UInt32"), ("stat", "String"), ("value", "Float64"), ("source", "String"),
    ("source_ability_id", "UInt32"), ("property_name", "String"), ("definition_path", "String"),
    ("modifier_serial", "UInt32"), ("scope", "String"), ("state", "String"),
    ("included", "Boolean"), ("diagnostic", "String"),
)
IMBUE_BINDINGS = (
    ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"), ("item_id", "UInt32"),
    ("item_name", "String"), ("ability_id", "UInt32"), ("ability_name", "String"),
    ("status", "String"), ("diagnostic", "String"),
)
IMBUE_EFFECTS = IMBUE_BINDINGS + (
    ("stat", "String"), ("property_name", "String"), ("value", "Float64"), ("unit", "String"),
    ("apply_filter", "String"), ("source", "String"), ("definition_path", "String"),
)


def frame_of(rows, columns):
    schema = {name: getattr(pl, dtype) for name, dtype in columns}
    return pl.DataFrame({name: [row[name] for row in rows] for name in schema}, schema=schema)


def reference_hero_stats(demo, catalog, ticks, stats=quarn.HERO_STATS, **kwargs):
    document = json.loads(demo._calculate_hero_stats(str(catalog), ticks, stats=list(stats),
                                                     **kwargs))
    return (frame_of(document["values"], HERO_VALUES),
            frame_of(document["contributions"], HERO_CONTRIBUTIONS))


def reference_ability_stats(demo, catalog, ticks, stats=quarn.ABILITY_STATS, **kwargs):
    document = json.loads(demo._calculate_ability_stats(str(catalog), ticks, stats=list(stats),
                                                        **kwargs))
    return (frame_of(document["values"], ABILITY_VALUES),
            frame_of(document["contributions"], ABILITY_CONTRIBUTIONS))


def reference_imbues(demo, catalog, ticks, **kwargs):
    document = json.loads(demo._imbues(str(catalog), ticks, **kwargs))
    return (frame_of(document["bindings"], IMBUE_BINDINGS),
            frame_of(document["effects"], IMBUE_EFFECTS))
