# Types of the `quarn` package. At run time `quarn.Demo` is `_quarn.Demo` itself, to which the
# package adds the public calls; here it is typed as a class of its own that has them.
import os
from collections.abc import Iterable
from typing import Literal, NamedTuple, final, overload

import _quarn
import polars
from _quarn import (
    DemoHeaderError as DemoHeaderError,
    DemoInfoError as DemoInfoError,
    DemoMessageError as DemoMessageError,
    InvalidDemoError as InvalidDemoError,
    NotStreetBrawlError as NotStreetBrawlError,
    game_mode_names as game_mode_names,
    hitgroup_names as hitgroup_names,
    lifestate_names as lifestate_names,
    patron_phase_names as patron_phase_names,
    team_names as team_names,
)

from . import data as data
from .data import CatalogNotInstalledError as CatalogNotInstalledError

__version__: str
__all__ = [
    "ABILITY_STATS",
    "CatalogNotInstalledError",
    "Demo",
    "DemoHeaderError",
    "DemoInfoError",
    "DemoMessageError",
    "HERO_STATS",
    "ImbueFrames",
    "InvalidDemoError",
    "NotStreetBrawlError",
    "StatFrames",
    "breakable_names",
    "data",
    "game_mode_names",
    "hero_names",
    "hitgroup_names",
    "lifestate_names",
    "patron_phase_names",
    "team_names",
]

HERO_STATS: tuple[str, ...]
ABILITY_STATS: tuple[str, ...]

# Ticks and ids: any iterable of integers (a Polars Series and a NumPy array are such iterables).
_Integers = Iterable[int]
_Catalog = str | os.PathLike[str] | None

class StatFrames(NamedTuple):
    values: polars.DataFrame
    contributions: polars.DataFrame

class ImbueFrames(NamedTuple):
    bindings: polars.DataFrame
    effects: polars.DataFrame

def hero_names() -> dict[int, str]: ...
def breakable_names() -> dict[int, str]: ...

@final
class Demo(_quarn.Demo):  # type: ignore[misc]
    @overload
    def hero_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        heroes: _Integers | None = None,
        explain: Literal[False] = False,
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> polars.DataFrame: ...
    @overload
    def hero_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        heroes: _Integers | None = None,
        explain: Literal[True],
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> StatFrames: ...
    @overload
    def hero_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        heroes: _Integers | None = None,
        explain: bool = False,
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> polars.DataFrame | StatFrames: ...
    @overload
    def ability_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        abilities: _Integers | None = None,
        include_items: bool = False,
        explain: Literal[False] = False,
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> polars.DataFrame: ...
    @overload
    def ability_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        abilities: _Integers | None = None,
        include_items: bool = False,
        explain: Literal[True],
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> StatFrames: ...
    @overload
    def ability_stats(
        self,
        ticks: _Integers,
        *,
        stats: str | Iterable[str] | None = None,
        mode: Literal["current", "baseline"] = "current",
        steam_ids: _Integers | None = None,
        abilities: _Integers | None = None,
        include_items: bool = False,
        explain: bool = False,
        strict: bool = False,
        catalog: _Catalog = None,
    ) -> polars.DataFrame | StatFrames: ...
    def imbues(
        self, ticks: _Integers, *, steam_ids: _Integers | None = None, catalog: _Catalog = None
    ) -> ImbueFrames: ...
    def player_states(
        self,
        ticks: _Integers | None = None,
        *,
        steam_ids: _Integers | None = None,
        catalog: _Catalog = None,
    ) -> polars.DataFrame: ...
    @overload
    def snapshots(  # type: ignore[overload-overlap]  # a str is one name, not names
        self,
        datasets: str | None = None,
        *,
        ticks: int | _Integers | None = None,
        every: int | None = None,
        seconds: float | None = None,
        events: str | Iterable[str] | None = None,
        start_tick: int | None = None,
        end_tick: int | None = None,
    ) -> polars.DataFrame: ...
    @overload
    def snapshots(
        self,
        datasets: Iterable[str],
        *,
        ticks: int | _Integers | None = None,
        every: int | None = None,
        seconds: float | None = None,
        events: str | Iterable[str] | None = None,
        start_tick: int | None = None,
        end_tick: int | None = None,
    ) -> dict[str, polars.DataFrame]: ...
    def player_positions(self, ticks: _Integers) -> polars.DataFrame: ...
