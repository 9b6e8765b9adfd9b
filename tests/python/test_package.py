import collections
import concurrent.futures
import importlib
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

import quarn
from conftest import demo_path
from hero_stat_catalog import write_stat_catalog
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


def test_only_folders_named_as_versions_are_catalogs_ordered_as_numbers(tmp_path, monkeypatch):
    # A copy beside the catalogs (a backup, a half-written download) used to rank above every
    # numbered version and be read by every catalog call.
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    versions = [install(tmp_path, name) for name in ("9.10", "9.9", "10524", "1.10", "1.9", "9999")]
    for stray in ("old-10423", "backup", "latest", "10524-new", "\u0661\u0662", "v10600", ".10"):
        install(tmp_path, stray)
    (tmp_path / "20000.json").write_text("{}")  # not a folder
    by_number = [tmp_path / name for name in ("1.9", "1.10", "9.9", "9.10", "9999", "10524")]
    assert data.installed() == by_number and set(by_number) == set(versions)
    assert data.update() == tmp_path / "10524"
    assert [folder.path.name for folder in data.ignored()] == sorted(
        ["old-10423", "backup", "latest", "10524-new", "\u0661\u0662", "v10600", ".10"])
    assert {folder.reason for folder in data.ignored()} == {
        "not named as a version (digits, or numbers joined by dots, as in 10524)"}


def test_without_a_version_folder_the_error_names_the_ignored_ones(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    install(tmp_path, "latest")
    with pytest.raises(data.CatalogNotInstalledError) as raised:
        data.update()
    assert str(raised.value).endswith(
        "; latest is ignored: not named as a version (digits, or numbers joined by dots, as in "
        "10524)")


def remove(*names):
    def damage(catalog):
        for name in names:
            (catalog / name).unlink()
    return damage


def replace(name, make):
    def damage(catalog):
        (catalog / name).unlink()
        make(catalog / name)
    return damage


@pytest.mark.parametrize("damage, reason", [
    (remove("misc.json"), "misc.json is missing"),
    (remove("heroes.json", "misc.json"), "heroes.json and misc.json are missing"),
    (remove(*data.CATALOG_FILES),
     "heroes.json, abilities.json, modifiers.json and misc.json are missing"),
    (replace("misc.json", os.mkfifo), "misc.json is not a regular file"),
    (replace("abilities.json", Path.mkdir), "abilities.json is not a regular file"),
    (replace("modifiers.json", lambda path: path.symlink_to("/dev/null")),
     "modifiers.json is not a regular file"),
    (replace("heroes.json", lambda path: path.symlink_to(path.parent / "gone.json")),
     "heroes.json is missing"),
    (lambda catalog: (remove("misc.json")(catalog), replace("heroes.json", os.mkfifo)(catalog)),
     "misc.json is missing, heroes.json is not a regular file"),
])
def test_a_version_folder_that_is_no_catalog_is_ignored_with_the_reason(tmp_path, monkeypatch,
                                                                        damage, reason):
    # It used to be passed over without a word: alone, it read as no catalog installed at all.
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path))
    good = install(tmp_path, "10524")
    bad = install(tmp_path, "20000")
    damage(bad)
    assert data.installed() == [good] and data.update() == good
    assert data.ignored() == [data.IgnoredFolder(bad, reason)]
    listed = quarn_command("versions", env={**os.environ, "QUARN_DATA_DIR": str(tmp_path)})
    assert (listed.returncode, listed.stdout, listed.stderr) == (
        0, f"10524\t{good}\n", f"quarn: ignored {bad}: {reason}\n")
    shutil.rmtree(good)
    with pytest.raises(data.CatalogNotInstalledError) as raised:
        data.update()
    assert str(raised.value).endswith(f"; 20000 is ignored: {reason}")


# Prints what the package and a stat call make of the data root QUARN_DATA_DIR, whose folder
# `bad` (argv[1]) cannot be read, and of a data root that holds only that folder (argv[2]).
UNREADABLE = """
import json, os, sys
import quarn
from quarn import data

bad, alone, replay = sys.argv[1:]
out = {"installed": [path.name for path in data.installed()],
       "ignored": [[folder.path.name, folder.reason] for folder in data.ignored()],
       "update": data.update().name}
try:
    quarn.Demo(replay, preload=False).hero_stats([4], stats="clip_size", catalog=bad)
except Exception as error:
    out["catalog"] = [type(error).__name__, str(error)]
os.environ["QUARN_DATA_DIR"] = alone
try:
    data.update()
except Exception as error:
    out["alone"] = [type(error).__name__, str(error)]
print(json.dumps(out))
"""


