"""The README's table of errors holds: for every row, the smallest replay or argument that meets
its cause raises the type that the row names, from a call that the row lists."""
import builtins
import json
import os
import pathlib
import re
import shutil
import tempfile
import threading
from typing import Callable, NamedTuple

import pytest

import quarn
from conftest import demo_path
from demo_fixtures import (
    banned_heroes,
    field_bytes,
    info_body,
    packet_command,
    user_message,
    with_file_header,
    with_file_info,
    with_large_packet,
)
from hero_stat_catalog import REPLAY_VALUE_TYPES, replay_records, write_stat_catalog
from memory_limits import UNDER_THE_LIMIT, run_child
from test_datasets import spliced
from test_package import damaged_replay, install, unprivileged
from test_player_states import Counting
from test_readme import readme
from user_message_protos import encode

DAMAGE, HERO_KILLED = 300, 319
BUILD_NUM, MAP_NAME = 13, 5
ZIP_MAGIC = bytes([80, 75, 3, 4, 20, 0, 8, 0])


class Row(NamedTuple):
    cause: str
    raised: str
    by: str


def error_rows() -> list[Row]:
    section = readme().split("\n## Errors\n", 1)[1].split("\n## ", 1)[0]
    lines = [line for line in section.splitlines() if line.startswith("|")]
    assert lines[0] == "| cause | raised | by |", lines[0]
    return [Row(*(cell.strip() for cell in line.strip("|").split("|"))) for line in lines[2:]]


def named_types(raised: str) -> set[type]:
    """The exception types a "raised" cell names: `quarn.X` from the package, others built in."""
    types = set()
    for name in re.findall(r"`([\w.]+)`", raised):
        module, _, short = name.rpartition(".")
        assert module in ("", "quarn"), name
        found = getattr(quarn if module else builtins, short, None)
        assert isinstance(found, type) and issubclass(found, BaseException), name
        types.add(found)
    return types


# ---- the calls -------------------------------------------------------------------------------

def sample():
    return quarn.Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)


def damaged(tmp_path):
    """10524 with 64 bytes of its packets zeroed: it opens, and fails once it is read on."""
    return quarn.Demo(str(damaged_replay(tmp_path)), preload=False)


def opening(change, preload=False):
    """Opens 10524 as `change` leaves its bytes."""
    def call(tmp_path):
        path = tmp_path / "case.dem"
        path.write_bytes(change(demo_path("deadlock_hltv_10524.dem").read_bytes()))
        quarn.Demo(str(path), preload=preload)
    return call


def with_message(msg_type, body, read, preload=False):
    """`read` of 10524 with a packet of one user message spliced in at tick 141."""
    return lambda tmp_path: read(
        spliced(tmp_path, packet_command(141, [user_message(msg_type, body)]), preload=preload))


def truncated(name, **fields):
    return encode(name, **fields)[:-1]


def replay_catalog(tmp_path):
    heroes, abilities = replay_records()
    return write_stat_catalog(tmp_path / "10524", heroes, abilities, value_types=REPLAY_VALUE_TYPES)


def in_data_root(make_root, read):
    """`read` of 10524 under the data root that `make_root` makes in the test's folder."""
    def call(tmp_path):
        with pytest.MonkeyPatch.context() as patch:
            patch.setenv("QUARN_DATA_DIR", str(make_root(tmp_path)))
            read(sample())
    return call


def unusable_catalog(tmp_path):
    """A data root whose one catalog is installed, with "{}" for each of its files."""
    install(tmp_path, "10524")
    return tmp_path


def asked_from_a_second_thread(tmp_path):
    # banned_heroes holds the Demo while it asks the package for hero names: a second thread's
    # call on it meanwhile meets the hold, whatever the timing.
    demo = spliced(tmp_path, packet_command(50, [banned_heroes([7])]))
    failures = []

    def other_thread():
        try:
            demo.winning_team_num
        except Exception as error:
            failures.append(error)

    def names_while_another_thread_asks():
        thread = threading.Thread(target=other_thread)
        thread.start()
        thread.join()
        return {}

    with pytest.MonkeyPatch.context() as patch:
        patch.setattr(quarn, "hero_names", names_while_another_thread_asks)
        demo.banned_heroes
    if failures:
        raise failures[0]


# A replay longer than the memory left to the process (a sparse file: it takes no disk).
LARGER_THAN_MEMORY = """
import json, resource, sys
import polars, quarn
path, margin = sys.argv[1], int(sys.argv[2])
calls = {"Demo": lambda: quarn.Demo(path, preload=False)}
""" + UNDER_THE_LIMIT


