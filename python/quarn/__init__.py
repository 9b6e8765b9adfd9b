"""Deadlock replay files into Polars DataFrames.

Open a replay with ``quarn.Demo(path)``: its facts are properties, its datasets are properties
that return DataFrames (``demo.kills``, ``demo.damage``...), and the calls ``snapshots``,
``player_positions``, ``player_states``, ``hero_stats``, ``ability_stats`` and ``imbues`` answer
with DataFrames too. The last four, ``hero_names()`` and ``breakable_names()`` read a catalog
(see `quarn.data`).
"""

from __future__ import annotations

__version__ = "0.1.0"

import _quarn
from _quarn import (
    Demo,
    DemoHeaderError,
    DemoInfoError,
    DemoMessageError,
    InvalidDemoError,
    NotStreetBrawlError,
    game_mode_names,
    hitgroup_names,
    lifestate_names,
    patron_phase_names,
    team_names,
)

from . import _methods, data
from ._methods import ABILITY_STATS, HERO_STATS, ImbueFrames, StatFrames
from .data import CatalogNotInstalledError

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

_methods.install()

# Positions in the tuple that `_quarn._read_catalog_names` returns.
_HEROES = 0
_BREAKABLES = 4


def _catalog_names() -> tuple[dict, ...]:
    directory = data.update()
    return _quarn._read_catalog_names(directory)


def hero_names() -> dict[int, str]:
    """Hero id to hero name (its display name where the catalog has one).

    Needs a catalog: reads the newest installed one (`quarn.data.update()`), and raises
    `CatalogNotInstalledError` when none is installed.
    """
    return _catalog_names()[_HEROES]


def breakable_names() -> dict[int, str]:
    """Breakable-object id to name, as the ``breakables`` dataset names its objects.

    Needs a catalog: reads the newest installed one (`quarn.data.update()`), and raises
    `CatalogNotInstalledError` when none is installed.
    """
    return _catalog_names()[_BREAKABLES]
