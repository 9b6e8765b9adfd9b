"""One-or-list argument conversion, through the test-only extension `_probe`."""

import collections.abc
import signal

import pytest


def lines(error):
    return str(error.value).split("\n")


@pytest.mark.parametrize(
    "value, expected",
    [
        ("kills", ("one", "kills")),
        (["kills", "damage"], ("many", ["kills", "damage"])),
        (("kills", "damage"), ("many", ["kills", "damage"])),
        ([], ("many", [])),
    ],
)
def test_str_or_list_accepts(probe, value, expected):
    assert probe.str_or_list(value) == expected


@pytest.mark.parametrize(
    "value, expected",
    [
        (5, ("one", 5)),
        (True, ("one", 1)),
        (-(2**31), ("one", -(2**31))),
        ([1, 2, 3], ("many", [1, 2, 3])),
        (range(3), ("many", [0, 1, 2])),
    ],
)
def test_int_or_list_accepts(probe, value, expected):
    assert probe.int_or_list(value) == expected


def test_int_for_str_or_list(probe):
    with pytest.raises(TypeError) as error:
        probe.str_or_list(5)
    text = lines(error)
    assert text[0] == "argument 'datasets': failed to extract enum StrOrList ('One | Many')"
    assert text[1] == (
        "- variant One (One): TypeError: failed to extract field StrOrList::One.0, "
        "caused by TypeError: 'int' object cannot be cast as 'str'"
    )
    assert text[2] == (
        "- variant Many (Many): TypeError: failed to extract field StrOrList::Many.0, "
        "caused by TypeError: 'int' object cannot be cast as 'Sequence'"
    )
    assert len(text) == 3


def test_set_is_not_a_sequence(probe):
    with pytest.raises(TypeError) as error:
        probe.str_or_list({"kills"})
    assert "'set' object cannot be cast as 'Sequence'" in lines(error)[2]


def test_bad_item_in_a_list(probe):
    with pytest.raises(TypeError) as error:
        probe.str_or_list(["kills", 3])
    assert lines(error)[2].endswith("caused by TypeError: 'int' object cannot be cast as 'str'")


def test_string_for_int_or_list_fails_both_variants(probe):
    with pytest.raises(TypeError) as error:
        probe.int_or_list("100")
    text = lines(error)
    assert text[0] == "argument 'ticks': failed to extract enum IntOrList ('One | Many')"
    assert text[1].startswith("- variant One (One): TypeError: failed to extract field IntOrList::One.0, caused by TypeError: ")
    assert text[2] == (
        "- variant Many (Many): TypeError: failed to extract field IntOrList::Many.0, "
        "caused by TypeError: a 'str' cannot be extracted as a list"
    )


def test_out_of_range_int(probe):
    with pytest.raises(TypeError) as error:
        probe.int_or_list(2**40)
    text = lines(error)
    assert "caused by OverflowError: " in text[1]
    assert "'int' object cannot be cast as 'Sequence'" in text[2]


def test_out_of_range_item_in_a_list(probe):
    with pytest.raises(TypeError) as error:
        probe.int_or_list([1, 2**31])
    assert "caused by OverflowError: " in lines(error)[2]


def test_cause_is_kept(probe):
    with pytest.raises(TypeError) as error:
        probe.str_or_list(5.0)
    # The argument error replaces the enum error; its text carries the whole chain.
    assert "'float' object cannot be cast as 'str'" in str(error.value)


class Items(collections.abc.Sequence):
    """`length` times `item`; reading the item at `ctrl_c` is met by a Ctrl-C."""

    def __init__(self, item, length=4, ctrl_c=None):
        self.item, self.length, self.ctrl_c = item, length, ctrl_c

    def __len__(self):
        return self.length

    def __getitem__(self, index):
        if not 0 <= index < self.length:
            raise IndexError(index)
        if index == self.ctrl_c:
            signal.raise_signal(signal.SIGINT)
        return self.item


class Index:
    """An integer whose conversion raises `error`, or is met by a Ctrl-C."""

    def __init__(self, error=None):
        self.error = error

    def __index__(self):
        if self.error is None:
            signal.raise_signal(signal.SIGINT)
        raise self.error


@pytest.mark.parametrize("convert, value", [
    ("int_or_list", Index()),
    ("int_or_list", [4, Index()]),
    ("int_or_list", Items(4, ctrl_c=2)),
    ("str_or_list", Items("kills", ctrl_c=2)),
    ("str_or_list", Items("kills", ctrl_c=0)),
])
def test_a_ctrl_c_during_a_conversion_is_a_keyboard_interrupt_not_a_failed_variant(
        probe, convert, value):
    # It used to be a TypeError listing both variants, "caused by KeyboardInterrupt".
    with pytest.raises(KeyboardInterrupt):
        getattr(probe, convert)(value)


@pytest.mark.parametrize("convert, value, text", [
    ("int_or_list", range(2**61), f"a sequence of {2**61} items is too long to hold"),
    ("str_or_list", Items("kills", 2**61), f"a sequence of {2**61} items is too long to hold"),
    ("int_or_list", Index(MemoryError("no room for it")), "no room for it"),
    ("int_or_list", [4, Index(MemoryError("no room for it"))], "no room for it"),
])
def test_memory_that_runs_out_is_a_memory_error_naming_the_argument_not_a_failed_variant(
        probe, convert, value, text):
    # It used to be a TypeError listing both variants, "caused by MemoryError".
    name = "ticks" if convert == "int_or_list" else "datasets"
    with pytest.raises(MemoryError) as error:
        getattr(probe, convert)(value)
    assert str(error.value) == f"argument '{name}': {text}"


@pytest.mark.parametrize("value", [Index(ValueError("not a tick")), [4, Index(ValueError("not a tick"))]])
def test_any_other_refusal_of_the_value_fails_its_variant(probe, value):
    with pytest.raises(TypeError) as error:
        probe.int_or_list(value)
    text = lines(error)
    assert text[0] == "argument 'ticks': failed to extract enum IntOrList ('One | Many')"
    assert "ValueError: not a tick" in str(error.value)