def unprivileged(arguments, env):
    """Python run with `arguments` by a user whom file permissions bind: this one, or nobody when
    this is root (whom they do not bind)."""
    prefix = []
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        if setpriv is None:
            pytest.skip("running as root, which file permissions do not bind, without setpriv "
                        "to run as another user")
        prefix = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]
    return subprocess.run([*prefix, sys.executable, *arguments], capture_output=True, text=True,
                          env=env, cwd="/")


@pytest.fixture
def open_folder():
    """A folder that any user may search (pytest's own are root's alone)."""
    folder = Path(tempfile.mkdtemp())
    folder.chmod(0o755)
    yield folder
    for path in (folder, *folder.rglob("*")):
        if path.is_dir() and not path.is_symlink():
            path.chmod(0o755)
    shutil.rmtree(folder)


def chmod(**modes):
    def lock(catalog):
        for name, mode in modes.items():
            (catalog if name == "folder" else catalog / f"{name}.json").chmod(mode)
    return lock


def behind_a_folder_that_cannot_be_searched(catalog):
    hidden = catalog.parent.parent / "hidden"
    hidden.mkdir(mode=0o700)
    catalog.rename(hidden / catalog.name)
    catalog.symlink_to(hidden / catalog.name)


@pytest.mark.parametrize("name, lock, reason, file", [
    ("20000", chmod(folder=0o600), "cannot be read: Permission denied", "heroes.json"),
    ("9000", chmod(folder=0o000), "cannot be read: Permission denied", "heroes.json"),
    ("20000", behind_a_folder_that_cannot_be_searched, "cannot be read: Permission denied",
     "heroes.json"),
    ("20000", chmod(misc=0o200), "misc.json cannot be read: Permission denied", "misc.json"),
    ("9000", chmod(heroes=0o000, modifiers=0o000),
     "heroes.json cannot be read: Permission denied, modifiers.json cannot be read: "
     "Permission denied", "heroes.json"),
    # Searching the folder is all a reader needs: its files are opened by name.
    ("20000", chmod(folder=0o311), None, None),
])
def test_a_version_folder_that_cannot_be_read_is_ignored_with_the_reason(open_folder, name, lock,
                                                                         reason, file):
    # One such folder, beside a good one, used to make every catalog call raise PermissionError.
    root, alone = open_folder / "root", open_folder / "alone"
    good = install(root, "10524")
    bad = write_stat_catalog(root / name)  # well formed: only the permissions stand in the way
    alone.mkdir()
    (alone / name).symlink_to(bad)
    lock(bad)
    env = {**os.environ, "QUARN_DATA_DIR": str(root)}
    if unprivileged(["-c", "import quarn"], env).returncode != 0:
        pytest.skip("the user without privileges cannot import quarn from this checkout")
    done = unprivileged(["-c", UNREADABLE, str(bad), str(alone),
                         str(demo_path("deadlock_hltv_10524.dem"))], env)
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout)
    listed = unprivileged(["-m", "quarn", "versions"], env)
    if reason is None:
        assert seen["installed"] == sorted([name, "10524"], key=int) and seen["ignored"] == []
        return
    assert seen["installed"] == ["10524"] and seen["update"] == "10524"
    assert seen["ignored"] == [[name, reason]]
    assert (listed.returncode, listed.stdout, listed.stderr) == (
        0, f"10524\t{good}\n", f"quarn: ignored {bad}: {reason}\n")
    # Named by catalog=, it is the error of the catalog's folder and file.
    assert seen["catalog"] == ["ValueError", f"Permission denied: '{bad / file}'"]
    assert seen["alone"][0] == "CatalogNotInstalledError"
    assert seen["alone"][1].endswith(f"; {name} is ignored: {reason}")


