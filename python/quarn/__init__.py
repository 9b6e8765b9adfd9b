"""Deadlock replay files into Polars DataFrames."""

import _quarn  # noqa: F401  (the extension module; its surface is re-exported as it grows)

__all__: list[str] = []
