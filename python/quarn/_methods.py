"""The public calls of `Demo`: the module's underscore methods with the catalog directory filled
in, ticks and ids taken from any iterable and checked as the caller named them, an empty selection
answered with empty frames, a damaged replay raised as the datasets raise it, and their frames
handed back in the calls' forms."""

from __future__ import annotations

import importlib
import operator
import os
import sys
from collections.abc import Iterable, Iterator, Sequence
from contextlib import contextmanager
from typing import TYPE_CHECKING, Any, Callable, NamedTuple

import _quarn
from _quarn import InvalidDemoError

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


# The range of each kind of integer the calls take. The stat calls compute at recorded ticks,
# which are never negative.
_TICK = (-(2**31), 2**31 - 1)
_STAT_TICK = (0, 2**31 - 1)
_STEAM_ID = (0, 2**64 - 1)
_HERO_ID = (-(2**63), 2**63 - 1)
_ABILITY_ID = (0, 2**32 - 1)

# A tick that no replay records: asked for alone, it gives frames with every column and no row.
_NO_TICK = [-1]
_NO_SELECTOR = "snapshots(): specify at least one of"


def _imported(name: str) -> Any:
    """The module `name` when the program has imported it, else None. A module that another
    thread is still importing is waited for: until its import ends it lacks most of its names."""
    if name not in sys.modules:
        return None
    try:
        return importlib.import_module(name)
    except ImportError:  # its import failed meanwhile: the program has no such module
        return None


def _what(value: Any) -> str:
    return "None" if value is None else type(value).__name__


def _is_bool(value: Any) -> bool:
    if type(value) is int:  # the common item, answered without looking for NumPy
        return False
    numpy = _imported("numpy")
    return isinstance(value, bool) or numpy is not None and isinstance(value, numpy.bool_)


def _mask(value: Any) -> str | None:
    """What a Boolean mask given as a whole is called, or None for anything else."""
    polars = _imported("polars")
    if polars is not None and isinstance(value, polars.Series) and value.dtype == polars.Boolean:
        return "a Boolean Series"
    numpy = _imported("numpy")
    if numpy is not None and isinstance(value, numpy.ndarray) and value.dtype.kind == "b":
        return "a NumPy array of bool"
    return None


def _no_mask(name: str) -> str:
    return f"a Boolean mask is no list of {'ticks' if name == 'ticks' else 'ids'}"


def _integer(value: Any, name: str, bounds: tuple[int, int], item: int | None = None) -> int:
    """One integer argument, or the item at `item` of a list argument, checked against `bounds`.
    A list's items are never bools: True and False there are a Boolean mask."""
    if item is not None and _is_bool(value):
        raise TypeError(f"argument '{name}': item {item} is {_what(value)}, not an integer: "
                        f"{_no_mask(name)}")
    try:
        number = operator.index(value)
    except TypeError:
        reason = (f"expected an integer, got {_what(value)}" if item is None
                  else f"item {item} is {_what(value)}, not an integer")
        raise TypeError(f"argument '{name}': {reason}") from None
    low, high = bounds
    if not low <= number <= high:
        what = str(number) if item is None else f"item {item} ({number})"
        raise OverflowError(f"argument '{name}': {what} is out of range ({low}..{high})")
    return number


def _optional_integer(value: Any, name: str, bounds: tuple[int, int]) -> int | None:
    return None if value is None else _integer(value, name, bounds)


