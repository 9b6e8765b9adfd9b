"""One-or-list argument conversion, through the test-only extension `_probe`."""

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


def test_sequence_too_long_to_hold_fails_the_many_variant_with_a_memory_error(probe):
    with pytest.raises(TypeError) as error:
        probe.int_or_list(range(2**61))
    assert lines(error)[2] == (
        "- variant Many (Many): TypeError: failed to extract field IntOrList::Many.0, "
        f"caused by MemoryError: a sequence of {2**61} items is too long to hold"
    )
