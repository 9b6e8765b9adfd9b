"""The package's public calls on a Demo: the catalog they find, the arguments they take, and frames
whose rows are the rows of the module's documents and frames."""

import inspect
import json
import subprocess
import sys

import numpy as np
import polars as pl
import pytest

import quarn
from conftest import DEMO_NAMES, demo_path
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog
from memory_limits import run_child

TICKS = [148, 4, 76, 76, 40]
PLAYER = 76561197966986733
STATES = {str(n): f"MODIFIER_STATE_S{n}" for n in range(0, 96, 2)}


@pytest.fixture(scope="module")
def data_root(tmp_path_factory):
    """A data root with one installed catalog that holds the replays' players."""
    root = tmp_path_factory.mktemp("quarn-data")
    heroes, abilities = replay_records()
    write_stat_catalog(root / "10524", heroes, abilities, value_types=REPLAY_VALUE_TYPES,
                       states=STATES)
    return root


@pytest.fixture
def installed(data_root, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(data_root))
    return data_root / "10524"


@pytest.fixture(scope="module", params=DEMO_NAMES)
def demo(request):
    return quarn.Demo(str(demo_path(request.param)), preload=False)


# Ways a user hands over the same ticks: each must give what the plain list gives.
TICK_FORMS = {
    "list": lambda ticks: list(ticks),
    "polars": lambda ticks: pl.Series("tick", ticks),
    "numpy": lambda ticks: np.array(ticks, dtype=np.int64),
    "generator": lambda ticks: (tick for tick in ticks),
    "set": lambda ticks: set(ticks),
}


def rows(frame):
    return frame.to_dicts()


@pytest.mark.parametrize("form", TICK_FORMS)
def test_hero_stats_rows_are_the_documents_rows(demo, installed, form):
    document = json.loads(demo._calculate_hero_stats(
        str(installed), TICKS, stats=list(quarn.HERO_STATS), explain=True, strict=False))
    answer = demo.hero_stats(TICK_FORMS[form](TICKS), explain=True, strict=False)
    assert isinstance(answer, quarn.StatFrames)
    assert answer.values.columns == list(document["values"][0])
    assert rows(answer.values) == document["values"]
    assert answer.contributions.columns == list(document["contributions"][0])
    assert rows(answer.contributions) == document["contributions"]
    plain = demo.hero_stats(TICKS, strict=False)
    assert isinstance(plain, pl.DataFrame) and plain.equals(answer.values)


@pytest.mark.parametrize("form", TICK_FORMS)
def test_ability_stats_rows_are_the_documents_rows(demo, installed, form):
    document = json.loads(demo._calculate_ability_stats(
        str(installed), TICKS, stats=list(quarn.ABILITY_STATS), include_items=True, explain=True,
        strict=False))
    assert document["values"] and document["contributions"]
    answer = demo.ability_stats(TICK_FORMS[form](TICKS), include_items=True, explain=True,
                                strict=False)
    assert answer.values.columns == list(document["values"][0])
    assert rows(answer.values) == document["values"]
    assert answer.contributions.columns == list(document["contributions"][0])
    assert rows(answer.contributions) == document["contributions"]


def test_imbue_rows_are_the_documents_rows(demo, installed):
    document = json.loads(demo._imbues(str(installed), TICKS))
    answer = demo.imbues(np.array(TICKS))
    assert isinstance(answer, quarn.ImbueFrames)
    assert rows(answer.bindings) == document["bindings"]
    assert rows(answer.effects) == document["effects"]
    assert answer.effects.columns[:len(answer.bindings.columns)] == answer.bindings.columns


def test_frames_of_the_module_pass_through(demo, installed):
    series = pl.Series(TICKS)
    assert demo.player_states(series).equals(demo._player_states(installed, ticks=TICKS))
    assert demo.player_states(steam_ids=np.array([PLAYER], dtype=np.uint64)).equals(
        demo._player_states(installed, steam_ids=[PLAYER]))
    assert demo.player_positions(series).equals(demo._player_positions(TICKS))
    assert demo.player_positions(range(0, 150, 3)).equals(demo._player_positions(range(0, 150, 3)))
    for ticks in (series, 76):
        assert demo.snapshots(ticks=ticks).equals(
            demo._snapshots(ticks=TICKS if ticks is series else ticks))
    assert demo.snapshots("world_ticks", every=32).equals(demo._snapshots("world_ticks", every=32))


def test_snapshots_of_a_list_of_names_answer_by_name(demo):
    one = demo.snapshots(["world_ticks"], ticks=pl.Series(TICKS))
    assert list(one) == ["world_ticks"]
    assert one["world_ticks"].equals(demo._snapshots("world_ticks", ticks=TICKS))
    both = demo.snapshots(iter(["troopers", "world_ticks"]), start_tick=0, end_tick=40)
    assert list(both) == ["troopers", "world_ticks"]


def test_an_empty_selection_keeps_the_columns_and_their_types(demo, installed):
    values = demo.hero_stats(TICKS, stats="clip_size", steam_ids=[])
    assert values.height == 0
    assert values.schema == demo.hero_stats([4], stats="clip_size").schema
    assert values.schema["steam_id"] == pl.UInt64 and values.schema["tick"] == pl.Int32
    answer = demo.ability_stats(TICKS, abilities=(), explain=True)
    assert answer.values.height == 0 and answer.contributions.height == 0
    assert answer.contributions.schema["included"] == pl.Boolean
    imbued = demo.imbues(TICKS, steam_ids=[])
    assert imbued.bindings.height == imbued.effects.height == 0
    assert imbued.effects.schema["value"] == pl.Float64


@pytest.mark.parametrize(
    "call, kind, valid",
    [
        (lambda demo: demo.hero_stats([4], stats=["clip_size", "clipsize"]), "hero stat",
         quarn.HERO_STATS),
        (lambda demo: demo.ability_stats([4], stats="range"), "ability stat", quarn.ABILITY_STATS),
    ],
)
def test_a_wrong_stat_name_lists_the_valid_ones(demo, call, kind, valid):
    with pytest.raises(ValueError) as error:
        call(demo)  # before any catalog is looked for: none is installed here
    name = "clipsize" if kind == "hero stat" else "range"
    assert str(error.value) == f"unsupported {kind} {name}; the {kind}s are {', '.join(valid)}"
    assert len(quarn.HERO_STATS) == 28 and len(quarn.ABILITY_STATS) == 5