def _range(value: range, name: str, bounds: tuple[int, int]) -> range:
    """A range checked by its bounds alone, whatever its length (len() fails past sys.maxsize):
    it is never spelt out. A range of ids reaches the module as it is, which keeps it by its
    bounds too; a range of ticks is first cut to the part that decides the answer
    (`_recorded_range`)."""
    if not value:
        return value
    low, high = bounds
    if not low <= value[0] <= high:
        _integer(value[0], name, bounds, 0)
    if not low <= value[-1] <= high:
        # The items leave the bounds once, on the side the range runs to.
        edge = high + 1 if value.step > 0 else low - 1
        index = -(-(edge - value.start) // value.step)
        _integer(value[index], name, bounds, index)
    return value


def _iterator(value: Iterable[Any], name: str) -> Iterator[Any]:
    """The iterator of an iterable argument. One whose `__iter__` gives no iterator names the
    argument, as the other conversion errors do."""
    try:
        return iter(value)
    except TypeError as error:
        raise TypeError(f"argument '{name}': {error}") from None


def _integers(value: Any, name: str, bounds: tuple[int, int]) -> Sequence[int]:
    """Ticks or ids from any iterable of integers (a list, a range, a Polars Series, a NumPy
    array...), checked item by item; text and bytes are no lists of integers, and a Boolean mask
    (a Boolean Series or array, or True and False items) is none either."""
    if isinstance(value, (str, bytes, bytearray, memoryview)) or not isinstance(value, Iterable):
        raise TypeError(f"argument '{name}': expected an iterable of integers, got {_what(value)}")
    if isinstance(value, range):
        return _range(value, name, bounds)
    mask = _mask(value)
    if mask:
        raise TypeError(f"argument '{name}': expected an iterable of integers, got {mask}: "
                        f"{_no_mask(name)}")
    polars = _imported("polars")
    numpy = _imported("numpy")
    if polars is not None and isinstance(value, polars.Series):
        if value.dtype.is_integer() and not value.null_count():
            if value.is_empty() or bounds[0] <= value.min() and value.max() <= bounds[1]:
                return value.to_list()
        items = value.to_list()
    elif numpy is not None and isinstance(value, numpy.ndarray):
        if value.ndim != 1:
            raise TypeError(f"argument '{name}': expected a one-dimensional array of integers, "
                            f"got {value.ndim} dimensions")
        # A masked array's masked items are its nulls: None in its list.
        if value.dtype.kind in "iu" and not numpy.any(getattr(value, "mask", False)):
            if not value.size or bounds[0] <= value.min() and value.max() <= bounds[1]:
                return value.tolist()
        items = value.tolist()
    else:
        # Item by item: list() would trust the iterable's length hint, which may claim any size.
        items = _iterator(value, name)
    return [_integer(item, name, bounds, index) for index, item in enumerate(items)]


def _optional_integers(value: Any, name: str, bounds: tuple[int, int]) -> Sequence[int] | None:
    return None if value is None else _integers(value, name, bounds)


def _names(value: Any, name: str) -> str | list[str] | None:
    """One name, or any iterable of names as a list; None stays None."""
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, (bytes, bytearray, memoryview)) or not isinstance(value, Iterable):
        raise TypeError(f"argument '{name}': expected a name (str) or an iterable of names, "
                        f"got {_what(value)}")
    polars = _imported("polars")
    items = value.to_list() if polars is not None and isinstance(value, polars.Series) else value
    # Checked as they come, without list(), which trusts a length (ticks given in the place of
    # names can be a range of 10**12) before it has seen an item.
    names = []
    for index, item in enumerate(_iterator(items, name)):
        if not isinstance(item, str):
            raise TypeError(f"argument '{name}': item {index} is {_what(item)}, not a name (str)")
        names.append(item)
    return names


def _flag(value: Any, name: str) -> bool:
    if _is_bool(value):
        return bool(value)
    raise TypeError(f"argument '{name}': expected a bool, got {_what(value)}")


def _mode(mode: Any) -> str:
    if not isinstance(mode, str):
        raise TypeError(f"argument 'mode': expected a str, got {_what(mode)}")
    if mode not in ("current", "baseline"):
        raise ValueError(f"unsupported stat mode {mode}; use current or baseline")
    return mode


def _directory(catalog: Any) -> str | os.PathLike[str]:
    """The catalog folder to read: `catalog` when given, else the newest installed one."""
    if catalog is None:
        return data.update()
    if not isinstance(catalog, (str, os.PathLike)):
        raise TypeError(f"argument 'catalog': expected a str or a path object naming a catalog "
                        f"folder, got {_what(catalog)}")
    path = os.fspath(catalog)
    if not isinstance(path, str):
        raise TypeError(f"argument 'catalog': expected a path that is a str, got {_what(path)}")
    if not path:
        raise ValueError("argument 'catalog': an empty path names no catalog folder")
    try:
        os.fsencode(path)
    except UnicodeEncodeError:
        raise ValueError(
            f"argument 'catalog': {path!r} cannot be a file name on this system") from None
    return path


