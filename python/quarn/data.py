"""Where the installed quarn-data catalogs live.

A catalog is a directory holding heroes.json, abilities.json, modifiers.json and misc.json (their
layout: docs/catalogs.md in the source tree). The catalogs are kept side by side, one directory per
version, under the data root: the directory named by the environment variable QUARN_DATA_DIR, else
the per-user data folder ($XDG_DATA_HOME/quarn, by default ~/.local/share/quarn). Nothing here
downloads: a catalog is installed by putting its directory there. `quarn versions` lists them.
"""

from __future__ import annotations

import os
import re
from pathlib import Path

CATALOG_FILES = ("heroes.json", "abilities.json", "modifiers.json", "misc.json")


class CatalogNotInstalledError(FileNotFoundError):
    """No quarn-data catalog is installed under the data root."""


def data_root() -> Path:
    """The directory that holds the installed catalogs, one folder per version."""
    configured = os.environ.get("QUARN_DATA_DIR")
    if configured:
        return Path(configured)
    base = os.environ.get("XDG_DATA_HOME") or str(Path.home() / ".local" / "share")
    return Path(base) / "quarn"


def _version_key(path: Path) -> tuple:
    # Compares "10524" after "9999" and "1.10" after "1.9".
    return tuple((0, int(part)) if part.isdigit() else (1, part) for part in re.split(r"(\d+)", path.name) if part)


def installed() -> list[Path]:
    """The installed catalog directories, oldest first."""
    root = data_root()
    if not root.is_dir():
        return []
    found = [entry for entry in root.iterdir() if entry.is_dir() and all((entry / name).is_file() for name in CATALOG_FILES)]
    return sorted(found, key=_version_key)


def update() -> Path:
    """Return the newest installed catalog directory.

    Raises CatalogNotInstalledError when there is none.
    """
    catalogs = installed()
    if not catalogs:
        root = data_root()
        raise CatalogNotInstalledError(
            f"no quarn-data catalog is installed in {root}: a catalog is a folder named after its "
            f"version (for example {root / '10524'}) that holds {', '.join(CATALOG_FILES)}; put "
            "one there, or set QUARN_DATA_DIR to the folder that holds your catalogs"
        )
    return catalogs[-1]