def test_the_stat_calls_default_to_every_stat_and_name_one_by_a_string(demo, installed):
    every = demo.hero_stats([4], steam_ids=[PLAYER], strict=False)
    assert every["stat"].to_list() == list(quarn.HERO_STATS)
    one = demo.ability_stats([4], stats="range_bonus", steam_ids=[PLAYER], strict=False)
    assert set(one["stat"]) == {"range_bonus"}


def test_the_module_still_checks_what_the_package_passes_on(demo, installed):
    with pytest.raises(ValueError, match="^unsupported stat mode Current; use current or baseline$"):
        demo.hero_stats([4], mode="Current")
    with pytest.raises(TypeError, match="^argument 'ticks': "):
        demo.hero_stats("4")
    with pytest.raises(TypeError, match="^argument 'steam_ids': "):
        demo.imbues([4], steam_ids=pl.Series([PLAYER, None]))
    with pytest.raises(ValueError, match="^demo has no tick 5$"):
        demo.ability_stats(np.array([4, 5]))


def test_an_explicit_catalog_wins_and_none_installed_says_where_one_goes(demo, data_root, tmp_path,
                                                                         monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "empty"))
    catalog = data_root / "10524"
    assert demo.hero_stats([4], stats="clip_size", catalog=catalog).height > 0
    assert demo.player_states([4], catalog=str(catalog)).height > 0
    calls = [
        lambda: demo.hero_stats([4]),
        lambda: demo.ability_stats([4]),
        lambda: demo.imbues([4]),
        lambda: demo.player_states([4]),
        quarn.hero_names,
        quarn.breakable_names,
    ]
    for call in calls:
        with pytest.raises(quarn.CatalogNotInstalledError) as error:
            call()
        text = str(error.value)
        assert text.startswith(f"no quarn-data catalog is installed in {tmp_path / 'empty'}: ")
        assert "heroes.json, abilities.json, modifiers.json, misc.json" in text
        assert "QUARN_DATA_DIR" in text and "quarn get" not in text


def test_name_lookups_read_the_installed_catalog(installed):
    assert quarn.hero_names() == {6: "hero_6", 19: "hero_19", 55: "hero_55"}
    assert quarn.breakable_names() == {}


def test_the_calls_are_methods_with_every_argument_documented():
    for name in ["hero_stats", "ability_stats", "imbues", "player_states", "snapshots",
                 "player_positions"]:
        method = getattr(quarn.Demo, name)
        assert method.__qualname__ == f"Demo.{name}"
        doc = inspect.getdoc(method)
        arguments = doc.split("Args:")[1].split("Returns:")[0]
        for parameter in list(inspect.signature(method).parameters)[1:]:
            assert f"\n{parameter}: " in "\n" + inspect.cleandoc(arguments), (name, parameter)
        needs_catalog = name in ("hero_stats", "ability_stats", "imbues", "player_states")
        assert ("Needs a catalog" in doc) == needs_catalog, name
    for documented in (quarn.hero_names, quarn.breakable_names, quarn.Demo.breakables,
                       quarn.Demo.stat_modifier_events):
        assert "Needs a catalog" in documented.__doc__


def test_the_stat_calls_answer_by_default_and_raise_only_when_strict(installed):
    # Every 10423-build replay lacks the field behind gravity_scale: the default request of every
    # stat used to fail on it.
    demo = quarn.Demo(str(demo_path("deadlock_hltv_10423.dem")), preload=False)
    values = demo.hero_stats([4])
    gravity = values.filter(pl.col("stat") == "gravity_scale").to_dicts()
    assert gravity and {row["status"] for row in gravity} == {"unresolved"}
    assert all(row["diagnostic"].endswith("gravity_scale: missing replay field m_flGravityScale")
               for row in gravity)
    assert values.filter(pl.col("stat") == "clip_size")["value"].to_list() == [24.0]
    with pytest.raises(ValueError, match="gravity_scale: missing replay field m_flGravityScale$"):
        demo.hero_stats([4], strict=True)
    for call in (quarn.Demo.hero_stats, quarn.Demo.ability_stats):
        assert inspect.signature(call).parameters["strict"].default is False
        assert "By default (False)" in inspect.getdoc(call)


def test_an_empty_selection_gives_empty_frames_with_every_column(demo, installed):
    assert demo.kills.height == 0  # the sample replays hold no kill
    full = demo.snapshots(["player_ticks", "world_ticks", "troopers"], ticks=[4])
    # In a window too: the window alone would select every tick in it, so fewer ticks than
    # ticks=[152] (past the replay) gave more rows.
    windows = ({"start_tick": 4, "end_tick": 148}, {"start_tick": 4}, {"end_tick": 148},
               {"start_tick": -2**31}, {"end_tick": 2**31 - 1},
               {"start_tick": -2**31, "end_tick": 2**31 - 1}, {"start_tick": 148, "end_tick": 4})
    within = [{**selection, **window} for window in windows
              for selection in ({"ticks": []}, {"ticks": range(0)}, {"events": "kills"},
                                {"ticks": [], "events": ["kills"]}, {"ticks": [152]})]
    for selection in ({"events": "kills"}, {"ticks": []}, {"ticks": demo.kills["tick"]},
                      {"events": ["kills", "chat"]}, {"ticks": [], "events": []}, *within):
        empty = demo.snapshots(["player_ticks", "world_ticks", "troopers"], **selection)
        assert list(empty) == list(full), selection
        for name, frame in empty.items():
            assert frame.height == 0 and frame.schema == full[name].schema, (selection, name)
        one = demo.snapshots("troopers", **selection)
        assert one.height == 0 and one.schema == full["troopers"].schema
    assert demo.snapshots([], ticks=[4]) == {}
    # A tick in the window still gives its rows, a stride its ticks; the module's own call
    # keeps the window.
    recorded = demo.world_ticks["tick"]
    inside = recorded.filter(recorded.is_between(4, 148)).to_list()
    assert len(inside) > 2
    assert demo.snapshots("world_ticks", ticks=[inside[1], 152], start_tick=4,
                          end_tick=148)["tick"].to_list() == [inside[1]]
    assert demo.snapshots("world_ticks", ticks=[], start_tick=4, every=64).equals(
        demo.snapshots("world_ticks", start_tick=4, every=64))
    assert demo._snapshots("world_ticks", ticks=[], start_tick=4,
                           end_tick=148)["tick"].to_list() == inside
    with pytest.raises(ValueError, match="^snapshots\\(\\): specify at least one of"):
        demo.snapshots("world_ticks")  # no selection at all is still an error

    positions = demo.player_positions(demo.kills["tick"])
    assert positions.height == 0 and positions.schema == demo.player_positions([4]).schema
    for call, nonempty in [
        (lambda ticks, **kw: demo.hero_stats(ticks, **kw), lambda: demo.hero_stats([4])),
        (lambda ticks, **kw: demo.ability_stats(ticks, **kw), lambda: demo.ability_stats([4])),
    ]:
        for empty in (call([]), call(pl.Series([], dtype=pl.Int32)), call([4], stats=[])):
            assert empty.height == 0 and empty.schema == nonempty().schema
        explained = call(range(0), explain=True)
        assert explained.contributions.height == 0
        assert explained.contributions.schema == call([4], explain=True).contributions.schema
    imbued = demo.imbues(np.array([], dtype=np.int64))
    assert imbued.bindings.height == imbued.effects.height == 0
    assert imbued.effects.schema == demo.imbues([4]).effects.schema


