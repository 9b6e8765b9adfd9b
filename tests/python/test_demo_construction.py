import pathlib

import pytest

import _quarn
from _quarn import Demo, InvalidDemoError

MAGIC = b"PBDEMS2\x00"


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def test_missing_file():
    with pytest.raises(FileNotFoundError) as info:
        Demo("missing.dem", preload=False)
    assert str(info.value) == "Demo file not found: missing.dem"


def test_path_with_embedded_nul_names_no_file(tmp_path):
    real = write(tmp_path, "real.dem", MAGIC + bytes(8))
    with pytest.raises(FileNotFoundError) as info:
        Demo(real + "\x00ignored", preload=False)
    assert str(info.value) == f"Demo file not found: {real}\x00ignored"


def test_directory_fails_when_opened(tmp_path):
    with pytest.raises(IsADirectoryError) as info:
        Demo(str(tmp_path), preload=False)
    assert str(info.value) == f"Is a directory: '{tmp_path}' (os error 21)"


def test_a_device_is_refused_as_no_regular_file_naming_it():
    # It used to be read as an empty file: "file too small for demo header".
    with pytest.raises(OSError) as info:
        Demo("/dev/zero", preload=False)
    assert type(info.value) is OSError
    assert str(info.value) == "not a regular file: '/dev/zero' (os error 22)"


@pytest.mark.parametrize(
    "data, message",
    [
        (b"", "Invalid demo file: file too small for demo header"),
        (MAGIC + bytes(7), "Invalid demo file: file too small for demo header"),
        (bytes([80, 75, 3, 4, 20, 0, 8, 0]) + bytes(100), "Invalid demo file: bad magic bytes [80, 75, 3, 4, 20, 0, 8, 0]"),
    ],
    ids=["empty", "fifteen-bytes", "zip-archive"],
)
def test_bad_files(tmp_path, data, message):
    with pytest.raises(InvalidDemoError) as info:
        Demo(write(tmp_path, "bad.dem", data), preload=False)
    assert str(info.value) == message
    assert info.value.args == (message,)


@pytest.mark.parametrize(
    "args, kwargs, text",
    [
        ((), {}, "missing required argument 'path'"),
        (("a.dem", True), {}, "positional argument"),
        (("a.dem",), {"other": 1}, "unexpected keyword argument 'other'"),
        (("a.dem",), {"path": "b.dem"}, "multiple values for argument 'path'"),
        ((5,), {}, "argument 'path': 'int' object cannot be cast as 'str'"),
        ((pathlib.Path("a.dem"),), {}, "argument 'path'"),
        (("a.dem",), {"preload": 1}, "argument 'preload'"),
        (("a.dem",), {"preload": None}, "argument 'preload'"),
    ],
)
def test_argument_errors(args, kwargs, text):
    with pytest.raises(TypeError) as info:
        Demo(*args, **kwargs)
    assert text in str(info.value)


def test_permission_denied_is_a_permission_error(tmp_path):
    import os

    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = write(tmp_path, "locked.dem", MAGIC + bytes(8))
    os.chmod(path, 0)
    with pytest.raises(PermissionError):
        Demo(path, preload=False)


def test_available_datasets_on_the_class():
    names = Demo.available_datasets()
    assert names == [
        "abilities", "ability_upgrades", "ability_ticks", "chat", "mid_boss", "objectives",
        "player_ticks", "world_ticks", "kills", "damage", "flex_slots", "item_purchases",
        "troopers", "neutrals", "breakables", "sinners_sacrifice", "stat_modifier_events",
        "active_modifiers", "urn", "rift", "street_brawl_ticks", "street_brawl_rounds",
    ]
    assert Demo.available_datasets() is not names
    assert Demo.available_datasets.__text_signature__ == "()"
    # Its docstring names the one dataset that is no property of its own name.
    doc = Demo.available_datasets.__doc__
    for name in names:
        if not hasattr(Demo, name):
            assert hasattr(Demo, f"_{name}") and f"``_{name}``" in doc, name
    assert "accessed as properties" not in doc


def test_named_pipe_is_refused_without_waiting_for_a_writer(tmp_path):
    import os
    import subprocess
    import sys

    pipe = tmp_path / "pipe.dem"
    os.mkfifo(pipe)
    script = (
        "import _quarn\n"
        f"try:\n    _quarn.Demo({str(pipe)!r}, preload=False)\n"
        "except OSError as error:\n    print(type(error).__name__, error)\n"
    )
    # The timeout only keeps a regression from hanging the suite.
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.stdout.strip() == f"OSError not a regular file: '{pipe}' (os error 22)"


def run_script(script):
    """Runs `script` in a fresh interpreter, so that a crash fails the test instead of the suite."""
    import subprocess
    import sys

    # The timeout only keeps a regression from hanging the suite.
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)


def test_keyword_keys_that_are_not_str_are_a_type_error_not_a_crash():
    script = (
        "import _quarn\n"
        "class Key:\n    pass\n"
        "for key in (b'path', 1, 1.5, (1, 2), Key()):\n"
        "    for call in (lambda: _quarn.Demo('a.dem', **{key: 1}),\n"
        "                 lambda: _quarn.Demo(**{key: 'a.dem'})):\n"
        "        try:\n            call()\n"
        "        except TypeError as error:\n            print(error)\n"
    )
    done = run_script(script)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["keywords must be strings"] * 10


def test_replay_changed_on_disk_under_a_live_demo_reads_as_it_was_opened(tmp_path):
    from conftest import demo_path
    from test_player_states import write_states

    original = demo_path("deadlock_hltv_10524.dem")
    catalog = write_states(tmp_path)
    script = f"""
import _quarn, pathlib, shutil
original, catalog = {str(original)!r}, {str(catalog)!r}
expected = _quarn.Demo(original, preload=False)
facts = lambda demo: (demo.verify(), demo.winning_team_num, demo.players.to_dicts(),
                      demo._player_states(catalog).to_dicts())
want = facts(expected)
for name, change in [("truncated", b""), ("rewritten", b"PBDEMS2\\0" + bytes(100)),
                     ("cut in half", pathlib.Path(original).read_bytes()[:100000])]:
    copy = pathlib.Path({str(tmp_path)!r}) / (name + ".dem")
    shutil.copyfile(original, copy)
    demo = _quarn.Demo(str(copy), preload=False)
    with open(copy, "wb") as file:
        file.write(change)
    print(name, facts(demo) == want)
"""
    done = run_script(script)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["truncated True", "rewritten True", "cut in half True"]


def test_file_name_that_is_not_utf8_opens_through_the_file_system_encoding(tmp_path):
    import os
    import shutil

    from conftest import demo_path

    name = os.fsdecode(bytes(tmp_path) + b"/\xfe\xff.dem")  # surrogate escapes in the str
    shutil.copyfile(demo_path("deadlock_hltv_10524.dem"), os.fsencode(name))
    demo = Demo(name, preload=False)
    assert demo.total_ticks == 151
    assert demo.path == pathlib.Path(name)
    assert "\ufffd\ufffd.dem" in repr(demo)


@pytest.mark.parametrize("name", ["/nonexistent/\udcfe.dem", "/nonexistent/\ud800.dem", "\ud800"])
def test_path_that_names_no_file_or_cannot_be_represented_is_not_found(name):
    with pytest.raises(FileNotFoundError) as info:
        Demo(name, preload=False)
    assert info.value.args == ("Demo file not found: " + name,)
