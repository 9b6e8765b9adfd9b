"""Deadlock replay files into Polars DataFrames."""

from __future__ import annotations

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

from . import data

__all__ = [
    "Demo",
    "DemoHeaderError",
    "DemoInfoError",
    "DemoMessageError",
    "InvalidDemoError",
    "NotStreetBrawlError",
    "breakable_names",
    "data",
    "game_mode_names",
    "hero_names",
    "hitgroup_names",
    "lifestate_names",
    "patron_phase_names",
    "team_names",
]

# Positions in the tuple that `_quarn._read_catalog_names` returns.
_HEROES = 0
_BREAKABLES = 4


def _catalog_names() -> tuple[dict, ...]:
    directory = data.update()
    return _quarn._read_catalog_names(directory)


def hero_names() -> dict[int, str]:
    """Hero id to hero name, from the newest installed quarn-data catalog."""
    return _catalog_names()[_HEROES]


def breakable_names() -> dict[int, str]:
    """Breakable-object id to name, from the newest installed quarn-data catalog."""
    return _catalog_names()[_BREAKABLES]
