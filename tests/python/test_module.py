import subprocess
import sys
import textwrap

import pytest

import _quarn
import quarn
from conftest import demo_path
from demo_fixtures import banned_heroes, packet_command, splice_packets

MODULE_NAMES = [
    "Demo",
    "_read_catalog_names",
    "team_names",
    "game_mode_names",
    "patron_phase_names",
    "hitgroup_names",
    "lifestate_names",
    "InvalidDemoError",
    "DemoHeaderError",
    "DemoInfoError",
    "DemoMessageError",
    "NotStreetBrawlError",
]
EXCEPTIONS = MODULE_NAMES[7:]


def expected_names():
    # The catalog reader registers itself when it is built into the module.
    return [n for n in MODULE_NAMES if n != "_read_catalog_names" or hasattr(_quarn, n)]


def test_all_lists_the_added_names_in_order():
    assert _quarn.__all__ == expected_names()
    assert _quarn.__doc__ == "Python bindings for the Quarn Deadlock demo parser."


def test_importing_twice_gives_the_same_module():
    import importlib

    del sys.modules["_quarn"]
    again = importlib.import_module("_quarn")
    assert again is _quarn


@pytest.mark.parametrize("name", EXCEPTIONS)
def test_exception_types(name):
    exc = getattr(_quarn, name)
    assert exc.__bases__ == (Exception,)
    assert exc.__doc__ is None
    assert exc.__module__ == "_quarn"
    assert exc.__qualname__ == name
    others = [getattr(_quarn, n) for n in EXCEPTIONS if n != name]
    assert not any(issubclass(exc, other) for other in others)


def test_demo_type_facts():
    Demo = _quarn.Demo
    assert Demo.__module__ == "_quarn"  # help() and error texts name _quarn.Demo
    assert Demo.__qualname__ == "Demo"
    assert Demo.__text_signature__ == "(path, *, preload=True)"
    assert Demo.__doc__.splitlines() == [
        "A Deadlock demo file.",
        "",
        "Args:",
        "    path: Path to the demo file.",
        "    preload: Load kills, damage, and abilities together (default True).",
        "        Set False to read only the header and file info now, and each dataset",
        "        on first access. The first Demo of a process also imports Polars,",
        "        once (about 0.15 s and 40 MB).",
        "",
        "Raises:",
        "    FileNotFoundError: If the file does not exist (another OSError when it",
        "        cannot be read or is not a regular file).",
        "    DemoHeaderError: If the file header has no build number or map name.",
        "    DemoInfoError: If the file info has no playback ticks or time.",
        "    InvalidDemoError: If the file is not a valid demo file.",
        "    DemoMessageError: With preload, if a kill or damage message cannot be",
        "        decoded.",
        "",
        "The four demo errors are separate types: DemoHeaderError, DemoInfoError",
        "and DemoMessageError are not InvalidDemoErrors.",
    ]
    with pytest.raises(TypeError, match=r"for '_quarn\.Demo' objects"):
        Demo.verify(5)
    with pytest.raises(TypeError):

        class Sub(Demo):  # noqa: F841
            pass


def test_member_applied_to_another_object_is_refused():
    getter = _quarn.Demo.__dict__["tick_rate"].__get__
    with pytest.raises(TypeError):
        getter(5)
    with pytest.raises(TypeError):
        _quarn.Demo.verify(5)


def test_members_take_the_demo_before_converting_their_arguments(tmp_path, monkeypatch):
    # banned_heroes holds the Demo exclusively while it asks the package for the hero names: the
    # members called from there meet the hold before their arguments' wrong types.
    data = splice_packets(demo_path("deadlock_hltv_10524.dem").read_bytes(),
                          [packet_command(50, [banned_heroes([7])])])
    path = tmp_path / "spliced.dem"
    path.write_bytes(data)
    demo = _quarn.Demo(str(path), preload=False)
    calls = {
        "_calculate_hero_stats": lambda: demo._calculate_hero_stats(str(tmp_path), "x", stats=5),
        "_calculate_ability_stats":
            lambda: demo._calculate_ability_stats(str(tmp_path), "x", stats=5),
        "_imbues": lambda: demo._imbues(str(tmp_path), "x", steam_ids=5),
        "_snapshots": lambda: demo._snapshots(5),
        "_player_positions": lambda: demo._player_positions("x"),
    }
    seen = {}

    def reentrant_names():
        for member, call in calls.items():
            try:
                call()
            except (RuntimeError, TypeError) as error:
                seen[member] = (type(error).__name__, str(error))
        return {}

    monkeypatch.setattr(quarn, "hero_names", reentrant_names)
    demo.banned_heroes
    shared = ("RuntimeError", "Already mutably borrowed")
    assert seen == {"_calculate_hero_stats": shared, "_calculate_ability_stats": shared,
                    "_imbues": shared, "_snapshots": ("RuntimeError", "Already borrowed"),
                    "_player_positions": shared}


def test_functions_belong_to_the_module():
    for name in ["team_names", "game_mode_names", "patron_phase_names", "hitgroup_names", "lifestate_names"]:
        function = getattr(_quarn, name)
        assert function.__module__ == "_quarn"
        assert function.__text_signature__ == "()"
        with pytest.raises(TypeError):
            function(1)


def test_second_interpreter_is_refused():
    script = textwrap.dedent(
        """
        import _quarn
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import _quarn")
        except Exception as error:
            print("refused", type(error).__name__, error)
        else:
            print("accepted")
        import _quarn as again
        print("still", again.team_names()[2])
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert "refused" in out and "ImportError" in out
    assert "still Hidden King" in out
