"""Command-line entry: `python -m quarn DEMO` prints the facts of one replay."""

from __future__ import annotations

import sys


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 1 or argv[0].startswith("-"):
        print("usage: quarn DEMO", file=sys.stderr)
        return 2

    import quarn

    try:
        demo = quarn.Demo(argv[0], preload=False)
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


if __name__ == "__main__":
    sys.exit(main())
