import os
import pathlib
import weakref

import pytest

from _quarn import Demo, DemoHeaderError, DemoInfoError, InvalidDemoError
from conftest import demo_path
from demo_fixtures import MAGIC, demo_bytes, header_body, info_body, with_file_info

REAL = {
    "deadlock_hltv_10423.dem": {"build": 10423, "map_name": "dl_midtown", "total_ticks": 148},
    "deadlock_hltv_10524.dem": {"build": 10524, "map_name": "new_player_basics", "total_ticks": 151},
}


def make(tmp_path, data, name="fixture.dem"):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


def real_with_info(ticks=64000, seconds=1000.0):
    """A real replay (so its signon decodes) whose file info says `ticks` and `seconds`."""
    return with_file_info(demo_path("deadlock_hltv_10524.dem").read_bytes(), info_body(ticks, seconds))


@pytest.mark.parametrize("name", sorted(REAL))
def test_real_header_facts(name):
    path = str(demo_path(name))
    demo = Demo(path, preload=False)
    expected = REAL[name]
    assert demo.build == expected["build"]
    assert demo.map_name == expected["map_name"]
    assert demo.total_ticks == expected["total_ticks"]
    assert demo.tick_rate == 64
    assert 2.0 < demo.total_seconds < 2.5
    assert demo.total_seconds == pytest.approx(demo.total_ticks / 64, abs=0.05)
    assert demo.verify() is True
    assert demo.path == pathlib.Path(path)
    assert isinstance(demo.path, pathlib.Path)
    assert repr(demo) == str(demo) == f'Demo(path="{os.path.realpath(path)}", ticks={expected["total_ticks"]})'


@pytest.mark.parametrize("name", sorted(REAL))
def test_real_match_facts(name):
    demo = Demo(str(demo_path(name)), preload=False)
    # Both recordings are short broadcast captures whose game rules carry a zero match id and
    # game mode.
    assert demo.match_id == 0
    assert demo.game_mode == 0


@pytest.mark.parametrize(
    "ticks, seconds, rate",
    [(64000, 1000.0, 64), (100, 3.0, 33), (100, 0.0, 0), (100, -2.0, 0), (96, 1.0, 96), (1, 2.0, 1)],
)
def test_tick_rate(tmp_path, ticks, seconds, rate):
    demo = Demo(make(tmp_path, real_with_info(ticks, seconds)), preload=False)
    assert demo.tick_rate == rate
    assert demo.total_ticks == ticks
    assert demo.total_seconds == seconds


def test_total_seconds_widens_the_stored_float(tmp_path):
    demo = Demo(make(tmp_path, real_with_info(64000, 1000.1)), preload=False)
    assert demo.total_seconds == 1000.0999755859375


@pytest.mark.parametrize(
    "header, info, error, message",
    [
        (header_body(build=None, map_name=None), None, DemoHeaderError, "missing build number in file header"),
        (header_body(map_name=None), None, DemoHeaderError, "missing map name in file header"),
        (None, info_body(ticks=None, seconds=None), DemoInfoError, "missing playback ticks in file info"),
        (None, info_body(seconds=None), DemoInfoError, "missing playback time in file info"),
    ],
)
def test_missing_facts(tmp_path, header, info, error, message):
    with pytest.raises(error) as raised:
        Demo(make(tmp_path, demo_bytes(header, info)), preload=False)
    assert str(raised.value) == message


def test_sixteen_bytes_pass_the_magic_and_fail_in_the_header(tmp_path):
    with pytest.raises(InvalidDemoError) as raised:
        Demo(make(tmp_path, MAGIC + bytes(8)), preload=False)
    assert str(raised.value) == "Invalid demo file: DEM_FileHeader not found"


def test_hand_built_demo_without_signon_is_invalid(tmp_path):
    with pytest.raises(InvalidDemoError) as raised:
        Demo(make(tmp_path, demo_bytes()), preload=False)
    assert "DEM_SyncTick" in str(raised.value)


def test_truncated_real_demo_is_invalid_not_os_error(tmp_path):
    data = demo_path("deadlock_hltv_10524.dem").read_bytes()
    with pytest.raises(InvalidDemoError):
        Demo(make(tmp_path, data[:20]), preload=False)


def test_text_form_follows_the_file(tmp_path, monkeypatch):
    path = make(tmp_path, real_with_info(1234, 20.0))
    monkeypatch.chdir(tmp_path)
    demo = Demo("fixture.dem", preload=False)
    assert repr(demo) == f'Demo(path="{os.path.realpath(path)}", ticks=1234)'
    os.remove(path)
    assert repr(demo) == 'Demo(path="fixture.dem", ticks=1234)'
    assert demo.verify() is True  # checks the bytes read, not the file on disk
    assert demo.path == pathlib.Path("fixture.dem")


def test_demo_object_restrictions(tmp_path):
    demo = Demo(make(tmp_path, real_with_info()), preload=False)
    with pytest.raises(TypeError):
        weakref.ref(demo)
    with pytest.raises(AttributeError):
        demo.path = "other"
    with pytest.raises(AttributeError):
        demo.anything = 1
    assert Demo.available_datasets() == demo.available_datasets()


def test_numpy_bool_is_accepted_for_preload(tmp_path):
    numpy = pytest.importorskip("numpy")
    demo = Demo(make(tmp_path, real_with_info()), preload=numpy.bool_(False))
    assert demo.map_name == "new_player_basics"