def damaged_copy(tmp_path, name):
    """A replay with 64 bytes zeroed past its header: it opens, and fails once it is read on."""
    data = bytearray(demo_path(name).read_bytes())
    data[190000:190064] = bytes(64)
    path = tmp_path / name
    path.write_bytes(bytes(data))
    return quarn.Demo(str(path), preload=False)


def test_a_damaged_replay_raises_what_the_datasets_raise(tmp_path, installed):
    demo = damaged_copy(tmp_path, "deadlock_hltv_10524.dem")
    with pytest.raises(quarn.InvalidDemoError) as dataset:
        demo.kills
    text = str(dataset.value)
    calls = {
        "hero_stats": lambda: demo.hero_stats([148]),
        "ability_stats": lambda: demo.ability_stats([148], strict=True),
        "imbues": lambda: demo.imbues([148]),
        "player_states": lambda: demo.player_states([148]),
        "snapshots": lambda: demo.snapshots(ticks=range(0, 150, 3)),
        "player_positions": lambda: demo.player_positions(range(0, 150, 3)),
    }
    for name, call in calls.items():
        with pytest.raises(quarn.InvalidDemoError) as raised:
            call()
        assert str(raised.value) == text, name
    # The module's own methods keep their one type, with the datasets' exception as the cause.
    with pytest.raises(ValueError) as private:
        demo._calculate_hero_stats(str(installed), [148], stats=["clip_size"])
    assert isinstance(private.value.__cause__, quarn.InvalidDemoError)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda d: d.hero_stats(b"4"), TypeError,
         "argument 'ticks': expected an iterable of integers, got bytes"),
        (lambda d: d.ability_stats(bytearray(b"\x04")), TypeError,
         "argument 'ticks': expected an iterable of integers, got bytearray"),
        (lambda d: d.player_positions(memoryview(b"4")), TypeError,
         "argument 'ticks': expected an iterable of integers, got memoryview"),
        (lambda d: d.imbues([4], steam_ids=b"\x01"), TypeError,
         "argument 'steam_ids': expected an iterable of integers, got bytes"),
        (lambda d: d.ability_stats([4], abilities=[1.5]), TypeError,
         "argument 'abilities': item 0 is float, not an integer"),
        (lambda d: d.ability_stats([4], abilities=[2**32]), OverflowError,
         "argument 'abilities': item 0 (4294967296) is out of range (0..4294967295)"),
        (lambda d: d.hero_stats([4], heroes=np.zeros((1, 1), dtype=np.int64)), TypeError,
         "argument 'heroes': expected a one-dimensional array of integers, got 2 dimensions"),
        (lambda d: d.player_states(pl.Series([4, None])), TypeError,
         "argument 'ticks': item 1 is None, not an integer"),
        (lambda d: d.hero_stats([4], catalog=5), TypeError,
         "argument 'catalog': expected a str or a path object naming a catalog folder, got int"),
        (lambda d: d.hero_stats([4], catalog=""), ValueError,
         "argument 'catalog': an empty path names no catalog folder"),
        (lambda d: d.imbues([4], catalog="\ud800"), ValueError,
         "argument 'catalog': '\\ud800' cannot be a file name on this system"),
        (lambda d: d.player_states(catalog=b"/tmp"), TypeError,
         "argument 'catalog': expected a str or a path object naming a catalog folder, got bytes"),
        (lambda d: d.hero_stats([4], stats=b"clip_size"), TypeError,
         "argument 'stats': expected a name (str) or an iterable of names, got bytes"),
        (lambda d: d.hero_stats([4], explain=1), TypeError,
         "argument 'explain': expected a bool, got int"),
        (lambda d: d.snapshots(5), TypeError,
         "argument 'datasets': expected a name (str) or an iterable of names, got int"),
        (lambda d: d.snapshots(b"player_ticks", ticks=[4]), TypeError,
         "argument 'datasets': expected a name (str) or an iterable of names, got bytes"),
        (lambda d: d.snapshots(["world_ticks", None], ticks=[4]), TypeError,
         "argument 'datasets': item 1 is None, not a name (str)"),
        (lambda d: d.snapshots(events=b"kills"), TypeError,
         "argument 'events': expected a name (str) or an iterable of names, got bytes"),
        (lambda d: d.snapshots(ticks=pl.Series([4, None])), TypeError,
         "argument 'ticks': item 1 is None, not an integer"),
        (lambda d: d.snapshots(ticks=[4, 2**31]), OverflowError,
         "argument 'ticks': item 1 (2147483648) is out of range (-2147483648..2147483647)"),
        (lambda d: d.snapshots(ticks=4.0), TypeError,
         "argument 'ticks': expected an integer, got float"),
        (lambda d: d.snapshots(every=2**31), OverflowError,
         "argument 'every': 2147483648 is out of range (-2147483648..2147483647)"),
        (lambda d: d.snapshots(start_tick=2**63), OverflowError,
         "argument 'start_tick': 9223372036854775808 is out of range (-2147483648..2147483647)"),
        (lambda d: d.snapshots(end_tick=-(2**31) - 1), OverflowError,
         "argument 'end_tick': -2147483649 is out of range (-2147483648..2147483647)"),
        # The stat calls compute at recorded ticks, which are never negative.
        (lambda d: d.hero_stats([-1]), OverflowError,
         "argument 'ticks': item 0 (-1) is out of range (0..2147483647)"),
        (lambda d: d.ability_stats(np.array([4, -1])), OverflowError,
         "argument 'ticks': item 1 (-1) is out of range (0..2147483647)"),
        (lambda d: d.imbues(range(-3, 5)), OverflowError,
         "argument 'ticks': item 0 (-3) is out of range (0..2147483647)"),
        # A range is checked by its bounds: the first item past them is named, none is spelt out.
        (lambda d: d.hero_stats(range(10**12)), OverflowError,
         "argument 'ticks': item 2147483648 (2147483648) is out of range (0..2147483647)"),
        (lambda d: d.player_positions(range(10**12)), OverflowError,
         "argument 'ticks': item 2147483648 (2147483648) is out of range "
         "(-2147483648..2147483647)"),
        (lambda d: d.snapshots(ticks=range(0, -(10**12), -7)), OverflowError,
         "argument 'ticks': item 306783379 (-2147483653) is out of range "
         "(-2147483648..2147483647)"),
        (lambda d: d.player_states(steam_ids=range(-1, 2**70)), OverflowError,
         "argument 'steam_ids': item 0 (-1) is out of range (0..18446744073709551615)"),
        # Ranges longer than len() counts (it fails past sys.maxsize with the host's "Python int
        # too large to convert to C ssize_t") are kept by their bounds as the others are, and
        # refused as their lists would be: at a zero Steam ID, at their first id without a hero,
        # or at their first id out of range. They were "too long to hold" (MemoryError).
        (lambda d: d.player_states(steam_ids=range(2**64)), ValueError,
         "steam_ids must contain nonzero Steam IDs"),
        (lambda d: d.hero_stats([4], steam_ids=range(2**64 - 1, -1, -1)), ValueError,
         "Steam ID 18446744073709551615 has no selected hero at tick 4"),
        (lambda d: d.hero_stats([4], steam_ids=range(2**63)), ValueError,
         "Steam ID 0 has no selected hero at tick 4"),
        (lambda d: d.ability_stats([4], steam_ids=range(1, 2**63)), ValueError,
         "Steam ID 1 has no hero at tick 4"),
        (lambda d: d.ability_stats([4], abilities=range(2**64), strict=True), OverflowError,
         "argument 'abilities': item 4294967296 (4294967296) is out of range (0..4294967295)"),
        (lambda d: d.ability_stats([4], abilities=range(2**32 - 1, -(2**64), -1)), OverflowError,
         "argument 'abilities': item 4294967296 (-1) is out of range (0..4294967295)"),
        (lambda d: d.hero_stats([4], heroes=range(0, 2**70, 2**40)), OverflowError,
         "argument 'heroes': item 8388608 (9223372036854775808) is out of range "
         "(-9223372036854775808..9223372036854775807)"),
        # Ticks given in the place of the dataset names, which used to be spelt out first: a bare
        # MemoryError, or the host's "Python int too large to convert to C ssize_t".
        (lambda d: d.snapshots(range(10**12)), TypeError,
         "argument 'datasets': item 0 is int, not a name (str)"),
        (lambda d: d.snapshots(range(2**64)), TypeError,
         "argument 'datasets': item 0 is int, not a name (str)"),
        # The masked items of a NumPy masked array are its nulls.
        (lambda d: d.snapshots(ticks=np.ma.array([4, 7], mask=[0, 1])), TypeError,
         "argument 'ticks': item 1 is None, not an integer"),
        (lambda d: d.hero_stats(np.ma.array([4, 7], mask=[1, 0])), TypeError,
         "argument 'ticks': item 0 is None, not an integer"),
        # The module's own members name the argument too.
        (lambda d: d.tick_to_clock_time(2**40), OverflowError,
         "argument 'tick': 1099511627776 is out of range (-2147483648..2147483647)"),
        (lambda d: d.tick_to_match_seconds(np.int64(-(2**40))), OverflowError,
         "argument 'tick': -1099511627776 is out of range (-2147483648..2147483647)"),
        (lambda d: d.snapshots(seconds=2**1024), OverflowError,
         "argument 'seconds': int too large to convert to float"),
    ],
)
def test_arguments_are_named_as_the_caller_wrote_them(demo, installed, call, error, message):
    with pytest.raises(error) as raised:
        call(demo)
    assert type(raised.value) is error and str(raised.value) == message