def test_the_modules_catalog_hint_names_every_place_the_package_looks_in(tmp_path, monkeypatch):
    # It used to leave out the last one.
    from quarn.__main__ import USAGE

    catalog = write_stat_catalog(tmp_path / "10524")  # without modifier states
    demo = quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    with pytest.raises(ValueError) as raised:
        demo.player_states([4], catalog=catalog)
    places = "QUARN_DATA_DIR, else $XDG_DATA_HOME/quarn, else ~/.local/share/quarn"
    assert f"under the quarn data directory ({places}); `quarn versions`" in str(raised.value)
    assert places in USAGE
    # It names every call the README says needs a catalog.
    readme = " ".join((Path(__file__).parents[2] / "README.md").read_text().split())
    needing = readme.split("The stat calls, ", 1)[1].split(" need a catalog;", 1)[0]
    usage = " ".join(USAGE.split())
    for name in re.findall(r"`(?:quarn\.)?([^`]+)`", needing):
        assert name.rstrip("()") in usage, name
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "a"))
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "b"))
    assert data.data_root() == tmp_path / "a"
    monkeypatch.delenv("QUARN_DATA_DIR")
    assert data.data_root() == tmp_path / "b" / "quarn"
    monkeypatch.delenv("XDG_DATA_HOME")
    assert data.data_root() == Path("~/.local/share/quarn").expanduser()


def test_update_falls_back_to_the_user_data_folder(tmp_path, monkeypatch):
    monkeypatch.delenv("QUARN_DATA_DIR", raising=False)
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path))
    catalog = install(tmp_path / "quarn", "10524")
    assert data.update() == catalog


def test_update_without_a_catalog_says_where_one_goes(tmp_path, monkeypatch):
    monkeypatch.setenv("QUARN_DATA_DIR", str(tmp_path / "none"))
    with pytest.raises(data.CatalogNotInstalledError) as raised:
        data.update()
    root = tmp_path / "none"
    assert str(raised.value) == (
        f"no quarn-data catalog is installed in {root}: a catalog is a folder named after its "
        f"version (for example {root / '10524'}) that holds heroes.json, abilities.json, "
        "modifiers.json, misc.json; put one there, or set QUARN_DATA_DIR to the folder that holds "
        "your catalogs")
    assert quarn.CatalogNotInstalledError is data.CatalogNotInstalledError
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


def quarn_command(*arguments, env=None):
    return subprocess.run([sys.executable, "-m", "quarn", *arguments], capture_output=True,
                          text=True, env=env)


def test_command_line_usage_and_failure(tmp_path):
    for arguments in [(), ("a.dem", "b.dem"), ("-x",), ("get", "10524", "--force")]:
        usage = quarn_command(*arguments)
        assert usage.returncode == 2 and usage.stderr.startswith("usage: quarn REPLAY"), arguments
    bad = tmp_path / "bad.dem"
    bad.write_bytes(b"not a demo at all")
    failed = quarn_command(str(bad))
    assert failed.returncode == 1 and "bad magic bytes" in failed.stderr


def test_command_line_help_and_version():
    import importlib.metadata

    for flag in ("--help", "-h"):
        shown = quarn_command(flag)
        assert shown.returncode == 0 and shown.stdout.startswith("usage: quarn REPLAY")
        assert "quarn versions" in shown.stdout and shown.stderr == ""
    version = quarn_command("--version")
    assert version.returncode == 0 and version.stdout == f"quarn {quarn.__version__}\n"
    assert quarn.__version__ == importlib.metadata.version("quarn")


def test_command_line_lists_the_installed_catalogs(tmp_path):
    import os

    env = {**os.environ, "QUARN_DATA_DIR": str(tmp_path)}
    none = quarn_command("versions", env=env)
    assert none.returncode == 0 and none.stdout == ""
    assert none.stderr == f"no catalog is installed in {tmp_path}\n"
    older, newer = install(tmp_path, "9999"), install(tmp_path, "10524")
    listed = quarn_command("versions", env=env)
    assert listed.returncode == 0 and listed.stderr == ""
    assert listed.stdout == f"9999\t{older}\n10524\t{newer}\n"
    (tmp_path / "20000").mkdir()  # incomplete: not a catalog
    install(tmp_path, "old-10423")
    install(tmp_path, "backup")
    listed = quarn_command("versions", env=env)
    assert listed.returncode == 0
    assert listed.stdout == f"9999\t{older}\n10524\t{newer}\n"
    reason = "not named as a version (digits, or numbers joined by dots, as in 10524)"
    assert listed.stderr == (
        f"quarn: ignored {tmp_path / '20000'}: heroes.json, abilities.json, modifiers.json and "
        "misc.json are missing\n"
        f"quarn: ignored {tmp_path / 'backup'}: {reason}\n"
        f"quarn: ignored {tmp_path / 'old-10423'}: {reason}\n")


