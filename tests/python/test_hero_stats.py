import json
import threading

import pytest

from _quarn import Demo
from conftest import DEMO_NAMES, demo_path
from hero_stat_catalog import write_stat_catalog


@pytest.fixture(scope="module", params=DEMO_NAMES)
def demo(request):
    return Demo(str(demo_path(request.param)), preload=False)


@pytest.fixture
def catalog(tmp_path):
    return write_stat_catalog(tmp_path / "catalog")


# Every replay records commands at ticks 1, 4, 7, ...: tick 4 is always there, 5 never.
TICK = 4


def calculate(demo, catalog, ticks, **kwargs):
    kwargs.setdefault("stats", ["clip_size"])
    return demo._calculate_hero_stats(str(catalog), ticks, **kwargs)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"mode": "Current"}, "unsupported stat mode Current; use current or baseline"),
        ({"mode": "Current", "stats": ["nope"]}, "unsupported stat mode Current; use current or baseline"),
        ({"stats": ["clip_size", "Clip_size"]}, "unsupported hero stat Clip_size"),
        ({"stats": ["clip_size.v1"]}, "unsupported hero stat clip_size.v1"),
        ({"stats": [""]}, "unsupported hero stat "),
        ({"stats": []}, "provide nonnegative ticks and at least one stat"),
        ({"ticks": []}, "provide nonnegative ticks and at least one stat"),
        ({"ticks": [5, -1]}, "provide nonnegative ticks and at least one stat"),
        ({"ticks": [TICK, 999999999]}, "demo has no tick 999999999"),
        ({"ticks": [2_000_000_000, 5, 999999999]}, "demo has no tick 5"),
        ({"ticks": [2147483647]}, "demo has no tick 2147483647"),
    ],
)
def test_request_checks_in_their_order(demo, catalog, kwargs, message):
    kwargs = dict(kwargs)  # the table is shared by both replays' runs
    ticks = kwargs.pop("ticks", [TICK])
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, ticks, **kwargs)
    assert str(error.value) == message


def test_the_catalog_is_read_before_the_ticks_are_checked(demo, tmp_path):
    with pytest.raises(ValueError) as error:
        demo._calculate_hero_stats(str(tmp_path / "missing"), [], stats=[])
    assert "heroes.json" in str(error.value) or "No such file" in str(error.value)


def test_the_catalog_is_read_again_on_every_call(demo, tmp_path):
    directory = write_stat_catalog(tmp_path / "catalog")
    first = json.loads(calculate(demo, directory, [TICK], steam_ids=[]))
    (directory / "misc.json").write_text("{", encoding="utf-8")
    with pytest.raises(ValueError):
        calculate(demo, directory, [TICK], steam_ids=[])
    assert first["metadata"]["data_version"] == "6123"


def test_nobody_selected_gives_empty_lists_and_full_metadata(demo, catalog):
    for selection in ({"steam_ids": []}, {"heroes": []}):
        text = calculate(demo, catalog, [TICK, TICK], stats=["move_speed", "clip_size", "move_speed"],
                         mode="baseline", **selection)
        assert text == (
            '{"values":[],"contributions":[],"metadata":{"mode":"baseline","data_version":"6123",'
            '"snapshot_version":"6123","source_commit":"abc123","rulesets":['
            '{"stat":"clip_size","id":"clip_size.v1","version":1,"documented_on":"2026-09-27"},'
            '{"stat":"move_speed","id":"move_speed.v1","version":1,"documented_on":"2026-10-02"}]}}'
        )


def test_an_unknown_steam_id_has_no_selected_hero(demo, catalog):
    with pytest.raises(ValueError) as error:
        calculate(demo, catalog, [TICK], steam_ids=[12345])
    assert str(error.value) == "Steam ID 12345 has no selected hero at tick 4"


@pytest.mark.parametrize(
    "kwargs, name",
    [
        ({"ticks": "0"}, "ticks"),
        ({"ticks": 0}, "ticks"),
        ({"ticks": [0.5]}, "ticks"),
        ({"stats": "clip_size"}, "stats"),
        ({"stats": [1]}, "stats"),
        ({"mode": 1}, "mode"),
        ({"steam_ids": "1"}, "steam_ids"),
        ({"heroes": ["1"]}, "heroes"),
        ({"explain": 1}, "explain"),
        ({"strict": None}, "strict"),
        ({"directory": 5}, "directory"),
    ],
)
def test_argument_types(demo, catalog, kwargs, name):
    arguments = {"directory": str(catalog), "ticks": [TICK], "stats": ["clip_size"], **kwargs}
    with pytest.raises(TypeError) as error:
        demo._calculate_hero_stats(**arguments)
    assert str(error.value).startswith(f"argument '{name}': ")


@pytest.mark.parametrize(
    "kwargs",
    [{"ticks": [2**31]}, {"ticks": [-(2**31) - 1]}, {"steam_ids": [2**64]}, {"steam_ids": [-1]},
     {"heroes": [2**63]}],
)
def test_integers_out_of_range(demo, catalog, kwargs):
    arguments = {"ticks": [TICK], "stats": ["clip_size"], **kwargs}
    with pytest.raises(OverflowError):
        demo._calculate_hero_stats(str(catalog), **arguments)


def test_signature_and_missing_arguments(demo, catalog):
    assert Demo._calculate_hero_stats.__text_signature__ == (
        '($self, directory, ticks, *, stats, mode="current", steam_ids=None, heroes=None, '
        "explain=False, strict=True)"
    )
    with pytest.raises(TypeError):
        demo._calculate_hero_stats(str(catalog), [TICK])
    with pytest.raises(TypeError):
        demo._calculate_hero_stats(str(catalog), [TICK], ["clip_size"])


@pytest.mark.parametrize("member, kwargs, name", [
    ("_calculate_hero_stats", {"stats": ["clip\udc80"]}, "stats"),
    ("_calculate_hero_stats", {"stats": ["clip_size"], "mode": "\udc80"}, "mode"),
    ("_calculate_ability_stats", {"stats": ["range_bonus", "\ud800"]}, "stats"),
])
def test_a_lone_surrogate_in_a_text_is_a_value_error_naming_its_argument(demo, catalog, member,
                                                                         kwargs, name):
    with pytest.raises(ValueError) as error:
        getattr(demo, member)(str(catalog), [TICK], **kwargs)
    assert str(error.value).startswith(f"argument '{name}': 'utf-8' codec can't encode")
    assert type(error.value) is ValueError
    assert isinstance(error.value.__cause__, UnicodeEncodeError)


def test_other_threads_run_while_the_calculation_runs(demo, catalog):
    # The interpreter lock is released: a second thread's reads of the same Demo succeed.
    results = []
    worker = threading.Thread(target=lambda: results.append(
        calculate(demo, catalog, [TICK], steam_ids=[])))
    worker.start()
    total = demo.total_ticks
    worker.join()
    assert results and total > 0
