"""What mypy makes of a user's script through the shipped stubs and py.typed marker."""

import ast
import os
import subprocess
import sys
import types
from pathlib import Path

import quarn
from quarn import data

# Type-checked by scripts/test.sh with mypy --strict and pyright.
USER_SCRIPT = Path(__file__).resolve().parents[1] / "typing" / "user_script.py"

SCRIPT = '''
import numpy as np
import polars as pl
import quarn

demo = quarn.Demo("match.dem", preload=False)
reveal_type(demo.kills)
reveal_type(demo.summary())
reveal_type(demo.hero_stats(pl.Series([100]), stats="clip_size"))
reveal_type(demo.hero_stats(range(3), explain=True).contributions)
reveal_type(demo.imbues(np.array([100])).effects)
reveal_type(demo.snapshots(ticks=100))
reveal_type(demo.snapshots(["player_ticks", "troopers"], every=64))
reveal_type(demo.match_id)
reveal_type(quarn.hero_names())
reveal_type(quarn.data.update())
'''

# As mypy writes them, less the "builtins." that some versions put before builtin names.
REVEALED = [
    "polars.dataframe.frame.DataFrame",
    "dict[str, polars.dataframe.frame.DataFrame]",
    "polars.dataframe.frame.DataFrame",
    "polars.dataframe.frame.DataFrame",
    "polars.dataframe.frame.DataFrame",
    "polars.dataframe.frame.DataFrame",
    "dict[str, polars.dataframe.frame.DataFrame]",
    "int | None",
    "dict[int, str]",
    "pathlib.Path",
]


def test_a_script_reading_the_datasets_is_typed_with_dataframes(tmp_path):
    script = tmp_path / "script.py"
    script.write_text(SCRIPT)
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(script)],
        capture_output=True, text=True, cwd=tmp_path, env={**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "cache")})
    notes = [line for line in result.stdout.splitlines() if ": note: Revealed type is " in line]
    revealed = [line.split('Revealed type is "')[1].rstrip('"').replace("builtins.", "")
                for line in notes]
    assert revealed == REVEALED, result.stdout
    assert "error" not in result.stdout.replace("reveal_type", ""), result.stdout


def test_a_wrong_call_is_an_error(tmp_path):
    script = tmp_path / "script.py"
    script.write_text('import quarn\nquarn.Demo("m.dem").hero_stats([1], explain=True).values.nope\n'
                      'quarn.Demo("m.dem").player_positions(ticks=[1], tick=2)\n')
    result = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", str(script)],
                            capture_output=True, text=True, cwd=tmp_path,
                            env={**os.environ, "MYPY_CACHE_DIR": str(tmp_path / "cache")})
    assert '"DataFrame" has no attribute "nope"' in result.stdout, result.stdout
    assert 'Unexpected keyword argument "tick"' in result.stdout, result.stdout


def test_the_typed_user_script_makes_every_public_call():
    tree = ast.parse(USER_SCRIPT.read_text())
    used = {node.attr for node in ast.walk(tree) if isinstance(node, ast.Attribute)}
    of_data = {name for name, value in vars(data).items()
               if not name.startswith("_") and not isinstance(value, types.ModuleType)
               and getattr(value, "__module__", data.__name__) == data.__name__}
    public = {*quarn.__all__, *of_data,
              *(name for name in dir(quarn.Demo) if not name.startswith("_"))}
    assert sorted(public - used) == []