def test_command_line_reports_a_path_that_is_not_utf8_in_one_line(tmp_path):
    missing = bytes(tmp_path) + b"/\xfe.dem"
    failed = subprocess.run([sys.executable, "-m", "quarn", missing], capture_output=True)
    assert failed.returncode == 1
    # The byte that is not UTF-8 is written as itself, as the output writes it.
    assert failed.stderr == b"quarn: Demo file not found: " + missing + b"\n"


def damaged_replay(tmp_path):
    """10524 with 64 bytes zeroed past its header: it opens, and fails once it is read on."""
    data_bytes = bytearray(demo_path("deadlock_hltv_10524.dem").read_bytes())
    data_bytes[190000:190064] = bytes(64)
    path = tmp_path / "damaged.dem"
    path.write_bytes(bytes(data_bytes))
    return path


def test_command_line_failures_end_in_one_line_without_a_traceback(tmp_path):
    missing = tmp_path / "missing.dem"
    cases = [
        ((str(damaged_replay(tmp_path)),),
         "quarn: unexpected end of data: needed 16064 bits, have 3226\n"),
        ((str(tmp_path),), f"quarn: Is a directory: '{tmp_path}' (os error 21)\n"),
        (("/dev/zero",), "quarn: not a regular file: '/dev/zero' (os error 22)\n"),
        ((str(missing),), f"quarn: Demo file not found: {missing}\n"),
    ]
    for arguments, expected in cases:
        failed = quarn_command(*arguments)
        assert failed.returncode == 1, arguments
        assert failed.stdout == "", arguments  # nothing printed before the failure
        assert failed.stderr == expected


def test_an_unreadable_data_root_is_one_line(tmp_path, monkeypatch, capsys):
    import pathlib

    from quarn.__main__ import main

    root = tmp_path / "root"
    root.mkdir()

    def refused(self):
        raise PermissionError(13, "Permission denied", str(self))

    monkeypatch.setenv("QUARN_DATA_DIR", str(root))
    monkeypatch.setattr(pathlib.Path, "iterdir", refused)
    assert main(["versions"]) == 1
    assert capsys.readouterr() == ("", f"quarn: {root}: Permission denied\n")


def test_an_output_that_fails_is_one_line_and_a_closed_one_ends_quietly(tmp_path):
    import os

    install(tmp_path, "10524")
    path = str(demo_path("deadlock_hltv_10524.dem"))
    with open("/dev/full", "w") as full:
        failed = subprocess.run([sys.executable, "-m", "quarn", path], stdout=full,
                                stderr=subprocess.PIPE, text=True)
    assert failed.returncode == 1
    assert failed.stderr == "quarn: cannot write the output: No space left on device\n"
    for arguments in ((path,), ("versions",), ("--help",)):
        reader, writer = os.pipe()
        os.close(reader)  # gone before the first line
        closed = subprocess.run([sys.executable, "-m", "quarn", *arguments], stdout=writer,
                                stderr=subprocess.PIPE, text=True,
                                env={**os.environ, "QUARN_DATA_DIR": str(tmp_path)})
        os.close(writer)
        assert (closed.returncode, closed.stderr) == (1, ""), arguments


def shell_quarn(redirections, *arguments, env=None):
    """The command run by a shell with `redirections` (">&-" closes stdout) applied to it."""
    return subprocess.run(["sh", "-c", f'exec "$@" {redirections}', "sh", sys.executable, "-m",
                           "quarn", *arguments], capture_output=True, text=True, env=env)


def test_an_output_that_cannot_encode_a_character_gets_a_replacement(tmp_path):
    # The table's frame used to end the command in UnicodeEncodeError.
    path = str(demo_path("deadlock_hltv_10524.dem"))
    drawn = quarn_command(path)
    ascii_only = quarn_command(path, env={**os.environ, "PYTHONIOENCODING": "ascii"})
    assert (ascii_only.returncode, ascii_only.stderr) == (0, "")
    assert not drawn.stdout.isascii() and ascii_only.stdout.isascii()
    assert ascii_only.stdout == "".join(c if c.isascii() else "?" for c in drawn.stdout)
    # A listed path that is not UTF-8 is still written as its bytes.
    install(tmp_path, "10524")
    root = bytes(tmp_path) + b"/\xfe"
    os.symlink(tmp_path, root)
    listed = subprocess.run([sys.executable, "-m", "quarn", "versions"], capture_output=True,
                            env={**os.environ, "PYTHONIOENCODING": "ascii",
                                 "QUARN_DATA_DIR": os.fsdecode(root)})
    assert (listed.returncode, listed.stdout) == (0, b"10524\t" + root + b"/10524\n")


