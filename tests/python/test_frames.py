"""The hand-over of column tables to Polars, and of long texts as str, through the test-only
extension `_probe`."""

import gc

import polars as pl
import pytest

from arrow_buffers import buffer_addresses


DTYPES = {
    "i32": pl.Int32,
    "i64": pl.Int64,
    "u32": pl.UInt32,
    "u64": pl.UInt64,
    "f32": pl.Float32,
    "f64": pl.Float64,
    "flag": pl.Boolean,
    "text": pl.String,
    "view": pl.String,
    "int_list": pl.List(pl.Int32),
    "text_list": pl.List(pl.String),
}


def test_every_column_type_and_its_nulls(probe):
    frame = probe.sample(5)
    assert isinstance(frame, pl.DataFrame)
    assert dict(frame.schema) == DTYPES
    assert frame.height == 5
    assert frame["i32"].to_list() == [0, -1, None, -3, -4]
    assert frame["i64"].to_list() == [1 << 32, 1 << 33, None, 1 << 35, 1 << 36]
    assert frame["u32"].to_list() == [4000000000, 4000000001, None, 4000000003, 4000000004]
    assert frame["u64"].to_list() == [76561198000000000, 76561198000000001, None, 76561198000000003, 76561198000000004]
    assert frame["f32"].to_list() == [0.5, 1.5, None, 3.5, 4.5]
    assert frame["f64"].to_list() == [0.1, 1.1, None, 3.1, 4.1]
    assert frame["flag"].to_list() == [True, False, None, False, True]
    assert frame["text"].to_list() == ["name\u00e90", "name\u00e91", None, "name\u00e93", "name\u00e94"]
    assert frame["view"].to_list() == ["short 0", "a longer text \u00e9 1", None, "a longer text \u00e9 3",
                                       "short 4"]
    assert frame["int_list"].to_list() == [[], [0], None, [0, 1, 2], [0, 1, 2, 3]]
    assert frame["text_list"].to_list() == [["t0"], ["t1"], None, ["t3"], ["t4"]]
    assert [frame[c].null_count() for c in DTYPES] == [1] * len(DTYPES)


def test_every_column_crosses_to_polars_without_a_copy(probe):
    # One frame handed over twice: both DataFrames read the frame's own buffers. A column that
    # Polars has to convert (texts with 64-bit offsets) is copied at every hand-over.
    first, second = probe.twice(7)
    for column in DTYPES:
        ours, again = buffer_addresses(first[column], second[column])
        assert ours == again, column


def test_empty_frame_keeps_its_typed_columns(probe):
    frame = probe.sample(0)
    assert frame.height == 0
    assert dict(frame.schema) == DTYPES


def test_stacked_frames(probe):
    frame = probe.stacked()
    assert dict(frame.schema) == DTYPES
    assert frame["i32"].to_list() == [0, -1, None, -3, 0, -1, None]
    assert frame["int_list"].to_list() == [[], [0], None, [0, 1, 2], [], [0], None]
    assert frame["view"].to_list() == ["short 0", "a longer text \u00e9 1", None, "a longer text \u00e9 3",
                                       "short 0", "a longer text \u00e9 1", None]


def test_frame_without_columns(probe):
    frame = probe.no_columns()
    assert frame.shape == (0, 0)


def test_frames_outlive_their_source(probe):
    frames = [probe.sample(50) for _ in range(20)]
    gc.collect()
    assert sum(f["i32"].drop_nulls().sum() for f in frames) == 20 * probe.sample(50)["i32"].drop_nulls().sum()
    sliced = frames[0].slice(10, 5).with_columns(pl.col("text").str.to_uppercase())
    del frames
    gc.collect()
    assert sliced["text"].to_list()[0] == "NAME\u00c910"


def test_column_exporter_cannot_be_made_from_python(probe):
    probe.sample(1)
    exporters = [t for t in object.__subclasses__() if t.__name__ == "ColumnExport"]
    assert exporters
    for exporter in exporters:
        with pytest.raises(TypeError):
            exporter()


STRETCH = 16 << 20  # the bytes a long text becomes a str by, between two looks at Ctrl-C


@pytest.mark.parametrize("text", [
    b"a" * (STRETCH + 5),
    b"a" * (STRETCH - 1) + "\u00e9".encode() + b"b" * 9,        # Latin-1, across a stretch's end
    b"a" * (STRETCH - 2) + "\u20ac".encode() + b"b" * 9,        # two bytes wide, across it
    b"a" * (2 * STRETCH - 1) + "\U0001f600\u00e9".encode(),       # four bytes wide
    "\u00e9".encode() * (STRETCH // 2 + 1),                     # every stretch Latin-1
    b"a" * 10,                                                   # short: Python's own way
], ids=["ascii", "latin-1", "two-byte", "four-byte", "latin-1 throughout", "short"])
def test_a_long_text_becomes_the_str_python_makes_of_it(probe, text):
    # Made a stretch at a time, the str is the one Python's decoder makes, in the same compact
    # kind: a str of a wider kind than its characters need compares unequal to theirs.
    assert probe.long_str(text) == text.decode("utf-8")


@pytest.mark.parametrize("text", [
    b"a" * (STRETCH + 5) + b"\xff" + b"a" * 3,
    b"a" * STRETCH + b"\x80" * 4 + b"a",
    b"a" * (STRETCH + 3) + "\u20ac".encode()[:2],
], ids=["a byte that starts nothing", "bytes that continue nothing", "cut short"])
def test_a_long_text_that_is_not_utf8_fails_as_python_fails_it(probe, text):
    with pytest.raises(UnicodeDecodeError) as raised:
        probe.long_str(text)
    with pytest.raises(UnicodeDecodeError) as expected:
        text.decode("utf-8")
    assert str(raised.value) == str(expected.value)
