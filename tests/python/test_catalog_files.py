"""Catalog files that cannot be catalogs: a named pipe without a writer, a file far larger than
any catalog, and Ctrl-C while a large one is read and parsed. Every reader of a catalog refuses
the first two unread, with the documented error type and a text that names the file, and stops
for the third."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import _quarn
import quarn
from conftest import demo_path
from hero_stat_catalog import write_stat_catalog
from test_interrupt import interrupted_inside

CATALOG_FILES = ("heroes", "abilities", "modifiers", "misc")
# Far above the bound of a catalog file; sparse, so it costs no disk space.
HUGE = 3 << 30

# Each reader, called on a catalog directory, and the file it opens first.
READERS = """
import json, sys, _quarn
demo = _quarn.Demo({demo!r}, preload=False)
readers = {{
    "_read_catalog_names": (lambda d: _quarn._read_catalog_names(d), "heroes"),
    "_calculate_hero_stats": (lambda d: demo._calculate_hero_stats(d, [4], stats=["clip_size"]), "heroes"),
    "_calculate_ability_stats": (lambda d: demo._calculate_ability_stats(d, [4], stats=["cooldown_reduction"]), "heroes"),
    "_imbues": (lambda d: demo._imbues(d, [4]), "heroes"),
    "_player_states": (lambda d: demo._player_states(d), "modifiers"),
}}
"""


def run_readers(directory):
    """Every reader on `directory` in a fresh interpreter (a reader that blocks fails the test
    through the timeout instead of hanging the suite): {reader: (exception type, text, file)}."""
    script = READERS.format(demo=str(demo_path("deadlock_hltv_10524.dem"))) + textwrap.dedent(f"""
        out = {{}}
        for name, (call, first) in readers.items():
            try:
                call({str(directory)!r})
                out[name] = ["returned", "", first]
            except BaseException as error:
                out[name] = [type(error).__name__, str(error), first]
        print(json.dumps(out))
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def fill_directory(directory, make):
    directory.mkdir()
    for kind in CATALOG_FILES:
        make(directory / f"{kind}.json")
    return directory


def sparse(path, size=HUGE):
    with open(path, "wb") as file:
        file.write(b"{")
        file.truncate(size)


@pytest.mark.parametrize("label, make, text", [
    ("named pipe", os.mkfifo, "not a regular file"),
    ("3 GiB file", sparse,
     f"File too large: {HUGE} bytes, more than the {256 << 20} allowed"),
])
def test_every_reader_refuses_a_file_that_cannot_be_a_catalog_unread_naming_it(tmp_path, label, make, text):
    directory = fill_directory(tmp_path / "catalog", make)
    for reader, (kind, message, first) in run_readers(directory).items():
        prefix = "quarn-data IO error: " if reader == "_read_catalog_names" else ""
        assert (kind, message) == (
            "ValueError", f"{prefix}{text}: '{directory / (first + '.json')}'"), (label, reader)


def test_the_dataset_loader_refuses_a_huge_abilities_json_of_an_installed_catalog(tmp_path, monkeypatch):
    directory = write_stat_catalog(tmp_path / "root" / "10524")
    sparse(directory / "abilities.json")
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "root"))
    demo = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    with pytest.raises(ValueError) as raised:
        demo.load("stat_modifier_events")
    assert str(raised.value) == (f"quarn-data IO error: File too large: {HUGE} bytes, more than the "
                                 f"{256 << 20} allowed: '{directory / 'abilities.json'}'")


@pytest.fixture(scope="module")
def padded_catalog(tmp_path_factory):
    """A valid catalog whose files that a reader opens first carry about 40 MB of numbers under a
    key no reader knows: reading and skipping them takes long enough for several polls."""
    directory = write_stat_catalog(tmp_path_factory.mktemp("padded"),
                                   value_types={"7": "MODIFIER_VALUE_TECH_POWER"},
                                   states={"3": "MODIFIER_STATE_STUNNED"})
    padding = ",".join(["1234567"] * 5_000_000)
    for kind in ("heroes", "abilities", "modifiers"):
        path = directory / f"{kind}.json"
        document = json.loads(path.read_text())
        text = json.dumps(document)
        path.write_text(text[:-1] + ', "padding": [' + padding + "]}")
    return directory