def test_an_error_line_that_cannot_encode_a_character_gets_the_outputs_replacement(tmp_path):
    # Error lines wrote "\xfc" where the output writes "?".
    env = {**os.environ, "PYTHONIOENCODING": "ascii"}
    for name, shown in [("Grün.dem".encode(), b"Gr?n.dem"), (b"\xfe.dem", b"\xfe.dem")]:
        failed = subprocess.run([sys.executable, "-m", "quarn", bytes(tmp_path) + b"/" + name],
                                capture_output=True, env=env)
        assert (failed.returncode, failed.stdout) == (1, b""), name
        missing = bytes(tmp_path) + b"/" + shown
        assert failed.stderr == b"quarn: Demo file not found: " + missing + b"\n"


def test_closed_streams_and_ctrl_c_end_in_one_line_and_the_usual_status(tmp_path):
    path = str(demo_path("deadlock_hltv_10524.dem"))
    bad = tmp_path / "bad.dem"
    bad.write_bytes(b"not a demo at all")
    env = {**os.environ, "QUARN_DATA_DIR": str(tmp_path / "none")}
    cases = [
        # A closed stdout used to end in AttributeError; a closed stderr sent its line to stdout.
        (">&-", (path,), 1, "", "quarn: cannot write the output: standard output is closed\n"),
        (">&-", ("--help",), 1, "", "quarn: cannot write the output: standard output is closed\n"),
        (">&-", ("versions",), 0, "", f"no catalog is installed in {tmp_path / 'none'}\n"),
        ("2>&-", (str(bad),), 1, "", ""),
        ("2>&-", ("versions",), 0, "", ""),
        ("2>&-", ("-x",), 2, "", ""),
        ("2>&-", (path,), 0, quarn_command(path).stdout, ""),
        (">&- 2>&-", (str(bad),), 1, "", ""),
    ]
    for redirections, arguments, status, out, err in cases:
        done = shell_quarn(redirections, *arguments, env=env)
        assert (done.returncode, done.stdout, done.stderr) == (status, out, err), (
            redirections, arguments)


# The command, interrupted in the middle of its work.
INTERRUPTED = """
import os, signal, sys, time
import quarn.__main__ as command


class Field:
    def __set_name__(self, owner, name):
        raise KeyboardInterrupt


def facts(path, out):
    print("half of the facts", file=out)
{body}


command.facts = facts
sys.exit(command.main(["replay.dem"]))
"""


