import collections.abc
import json
import pathlib

import polars as pl
import pytest

import _quarn
from conftest import DEMO_NAMES, demo_path
from memory_limits import run_child

COLUMNS = {
    "tick": pl.Int32,
    "steam_id": pl.UInt64,
    "hero_id": pl.Int64,
    "states": pl.List(pl.String),
    "unknown_states": pl.List(pl.UInt32),
    "enabled_states": pl.List(pl.String),
    "unknown_enabled_states": pl.List(pl.UInt32),
    "disabled_states": pl.List(pl.String),
    "unknown_disabled_states": pl.List(pl.UInt32),
}


def write_states(directory: pathlib.Path, **overrides) -> pathlib.Path:
    # Even state numbers are named, odd ones are not.
    document = {
        "catalog": "modifiers",
        "client_version": "6123",
        "source_commit": "abc123",
        "records": [],
        "modifier_states": {str(n): f"MODIFIER_STATE_S{n}" for n in range(0, 96, 2)},
    }
    document.update(overrides)
    (directory / "modifiers.json").write_text(json.dumps(document), encoding="utf-8")
    return directory


@pytest.fixture
def catalog(tmp_path):
    return write_states(tmp_path)


@pytest.fixture(scope="module", params=DEMO_NAMES)
def demo(request):
    return _quarn.Demo(str(demo_path(request.param)), preload=False)


def test_whole_demo_rows(demo, catalog):
    frame = demo._player_states(str(catalog))
    assert isinstance(frame, pl.DataFrame)
    assert frame.schema == pl.Schema(COLUMNS)
    assert frame.height > 0
    assert frame["tick"].is_sorted()
    assert (frame["hero_id"] > 0).all()
    # Named states have an even number, unnamed ones an odd one.
    for names, numbers in [("states", "unknown_states"), ("enabled_states", "unknown_enabled_states")]:
        assert frame[names].is_null().to_list() == frame[numbers].is_null().to_list()
        for values in frame[numbers].drop_nulls():
            assert all(n % 2 == 1 for n in values)
        for values in frame[names].drop_nulls():
            assert values.to_list() == sorted(values.to_list())
            assert all(name.startswith("S") for name in values)


def test_selected_ticks_are_sorted_deduplicated_and_match_the_whole_demo(demo, catalog):
    whole = demo._player_states(catalog)  # a path object
    ticks = whole["tick"].unique().sort().to_list()
    first, middle, last = ticks[0], ticks[len(ticks) // 2], ticks[-1]
    for request in ([middle], [first], [last, first, last, middle]):
        selected = demo._player_states(str(catalog), ticks=request)
        expected = whole.filter(pl.col("tick").is_in(request))
        assert selected.equals(expected)
        assert selected["tick"].unique().sort().to_list() == sorted(set(request))


def test_steam_id_filter(demo, catalog):
    whole = demo._player_states(str(catalog))
    steam_id = whole["steam_id"].drop_nulls()[0]
    only = demo._player_states(str(catalog), steam_ids=(steam_id, steam_id))
    assert only.equals(whole.filter(pl.col("steam_id") == steam_id))
    assert demo._player_states(str(catalog), steam_ids=[steam_id + 1]).height == 0


@pytest.mark.parametrize("arguments", [{"ticks": []}, {"steam_ids": []}, {"ticks": None, "steam_ids": []}])
def test_empty_requests_give_the_columns_and_no_rows(demo, catalog, arguments):
    frame = demo._player_states(str(catalog), **arguments)
    assert frame.schema == pl.Schema(COLUMNS)
    assert frame.height == 0


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"ticks": [-1]}, "requested tick is negative or absent from the demo"),
        ({"ticks": [1, 100000]}, "requested tick is negative or absent from the demo"),
        ({"steam_ids": [5, 0]}, "steam_ids must contain nonzero Steam IDs"),
        ({"steam_ids": [0], "ticks": [-1]}, "steam_ids must contain nonzero Steam IDs"),
    ],
)
def test_value_errors(demo, catalog, arguments, message):
    with pytest.raises(ValueError) as raised:
        demo._player_states(str(catalog), **arguments)
    assert str(raised.value) == message