# Imports `module` in one thread, held before the module's code runs (so it stays in sys.modules
# without its names), and makes the call in another, from the opening of its Demo on; the import
# goes on once the call is over or waits inside the import system. Prints the call's error, or
# null.
HELD_IMPORT = """
import importlib, importlib.util, json, sys, threading, time
import quarn

module, call, replay, catalog = sys.argv[1:]
calls = {
    "hero_stats": lambda demo: demo.hero_stats([4], stats="clip_size", catalog=catalog),
    "snapshots": lambda demo: demo.snapshots(["world_ticks"], ticks=4),
    "player_positions": lambda demo: demo.player_positions([4]),
}
spec = importlib.util.find_spec(module)
started, go_on = threading.Event(), threading.Event()


class HeldLoader:
    def __init__(self, loader):
        self.loader = loader

    def __getattr__(self, name):
        return getattr(self.loader, name)

    def create_module(self, spec):
        return self.loader.create_module(spec)

    def exec_module(self, new_module):
        started.set()
        go_on.wait()
        self.loader.exec_module(new_module)


class HeldFinder:
    @staticmethod
    def find_spec(name, path=None, target=None):
        if name != module:
            return None
        sys.meta_path.remove(HeldFinder)
        spec.loader = HeldLoader(spec.loader)
        return spec


sys.meta_path.insert(0, HeldFinder)
importer = threading.Thread(target=importlib.import_module, args=(module,))
importer.start()
started.wait()
failure = []


def run():
    try:
        calls[call](quarn.Demo(replay, preload=False))
    except Exception as error:
        failure.append(f"{type(error).__name__}: {error}")


def importing(thread):
    frame = sys._current_frames().get(thread.ident)
    while frame is not None:
        if "importlib._bootstrap" in frame.f_code.co_filename:
            return True
        frame = frame.f_back
    return False


caller = threading.Thread(target=run)
caller.start()
while caller.is_alive() and not importing(caller):
    time.sleep(0.001)
go_on.set()
importer.join()
caller.join()
print(json.dumps(failure[0] if failure else None))
"""


@pytest.mark.parametrize("module, call", [
    ("polars", "hero_stats"),
    ("polars", "snapshots"),
    ("numpy", "player_positions"),
    ("numpy", "hero_stats"),
])
def test_a_call_waits_for_the_import_that_another_thread_has_begun(data_root, module, call):
    # A script that imported only quarn: one thread's first dataset imports Polars while another
    # thread's call checks its arguments, which took the module half made.
    done = subprocess.run(
        [sys.executable, "-c", HELD_IMPORT, module, call,
         str(demo_path("deadlock_hltv_10524.dem")), str(data_root / "10524")],
        capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) is None


