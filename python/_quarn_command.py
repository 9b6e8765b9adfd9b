"""Where the installed `quarn` command starts. It stands outside the package, and imports nothing
before main() runs, because importing anything under `quarn.` runs the package first (and loads
the extension module), and main() holds Ctrl-C before that."""


def main() -> int:
    held: list[int] = []
    try:
        import _signal  # loaded as Python starts; `signal` would first build its enums

        # While the package, the extension module and Polars load, a Ctrl-C is only noted: raised
        # inside an import it is lost (Python reports it and goes on) or turns into another error,
        # and inside Polars' start-up it ends in a panic. A SIGINT ignored from the start stays so.
        previous = _signal.getsignal(_signal.SIGINT)
        holding = previous is _signal.default_int_handler
        if holding:
            _signal.signal(_signal.SIGINT, lambda signum, frame: held.append(signum))

        def loaded() -> None:
            # One that comes while the handler is put back is run by the handler it meets:
            # noted here, or raised from the next line on.
            if holding:
                _signal.signal(_signal.SIGINT, previous)
            if held:
                raise KeyboardInterrupt

        from quarn.__main__ import main

        return main(loaded=loaded)
    except KeyboardInterrupt:
        # Before the handler above is in place: the command's own handling is not either.
        import os
        import sys

        try:
            os.write(sys.stderr.fileno(), b"quarn: interrupted\n")
        except (AttributeError, OSError, ValueError):  # no stderr, or a closed one
            pass
        return 130