def larger_than_the_memory_left(tmp_path):
    path = tmp_path / "big.dem"
    with open(path, "wb") as file:
        file.truncate(1 << 30)
    end = run_child(LARGER_THAN_MEMORY, [path, 64])
    assert end.outcomes is not None, end.stderr
    if end.outcomes["Demo"] != "ok":
        kind, text = end.outcomes["Demo"]
        raise getattr(builtins, kind)(text)


# A call that reads the newest catalog, made by a user who may not list the data root.
UNLISTED_ROOT = """
import json, sys
import quarn
demo = quarn.Demo(sys.argv[1], preload=False)
try:
    demo.player_states([4])
except Exception as error:
    print(json.dumps([type(error).__name__, str(error)]))
"""


def unreadable_data_root(tmp_path):
    folder = pathlib.Path(tempfile.mkdtemp())  # one that any user may search, unlike tmp_path
    try:
        folder.chmod(0o755)
        root = folder / "root"
        install(root, "10524")
        root.chmod(0)
        env = {**os.environ, "QUARN_DATA_DIR": str(root)}
        if unprivileged(["-c", "import quarn"], env).returncode != 0:
            pytest.skip("the user without privileges cannot import quarn from this checkout")
        done = unprivileged(["-c", UNLISTED_ROOT, str(demo_path("deadlock_hltv_10524.dem"))], env)
        assert done.returncode == 0 and done.stdout, done.stderr
        kind, text = json.loads(done.stdout)
        # The root named as if it stood in the test's own folder, which that user cannot reach.
        raise getattr(builtins, kind)(text.replace(str(folder), str(tmp_path)))
    finally:
        (folder / "root").chmod(0o755)
        shutil.rmtree(folder)


# A sound packet that decompresses to more than the memory left to the process.
LARGER_PACKET_THAN_MEMORY = """
import json, resource, sys
import polars, quarn
path, margin = sys.argv[1], int(sys.argv[2])
demo = quarn.Demo(path, preload=False)
calls = {"chat": lambda: demo.chat}
""" + UNDER_THE_LIMIT


def a_packet_larger_than_the_memory_left(tmp_path):
    _at, data = with_large_packet(demo_path("deadlock_hltv_10524.dem").read_bytes(), 76,
                                  copies=1_600_000)
    path = tmp_path / "large-packet.dem"
    path.write_bytes(data)
    end = run_child(LARGER_PACKET_THAN_MEMORY, [path, 60])
    assert end.outcomes is not None, end.stderr
    if end.outcomes["chat"] != "ok":
        kind, text = end.outcomes["chat"]
        raise getattr(builtins, kind, getattr(quarn, kind, None))(text)


# ---- the cases -------------------------------------------------------------------------------

def rows_of_every_ability(tmp_path):
    # The four bots of the sample replay play hero 55, which this catalog lacks.
    heroes, abilities = replay_records()
    catalog = write_stat_catalog(tmp_path / "10524", [h for h in heroes if h["hero_id"] != 55],
                                 abilities, value_types=REPLAY_VALUE_TYPES)
    return sample().ability_stats([4], abilities=range(2**32), catalog=catalog)


class Case(NamedTuple):
    row: str         # words of its row's cause
    by: str          # words of its row's "by" that name the call made
    call: Callable[[pathlib.Path], object]
    raised: type     # the exact type
    text: str        # part of the message; {tmp} is the test's folder


