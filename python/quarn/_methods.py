"""The public calls of `Demo`: the module's underscore methods with the catalog directory filled
in, ticks and ids taken from any iterable, and their JSON documents turned into DataFrames."""

from __future__ import annotations

import json
import os
import sys
from collections.abc import Iterable, Sequence
from typing import TYPE_CHECKING, Any, Callable, NamedTuple

import _quarn

from . import data

if TYPE_CHECKING:
    import polars as pl

HERO_STATS = (
    "clip_size", "bullet_velocity", "melee_distance", "reload_time", "fire_rate", "falloff_start",
    "falloff_end", "light_melee_damage", "heavy_melee_damage", "slide_distance", "bullet_evasion",
    "debuff_resist", "weapon_damage", "bullet_resist", "spirit_resist", "melee_resist",
    "bullet_lifesteal", "spirit_lifesteal", "melee_lifesteal", "gravity_scale", "stamina",
    "stamina_cooldown", "dash_speed", "dash_duration", "air_dash_speed", "air_dash_duration",
    "move_speed", "sprint_speed",
)
ABILITY_STATS = (
    "cooldown_reduction", "item_cooldown_reduction", "duration_bonus", "range_bonus", "radius_bonus",
)

# The columns of each document's rows: the document's keys in its order, with their types.
_HERO_VALUES = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("stat", "String"), ("value", "Float64"), ("unit", "String"), ("ruleset", "String"),
    ("status", "String"), ("diagnostic", "String"),
)
_HERO_CONTRIBUTIONS = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("input", "String"), ("kind", "String"), ("value", "Float64"), ("source", "String"),
    ("definition_path", "String"), ("modifier_serial", "UInt32"),
)
_ABILITY_VALUES = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("ability_id", "UInt32"), ("ability_name", "String"), ("stat", "String"),
    ("value", "Float64"), ("unit", "String"), ("ruleset", "String"), ("status", "String"),
    ("diagnostic", "String"),
)
_ABILITY_CONTRIBUTIONS = (
    ("mode", "String"), ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"),
    ("ability_id", "UInt32"), ("stat", "String"), ("value", "Float64"), ("source", "String"),
    ("source_ability_id", "UInt32"), ("property_name", "String"), ("definition_path", "String"),
    ("modifier_serial", "UInt32"), ("scope", "String"), ("state", "String"),
    ("included", "Boolean"), ("diagnostic", "String"),
)
_IMBUE_BINDINGS = (
    ("tick", "Int32"), ("steam_id", "UInt64"), ("hero_id", "Int64"), ("item_id", "UInt32"),
    ("item_name", "String"), ("ability_id", "UInt32"), ("ability_name", "String"),
    ("status", "String"), ("diagnostic", "String"),
)
_IMBUE_EFFECTS = _IMBUE_BINDINGS + (
    ("stat", "String"), ("property_name", "String"), ("value", "Float64"), ("unit", "String"),
    ("apply_filter", "String"), ("source", "String"), ("definition_path", "String"),
)


class StatFrames(NamedTuple):
    """The answer of a stat call made with ``explain=True``.

    ``values`` is the frame the call returns without ``explain``; ``contributions`` has one row per
    part that makes up a value (its ``input`` names the stat or intermediate input it feeds).
    """

    values: pl.DataFrame
    contributions: pl.DataFrame


class ImbueFrames(NamedTuple):
    """The answer of `Demo.imbues`: the recorded imbuements and what each imbuing item changes."""

    bindings: pl.DataFrame
    effects: pl.DataFrame


def _listed(value: Any) -> Any:
    """Ticks, ids or names in a form the module takes: any iterable becomes a list.

    Sequences, single values and what is no iterable pass unchanged, so the module's own checks
    and error texts (naming the argument) apply to them.
    """
    if value is None or isinstance(value, (str, bytes, int, Sequence)):
        return value
    polars = sys.modules.get("polars")
    if polars is not None and isinstance(value, polars.Series):
        return value.to_list()
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(value, numpy.ndarray):
        return value.tolist()
    if isinstance(value, Iterable):
        return list(value)
    return value


def _directory(catalog: str | os.PathLike[str] | None) -> str | os.PathLike[str]:
    return data.update() if catalog is None else catalog


def _stat_names(stats: str | Iterable[str] | None, valid: tuple[str, ...], kind: str) -> Any:
    """Every stat when none are named; a name that is no stat fails with the valid names."""
    if stats is None:
        return list(valid)
    names = [stats] if isinstance(stats, str) else _listed(stats)
    if isinstance(names, Sequence) and not isinstance(names, str):
        for name in names:
            if isinstance(name, str) and name not in valid:
                raise ValueError(f"unsupported {kind} {name}; the {kind}s are {', '.join(valid)}")
    return names


def _frame(rows: list[dict[str, Any]], columns: tuple[tuple[str, str], ...]) -> pl.DataFrame:
    import polars as pl

    schema = {name: getattr(pl, dtype) for name, dtype in columns}
    return pl.DataFrame({name: [row[name] for row in rows] for name in schema}, schema=schema)