@pytest.mark.parametrize("call, member, refused", [
    (lambda d, ticks: d.hero_stats(ticks), "_hero_stat_frames", True),
    (lambda d, ticks: d.ability_stats(ticks), "_ability_stat_frames", True),
    (lambda d, ticks: d.imbues(ticks), "_imbue_frames", True),
    (lambda d, ticks: d.player_states(ticks), "_player_states", True),
    (lambda d, ticks: d.snapshots(ticks=ticks), "_snapshots", False),
    (lambda d, ticks: d.player_positions(ticks), "_player_positions", False),
])
def test_a_range_of_ticks_reaches_the_module_as_a_range(demo, installed, monkeypatch, call, member,
                                                        refused):
    # A long range used to be spelt out as a Python list first: seconds and a gigabyte for
    # range(3 * 10**7), and a bare MemoryError for range(10**12). Then the module spelt it out:
    # it now gets only the part that decides the answer, as a range.
    ticks = range(4, 3 * 10**7, 3)
    first, last, count = demo._recorded_ticks()
    expected = ticks[:count + 1] if refused else range(4, last + 1, 3)
    received = []

    class Received(Exception):
        pass

    def spy(self, *args, **kwargs):
        received.extend(item for item in (*args, *kwargs.values()) if isinstance(item, range))
        raise Received

    monkeypatch.setattr(quarn.Demo, member, spy)
    with pytest.raises(Received):
        call(demo, ticks)
    assert len(received) == 1 and received[0] == expected


@pytest.mark.parametrize("call, error, message", [
    (lambda d: d.hero_stats([4, 0]), ValueError, "demo has no tick 0"),
    (lambda d: d.ability_stats([0]), ValueError, "demo has no tick 0"),
    (lambda d: d.imbues(range(0, 150, 64)), ValueError, "demo has no tick 0"),
    (lambda d: d.hero_stats([-1]), OverflowError,
     "argument 'ticks': item 0 (-1) is out of range (0..2147483647)"),
    (lambda d: d.player_states([4, 0]), ValueError,
     "requested tick is negative or absent from the demo"),
    (lambda d: d.player_states([-1]), ValueError,
     "requested tick is negative or absent from the demo"),
])
def test_a_tick_the_replay_does_not_record_is_refused_in_each_calls_words(demo, installed, call,
                                                                          error, message):
    with pytest.raises(error) as raised:
        call(demo)
    assert type(raised.value) is error and str(raised.value) == message


class Boastful:
    """Gives its items, but hints that it holds 10**12 of them: a length hint may be wrong."""

    def __init__(self, items):
        self.items = list(items)

    def __iter__(self):
        return iter(self.items)

    def __length_hint__(self):
        return 10**12


@pytest.mark.parametrize("call", [
    lambda d, wrap: d.hero_stats(wrap([4, 76]), stats=wrap(["clip_size"]),
                                 steam_ids=wrap([PLAYER]), heroes=wrap([6, 19, 55])),
    lambda d, wrap: d.ability_stats(wrap([4, 76]), stats=wrap(["range_bonus"]),
                                    steam_ids=wrap([PLAYER])),
    lambda d, wrap: d.imbues(wrap([4, 76]), steam_ids=wrap([PLAYER])),
    lambda d, wrap: d.player_states(wrap([4, 76]), steam_ids=wrap([PLAYER])),
    lambda d, wrap: d.snapshots(wrap(["world_ticks", "troopers"]), ticks=wrap([4, 76]),
                                events=wrap(["chat"])),
    lambda d, wrap: d.player_positions(wrap([4, 76])),
])
def test_an_iterable_is_as_long_as_its_items_whatever_its_length_hint(demo, installed, call):
    # The hint used to size a list before the first item was read: a bare MemoryError.
    def frames(answer):  # a frame, a tuple of frames or a dict of them, as a dict
        if isinstance(answer, dict):
            return answer
        return dict(enumerate(answer if isinstance(answer, tuple) else [answer]))

    expected, answer = frames(call(demo, list)), frames(call(demo, Boastful))
    assert list(answer) == list(expected)
    assert all(answer[key].equals(expected[key]) for key in expected)


def test_seconds_past_the_float_range_select_as_a_positive_number_does(demo):
    # They used to narrow to infinity and to zero: "not a positive number".
    assert demo.snapshots("world_ticks", seconds=1e300).equals(
        demo.snapshots("world_ticks", seconds=2**70))
    assert demo.snapshots("world_ticks", seconds=2**70)["tick"].to_list() == [
        demo.world_ticks["tick"][0]]
    assert demo.snapshots("world_ticks", seconds=1e-300).equals(
        demo.snapshots("world_ticks", every=1))
    for seconds in (-1e300, -1e-300):
        with pytest.raises(ValueError, match="^snapshots\\(\\): `seconds` must be a positive number$"):
            demo.snapshots("world_ticks", seconds=seconds)


# Each call with a list argument of ticks or ids, for the argument tables below.
TICK_CALLS = {
    "hero_stats": lambda d, ticks: d.hero_stats(ticks, stats="clip_size"),
    "ability_stats": lambda d, ticks: d.ability_stats(ticks, stats="range_bonus"),
    "imbues": lambda d, ticks: d.imbues(ticks),
    "player_states": lambda d, ticks: d.player_states(ticks),
    "snapshots": lambda d, ticks: d.snapshots(["world_ticks", "troopers"], ticks=ticks),
    "player_positions": lambda d, ticks: d.player_positions(ticks),
}
ID_CALLS = {
    ("hero_stats", "steam_ids"): lambda d, ids: d.hero_stats([4, 76], stats="clip_size",
                                                             steam_ids=ids),
    ("hero_stats", "heroes"): lambda d, ids: d.hero_stats([4, 76], stats="clip_size", heroes=ids),
    ("ability_stats", "steam_ids"): lambda d, ids: d.ability_stats([4], steam_ids=ids),
    ("ability_stats", "abilities"): lambda d, ids: d.ability_stats([4], abilities=ids),
    ("imbues", "steam_ids"): lambda d, ids: d.imbues([4, 76], steam_ids=ids),
    ("player_states", "steam_ids"): lambda d, ids: d.player_states([4, 76], steam_ids=ids),
}
ARGUMENT_CALLS = {(call, "ticks"): make for call, make in TICK_CALLS.items()} | ID_CALLS
NP_BOOL = type(np.True_).__name__


