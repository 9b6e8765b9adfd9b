"""Command-line entry: `python -m quarn`."""

import sys


def main(argv: list[str] | None = None) -> int:
    argv = sys.argv[1:] if argv is None else argv
    print("usage: quarn DEMO", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