@pytest.mark.parametrize("body", [
    # A real SIGINT: it used to end in a KeyboardInterrupt traceback.
    "    os.kill(os.getpid(), signal.SIGINT)\n    time.sleep(60)  # the handler raises first",
    # Ctrl-C as a class is made, which Python 3.11 reports as a RuntimeError caused by it: it
    # ended in "quarn: Error calling __set_name__ ..." and status 1.
    "    class Made:\n        field = Field()",
], ids=["a real SIGINT", "in a __set_name__"])
def test_ctrl_c_ends_the_command_in_one_line_and_status_130(body):
    done = subprocess.run([sys.executable, "-c", INTERRUPTED.format(body=body)],
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (130, "", "quarn: interrupted\n")


# The installed command's start, sent SIGINT as it begins to import `module`; then it says
# whether that module is in.
SIGNALLED_AS_IT_LOADS = """
import importlib.abc, os, signal, sys


class Signal(importlib.abc.MetaPathFinder):
    sent = False

    def find_spec(self, name, path, target=None):
        if name == {module!r} and not self.sent:
            self.sent = True
            os.kill(os.getpid(), signal.SIGINT)
        return None


sys.meta_path.insert(0, Signal())
sys.argv = ["quarn", *{arguments!r}]
from _quarn_command import main

status = main()
print({module!r} in sys.modules)
sys.exit(status)
"""


@pytest.mark.parametrize("module, arguments", [
    ("quarn", ["--version"]),
    ("_quarn", ["versions"]),
    ("quarn", ["REPLAY"]),
    ("polars", ["REPLAY"]),
])
def test_ctrl_c_while_the_command_loads_waits_for_the_load_then_ends_it_as_interrupted(
        module, arguments):
    # Raised inside Polars' import, a Ctrl-C ended now and then in a panic of Polars' start-up,
    # or was lost in the import machinery; this one stopped the import half done.
    replay = str(demo_path("deadlock_hltv_10524.dem"))
    arguments = [replay if each == "REPLAY" else each for each in arguments]
    script = SIGNALLED_AS_IT_LOADS.format(module=module, arguments=arguments)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (130, "True\n", "quarn: interrupted\n")


def console_script(tmp_path):
    """The installed `quarn` entry point as pip writes its launcher, and the files that are
    quarn's own: the package, the entry point's module and the extension module."""
    import importlib.metadata
    import importlib.util

    import _quarn

    (point,) = importlib.metadata.entry_points(group="console_scripts", name="quarn")
    name = point.attr.split(".")[0]
    script = tmp_path / "quarn"
    script.write_text(f"#!{sys.executable}\n# -*- coding: utf-8 -*-\nimport re\nimport sys\n"
                      f"from {point.module} import {name}\n"
                      "if __name__ == '__main__':\n"
                      "    sys.argv[0] = re.sub(r'(-script\\.pyw|\\.exe)?$', '', sys.argv[0])\n"
                      f"    sys.exit({point.attr}())\n")
    own = (Path(quarn.__file__).parent, Path(importlib.util.find_spec(point.module).origin),
           Path(_quarn.__file__))
    return script, own


def interrupted_after(delay, command, env):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env)
    time.sleep(delay)
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=60)
    return process.returncode, out, err


def ending(status, out, err, expected, own, launcher):
    """How a run of the command that was sent SIGINT ended."""
    if "PanicException" in err:
        return "panic"
    located = [(Path(file), int(line))
               for file, line in re.findall(r'^  File "(.*)", line (\d+)', err, re.MULTILINE)]
    # Python looks for a signal as a module or a function starts, before its first line: at
    # line 0 of the command's module, or at the `def` line of its main(). Raised there, the
    # Ctrl-C is Python's, as in the launcher's own lines.
    command = own[1]
    starts = {(command, 0),
              (command, importlib.import_module(command.stem).main.__code__.co_firstlineno)}
    if located and located[-1] in starts:
        located.pop()
    frames = [file for file, _line in located]
    if any(file == path or file.is_relative_to(path) for file in frames for path in own):
        return "traceback through quarn's files"
    python_reported = "KeyboardInterrupt" in err or err.startswith("Fatal Python error: ")
    endings = {
        (130, "", "quarn: interrupted\n"): "quarn: interrupted, 130",
        (130, expected, "quarn: interrupted\n"): "quarn: interrupted, 130",  # after its output
        (0, expected, ""): "normal end",
        (-signal.SIGINT, expected, ""): "killed as Python shut down, after the output",
        (-signal.SIGINT, "", ""): "killed in Python's start-up",
    }
    if (status, out, err) in endings:
        return endings[status, out, err]
    if python_reported and (status, out) == (0, expected):
        return "normal end after a KeyboardInterrupt that Python reported and ignored"
    if python_reported and out == "" and status in (1, -signal.SIGINT):
        where = "pip's launcher" if launcher in frames else "Python's start-up"
        return f"traceback in {where}"
    if python_reported and (status, out) == (1, expected) and launcher in frames:
        return "traceback in pip's launcher, after the output"
    if err.startswith("quarn: "):
        return "a quarn: line other than interrupted"
    return f"unexpected: {status} {out!r} {err!r}"


