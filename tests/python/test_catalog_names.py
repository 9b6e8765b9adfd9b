import json
import re
import os
import pathlib

import pytest

import _quarn

ENVELOPE = {"client_version": "6123", "source_commit": "abc123"}


def minimal_catalog():
    """One valid catalog: the union of the keys every reader requires, object form."""

    def record(key, path, **fields):
        return {"record_key": key, "definition_path": path, "definition": {}, "stat_changes": [], **fields}

    return {
        "heroes": {
            "catalog": "heroes",
            **ENVELOPE,
            "records": [
                record("hero_inferno", "heroes/hero_inferno", hero_id=1, hero_name="hero_inferno", display_name="Infernus"),
                record("hero_neg", "heroes/hero_neg", hero_id=-7, hero_name="hero_neg", display_name=""),
                record("hero_none", "heroes/hero_none", hero_id=None, hero_name="hero_none"),
            ],
        },
        "abilities": {
            "catalog": "abilities",
            **ENVELOPE,
            "records": [
                record("fireball", "abilities/fireball", ability_id=11, ability_name="fireball", display_name="Fireball"),
                record("max_id", "abilities/max_id", ability_id=4294967295, ability_name="max_id"),
            ],
            "modifier_value_types": {"7": "MODIFIER_VALUE_TECH_POWER"},
        },
        "modifiers": {
            "catalog": "modifiers",
            **ENVELOPE,
            "records": [
                record(
                    "burn",
                    "abilities/fireball/m_Burn",
                    ability_id=11,
                    modifier_id=21,
                    modifier_name="modifier_burn",
                    qualified_modifier_id=22,
                    qualified_modifier_name="modifier_burn_q",
                )
            ],
            "modifier_states": {"3": "MODIFIER_STATE_STUNNED"},
        },
        "misc": {
            "catalog": "misc",
            **ENVELOPE,
            "records": [
                record("crate", "misc/crate", misc_id=31, misc_name="crate", definition={"_class": "citadel_breakable_prop"}),
                record("lamp", "misc/lamp", misc_id=32, misc_name="lamp", definition={"_class": "prop_dynamic"}),
            ],
        },
    }


def write_catalog(directory: pathlib.Path, files: dict) -> pathlib.Path:
    for kind, content in files.items():
        text = content if isinstance(content, str) else json.dumps(content)
        (directory / f"{kind}.json").write_text(text, encoding="utf-8")
    return directory


@pytest.fixture
def catalog_dir(tmp_path):
    return write_catalog(tmp_path, minimal_catalog())


def test_reads_the_five_name_maps(catalog_dir):
    maps = _quarn._read_catalog_names(str(catalog_dir))
    assert isinstance(maps, tuple) and len(maps) == 5
    heroes, abilities, ability_display, modifiers, breakables = maps
    assert heroes == {1: "Infernus", -7: "hero_neg"}
    assert abilities == {11: "fireball", 4294967295: "max_id"}
    assert ability_display == {"fireball": "Fireball"}
    assert modifiers == {21: "modifier_burn", 22: "modifier_burn_q"}
    assert breakables == {31: "crate"}


def test_accepts_path_objects_and_keywords(catalog_dir):
    expected = _quarn._read_catalog_names(str(catalog_dir))
    assert _quarn._read_catalog_names(pathlib.Path(catalog_dir)) == expected
    assert _quarn._read_catalog_names(directory=str(catalog_dir)) == expected


def test_without_breakables_the_last_dict_is_empty(tmp_path):
    files = minimal_catalog()
    files["misc"]["records"] = []
    maps = _quarn._read_catalog_names(write_catalog(tmp_path, files))
    assert len(maps) == 5 and maps[4] == {}


@pytest.mark.parametrize("value", [b"/tmp", 5, None])
def test_refuses_arguments_that_are_not_str_paths(value):
    with pytest.raises(TypeError, match="directory"):
        _quarn._read_catalog_names(value)


def test_refuses_wrong_argument_counts():
    with pytest.raises(TypeError):
        _quarn._read_catalog_names()
    with pytest.raises(TypeError):
        _quarn._read_catalog_names("a", "b")
    with pytest.raises(TypeError):
        _quarn._read_catalog_names(path="a")