def _stat_names(stats: Any, valid: tuple[str, ...], kind: str) -> list[str]:
    """Every stat when none are named; a name that is no stat fails with the valid names."""
    if stats is None:
        return list(valid)
    given = _names(stats, "stats")
    names = [given] if isinstance(given, str) else list(given or ())
    for name in names:
        if name not in valid:
            raise ValueError(f"unsupported {kind} {name}; the {kind}s are {', '.join(valid)}")
    return names


@contextmanager
def _datasets_errors() -> Iterator[None]:
    """A failure to read the replay as the datasets raise it.

    The stat calculators and the player-state query raise ValueError for every failure but
    memory that runs out (a MemoryError); for one of the replay, the exception the datasets raise
    (InvalidDemoError, or the OSError of its kind) is its cause, and that is what the public calls
    raise.
    """
    try:
        yield
    except ValueError as error:
        cause = error.__cause__
        if isinstance(cause, Exception) and not isinstance(cause, ValueError):
            raise cause.with_traceback(None) from None
        raise


def _ascending(ticks: range) -> range:
    return ticks if ticks.step > 0 else ticks[::-1]


def _within(ticks: range, low: int, high: int) -> range:
    """The items of `ticks` from `low` to `high`, in their order."""
    step = abs(ticks.step)
    if ticks.step > 0:
        begin, end = -(-(low - ticks.start) // step), (high - ticks.start) // step + 1
    else:
        begin, end = -(-(ticks.start - high) // step), (ticks.start - low) // step + 1
    return ticks[max(begin, 0):max(end, 0)]


def _recorded_range(self: _quarn.Demo, ticks: Sequence[int], refused: bool) -> Sequence[int]:
    """A range of ticks cut to what decides the answer, so that it is never spelt out.

    A call that refuses an unrecorded tick (`refused`) names its smallest one: when the range
    holds more ticks than the replay records, some are unrecorded and the smallest of them is
    among as many ascending items plus one, which are passed on; otherwise the whole range. A
    call that answers at recorded ticks only gets the items inside the recorded span (one item
    when none is inside, so that ticks were still given). Other ticks pass as they are.
    """
    if not isinstance(ticks, range) or not ticks:
        return ticks
    try:
        recorded = self._recorded_ticks()
    except (InvalidDemoError, OSError):
        # The replay cannot be read: the call fails there too, once its own checks have passed.
        return ticks[:1]
    if refused:
        count = recorded[2] if recorded else 0
        return ticks if len(ticks) <= count else _ascending(ticks)[:count + 1]
    if recorded is None:
        return ticks[:1]
    return _within(ticks, recorded[0], recorded[1]) or ticks[:1]


_TICKS_DOC = """\
ticks: The ticks to compute at: any iterable of integers (a list, a range, a Polars
            Series, a NumPy array...; not a Boolean mask). Each must be a tick the replay
            records, else the call raises ValueError "demo has no tick N"; the recorded ticks
            are ``demo.world_ticks["tick"]`` (a replay need not record every tick: the sample
            replays record every third one). Repeats count once; no ticks give no rows."""


def hero_stats(self: _quarn.Demo, ticks: Iterable[int], *, stats: str | Iterable[str] | None = None,
               mode: str = "current", steam_ids: Iterable[int] | None = None,
               heroes: Iterable[int] | None = None, explain: bool = False, strict: bool = False,
               catalog: str | os.PathLike[str] | None = None) -> Any:
    """Hero stats of the players at the given ticks, as a Polars DataFrame.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        {ticks}
        stats: The stat names (see ``quarn.HERO_STATS``), one name or several; default every stat.
            An empty list gives no rows.
        mode: "current" counts every active modifier; "baseline" only the hero's own kit.
        steam_ids: Report only these players (each must have a hero at every requested tick);
            default every player with a hero, bots without a Steam ID included.
        heroes: Report only players of these hero ids; default all.
        explain: Also return the contributions behind each value (see Returns).
        strict: By default (False) a stat that cannot be computed is a row of its own: status
            "unresolved", no value, the reason in ``diagnostic`` ("tick T player P hero H
            STAT: reason"); a player whose hero the catalog lacks gets such a row for every
            stat that needs the hero's record (``gravity_scale``, read from the replay alone,
            is still computed). With True the first such stat raises ValueError with that
            text instead.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per player, tick and stat, ordered by tick, Steam ID, hero and stat, with the
        columns mode, tick, steam_id (null for a bot), hero_id, stat, value, unit, ruleset,
        status and diagnostic. ``unit`` is the value's unit ("rounds", "m/s", "m", "s", "%",
        "damage", "points" or "multiplier"); ``ruleset`` names the rules the value was computed
        by ("clip_size.v1"). ``status`` is "calculated" (a value, nothing to remark), "partial"
        (a value, with remarks in ``diagnostic``: modifiers the catalog cannot resolve, an
        activation that was inferred, inputs it cannot map) or "unresolved" (no value; the
        reason in ``diagnostic``).

        With ``explain=True`` a `quarn.StatFrames` (values, contributions). A contribution is
        one input of a value: mode, tick, steam_id and hero_id as in the values; ``input``, the
        name of what it feeds (the stat itself, or an intermediate such as a base value);
        ``kind``, how it enters ("base", "flat", "percent", "multiplier" and the like);
        ``value``; ``source``, what supplied it (the catalog record's key, or
        "modifier:<id>" for a modifier the catalog lacks); ``definition_path``, where in the
        catalog (or which replay field) the amount comes from; ``modifier_serial``, the active
        modifier that carries it (null for base values and items).

    Raises:
        TypeError: An argument of the wrong type (the message names it).
        OverflowError: An id or tick out of its range (the message names the argument).
        ValueError: An unknown stat name (the message lists the valid ones) or mode, a tick the
            replay does not record, a listed Steam ID without a hero at a requested tick, an
            unusable catalog (the message names its folder and file), or with ``strict`` a stat
            that cannot be computed.
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read), as
            the datasets raise it.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    names = _stat_names(stats, HERO_STATS, "hero stat")
    tick_list = _integers(ticks, "ticks", _STAT_TICK)
    players = _optional_integers(steam_ids, "steam_ids", _STEAM_ID)
    hero_list = _optional_integers(heroes, "heroes", _HERO_ID)
    mode = _mode(mode)
    explain = _flag(explain, "explain")
    strict = _flag(strict, "strict")
    directory = _directory(catalog)
    tick_list = _recorded_range(self, tick_list, refused=True)
    with _datasets_errors():
        values, contributions = self._hero_stat_frames(
            directory, tick_list, stats=names, mode=mode, steam_ids=players, heroes=hero_list,
            explain=explain, strict=strict)
    return StatFrames(values, contributions) if explain else values


def ability_stats(self: _quarn.Demo, ticks: Iterable[int], *,
                  stats: str | Iterable[str] | None = None, mode: str = "current",
                  steam_ids: Iterable[int] | None = None, abilities: Iterable[int] | None = None,
                  include_items: bool = False, explain: bool = False, strict: bool = False,
                  catalog: str | os.PathLike[str] | None = None) -> Any:
    """Ability stats of the players' abilities at the given ticks, as a Polars DataFrame.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        {ticks}
        stats: The stat names (see ``quarn.ABILITY_STATS``), one name or several; default every
            stat. An empty list gives no rows.
        mode: "current" counts every active modifier; "baseline" only the hero's own kit.
        steam_ids: Report only these players (each must have a hero at every requested tick);
            default every player with a hero, bots without a Steam ID included.
        abilities: Report exactly these ability ids, each of which must be reported for some
            selected player (else ValueError "ability N is not owned by a selected player"): one
            he holds, or any of them for a player whose inputs cannot be read; default each
            player's signature abilities.
        include_items: Without ``abilities``, report the players' items too.
        explain: Also return the contributions behind each value (see Returns).
        strict: By default (False) a value that cannot be computed is an "unresolved" row with
            the reason in ``diagnostic``, and a player whose inputs cannot be read (a hero the
            catalog lacks, say) gets "unresolved" rows too: for every requested ability, or
            without ``abilities`` for his hero's signature abilities, else the abilities his
            pawn holds (one row per stat with a null ability_id when nothing names one).
            The ``diagnostic`` of such a row is the reason alone ("missing hero 55"); the
            row's other columns name the tick, the player and the ability. With True the
            first such value or player raises ValueError naming the tick, the player and the
            hero or ability instead.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per player, tick, ability and stat, with the columns mode, tick, steam_id (null
        for a bot), hero_id, ability_id, ability_name, stat, value, unit (always "%"), ruleset (the
        rules the value was computed by, "range_bonus.v1"), status and diagnostic. ``status`` is
        "calculated" (a value, nothing to remark), "partial" (a value, with remarks in
        ``diagnostic``), "unresolved" (no value; the reason in ``diagnostic``) or
        "not_applicable" (no value and no diagnostic: cooldown_reduction of an item,
        item_cooldown_reduction of a hero ability or of an item whose cooldown does not scale).
        Rows are in tick order; within a tick each player's rows come together, the bots' first
        (by hero, and bots of one hero one after another in the replay's order of their
        controllers), then the other players' by Steam ID; a player's rows are ordered by
        ability id, then by stat in the order of ``quarn.ABILITY_STATS``.

        With ``explain=True`` a `quarn.StatFrames` (values, contributions). A contribution is one
        amount considered for a value: mode, tick, steam_id, hero_id, ability_id and stat of its
        row; ``value``; ``source``, what supplied it (a catalog record's key, or
        "modifier:<id>"); ``source_ability_id``, the ability or item that provides it;
        ``property_name``, its catalog property; ``definition_path``, where in the catalog (or
        which replay field) it comes from; ``modifier_serial``, the active modifier that carries
        it; ``scope``, which abilities it applies to ("global", "imbued", "charged", "ultimate",
        "next_cast" or "unknown"); ``state``, whether it applies now ("active", "ready" for a
        next-cast bonus whose window is open, "inactive", "unresolved"); ``included``, whether
        it is counted in the value; ``diagnostic``, a remark on it.

    Raises:
        TypeError: An argument of the wrong type (the message names it).
        OverflowError: An id or tick out of its range (the message names the argument).
        ValueError: An unknown stat name (the message lists the valid ones) or mode, a tick the
            replay does not record, a listed Steam ID without a hero at a requested tick, an
            ability no selected player holds, an unusable catalog (the message names its folder
            and file), or with ``strict`` a value or player that cannot be computed.
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read), as
            the datasets raise it.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    names = _stat_names(stats, ABILITY_STATS, "ability stat")
    tick_list = _integers(ticks, "ticks", _STAT_TICK)
    players = _optional_integers(steam_ids, "steam_ids", _STEAM_ID)
    ability_list = _optional_integers(abilities, "abilities", _ABILITY_ID)
    mode = _mode(mode)
    include_items = _flag(include_items, "include_items")
    explain = _flag(explain, "explain")
    strict = _flag(strict, "strict")
    directory = _directory(catalog)
    tick_list = _recorded_range(self, tick_list, refused=True)
    with _datasets_errors():
        values, contributions = self._ability_stat_frames(
            directory, tick_list, stats=names, mode=mode, steam_ids=players,
            abilities=ability_list, include_items=include_items, explain=explain, strict=strict)
    return StatFrames(values, contributions) if explain else values


def imbues(self: _quarn.Demo, ticks: Iterable[int], *, steam_ids: Iterable[int] | None = None,
           catalog: str | os.PathLike[str] | None = None) -> ImbueFrames:
    """The players' imbuements at the given ticks and what each imbuing item changes.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog`` names
    one. The replay is read up to the last requested tick.

    Args:
        {ticks}
        steam_ids: Report only these players (each must have a hero at every requested tick);
            default every player with a hero.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        A `quarn.ImbueFrames`: ``bindings`` has one row per player, tick and imbuement (tick,
        steam_id, hero_id, item_id, item_name, ability_id, ability_name, status, diagnostic);
        ``effects`` one row per imbue-only stat change of a binding's item (the binding's columns,
        then stat, property_name, value, unit, apply_filter, source, definition_path).
        ``status`` is "recorded", or "unresolved" when the catalog lacks the item or the
        ability (or an effect's value cannot be scaled), with the reason in ``diagnostic``.

    Raises:
        TypeError: An argument of the wrong type (the message names it).
        OverflowError: An id or tick out of its range (the message names the argument).
        ValueError: A tick the replay does not record, a listed player without a hero at a
            requested tick, or an unusable catalog (the message names its folder and file).
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read), as
            the datasets raise it.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    tick_list = _integers(ticks, "ticks", _STAT_TICK)
    players = _optional_integers(steam_ids, "steam_ids", _STEAM_ID)
    directory = _directory(catalog)
    tick_list = _recorded_range(self, tick_list, refused=True)
    with _datasets_errors():
        return ImbueFrames(*self._imbue_frames(directory, tick_list, steam_ids=players))


def player_states(self: _quarn.Demo, ticks: Iterable[int] | None = None, *,
                  steam_ids: Iterable[int] | None = None,
                  catalog: str | os.PathLike[str] | None = None) -> pl.DataFrame:
    """The modifier states of every player's hero, per tick, as a Polars DataFrame.

    Needs a catalog: the newest installed one (`quarn.data.update()`) unless ``catalog``
    names one. Only the state names of its modifiers.json are read, so a folder given as
    ``catalog`` needs no other file (the stat calls need all four, of one game version).

    Args:
        ticks: The ticks to report: any iterable of integers (not a Boolean mask), each one the
            replay records (else ValueError; the recorded ticks are
            ``demo.world_ticks["tick"]``); default every recorded tick. No ticks give no rows.
        steam_ids: Report only these players (nonzero Steam IDs); default all.
        catalog: The catalog directory to read instead of the newest installed one.

    Returns:
        One row per tick and player with a hero: tick, steam_id, hero_id, then for each of the
        three state masks (predicted, enabled, disabled) the named states and the numbers of the
        unnamed ones (states, unknown_states, enabled_states, unknown_enabled_states,
        disabled_states, unknown_disabled_states); null where the hero has no pawn.

    Raises:
        TypeError: An argument of the wrong type (the message names it).
        OverflowError: An id or tick out of its range (the message names the argument).
        ValueError: A tick the replay does not record, a zero Steam ID or an unusable catalog
            (the message names its folder and file).
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read), as
            the datasets raise it.
        quarn.data.CatalogNotInstalledError: No catalog is given and none is installed.
    """
    tick_list = _optional_integers(ticks, "ticks", _TICK)
    players = _optional_integers(steam_ids, "steam_ids", _STEAM_ID)
    directory = _directory(catalog)
    if tick_list is not None:
        tick_list = _recorded_range(self, tick_list, refused=True)
    with _datasets_errors():
        return self._player_states(directory, ticks=tick_list, steam_ids=players)


def snapshots(self: _quarn.Demo, datasets: str | Iterable[str] | None = None, *,
              ticks: int | Iterable[int] | None = None, every: int | None = None,
              seconds: float | None = None, events: str | Iterable[str] | None = None,
              start_tick: int | None = None, end_tick: int | None = None) -> Any:
    """Per-tick state at selected ticks, in one parallel pass over the replay.

    At least one selector (``ticks``, ``every``, ``seconds``, ``events``, ``start_tick`` or
    ``end_tick``) is needed; the selected ticks add up, and a window alone selects every tick in it.
    Only ticks the replay records give rows (the recorded ticks are ``demo.world_ticks["tick"]``).
    A selection that holds no tick (``ticks=[]``, or ``events`` that never happen) gives frames
    with every column and no row, within a window too. Nothing is cached: the dataset properties
    ``player_ticks``, ``world_ticks`` and ``troopers`` are the cached forms, with rows at every
    recorded tick.

    Args:
        datasets: "player_ticks" (the default), "world_ticks" or "troopers", or several of them.
        ticks: One tick or any iterable of ticks (not a bool or a Boolean mask).
        every: Sample the recorded ticks with this stride: the replay's first recorded tick,
            then each recorded tick at least ``every`` ticks after the last one taken (so after
            a gap in the recording, the first tick after it). It is not every Nth recorded tick:
            on a replay that records every third tick, ``every=64`` gives ticks 1, 67, 133...
            The stride runs over the whole replay; a window then keeps the ticks inside it.
        seconds: The same stride in seconds (``every`` of round(seconds * tick_rate), at least
            1); excludes ``every``.
        events: Sample at the ticks of event datasets, e.g. "kills" or ["kills", "chat"].
        start_tick: First tick of the window (inclusive).
        end_tick: Last tick of the window (inclusive).

    Returns:
        The dataset's frame when ``datasets`` is one name (or None); a dict from name to frame when
        it is a list or other iterable of names (empty for no names). Rows are in tick order.

    Raises:
        TypeError: An argument of the wrong type (the message names it and what it takes).
        OverflowError: A tick, ``every``, ``start_tick`` or ``end_tick`` out of the tick range
            (the message names the argument).
        ValueError: No selector, an unknown dataset name, or a bad ``every``/``seconds``.
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read).
    """
    names = _names(datasets, "datasets")
    selected: int | Sequence[int] | None
    if isinstance(ticks, Iterable) or ticks is None:
        selected = _optional_integers(ticks, "ticks", _TICK)
    elif _is_bool(ticks):  # a bool is no tick
        raise TypeError(f"argument 'ticks': expected an integer, got {_what(ticks)}")
    else:
        selected = _integer(ticks, "ticks", _TICK)
    stride = _optional_integer(every, "every", _TICK)
    first = _optional_integer(start_tick, "start_tick", _TICK)
    last = _optional_integer(end_tick, "end_tick", _TICK)
    event_names = _names(events, "events")
    if names == []:
        return {}
    if selected is not None and not isinstance(selected, int):
        selected = _recorded_range(self, selected, refused=False)
    window = first is not None or last is not None
    if (window and stride is None and seconds is None and not isinstance(selected, int)
            and not selected and (selected is not None or event_names is not None)):
        # Ticks or events that hold no tick would leave the window alone, which selects every
        # tick in it: a tick outside the window keeps them a selection, and gives no row itself.
        low = _TICK[0] if first is None else first
        high = _TICK[1] if last is None else last
        if low > _TICK[0]:
            selected = [low - 1]
        elif high < _TICK[1]:
            selected = [high + 1]
        else:  # the window holds every tick and restricts nothing
            first = last = None
    try:
        answer = self._snapshots(names, ticks=selected, every=stride, seconds=seconds,
                                 events=event_names, start_tick=first, end_tick=last)
    except ValueError as error:
        # Ticks or events were given and held no tick: an empty selection, not a missing one.
        if (selected is None and event_names is None) or not str(error).startswith(_NO_SELECTOR):
            raise
        answer = self._snapshots(names, ticks=_NO_TICK)
    if isinstance(names, list) and not isinstance(answer, dict):
        return {names[0]: answer}  # one name in a list still answers by name
    return answer


def player_positions(self: _quarn.Demo, ticks: Iterable[int]) -> pl.DataFrame:
    """The map position of every player's hero at the given ticks, as a Polars DataFrame.

    Lighter than ``snapshots``: only players are decoded.

    Args:
        ticks: Any iterable of ticks (not a Boolean mask). A tick the replay does not record
            gives no rows (the recorded ticks are ``demo.world_ticks["tick"]``); no ticks give
            no rows.

    Returns:
        One row per tick and player whose pawn has a hero, in tick order and then in the order
        of the players' controllers: tick, hero_id, x and y (world units; no height). There is
        no player column, and a hero id is no player: several players (bots, say) may play the
        same hero, so a tick may hold several rows of one hero id (on the sample replay 10524,
        four bots play hero 55).

    Raises:
        TypeError: ``ticks`` is not an iterable of integers (the message says so).
        OverflowError: A tick out of the tick range.
        quarn.InvalidDemoError: The replay is damaged (an OSError when it cannot be read).
    """
    tick_list = _recorded_range(self, _integers(ticks, "ticks", _TICK), refused=False)
    return self._player_positions(tick_list or _NO_TICK)


for _call in (hero_stats, ability_stats, imbues):
    _call.__doc__ = (_call.__doc__ or "").replace("{ticks}", _TICKS_DOC)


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