def _stat_answer(text: str, values: tuple[tuple[str, str], ...],
                 contributions: tuple[tuple[str, str], ...], explain: bool) -> Any:
    document = json.loads(text)
    frame = _frame(document["values"], values)
    if not explain:
        return frame
    return StatFrames(frame, _frame(document["contributions"], contributions))


def hero_stats(self: _quarn.Demo, ticks: Iterable[int], *, stats: str | Iterable[str] | None = None,
               mode: str = "current", steam_ids: Iterable[int] | None = None,
               heroes: Iterable[int] | None = None, explain: bool = False, strict: bool = True,
               catalog: str | os.PathLike[str] | None = None) -> Any:
    """Hero stats of the players at the given ticks, as a Polars DataFrame.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        ticks: The ticks to compute at (any iterable of integers: a list, a range, a Polars
            Series, a NumPy array...). Each must be a tick the replay records; repeats count once.
        stats: The stat names (see ``quarn.HERO_STATS``), one name or several; default every stat.
        mode: "current" counts every active modifier; "baseline" only the hero's own kit.
        steam_ids: Report only these players (each must have a hero at every tick); default all.
        heroes: Report only players of these hero ids; default all.
        explain: Also return the contributions behind each value (see Returns).
        strict: Fail on the first stat that cannot be computed; with False, such a row carries
            status "unresolved" or "partial" and the reason in ``diagnostic``.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per player, tick and stat, ordered by tick, Steam ID, hero and stat, with the
        columns mode, tick, steam_id, hero_id, stat, value, unit, ruleset, status and diagnostic.
        With ``explain=True`` a `quarn.StatFrames` (values, contributions) instead.

    Raises:
        ValueError: An unknown stat name (the message lists the valid ones) or mode, a tick the
            replay does not record, an unusable catalog, or with ``strict`` a stat that cannot be
            computed.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    names = _stat_names(stats, HERO_STATS, "hero stat")
    text = self._calculate_hero_stats(
        _directory(catalog), _listed(ticks), stats=names, mode=mode,
        steam_ids=_listed(steam_ids), heroes=_listed(heroes), explain=explain, strict=strict)
    return _stat_answer(text, _HERO_VALUES, _HERO_CONTRIBUTIONS, explain)


def ability_stats(self: _quarn.Demo, ticks: Iterable[int], *,
                  stats: str | Iterable[str] | None = None, mode: str = "current",
                  steam_ids: Iterable[int] | None = None, abilities: Iterable[int] | None = None,
                  include_items: bool = False, explain: bool = False, strict: bool = True,
                  catalog: str | os.PathLike[str] | None = None) -> Any:
    """Ability stats of the players' abilities at the given ticks, as a Polars DataFrame.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        ticks: The ticks to compute at (any iterable of integers: a list, a range, a Polars
            Series, a NumPy array...). Each must be a tick the replay records; repeats count once.
        stats: The stat names (see ``quarn.ABILITY_STATS``), one name or several; default every
            stat.
        mode: "current" counts every active modifier; "baseline" only the hero's own kit.
        steam_ids: Report only these players (each must have a hero at every tick); default all.
        abilities: Report exactly these ability ids, each of which some selected player must own;
            default each player's signature abilities.
        include_items: Without ``abilities``, report the players' items too.
        explain: Also return the contributions behind each value (see Returns).
        strict: Fail on the first value that cannot be computed; with False, such a row carries
            the reason in ``diagnostic``, and a player whose inputs cannot be read (a hero the
            catalog lacks) gets "unresolved" rows for the requested abilities, or else for the
            signature abilities his hero's catalog record names.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per player, tick, ability and stat, with the columns mode, tick, steam_id,
        hero_id, ability_id, ability_name, stat, value, unit, ruleset, status and diagnostic.
        With ``explain=True`` a `quarn.StatFrames` (values, contributions) instead.

    Raises:
        ValueError: An unknown stat name (the message lists the valid ones) or mode, a tick the
            replay does not record, an ability no selected player owns, an unusable catalog, or
            with ``strict`` a value that cannot be computed.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    names = _stat_names(stats, ABILITY_STATS, "ability stat")
    text = self._calculate_ability_stats(
        _directory(catalog), _listed(ticks), stats=names, mode=mode,
        steam_ids=_listed(steam_ids), abilities=_listed(abilities),
        include_items=include_items, explain=explain, strict=strict)
    return _stat_answer(text, _ABILITY_VALUES, _ABILITY_CONTRIBUTIONS, explain)