def test_missing_directory_is_a_value_error(tmp_path):
    with pytest.raises(ValueError, match=r"^quarn-data IO error: No such file or directory"):
        _quarn._read_catalog_names(str(tmp_path / "absent"))


def _edited(kind, edit):
    files = minimal_catalog()
    files[kind] = edit(files[kind])
    return files


@pytest.mark.parametrize(
    "files, message",
    [
        (_edited("heroes", lambda f: json.dumps(f) + " x"), r"^invalid quarn-data JSON: trailing characters at line 1 column \d+ in <heroes.json>$"),
        (_edited("heroes", lambda f: ""), r"^invalid quarn-data JSON: EOF while parsing a value at line 1 column 0 in <heroes.json>$"),
        (_edited("abilities", lambda f: "\ufeff" + json.dumps(f)), r"^invalid quarn-data JSON: expected value at line 1 column 1 in <abilities.json>$"),
        (_edited("heroes", lambda f: {**f, "catalog": "misc"}), r"^expected heroes catalog, found misc in <heroes.json>$"),
        (
            _edited("misc", lambda f: {**f, "source_commit": "other"}),
            r"^name catalogs belong to different snapshots: client_version 6123 and source_commit "
            r"abc123 in <heroes.json>, client_version 6123 and source_commit other in <misc.json>$",
        ),
        (
            _edited("heroes", lambda f: {**f, "records": f["records"] + [{"hero_id": 1, "hero_name": "other"}]}),
            r"^conflicting catalog names: Infernus and other in <heroes.json>$",
        ),
        (
            _edited("heroes", lambda f: {**f, "records": [{"hero_id": 1}]}),
            r"^invalid quarn-data JSON: missing field `hero_name` at line 1 column \d+ in <heroes.json>$",
        ),
    ],
)
def test_catalog_faults_are_value_errors_with_their_text(tmp_path, files, message):
    # Each text names the folder and the file at fault.
    write_catalog(tmp_path, files)
    for name in ("heroes.json", "abilities.json", "misc.json"):
        message = message.replace(f"<{name}>", re.escape(f"'{tmp_path / name}'"))
    with pytest.raises(ValueError, match=message):
        _quarn._read_catalog_names(str(tmp_path))


def test_docstring_and_signature():
    assert _quarn._read_catalog_names.__text_signature__ == "(directory)"
    assert _quarn._read_catalog_names.__doc__ == (
        "Read name maps from a verified quarn-data directory. Acquisition lives in Python's data module."
    )


def test_dicts_list_their_items_in_ascending_key_order(tmp_path):
    files = minimal_catalog()
    files["heroes"]["records"] = [{"hero_id": i, "hero_name": f"h{i}"} for i in (9, -3, 4, 0, 2**40)]
    files["abilities"]["records"] = [
        {"ability_id": i, "ability_name": name, "display_name": name.upper()} for i, name in ((5, "b"), (1, "c"), (3, "a"))
    ]
    maps = _quarn._read_catalog_names(write_catalog(tmp_path, files))
    assert list(maps[0]) == [-3, 0, 4, 9, 2**40]
    assert list(maps[1]) == [1, 3, 5]
    assert list(maps[2]) == ["a", "b", "c"]
    assert maps == _quarn._read_catalog_names(tmp_path)


def test_a_directory_with_a_nul_byte_is_refused_not_cut_short_to_another_file(catalog_dir):
    # Cut at the NUL, the path would name heroes.json itself.
    directory = str(catalog_dir / "heroes.json") + "\0x"
    with pytest.raises(ValueError) as raised:
        _quarn._read_catalog_names(directory)
    assert str(raised.value) == (
        f"quarn-data IO error: file name contained an unexpected NUL byte: '{directory}/heroes.json'")


def test_a_directory_name_that_is_not_utf8_is_read_through_its_surrogate_escapes(tmp_path):
    raw = os.fsencode(tmp_path) + b"/catalog-\xff"
    try:
        os.mkdir(raw)
    except OSError:
        pytest.skip("the file system refuses names that are not UTF-8")
    directory = pathlib.Path(os.fsdecode(raw))
    write_catalog(directory, minimal_catalog())
    assert _quarn._read_catalog_names(str(directory))[0] == {1: "Infernus", -7: "hero_neg"}