def test_catalog_errors_come_first(demo, tmp_path):
    with pytest.raises(ValueError) as raised:
        demo._player_states(str(tmp_path / "missing"), ticks=[-1], steam_ids=[0])
    assert "No such file or directory" in str(raised.value)
    write_states(tmp_path, modifier_states={})
    with pytest.raises(ValueError) as raised:
        demo._player_states(str(tmp_path), steam_ids=[0])
    assert str(raised.value).startswith(
        f"modifiers.json has no state mapping in '{tmp_path / 'modifiers.json'}'; install a catalog "
        "with modifier_states: a catalog is a folder of heroes.json")


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"ticks": "12"}, TypeError, "argument 'ticks': "),
        ({"ticks": {1, 2}}, TypeError, "argument 'ticks': 'set' object cannot be cast as 'Sequence'"),
        ({"ticks": [1.5]}, TypeError, "argument 'ticks': "),
        ({"ticks": [2**40]}, OverflowError, "argument 'ticks': "),
        ({"steam_ids": [-1]}, OverflowError, "argument 'steam_ids': "),
        ({"steam_ids": [2**64]}, OverflowError, "argument 'steam_ids': "),
        ({"steam_ids": ["1"]}, TypeError, "argument 'steam_ids': "),
    ],
)
def test_argument_errors(demo, catalog, arguments, error, message):
    with pytest.raises(error) as raised:
        demo._player_states(str(catalog), **arguments)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"ticks": [5, 2**31]}, "argument 'ticks': Python int too large to convert to C long"),
        ({"ticks": [-(2**31) - 1]}, "argument 'ticks': Python int too large to convert to C long"),
        ({"steam_ids": [-1]}, "argument 'steam_ids': can't convert negative int to unsigned"),
    ],
)
def test_integer_out_of_range_in_a_sequence_names_the_argument(demo, catalog, arguments, message):
    with pytest.raises(OverflowError) as raised:
        demo._player_states(str(catalog), **arguments)
    assert str(raised.value) == message


class Counting(collections.abc.Sequence):
    """0, 1, 2... up to a length, made on demand."""

    def __init__(self, length):
        self.length = length

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if not 0 <= index < self.length:
            raise IndexError(index)
        return index


# The call in a child whose address space ends 1 GB above what it has, so that no machine holds
# the sequence, however much memory it has: 10**12 ticks are 4 TB.
TOO_LONG = """
import json, resource, sys
sys.path.insert(0, sys.argv[1])
import _quarn
from test_player_states import Counting
path, catalog, name, length = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
demo = _quarn.Demo(path, preload=False)
sequence = range(length) if name == "ticks" else Counting(length)
for line in open("/proc/self/status"):
    if line.startswith("VmSize:"):
        limit = (int(line.split()[1]) << 10) + (1 << 30)
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
try:
    demo._player_states(catalog, **{name: sequence})
    print(json.dumps("ok"))
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


@pytest.mark.parametrize("name", ["ticks", "steam_ids"])
@pytest.mark.parametrize("length", [2**61, 10**12])
def test_sequence_too_long_to_hold_is_a_memory_error_naming_the_argument(demo, catalog, name,
                                                                        length):
    # Not an internal failure (a BaseException) with the C++ library's text: that would end the
    # child. Ticks are a range, Steam IDs a sequence of another kind.
    end = run_child(TOO_LONG, [pathlib.Path(__file__).parent, demo.path, catalog, name, length])
    assert end.returncode == 0, end.stderr
    assert end.outcomes == [
        "MemoryError", f"argument '{name}': a sequence of {length} items is too long to hold"]


def test_a_range_of_steam_ids_is_kept_by_its_bounds(demo, catalog):
    # It was spelt out: a MemoryError for range(2**61), gigabytes for range(2**31).
    with pytest.raises(ValueError, match="^steam_ids must contain nonzero Steam IDs$"):
        demo._player_states(str(catalog), steam_ids=range(2**61))
    everyone = demo._player_states(str(catalog), ticks=[4, 76])
    players = [player for player in set(everyone["steam_id"]) if player]
    assert demo._player_states(str(catalog), ticks=[4, 76], steam_ids=range(1, 2**63)).equals(
        demo._player_states(str(catalog), ticks=[4, 76], steam_ids=players))
    assert demo._player_states(str(catalog), ticks=[4, 76], steam_ids=range(3, 2**61, 2)).equals(
        demo._player_states(str(catalog), ticks=[4, 76], steam_ids=[p for p in players if p % 2]))


def test_signature_and_keyword_only_arguments(demo, catalog):
    assert _quarn.Demo._player_states.__text_signature__ == "($self, directory, *, ticks=None, steam_ids=None)"
    with pytest.raises(TypeError):
        demo._player_states(str(catalog), [1])
    with pytest.raises(TypeError, match="argument 'directory'"):
        demo._player_states(b"/tmp")
    assert demo._player_states(directory=str(catalog), ticks=None, steam_ids=None).height > 0


class IndexOnly:
    """An integer-like object that is not an int (as numpy integers are)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_steam_ids_accept_integer_like_items_as_ticks_do(demo, catalog):
    whole = demo._player_states(str(catalog))
    steam_id = int(whole["steam_id"].drop_nulls()[0])
    tick = int(whole.filter(pl.col("steam_id") == steam_id)["tick"][0])
    only = demo._player_states(str(catalog), ticks=[IndexOnly(tick)], steam_ids=[IndexOnly(steam_id)])
    assert only.height == 1
    assert only.equals(whole.filter((pl.col("tick") == tick) & (pl.col("steam_id") == steam_id)))


def test_steam_id_items_without_integer_conversion_get_the_hosts_text(demo, catalog):
    for arguments in ({"ticks": [1.5]}, {"steam_ids": [1.5]}):
        name = next(iter(arguments))
        with pytest.raises(TypeError) as raised:
            demo._player_states(str(catalog), **arguments)
        assert str(raised.value) == f"argument '{name}': 'float' object cannot be interpreted as an integer"