@pytest.mark.parametrize("member, args, kwargs", [
    ("_read_catalog_names", (), {}),
    ("_player_states", (), {}),
    ("_calculate_hero_stats", ([4],), {"stats": ["clip_size"]}),
    ("_calculate_ability_stats", ([4],), {"stats": ["cooldown_reduction"]}),
    ("_imbues", ([4],), {}),
])
def test_keyboard_interrupt_stops_the_reading_of_a_large_catalog(padded_catalog, member, args, kwargs):
    demo = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    owner = _quarn if member == "_read_catalog_names" else demo
    # The member is called from this very lambda: the handler raises only in its frame.
    function = getattr(owner, member)
    error = interrupted_inside(lambda: function(str(padded_catalog), *args, **kwargs), member)
    assert isinstance(error, KeyboardInterrupt)
    # Read to its end, the same catalog is a valid one.
    assert _quarn._read_catalog_names(str(padded_catalog)) == ({}, {}, {}, {}, {})


def test_keyboard_interrupt_stops_the_reading_of_the_installed_catalog_for_a_dataset(
        padded_catalog, monkeypatch, tmp_path):
    (tmp_path / "root").mkdir()
    os.symlink(padded_catalog, tmp_path / "root" / "10524")
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "root"))
    demo = _quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    error = interrupted_inside(lambda: demo.load("stat_modifier_events"), "load")
    assert isinstance(error, KeyboardInterrupt)
    assert demo.load("stat_modifier_events") is None
    assert demo.stat_modifier_events.columns == ["tick", "hero_id", "stat_type", "amount"]


def cut_short(path):
    text = path.read_text()
    path.write_text(text[:len(text) // 2])


def of_another_version(path):
    document = json.loads(path.read_text())
    document["client_version"] = "10525"
    path.write_text(json.dumps(document))


# The calls of the package that read the newest installed catalog, each on the replay 10524.
PUBLIC_READERS = {
    "hero_stats": lambda demo: demo.hero_stats([4], stats="clip_size"),
    "player_states": lambda demo: demo.player_states([4]),
    "hero_names": lambda demo: quarn.hero_names(),
    "breakables": lambda demo: demo.breakables,
    "stat_modifier_events": lambda demo: demo.stat_modifier_events,
}


@pytest.mark.parametrize("file, damage, failing", [
    ("heroes", cut_short, {"hero_stats", "hero_names", "breakables"}),
    ("abilities", cut_short, {"hero_stats", "hero_names", "breakables", "stat_modifier_events"}),
    ("modifiers", cut_short, {"hero_stats", "hero_names", "breakables", "player_states"}),
    # player_states and stat_modifier_events read one file each and compare no versions.
    ("misc", of_another_version, {"hero_stats", "hero_names", "breakables"}),
    ("abilities", of_another_version, {"hero_stats", "hero_names", "breakables"}),
])
def test_a_newest_folder_with_a_bad_file_is_used_and_the_calls_that_read_it_name_it(
        tmp_path, monkeypatch, file, damage, failing):
    # The scan judges names, files and permissions, not contents: a good older folder beside it
    # is not taken instead, which would answer from another version without a word.
    older, newest = (write_stat_catalog(tmp_path / version,
                                        value_types={"7": "MODIFIER_VALUE_TECH_POWER"},
                                        states={"3": "MODIFIER_STATE_STUNNED"})
                     for version in ("10423", "10524"))
    damage(newest / f"{file}.json")
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    assert (quarn.data.installed(), quarn.data.ignored()) == ([older, newest], [])
    replay = str(demo_path("deadlock_hltv_10524.dem"))
    for name, call in PUBLIC_READERS.items():
        if name not in failing:
            call(quarn.Demo(replay, preload=False))
            continue
        with pytest.raises(ValueError) as raised:
            call(quarn.Demo(replay, preload=False))
        assert f"'{newest / file}.json'" in str(raised.value), name
    # What mends it for every call, those without catalog= among them: a data root whose newest
    # catalog is the good one, here a link to it.
    # The link is named after its version, as a catalog folder is: one named otherwise is
    # ignored.
    chosen = tmp_path / "chosen"
    chosen.mkdir()
    (chosen / "good").symlink_to(older)
    monkeypatch.setenv("QUARN_DATA_DIR", str(chosen))
    assert [folder.path.name for folder in quarn.data.ignored()] == ["good"]
    with pytest.raises(quarn.CatalogNotInstalledError):
        quarn.hero_names()
    (chosen / "good").unlink()
    (chosen / older.name).symlink_to(older)
    for name in failing:
        PUBLIC_READERS[name](quarn.Demo(replay, preload=False))
