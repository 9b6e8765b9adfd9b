import subprocess
import sys

import pytest

import quarn
from conftest import demo_path
from quarn import data


def install(root, name):
    catalog = root / name
    catalog.mkdir(parents=True)
    for file in data.CATALOG_FILES:
        (catalog / file).write_text("{}")
    return catalog


def test_package_reexports_the_module():
    import _quarn

    for name in ["Demo", "InvalidDemoError", "DemoHeaderError", "DemoInfoError", "DemoMessageError", "NotStreetBrawlError"]:
        assert getattr(quarn, name) is getattr(_quarn, name)


def test_update_returns_the_newest_installed_catalog(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    install(tmp_path, "9999")
    newest = install(tmp_path, "10524")
    (tmp_path / "20000").mkdir()  # incomplete: not a catalog
    assert data.update() == newest
    assert data.installed() == [tmp_path / "9999", newest]


def test_update_falls_back_to_the_user_data_folder(tmp_path, monkeypatch):
    monkeypatch.delenv("QUARN_DATA_DIR", raising=False)
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path))
    catalog = install(tmp_path / "quarn", "10524")
    assert data.update() == catalog


def test_update_without_a_catalog_names_the_commands(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "none"))
    with pytest.raises(data.CatalogNotInstalledError) as raised:
        data.update()
    assert "use `quarn versions` and `quarn get VERSION` to install catalogs" in str(raised.value)
    with pytest.raises(FileNotFoundError):
        quarn.hero_names()


def test_name_lookups_read_the_catalog(tmp_path, monkeypatch):
    import _quarn

    calls = []

    def fake_reader(directory):
        calls.append(directory)
        return ({7: "Haze"}, {}, {}, {}, {3: "crate"})

    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    catalog = install(tmp_path, "10524")
    monkeypatch.setattr(_quarn, "_read_catalog_names", fake_reader, raising=False)
    assert quarn.hero_names() == {7: "Haze"}
    assert quarn.breakable_names() == {3: "crate"}
    assert calls == [catalog, catalog]


def test_command_line_reads_one_replay():
    path = demo_path("deadlock_hltv_10524.dem")
    out = subprocess.run([sys.executable, "-m", "quarn", str(path)], capture_output=True, text=True, check=True).stdout
    assert "new_player_basics" in out
    assert "ticks=151" in out
    assert "Partridge" in out


def test_command_line_usage_and_failure(tmp_path):
    usage = subprocess.run([sys.executable, "-m", "quarn"], capture_output=True, text=True)
    assert usage.returncode == 2 and "usage" in usage.stderr
    bad = tmp_path / "bad.dem"
    bad.write_bytes(b"not a demo at all")
    failed = subprocess.run([sys.executable, "-m", "quarn", str(bad)], capture_output=True, text=True)
    assert failed.returncode == 1 and "bad magic bytes" in failed.stderr


def test_command_line_reports_a_path_that_is_not_utf8_in_one_line(tmp_path):
    missing = bytes(tmp_path) + b"/\xfe.dem"
    failed = subprocess.run([sys.executable, "-m", "quarn", missing], capture_output=True, text=True)
    assert failed.returncode == 1
    assert failed.stderr.startswith("quarn: Demo file not found: ")
    assert len(failed.stderr.splitlines()) == 1
