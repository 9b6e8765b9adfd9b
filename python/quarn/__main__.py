"""The `quarn` command: the facts of one replay, or the installed catalogs."""

from __future__ import annotations

import codecs
import io
import os
import sys
from collections.abc import Callable
from typing import TextIO

USAGE = """\
usage: quarn REPLAY        print the facts of one replay (a .dem file)
       quarn versions      list the installed catalogs
       quarn --help        print this text
       quarn --version     print quarn's version

Catalogs (for the stat calls, player_states(), hero_names(), breakable_names(), the
breakables and stat_modifier_events datasets and the hero names of banned_heroes) are
folders of heroes.json, abilities.json, modifiers.json and misc.json, one per version and
named after it (10524), under the data root:
QUARN_DATA_DIR, else $XDG_DATA_HOME/quarn, else ~/.local/share/quarn. Other folders
there are ignored.
To read a replay file named "versions", write ./versions."""


def say(text: str) -> None:
    """A line on stderr; nothing when there is no stderr (print() would take stdout instead)."""
    if sys.stderr is None:
        return
    try:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


def versions(out: TextIO) -> int:
    from . import data

    catalogs, ignored = data.installed(), data.ignored()
    for folder in ignored:
        say(f"quarn: ignored {folder.path}: {folder.reason}")
    if not catalogs:
        say(f"no catalog is installed in {data.data_root()}")
    for catalog in catalogs:
        print(f"{catalog.name}\t{catalog}", file=out)
    return 0


def facts(path: str, out: TextIO) -> int:
    import quarn

    demo = quarn.Demo(path, preload=False)
    modes = quarn.game_mode_names()
    print(demo, file=out)
    print(f"map:         {demo.map_name}", file=out)
    print(f"build:       {demo.build}", file=out)
    print(f"ticks:       {demo.total_ticks} ({demo.total_seconds:.2f} s at {demo.tick_rate} "
          "ticks/s)", file=out)
    print(f"match id:    {demo.match_id}", file=out)
    print(f"game mode:   {demo.game_mode} ({modes.get(demo.game_mode, 'unknown')})", file=out)
    print(f"game over:   {demo.game_over_tick} (winning team {demo.winning_team_num})", file=out)
    print("players:", file=out)
    print(demo.players, file=out)
    return 0


def _nothing() -> None:
    pass


def run(argv: list[str], out: TextIO, loaded: Callable[[], None] = _nothing) -> int:
    """The command's work; what it prints goes to `out`, usage errors to stderr. `loaded` is
    called once what the work needs has loaded, before the work itself."""
    replay = len(argv) == 1 and argv[0] != "versions" and not argv[0].startswith("-")
    if replay:
        # Polars, which the Demo imports as it opens, loads here, before `loaded()`; the read of
        # the replay, which a Ctrl-C stops, comes after.
        import polars  # noqa: F401
    loaded()
    if argv in (["--help"], ["-h"]):
        print(USAGE, file=out)
        return 0
    if argv == ["--version"]:
        from . import __version__

        print(f"quarn {__version__}", file=out)
        return 0
    if argv == ["versions"]:
        return versions(out)
    if not replay:
        say(USAGE)
        return 2
    return facts(argv[0], out)


def _message(error: BaseException) -> str:
    """One line: an OS error's own text and the file it names, any other error's text."""
    if isinstance(error, OSError) and error.strerror:
        text = error.strerror
        if error.filename is not None:
            text = f"{os.fsdecode(error.filename)}: {text}"
    else:
        text = str(error) or type(error).__name__
    return " ".join(text.splitlines())


def _drop_stdout() -> None:
    # What is still buffered for a closed or full output is dropped, so that the interpreter's
    # own flush at exit has nothing left to fail on.
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, io.UnsupportedOperation):
        pass


def _bytes_or_replacement(error: UnicodeError) -> tuple[str | bytes, int]:
    """For a character a stream cannot encode. A path's byte that is not UTF-8, which Python
    holds as a surrogate escape (in the paths that `quarn versions` lists, the data root, and a
    replay's path as given, which "Demo file not found" quotes), is written as that byte; any
    other character as "?". The Demo's text, and the other error texts that quote a replay's
    path, are made by the extension module with U+FFFD in place of such a byte."""
    if not isinstance(error, UnicodeEncodeError):
        raise error
    char = error.object[error.start]
    if "\udc80" <= char <= "\udcff":
        return bytes([ord(char) - 0xDC00]), error.start + 1
    return "?", error.start + 1


codecs.register_error("quarn.output", _bytes_or_replacement)


def _write(text: str) -> int:
    """Writes the gathered output: the status, 0 when it is written."""
    if sys.stdout is None:
        if not text:
            return 0
        say("quarn: cannot write the output: standard output is closed")
        return 1
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except BrokenPipeError:
        _drop_stdout()
        return 1
    except (OSError, ValueError) as error:
        _drop_stdout()
        say(f"quarn: cannot write the output: {_message(error)}")
        return 1
    return 0


def main(argv: list[str] | None = None, loaded: Callable[[], None] = _nothing) -> int:
    """Every failure ends in one "quarn: ..." line on stderr (none when stderr is closed) and
    status 1, Ctrl-C in status 130; a reader that goes away (`quarn REPLAY | head -1`) ends it
    quietly. `loaded` is called once what the work needs has loaded (the installed command holds
    Ctrl-C until then), and may raise KeyboardInterrupt."""
    argv = sys.argv[1:] if argv is None else argv
    for stream in (sys.stdout, sys.stderr):
        if isinstance(stream, io.TextIOWrapper):
            stream.reconfigure(errors="quarn.output")
    # The output is gathered first: a replay damaged past its header fails before a line of its
    # facts is printed, and a failure to write is told apart from the failures of the work.
    out = io.StringIO()
    try:
        status = run(argv, out, loaded)
        return _write(out.getvalue()) or status
    except (KeyboardInterrupt, Exception) as error:
        if _interrupted(error):
            say("quarn: interrupted")
            return 130
        say(f"quarn: {_message(error)}")
        return 1


def _interrupted(error: BaseException | None) -> bool:
    """Whether `error` is Ctrl-C's, or stands for it: Python 3.11 reports an exception raised in a
    `__set_name__`, as a class is made, as a RuntimeError caused by it."""
    seen: set[int] = set()
    while error is not None and id(error) not in seen:
        if isinstance(error, KeyboardInterrupt):
            return True
        seen.add(id(error))
        error = error.__cause__
    return False


if __name__ == "__main__":
    sys.exit(main())