# The calls' arguments that take names, for the table of every argument that takes an iterable.
NAME_CALLS = {
    ("hero_stats", "stats"): lambda d, names: d.hero_stats([4], stats=names),
    ("ability_stats", "stats"): lambda d, names: d.ability_stats([4], stats=names),
    ("snapshots", "datasets"): lambda d, names: d.snapshots(names, ticks=[4]),
    ("snapshots", "events"): lambda d, names: d.snapshots(events=names),
}


class NoIterator:
    """An iterable by its type whose `__iter__` gives an int."""

    def __iter__(self):
        return 5


@pytest.mark.parametrize("call, argument", list(ARGUMENT_CALLS | NAME_CALLS))
def test_an_iterable_that_gives_no_iterator_is_named_as_the_argument(demo, installed, call,
                                                                     argument):
    # Python's "iter() returned non-iterator of type 'int'" named no argument.
    with pytest.raises(TypeError) as plain:
        iter(NoIterator())
    with pytest.raises(TypeError) as raised:
        (ARGUMENT_CALLS | NAME_CALLS)[call, argument](demo, NoIterator())
    assert str(raised.value) == f"argument '{argument}': {plain.value}"
    assert len(ARGUMENT_CALLS | NAME_CALLS) == 16


@pytest.mark.parametrize("mask, message", [
    ([False, True], "item 0 is bool, not an integer"),
    ([4, True], "item 1 is bool, not an integer"),
    ([np.True_, np.False_], f"item 0 is {NP_BOOL}, not an integer"),
    (pl.Series([True, False]), "expected an iterable of integers, got a Boolean Series"),
    (pl.Series([None, True]), "expected an iterable of integers, got a Boolean Series"),
    (np.array([True, False]), "expected an iterable of integers, got a NumPy array of bool"),
    (np.ma.array([True, False], mask=[0, 1]),
     "expected an iterable of integers, got a NumPy array of bool"),
])
@pytest.mark.parametrize("call, argument", list(ARGUMENT_CALLS))
def test_a_boolean_mask_is_no_list_of_ticks_or_ids(demo, installed, call, argument, mask, message):
    # A mask used to be taken as ticks or ids 0 and 1: frames at tick 1, silently.
    what = "ticks" if argument == "ticks" else "ids"
    with pytest.raises(TypeError) as raised:
        ARGUMENT_CALLS[call, argument](demo, mask)
    assert str(raised.value) == (f"argument '{argument}': {message}: a Boolean mask is no list "
                                 f"of {what}")


def test_the_mask_of_a_frame_is_refused_where_its_ticks_belong(demo):
    ticks = demo.world_ticks["tick"]
    with pytest.raises(TypeError, match="^argument 'ticks': expected an iterable of integers, got "
                                        "a Boolean Series: a Boolean mask is no list of ticks$"):
        demo.player_positions(ticks > 100)
    assert demo.player_positions(ticks.filter(ticks > 100)).equals(
        demo._player_positions(ticks.filter(ticks > 100).to_list()))


@pytest.mark.parametrize("tick", [True, False, np.True_])
def test_a_bool_is_no_tick_of_its_own(demo, tick):
    with pytest.raises(TypeError) as raised:
        demo.snapshots(ticks=tick)
    assert str(raised.value) == f"argument 'ticks': expected an integer, got {type(tick).__name__}"


def test_the_module_takes_bools_as_its_conversion_says(demo):
    # The private calls keep their conversion: True is the tick 1.
    assert demo._snapshots("world_ticks", ticks=True).equals(demo._snapshots("world_ticks", ticks=1))
    assert demo._player_positions([True, False]).equals(demo._player_positions([1, 0]))


def answer_of(call):
    """A call's frames as a dict, or its exception's type and text."""
    try:
        answer = call()
    except Exception as error:
        return type(error), str(error)
    if isinstance(answer, dict):
        return {key: frame.to_dicts() for key, frame in answer.items()}
    return {key: frame.to_dicts()
            for key, frame in enumerate(answer if isinstance(answer, tuple) else [answer])}


# Ranges inside, across and far past the recorded span (ticks 1 to 151, or 148, every third),
# falling ones, with steps, empty, and at the ends of the tick range.
TICK_RANGES = [
    range(1, 152, 3), range(4, 80, 3), range(151, 0, -3), range(148, 0, -6), range(0, 10),
    range(0, 300), range(100, 400), range(150, 2000, 7), range(2000, 100, -9), range(300, 2000),
    range(-100, 20, 4), range(-5, 5), range(0), range(5, 5), range(10, 0), range(76, 77),
    range(10**6, 10**6 + 5), range(2**31 - 4, 2**31), range(-(2**31), -(2**31) + 4),
]


@pytest.mark.parametrize("ticks", TICK_RANGES, ids=str)
@pytest.mark.parametrize("call", list(TICK_CALLS))
def test_a_range_of_ticks_answers_as_its_list(demo, installed, call, ticks):
    # The range is cut to what decides the answer; the list is spelt out whole.
    make = TICK_CALLS[call]
    assert answer_of(lambda: make(demo, ticks)) == answer_of(lambda: make(demo, list(ticks)))


ID_RANGES = {
    "steam_ids": [
        range(PLAYER, PLAYER + 1), range(PLAYER - 3, PLAYER + 3), range(PLAYER + 3, PLAYER - 4, -1),
        range(PLAYER - 70, PLAYER + 70, 7), range(0, 5), range(1, 5), range(0),
        range(PLAYER - 10**5, PLAYER + 10**5),
    ],
    "heroes": [range(0, 100), range(55, 56), range(100, 0, -7), range(-10, 10), range(7, 19),
               range(0), range(-(2**63), -(2**63) + 5)],
    "abilities": [range(4072270083, 4072270084), range(1458044103, 1458044104),
                  range(4072270080, 4072270090), range(4072270083, 4072270080, -1),
                  range(2**32 - 3, 2**32), range(0)],
}


@pytest.mark.parametrize("call, argument, ids", [
    (call, argument, ids) for (call, argument) in ID_CALLS for ids in ID_RANGES[argument]],
    ids=str)
def test_a_range_of_ids_answers_as_its_list(demo, installed, call, argument, ids):
    # The module keeps the range by its bounds; the list is spelt out.
    make = ID_CALLS[call, argument]
    assert answer_of(lambda: make(demo, ids)) == answer_of(lambda: make(demo, list(ids)))


