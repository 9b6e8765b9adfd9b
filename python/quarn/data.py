"""Where the installed quarn-data catalogs live.

A catalog is a directory holding heroes.json, abilities.json, modifiers.json and misc.json (their
layout: docs/catalogs.md in the source tree). The catalogs are kept side by side, one directory per
version, under the data root: the directory named by the environment variable QUARN_DATA_DIR, else
$XDG_DATA_HOME/quarn, else ~/.local/share/quarn. A catalog's directory is named after its version:
digits, or numbers joined by dots ("10524", "1.10"); versions are ordered as numbers. Other folders
there (a backup, a copy that lacks a file, one that cannot be read) are ignored, and
`quarn versions` says why. Finding the catalogs reads none of their files: a file that is cut
short, or of another version, is found by the call that reads it. Nothing here downloads: a
catalog is installed by putting its directory there.
"""

from __future__ import annotations

import os
import re
import stat
from pathlib import Path
from typing import NamedTuple

CATALOG_FILES = ("heroes.json", "abilities.json", "modifiers.json", "misc.json")

_VERSION = re.compile(r"[0-9]+(?:\.[0-9]+)*")


class CatalogNotInstalledError(FileNotFoundError):
    """No quarn-data catalog is installed under the data root."""


class IgnoredFolder(NamedTuple):
    """A folder under the data root that is not taken for a catalog, and why."""

    path: Path
    reason: str


def data_root() -> Path:
    """The directory that holds the installed catalogs, one folder per version."""
    configured = os.environ.get("QUARN_DATA_DIR")
    if configured:
        return Path(configured)
    base = os.environ.get("XDG_DATA_HOME") or str(Path.home() / ".local" / "share")
    return Path(base) / "quarn"


def _version_key(path: Path) -> tuple[tuple[int, ...], str]:
    # "10524" after "9999" and "1.10" after "1.9"; the name settles "010" against "10".
    return tuple(int(part) for part in path.name.split(".")), path.name


def _unreadable(folder: Path) -> str | None:
    """Why a folder named as a version cannot be read as a catalog, or None when it can."""
    try:
        os.stat(os.path.join(folder, "."))  # needs the right to search the folder
    except OSError as error:
        return f"cannot be read: {error.strerror}"
    missing, problems = [], []
    for name in CATALOG_FILES:
        path = folder / name
        try:
            if not stat.S_ISREG(os.stat(path).st_mode):
                problems.append(f"{name} is not a regular file")
                continue
            # Opened without waiting, should it have become a pipe since.
            os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK))
        except FileNotFoundError:
            missing.append(name)
        except OSError as error:
            problems.append(f"{name} cannot be read: {error.strerror}")
    if missing:
        if len(missing) == 1:
            problems.insert(0, f"{missing[0]} is missing")
        else:
            problems.insert(0, f"{', '.join(missing[:-1])} and {missing[-1]} are missing")
    return ", ".join(problems) or None


def _scan() -> tuple[list[Path], list[IgnoredFolder]]:
    """The catalog folders of the data root, oldest first, and the folders passed over.

    A data root that does not exist holds nothing; one that cannot be read raises its OSError.
    """
    root = data_root()
    if not root.is_dir():
        return [], []
    catalogs, ignored = [], []
    for entry in sorted(root.iterdir()):
        try:
            if not entry.is_dir():
                continue
        except OSError as error:  # a link into a folder that cannot be searched
            ignored.append(IgnoredFolder(entry, f"cannot be read: {error.strerror}"))
            continue
        if not _VERSION.fullmatch(entry.name):
            ignored.append(IgnoredFolder(
                entry, "not named as a version (digits, or numbers joined by dots, as in 10524)"))
        elif (reason := _unreadable(entry)) is not None:
            ignored.append(IgnoredFolder(entry, reason))
        else:
            catalogs.append(entry)
    return sorted(catalogs, key=_version_key), ignored


def installed() -> list[Path]:
    """The installed catalog directories, oldest first."""
    return _scan()[0]


def ignored() -> list[IgnoredFolder]:
    """The folders under the data root that are never used, each with the reason: a name that is
    not a version, a catalog file that is missing or not a regular file, or a folder or file
    that cannot be read."""
    return _scan()[1]


def update() -> Path:
    """Return the newest installed catalog directory.

    Raises CatalogNotInstalledError when there is none.
    """
    catalogs, passed_over = _scan()
    if not catalogs:
        root = data_root()
        names = "".join(f"; {folder.path.name} is ignored: {folder.reason}"
                        for folder in passed_over)
        raise CatalogNotInstalledError(
            f"no quarn-data catalog is installed in {root}: a catalog is a folder named after its "
            f"version (for example {root / '10524'}) that holds {', '.join(CATALOG_FILES)}; put "
            f"one there, or set QUARN_DATA_DIR to the folder that holds your catalogs{names}"
        )
    return catalogs[-1]