CASES = {
    "header-without-build-number": Case(
        "without its build number or map name", "`quarn.Demo(...)`",
        opening(lambda data: with_file_header(data, {BUILD_NUM: None})),
        quarn.DemoHeaderError, "missing build number in file header"),
    "header-without-map-name": Case(
        "without its build number or map name", "`quarn.Demo(...)`",
        opening(lambda data: with_file_header(data, {MAP_NAME: None})),
        quarn.DemoHeaderError, "missing map name in file header"),
    "file-info-without-ticks": Case(
        "without its playback ticks or playback time", "`quarn.Demo(...)`",
        opening(lambda data: with_file_info(data, info_body(ticks=None))),
        quarn.DemoInfoError, "missing playback ticks in file info"),
    "file-info-without-time": Case(
        "without its playback ticks or playback time", "`quarn.Demo(...)`",
        opening(lambda data: with_file_info(data, info_body(seconds=None))),
        quarn.DemoInfoError, "missing playback time in file info"),
    "map-name-not-utf8": Case(
        "cannot be found or decoded", "`quarn.Demo(...)`",
        opening(lambda data: with_file_header(data, {MAP_NAME: b"dl_\xff\xfe"})),
        quarn.InvalidDemoError, "CDemoFileHeader.map_name: invalid string value"),
    "playback-time-of-the-wrong-kind": Case(
        "cannot be found or decoded", "`quarn.Demo(...)`",
        opening(lambda data: with_file_info(data, field_bytes(1, b""))),
        quarn.InvalidDemoError, "CDemoFileInfo.playback_time: invalid wire type"),
    "no-replay-magic": Case(
        "cannot be found or decoded", "`quarn.Demo(...)`",
        opening(lambda data: ZIP_MAGIC + data[8:]),
        quarn.InvalidDemoError, "Invalid demo file: bad magic bytes [80, 75, 3, 4, 20, 0, 8, 0]"),
    "damaged-packets-preloaded": Case(
        "packets or entities are damaged", "all of it with `preload`",
        lambda tmp_path: quarn.Demo(str(damaged_replay(tmp_path))),
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-dataset": Case(
        "packets or entities are damaged", "the datasets", lambda tmp_path: damaged(tmp_path).kills,
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-players": Case(
        "packets or entities are damaged", "`players`", lambda tmp_path: damaged(tmp_path).players,
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-tick-conversion": Case(
        "packets or entities are damaged", "the tick conversions",
        lambda tmp_path: damaged(tmp_path).tick_to_seconds(100),
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-summary": Case(
        "packets or entities are damaged", "`summary()`",
        lambda tmp_path: damaged(tmp_path).summary(),
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-positions": Case(
        "packets or entities are damaged", "`player_positions`",
        lambda tmp_path: damaged(tmp_path).player_positions([148]),
        quarn.InvalidDemoError, "unexpected end of data"),
    "damaged-packets-stat-call": Case(
        "packets or entities are damaged", "the stat calls",
        lambda tmp_path: damaged(tmp_path).hero_stats([148], catalog=replay_catalog(tmp_path)),
        quarn.InvalidDemoError, "unexpected end of data"),
    "truncated-kill-preloaded": Case(
        "kill or damage message", "the constructor's preload",
        with_message(HERO_KILLED, truncated("CCitadelUserMsgHeroKilled", entindex_victim=3),
                     lambda demo: None, preload=True),
        quarn.DemoMessageError, "Failed to decode HeroKilled event: "),
    "truncated-kill-sampled": Case(
        "kill or damage message", "`snapshots(events=...)`",
        with_message(HERO_KILLED, truncated("CCitadelUserMsgHeroKilled", entindex_victim=3),
                     lambda demo: demo.snapshots(events="kills")),
        quarn.DemoMessageError, "Failed to decode HeroKilled event: "),
    "truncated-damage-sinners-sacrifice": Case(
        "kill or damage message", "`sinners_sacrifice`",
        with_message(DAMAGE, truncated("CCitadelUserMessageDamage", damage=5, server_tick=9),
                     lambda demo: demo.sinners_sacrifice),
        quarn.DemoMessageError, "Failed to decode Damage event: "),
    "no-post-match-details": Case(
        "kill or damage message", "`summary()`", lambda _tmp_path: sample().summary(),
        quarn.DemoMessageError, "no PostMatchDetails event found in demo"),
    "street-brawl-rounds": Case(
        "street-brawl dataset", "`street_brawl_rounds`",
        lambda _tmp_path: sample().street_brawl_rounds,
        quarn.NotStreetBrawlError, "only available for street brawl demos (game_mode=4)"),
    "street-brawl-events": Case(
        "street-brawl dataset", "`snapshots(events=...)`",
        lambda _tmp_path: sample().snapshots(events="street_brawl_ticks"),
        quarn.NotStreetBrawlError, "only available for street brawl demos (game_mode=4)"),
    "missing-replay": Case(
        "missing, cannot be read", "`quarn.Demo(...)`",
        lambda tmp_path: quarn.Demo(str(tmp_path / "missing.dem")),
        FileNotFoundError, "Demo file not found: {tmp}/missing.dem"),
    "folder": Case(
        "missing, cannot be read", "`quarn.Demo(...)`", lambda tmp_path: quarn.Demo(str(tmp_path)),
        IsADirectoryError, "Is a directory: '{tmp}'"),
    "device": Case(
        "missing, cannot be read", "`quarn.Demo(...)`", lambda _tmp_path: quarn.Demo("/dev/zero"),
        OSError, "not a regular file: '/dev/zero'"),
    "path-object": Case(
        "wrong argument", "every call",
        lambda _tmp_path: quarn.Demo(demo_path("deadlock_hltv_10524.dem")),
        TypeError, "argument 'path'"),
    "tick-out-of-range": Case(
        "wrong argument", "every call", lambda _tmp_path: sample().player_positions([2**31]),
        OverflowError, "argument 'ticks': item 0 (2147483648) is out of range"),
    "stride-of-zero": Case(
        "wrong argument", "every call", lambda _tmp_path: sample().snapshots(every=0),
        ValueError, "`every` must be >= 1 tick"),
    "tick-not-recorded": Case(
        "wrong argument", "every call",
        lambda tmp_path: sample().imbues([5], catalog=replay_catalog(tmp_path)),
        ValueError, "demo has no tick 5"),
    "tick-not-recorded-player-states": Case(
        "wrong argument", "every call",
        lambda tmp_path: sample().player_states([5], catalog=write_stat_catalog(
            tmp_path / "10524", states={"3": "MODIFIER_STATE_STUNNED"})),
        ValueError, "requested tick is negative or absent from the demo"),
    "catalog-given": Case(
        "catalog that cannot be used", "the calls that read a catalog",
        lambda tmp_path: sample().hero_stats([4], catalog=unusable_catalog(tmp_path) / "10524"),
        ValueError, "'{tmp}/10524/heroes.json'"),
    "catalog-installed": Case(
        "catalog that cannot be used", "the calls that read a catalog",
        in_data_root(unusable_catalog, lambda demo: demo.breakables),
        ValueError, "'{tmp}/10524/heroes.json'"),
    "no-catalog-for-a-call": Case(
        "no catalog installed", "the calls that read a catalog",
        in_data_root(lambda tmp_path: tmp_path / "none", lambda demo: demo.player_states([4])),
        quarn.CatalogNotInstalledError, "no quarn-data catalog is installed in {tmp}/none: "),
    "no-catalog-for-a-dataset": Case(
        "no catalog installed", "the calls that read a catalog",
        in_data_root(lambda tmp_path: tmp_path / "none", lambda demo: demo.stat_modifier_events),
        quarn.CatalogNotInstalledError, "no quarn-data catalog is installed in {tmp}/none: "),
    "data-root-unreadable": Case(
        "data root that cannot be read", "the calls that read a catalog and are given no",
        unreadable_data_root, PermissionError, "Permission denied: '{tmp}/root'"),
    "second-thread": Case(
        "two threads", "the thread that comes second", asked_from_a_second_thread,
        RuntimeError, "Already borrowed"),
    "replay-larger-than-memory": Case(
        "memory runs out", "any call", larger_than_the_memory_left,
        MemoryError, "Cannot allocate memory: '{tmp}/big.dem'"),
    "packet-larger-than-memory": Case(
        "memory runs out", "any call", a_packet_larger_than_the_memory_left,
        MemoryError, "could not reserve 102400001 bytes for decompressed command body"),
    "ids-too-many-to-hold": Case(
        "memory runs out", "any call",
        lambda tmp_path: sample()._player_states(str(tmp_path), steam_ids=Counting(10**12)),
        MemoryError, "argument 'steam_ids': a sequence of 1000000000000 items is too long"),
    "ability-rows-too-many-to-hold": Case(
        "memory runs out", "any call", rows_of_every_ability, MemoryError,
        "argument 'abilities': 4 players whose inputs cannot be read at tick 4 would get a row "
        "for each of 4294967296 abilities and 5 stats"),
}


def row_of(case: Case) -> Row:
    rows = [row for row in error_rows() if case.row in row.cause]
    assert len(rows) == 1, (case.row, rows)
    return rows[0]


def test_every_row_has_a_case():
    rows = error_rows()
    assert len(rows) >= 10
    causes = {case.row for case in CASES.values()}
    for row in rows:
        assert [cause for cause in causes if cause in row.cause], f"no case for: {row.cause}"
    for cause in causes:
        assert sum(cause in row.cause for row in rows) == 1, cause


@pytest.mark.parametrize("name", CASES)
def test_each_case_raises_the_type_its_row_names(name, tmp_path):
    case = CASES[name]
    row = row_of(case)
    assert case.raised in named_types(row.raised), (name, row.raised)
    assert case.by in row.by, (name, row.by)
    with pytest.raises(Exception) as raised:
        case.call(tmp_path)
    assert type(raised.value) is case.raised, (name, raised.value)
    assert case.text.format(tmp=tmp_path) in str(raised.value), name