@pytest.fixture(scope="module")
def heroless_catalog(tmp_path_factory):
    """A catalog without the replays' heroes: their players' inputs cannot be read."""
    heroes, abilities = replay_records()
    heroes = [hero for hero in heroes if hero.get("hero_id") not in (6, 19)]
    return write_stat_catalog(tmp_path_factory.mktemp("heroless") / "10524", heroes, abilities,
                              value_types=REPLAY_VALUE_TYPES, states=STATES)


@pytest.mark.parametrize("ids", [range(7, 12), range(4072270085, 4072270080, -2), range(5, 6)],
                         ids=str)
@pytest.mark.parametrize("strict", [False, True])
def test_a_range_of_abilities_answers_as_its_list_for_a_player_without_inputs(demo, heroless_catalog,
                                                                              ids, strict):
    # Without strict, such a player gets a row for every listed ability.
    def make(abilities):
        return lambda: demo.ability_stats([4, 76], abilities=abilities, strict=strict,
                                          catalog=heroless_catalog)

    assert answer_of(make(ids)) == answer_of(make(list(ids)))
    if not strict:
        assert set(make(ids)()["ability_id"]) == set(ids)


# A child whose address space ends a few hundred MB above what it has: spelt out, any of these
# ranges would need gigabytes (range(0, 2**28) of ticks is 1 GB as the module's list). Each is
# compared with a small equivalent, asked for before the limit is set.
HUGE_RANGES = r"""
import json, resource, sys
import quarn

replay, catalog, player = sys.argv[1], sys.argv[2], int(sys.argv[3])
demo = quarn.Demo(replay, preload=False)
first, last, count = demo._recorded_ticks()
span = list(range(first, last + 1))
steam_ids = [id for id in demo.player_states([4], catalog=catalog)["steam_id"] if id]
HERO, ABILITY = ["clip_size"], ["range_bonus"]
cases = {
    "positions 0..2**28": (lambda: demo.player_positions(range(0, 2**28)),
                           lambda: demo.player_positions(span)),
    "positions of every tick": (lambda: demo.player_positions(range(-2**31, 2**31)),
                                lambda: demo.player_positions(span)),
    "positions falling": (lambda: demo.player_positions(range(2**31 - 1, -2**31 - 1, -5)),
                          lambda: demo.player_positions(
                              [tick for tick in span if (2**31 - 1 - tick) % 5 == 0])),
    "positions past the span": (lambda: demo.player_positions(range(10**6, 2**31)),
                                lambda: demo.player_positions([10**6])),
    "snapshots 0..2**31": (lambda: demo.snapshots(["world_ticks", "troopers"], ticks=range(2**31)),
                           lambda: demo.snapshots(["world_ticks", "troopers"], ticks=span)),
    "snapshots and a window": (lambda: demo.snapshots(ticks=range(10**6, 2**31), start_tick=0,
                                                      end_tick=100),
                               lambda: demo.snapshots(ticks=[10**6], start_tick=0, end_tick=100)),
    "hero stats 0..2**28": (lambda: demo.hero_stats(range(0, 2**28), catalog=catalog),
                            lambda: demo.hero_stats([0], catalog=catalog)),
    "hero stats every third": (lambda: demo.hero_stats(range(1, 2**31 - 1, 3), catalog=catalog),
                               lambda: demo.hero_stats(range(1, last + 10, 3), catalog=catalog)),
    "ability stats falling": (lambda: demo.ability_stats(range(2**31 - 1, 0, -1), catalog=catalog),
                              lambda: demo.ability_stats([2], catalog=catalog)),
    "imbues 0..2**28": (lambda: demo.imbues(range(0, 2**28), catalog=catalog),
                        lambda: demo.imbues([0], catalog=catalog)),
    "states of every tick": (lambda: demo.player_states(range(-2**31, 2**31), catalog=catalog),
                             lambda: demo.player_states([-1], catalog=catalog)),
    "hero stats of 2**31 players": (
        lambda: demo.hero_stats([4], steam_ids=range(2**31), catalog=catalog),
        lambda: demo.hero_stats([4], steam_ids=[0], catalog=catalog)),
    "hero stats of every player": (
        lambda: demo.hero_stats([4], steam_ids=range(player, 2**63), catalog=catalog),
        lambda: demo.hero_stats([4], steam_ids=[player, player + 1], catalog=catalog)),
    "hero stats of every hero": (
        lambda: demo.hero_stats([4, 76], heroes=range(-2**62, 2**62 - 1), catalog=catalog),
        lambda: demo.hero_stats([4, 76], catalog=catalog)),
    "imbues of 2**40 players": (
        lambda: demo.imbues([4], steam_ids=range(player, player + 2**40), catalog=catalog),
        lambda: demo.imbues([4], steam_ids=[player, player + 1], catalog=catalog)),
    "states of 2**31 players": (
        lambda: demo.player_states([4], steam_ids=range(2**31), catalog=catalog),
        lambda: demo.player_states([4], steam_ids=[0], catalog=catalog)),
    "states of every player": (
        lambda: demo.player_states([4, 76], steam_ids=range(1, 2**63), catalog=catalog),
        lambda: demo.player_states([4, 76], steam_ids=steam_ids, catalog=catalog)),
    "strict abilities": (
        lambda: demo.ability_stats([4], abilities=range(2**32), strict=True, catalog=catalog),
        lambda: demo.ability_stats([4], abilities=[0], strict=True, catalog=catalog)),
    # Longer than len() counts: past sys.maxsize, up to every id of the type.
    "hero stats of 2**64 players": (
        lambda: demo.hero_stats([4], steam_ids=range(2**64), catalog=catalog),
        lambda: demo.hero_stats([4], steam_ids=[0, 1], catalog=catalog)),
    "hero stats of 2**64 players falling": (
        lambda: demo.hero_stats([4], steam_ids=range(2**64 - 1, -1, -1), catalog=catalog),
        lambda: demo.hero_stats([4], steam_ids=[2**64 - 1, 2**64 - 2], catalog=catalog)),
    "hero stats of every hero id": (
        lambda: demo.hero_stats([4, 76], heroes=range(-2**63, 2**63), catalog=catalog),
        lambda: demo.hero_stats([4, 76], catalog=catalog)),
    "hero stats of every hero id falling": (
        lambda: demo.hero_stats([4, 76], heroes=range(2**63 - 1, -2**63 - 1, -1), catalog=catalog),
        lambda: demo.hero_stats([4, 76], catalog=catalog)),
    "hero stats of every even hero id": (
        lambda: demo.hero_stats([4, 76], heroes=range(-2**63, 2**63, 2), catalog=catalog),
        lambda: demo.hero_stats([4, 76], heroes=[6], catalog=catalog)),
    "ability stats of 2**64 players": (
        lambda: demo.ability_stats([4], steam_ids=range(2**64), catalog=catalog),
        lambda: demo.ability_stats([4], steam_ids=[0], catalog=catalog)),
    "imbues of 2**64 players falling": (
        lambda: demo.imbues([4], steam_ids=range(2**64 - 1, 0, -1), catalog=catalog),
        lambda: demo.imbues([4], steam_ids=[2**64 - 1], catalog=catalog)),
    "states of 2**64 players": (
        lambda: demo.player_states([4], steam_ids=range(2**64), catalog=catalog),
        lambda: demo.player_states([4], steam_ids=[0], catalog=catalog)),
    "states of every nonzero player": (
        lambda: demo.player_states([4, 76], steam_ids=range(1, 2**64), catalog=catalog),
        lambda: demo.player_states([4, 76], steam_ids=steam_ids, catalog=catalog)),
    "states of every nonzero player falling": (
        lambda: demo.player_states([4, 76], steam_ids=range(2**64 - 1, 0, -1), catalog=catalog),
        lambda: demo.player_states([4, 76], steam_ids=steam_ids[::-1], catalog=catalog)),
    # The module's own calls, which the public ones reach with such ranges.
    "module's states of 2**64 players": (
        lambda: demo._player_states(catalog, ticks=[4], steam_ids=range(2**64)),
        lambda: demo._player_states(catalog, ticks=[4], steam_ids=[0])),
    "module's states of every nonzero player falling": (
        lambda: demo._player_states(catalog, ticks=[4], steam_ids=range(2**64 - 1, 0, -1)),
        lambda: demo._player_states(catalog, ticks=[4], steam_ids=steam_ids)),
    "module's hero frames of 2**64 players falling": (
        lambda: demo._hero_stat_frames(catalog, [4], stats=HERO,
                                       steam_ids=range(2**64 - 1, -1, -1)),
        lambda: demo._hero_stat_frames(catalog, [4], stats=HERO,
                                       steam_ids=[2**64 - 1, 2**64 - 2])),
    "module's hero document of every hero id": (
        lambda: demo._calculate_hero_stats(catalog, [4], stats=HERO, heroes=range(-2**63, 2**63)),
        lambda: demo._calculate_hero_stats(catalog, [4], stats=HERO, heroes=[6, 19, 55])),
    "module's hero document of hero ids past their type": (
        lambda: demo._calculate_hero_stats(catalog, [4], stats=HERO,
                                           heroes=range(0, -2**70, -2**40)),
        lambda: demo._calculate_hero_stats(catalog, [4], stats=HERO,
                                           heroes=[0, -2**63 - 2**40, -2**70])),
    "module's imbues of 2**64 players": (
        lambda: demo._imbues(catalog, [4], steam_ids=range(2**64)),
        lambda: demo._imbues(catalog, [4], steam_ids=[0])),
    "module's imbue frames of every nonzero player": (
        lambda: demo._imbue_frames(catalog, [4], steam_ids=range(1, 2**64)),
        lambda: demo._imbue_frames(catalog, [4], steam_ids=[1])),
    "module's ability document of 2**64 players": (
        lambda: demo._calculate_ability_stats(catalog, [4], stats=ABILITY, steam_ids=range(2**64)),
        lambda: demo._calculate_ability_stats(catalog, [4], stats=ABILITY, steam_ids=[0])),
    "module's abilities past their type": (
        lambda: demo._ability_stat_frames(catalog, [4], stats=ABILITY, abilities=range(2**64),
                                          strict=True),
        lambda: demo._ability_stat_frames(catalog, [4], stats=ABILITY,
                                          abilities=[0, 2**32, 2**64], strict=True)),
    "module's abilities past their type, stepping": (
        lambda: demo._ability_stat_frames(catalog, [4], stats=ABILITY,
                                          abilities=range(5, 2**70, 2**33), strict=True),
        lambda: demo._ability_stat_frames(catalog, [4], stats=ABILITY,
                                          abilities=[5, 5 + 2**33, 2**70], strict=True)),
    "module's abilities past their type, falling": (
        lambda: demo._calculate_ability_stats(catalog, [4], stats=ABILITY,
                                              abilities=range(2**32 - 1, -2**64, -1)),
        lambda: demo._calculate_ability_stats(catalog, [4], stats=ABILITY,
                                              abilities=[2**32 - 1, -1, -2**64])),
    # Without strict, a player whose inputs cannot be read would get a row for each of them;
    # every player's inputs are read here.
    "loose abilities": (
        lambda: demo.ability_stats([4], abilities=range(2**32), strict=False, catalog=catalog),
        lambda: demo.ability_stats([4], abilities=[0], strict=False, catalog=catalog)),
}


def answer(call):
    try:
        value = call()
    except Exception as error:
        return [type(error).__name__, str(error)]
    if isinstance(value, str):  # a document
        return value
    frames = value if isinstance(value, (tuple, dict)) else [value]
    items = frames.items() if isinstance(frames, dict) else enumerate(frames)
    return {str(key): frame.to_dicts() for key, frame in items}


expected = {name: answer(small) for name, (huge, small) in cases.items()}
# A call that its module refuses as a call (a wrong argument's type) would compare nothing.
refused = [name for name, outcome in expected.items()
           if isinstance(outcome, list) and outcome[0] == "TypeError"]
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = (int(line.split()[1]) << 10) + (400 << 20)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
out = {name: answer(huge) == expected[name] or [answer(huge), expected[name]]
       for name, (huge, small) in cases.items()}
out["refused"] = refused
print(json.dumps(out))
"""


def test_a_range_of_billions_answers_within_a_few_hundred_megabytes(installed):
    # They were spelt out: 20 s and 1 GB for range(0, 2**28) of ticks, and 17 to 34 GB, the
    # system's out-of-memory kill, for range(-2**31, 2**31) or steam_ids=range(2**31). The loose
    # abilities were judged by the machine's free memory before the call knew it needed them: a
    # MemoryError "a sequence of 4294967296 items is too long to hold" here, the list's answer
    # on a machine with 48 GB free.
    end = run_child(HUGE_RANGES, [demo_path("deadlock_hltv_10524.dem"), installed, PLAYER])
    assert end.returncode == 0, end.stderr
    assert end.outcomes.pop("refused") == []
    assert {name: outcome for name, outcome in end.outcomes.items() if outcome is not True} == {}