def test_ctrl_c_at_any_moment_ends_in_one_line_unless_it_comes_before_quarn_starts(tmp_path):
    # A Ctrl-C while the launcher imported the package ended in a traceback through its files.
    assert signal.getsignal(signal.SIGINT) is not signal.SIG_IGN  # the children must see it
    script, own = console_script(tmp_path)
    catalog = install(tmp_path / "data", "10524")
    env = {**os.environ, "QUARN_DATA_DIR": str(tmp_path / "data")}
    expected = {"versions": f"10524\t{catalog}\n", "--version": f"quarn {quarn.__version__}\n"}
    runs = [(argument, step / 4000) for argument in expected for step in range(241)]  # 0 to 60 ms

    tracebacks = []

    def run(argument, delay):
        status, out, err = interrupted_after(delay, [sys.executable, str(script), argument], env)
        outcome = ending(status, out, err, expected[argument], own, script)
        if outcome == "traceback through quarn's files":
            tracebacks.append(err)
        return outcome

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        counts = collections.Counter(pool.map(lambda each: run(*each), runs))
    print(f"{len(runs)} runs:", dict(counts))
    assert counts["traceback through quarn's files"] == 0, (counts, tracebacks[:2])
    assert not [outcome for outcome in counts if outcome.startswith("unexpected")], counts


def stopped_and_interrupted(delay, command, env, extension):
    """Runs `command` and sends it SIGINT after `delay` seconds, having stopped it to see how far
    it had come: "exited" (no signal is sent), "starting" (the extension module not yet mapped),
    "loading or working" (mapped, no output yet) or "done" (its output written). Gives the
    status, the output, the error output and that stage."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env)
    time.sleep(delay)
    process.send_signal(signal.SIGSTOP)
    stage = "exited"
    if process.returncode is None:
        # Looked at only once it has stopped: nothing can then be loaded or written between the
        # look and the signal.
        state = os.waitid(os.P_PID, process.pid, os.WSTOPPED | os.WEXITED | os.WNOWAIT)
        if state.si_code == os.CLD_STOPPED:
            if select.select([process.stdout], [], [], 0)[0]:
                stage = "done"
            elif extension in Path(f"/proc/{process.pid}/maps").read_text():
                stage = "loading or working"
            else:
                stage = "starting"
            process.send_signal(signal.SIGINT)
            process.send_signal(signal.SIGCONT)
    out, err = process.communicate(timeout=120)
    return process.returncode, out, err, stage


# What a Ctrl-C may end in, by how far the command had come when it was sent.
CTRL_C_ENDINGS = {
    "exited": {"normal end"},
    # Python's own start-up and pip's launcher, which no program can guard, and quarn's first
    # lines.
    "starting": {"quarn: interrupted, 130", "killed in Python's start-up",
                 "traceback in Python's start-up", "traceback in pip's launcher", "normal end",
                 "normal end after a KeyboardInterrupt that Python reported and ignored"},
    # The package, the extension module and Polars loading, and the work: always interrupted
    # (it may have written its output in the moment before).
    "loading or working": {"quarn: interrupted, 130"},
    # After the output: the work is done, and Python's shutdown may drop the signal.
    "done": {"quarn: interrupted, 130", "normal end",
             "normal end after a KeyboardInterrupt that Python reported and ignored",
             "killed as Python shut down, after the output",
             "traceback in pip's launcher, after the output"},
}


def test_ctrl_c_while_polars_loads_ends_the_command_as_interrupted_not_in_a_panic_or_lost(tmp_path):
    # A Ctrl-C while the first Demo imported Polars ended now and then in a panic of Polars'
    # start-up, in "quarn: Error calling __set_name__ ..." and status 1, or was lost in the import
    # machinery and the command went on to status 0.
    import _quarn

    assert signal.getsignal(signal.SIGINT) is not signal.SIG_IGN  # the children must see it
    script, own = console_script(tmp_path)
    extension = os.path.realpath(_quarn.__file__)
    path = str(demo_path("deadlock_hltv_10524.dem"))
    command = [sys.executable, str(script), path]
    # The sweep spans a whole run, as long as this machine takes now; Polars' load is most of it.
    whole = []
    for _ in range(3):
        start = time.monotonic()
        done = subprocess.run(command, capture_output=True, text=True, timeout=120)
        whole.append(time.monotonic() - start)
        assert (done.returncode, done.stderr) == (0, "")
    expected = done.stdout
    runs = 160
    delays = [sorted(whole)[1] * step / runs for step in range(runs)]

    def run(delay):
        status, out, err, stage = stopped_and_interrupted(delay, command, os.environ, extension)
        return stage, ending(status, out, err, expected, own, script)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        counts = collections.Counter(pool.map(run, delays))
    print(f"{runs} runs:", dict(counts))
    assert [each for each in counts if each[1] not in CTRL_C_ENDINGS[each[0]]] == [], counts
    assert counts["loading or working", "quarn: interrupted, 130"] > 0, counts
