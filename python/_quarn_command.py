"""Where the installed `quarn` command starts. It stands outside the package, and imports nothing
before main() runs, because importing anything under `quarn.` runs the package first (and loads
the extension module): the longest part of the command's start, in which a Ctrl-C would otherwise
end in a traceback."""


def main() -> int:
    try:
        from quarn.__main__ import main

        return main()
    except BaseException as error:
        # Before the command's own handling is in place: while the package loads, or while the
        # command sets its streams up.
        if not _interrupted(error):
            raise
        import os
        import sys

        # Past the text layer: a Ctrl-C in the command's reconfiguring of stderr leaves that
        # without an encoder.
        try:
            os.write(sys.stderr.fileno(), b"quarn: interrupted\n")
        except (AttributeError, OSError, ValueError):  # no stderr, or a closed one
            pass
        return 130


def _interrupted(error: BaseException | None) -> bool:
    """Whether `error` is Ctrl-C's, or stands for it: Python 3.11 reports an exception raised in a
    `__set_name__`, as a module makes its classes, as a RuntimeError caused by it."""
    while error is not None and not isinstance(error, KeyboardInterrupt):
        error = error.__cause__
    return error is not None