def imbues(self: _quarn.Demo, ticks: Iterable[int], *, steam_ids: Iterable[int] | None = None,
           catalog: str | os.PathLike[str] | None = None) -> ImbueFrames:
    """The players' imbuements at the given ticks and what each imbuing item changes.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        ticks: The ticks to report at (any iterable of integers). Each must be a tick the replay
            records; repeats count once.
        steam_ids: Report only these players (each must have a hero at every tick); default all.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        A `quarn.ImbueFrames`: ``bindings`` has one row per player, tick and imbuement (tick,
        steam_id, hero_id, item_id, item_name, ability_id, ability_name, status, diagnostic);
        ``effects`` one row per imbue-only stat change of a binding's item (the binding's columns,
        then stat, property_name, value, unit, apply_filter, source, definition_path).

    Raises:
        ValueError: A tick the replay does not record, an unusable catalog, or a listed player
            without a hero.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    text = self._imbues(_directory(catalog), _listed(ticks), steam_ids=_listed(steam_ids))
    document = json.loads(text)
    return ImbueFrames(_frame(document["bindings"], _IMBUE_BINDINGS),
                       _frame(document["effects"], _IMBUE_EFFECTS))


def player_states(self: _quarn.Demo, ticks: Iterable[int] | None = None, *,
                  steam_ids: Iterable[int] | None = None,
                  catalog: str | os.PathLike[str] | None = None) -> pl.DataFrame:
    """The modifier states of every player's hero, per tick, as a Polars DataFrame.

    Needs a catalog (its modifiers.json names the states): the newest installed one
    (`quarn.data.update()`) unless ``catalog`` names one.

    Args:
        ticks: The ticks to report (any iterable of integers, each one the replay records);
            default every tick of the replay.
        steam_ids: Report only these players (nonzero Steam IDs); default all.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per tick and player with a hero: tick, steam_id, hero_id, then for each of the
        three state masks (predicted, enabled, disabled) the named states and the numbers of the
        unnamed ones (states, unknown_states, enabled_states, unknown_enabled_states,
        disabled_states, unknown_disabled_states); null where the hero has no pawn.

    Raises:
        ValueError: A tick the replay does not record, a zero Steam ID or an unusable catalog.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    return self._player_states(_directory(catalog), ticks=_listed(ticks),
                               steam_ids=_listed(steam_ids))


def snapshots(self: _quarn.Demo, datasets: str | Iterable[str] | None = None, *,
              ticks: int | Iterable[int] | None = None, every: int | None = None,
              seconds: float | None = None, events: str | Iterable[str] | None = None,
              start_tick: int | None = None, end_tick: int | None = None) -> Any:
    """Per-tick state at selected ticks, in one parallel pass over the replay.

    At least one selector (``ticks``, ``every``, ``seconds``, ``events``, ``start_tick`` or
    ``end_tick``) is needed; the selected ticks add up, and a window alone selects every tick in it.
    Nothing is cached: the dataset properties ``player_ticks``, ``world_ticks`` and ``troopers``
    are the cached, fixed-rate forms.

    Args:
        datasets: "player_ticks" (the default), "world_ticks" or "troopers", or several of them.
        ticks: One tick or any iterable of ticks.
        every: Sample every N recorded ticks (after a gap, the first tick after it).
        seconds: Sample about once per this many seconds (converted with the tick rate); excludes
            ``every``.
        events: Sample at the ticks of event datasets, e.g. "kills" or ["kills", "chat"].
        start_tick: First tick of the window.
        end_tick: Last tick of the window.

    Returns:
        The dataset's frame when ``datasets`` is one name (or None); a dict from name to frame when
        it is a list or other iterable of names.

    Raises:
        ValueError: No selector, an unknown dataset name, or a bad ``every``/``seconds``.
    """
    names: Any = datasets if datasets is None or isinstance(datasets, str) else list(datasets)
    event_names = _listed(events)
    answer = self._snapshots(names, ticks=_listed(ticks), every=every, seconds=seconds,
                             events=event_names, start_tick=start_tick, end_tick=end_tick)
    if isinstance(names, list) and not isinstance(answer, dict):
        return {names[0]: answer}  # one name in a list still answers by name
    return answer


def player_positions(self: _quarn.Demo, ticks: Iterable[int]) -> pl.DataFrame:
    """The map position of every player's hero at the given ticks, as a Polars DataFrame.

    Lighter than ``snapshots``: only players are decoded.

    Args:
        ticks: Any iterable of ticks (not empty); a tick the replay does not record gives no rows.

    Returns:
        One row per tick and hero: tick, hero_id, x and y (world units; no height).

    Raises:
        ValueError: ``ticks`` is empty.
    """
    return self._player_positions(_listed(ticks))


_CALLS: dict[str, Callable[..., Any]] = {
    "hero_stats": hero_stats,
    "ability_stats": ability_stats,
    "imbues": imbues,
    "player_states": player_states,
    "snapshots": snapshots,
    "player_positions": player_positions,
}


def install() -> None:
    """Make the public calls methods of `Demo`."""
    for name, call in _CALLS.items():
        call.__qualname__ = f"Demo.{name}"
        setattr(_quarn.Demo, name, call)
