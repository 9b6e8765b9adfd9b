"""The `quarn` command: the facts of one replay, or the installed catalogs."""

from __future__ import annotations

import sys

USAGE = """\
usage: quarn REPLAY        print the facts of one replay (a .dem file)
       quarn versions      list the installed catalogs
       quarn --help        print this text
       quarn --version     print quarn's version

Catalogs (for the stat calls, hero_names() and the breakables and stat_modifier_events
datasets) are folders of heroes.json, abilities.json, modifiers.json and misc.json, one
per version, under the data root: QUARN_DATA_DIR, else $XDG_DATA_HOME/quarn.
To read a replay file named "versions", write ./versions."""


def versions() -> int:
    from . import data

    catalogs = data.installed()
    if not catalogs:
        print(f"no catalog is installed in {data.data_root()}", file=sys.stderr)
    for catalog in catalogs:
        print(f"{catalog.name}\t{catalog}")
    return 0


def facts(path: str) -> int:
    import quarn

    try:
        demo = quarn.Demo(path, preload=False)
    except (OSError, quarn.InvalidDemoError, quarn.DemoHeaderError, quarn.DemoInfoError) as error:
        print(f"quarn: {error}", file=sys.stderr)
        return 1

    modes = quarn.game_mode_names()
    print(demo)
    print(f"map:         {demo.map_name}")
    print(f"build:       {demo.build}")
    print(f"ticks:       {demo.total_ticks} ({demo.total_seconds:.2f} s at {demo.tick_rate} ticks/s)")
    print(f"match id:    {demo.match_id}")
    print(f"game mode:   {demo.game_mode} ({modes.get(demo.game_mode, 'unknown')})")
    print(f"game over:   {demo.game_over_tick} (winning team {demo.winning_team_num})")
    print("players:")
    print(demo.players)
    return 0


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if argv in (["--help"], ["-h"]):
        print(USAGE)
        return 0
    if argv == ["--version"]:
        from . import __version__

        print(f"quarn {__version__}")
        return 0
    if argv == ["versions"]:
        return versions()
    if len(argv) != 1 or argv[0].startswith("-"):
        print(USAGE, file=sys.stderr)
        return 2
    return facts(argv[0])


if __name__ == "__main__":
    sys.exit(main())
