import threading

import polars as pl
import pytest

from _quarn import Demo, DemoMessageError, NotStreetBrawlError
from arrow_buffers import buffer_addresses
from conftest import DEMO_NAMES, demo_path
from demo_fixtures import (
    GAME_OVER,
    game_over,
    packet_command,
    splice_packets,
    user_message,
    with_file_header,
)
from user_message_protos import encode

# Replay facts the fixtures lean on (deadlock_hltv_10524): the player pawns in entity slots 450,
# 452, 454, 456 (hero 55) and 473 (hero 6) at the end; the one controller, slot 0, plays hero 6.
PAWN_55, PAWN_6 = 450, 473
PLAYER_STEAM_ID = 76561197966986733
LAST_TICK = 150

SCHEMAS = {
    "kills": {"tick": pl.Int32, "victim_hero_id": pl.Int64, "attacker_hero_id": pl.Int64,
              "assister_hero_ids": pl.List(pl.Int64)},
    "damage": {"tick": pl.Int32, "damage": pl.Int32, "pre_damage": pl.Float32, "victim_hero_id": pl.Int64,
               "attacker_hero_id": pl.Int64, "victim_health_new": pl.Int32, "hitgroup_id": pl.Int32,
               "crit_damage": pl.Float32, "attacker_class": pl.UInt32, "victim_class": pl.UInt32,
               "victim_entity_id": pl.Int32, "ability_id": pl.UInt32, "damage_type": pl.Int32,
               "citadel_type": pl.Int32, "damage_flags": pl.UInt64, "is_melee": pl.Boolean,
               "melee_type": pl.String, "damage_absorbed": pl.Float32, "victim_shield_new": pl.Int32,
               "victim_shield_max": pl.Int32, "server_tick": pl.Int32},
    "abilities": {"tick": pl.Int32, "hero_id": pl.Int64, "ability": pl.String},
    "chat": {"tick": pl.Int32, "hero_id": pl.Int64, "text": pl.String, "chat_type": pl.String},
    "flex_slots": {"tick": pl.Int32, "team_num": pl.Int32},
    "_item_purchases": {"tick": pl.Int32, "steam_id": pl.UInt64, "hero_id": pl.Int64, "ability_id": pl.UInt32,
                        "change": pl.String},
    "mid_boss": {"tick": pl.Int32, "team_num": pl.Int32, "event": pl.String},
}


def spliced(tmp_path, *commands, preload=False, name="deadlock_hltv_10524.dem"):
    data = splice_packets(demo_path(name).read_bytes(), list(commands))
    path = tmp_path / "spliced.dem"
    path.write_bytes(data)
    return Demo(str(path), preload=preload)


def at(tick, *messages):
    """One packet command at `tick` carrying (type, message name, fields) user messages."""
    return packet_command(tick, [user_message(t, encode(n, **f)) for t, n, f in messages])


@pytest.mark.parametrize("name", DEMO_NAMES)
@pytest.mark.parametrize("dataset", SCHEMAS)
def test_frames_have_their_columns_even_when_empty(name, dataset):
    frame = getattr(Demo(str(demo_path(name)), preload=False), dataset)
    assert frame.schema == pl.Schema(SCHEMAS[dataset])


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_cached_frames_cross_to_polars_without_a_copy(name, tmp_path, monkeypatch):
    from test_entity_datasets import catalog  # breakables and stat_modifier_events name things

    monkeypatch.setenv("QUARN_DATA_DIR", str(catalog(tmp_path)))
    demo = Demo(str(demo_path(name)), preload=False)
    properties = ["_item_purchases" if d == "item_purchases" else d for d in Demo.available_datasets()
                  if not d.startswith("street_brawl")] + ["players", "banned_heroes"]
    texts = 0
    for prop in properties:
        first, second = getattr(demo, prop), getattr(demo, prop)
        for column in first.columns:
            ours, again = buffer_addresses(first[column], second[column])
            assert ours == again, (prop, column)
            texts += first[column].dtype == pl.String and first.height > 0
    # Both replays have texts in troopers, objectives, active_modifiers and players.
    assert texts >= 4


def test_real_damage_messages_become_rows():
    # Row by row against a decoder of the tests' own in the C++ suite; here the sums.
    damage = Demo(str(demo_path("deadlock_hltv_10524.dem"))).damage
    assert damage["tick"].to_list() == [4, 16, 16, 70, 82, 82, 82, 85, 91, 136, 148, 148]
    assert damage["damage"].sum() == 290
    assert damage.filter(pl.col("is_melee"))["melee_type"].to_list() == ["other", "other"]


def test_kills_resolve_heroes_and_leave_out_unknown_assisters(tmp_path):
    demo = spliced(tmp_path, at(140, (319, "CCitadelUserMsgHeroKilled",
                                      dict(entindex_victim=PAWN_55, entindex_attacker=PAWN_6,
                                           entindex_assisters=[PAWN_6, 1, PAWN_55])),
                                (319, "CCitadelUserMsgHeroKilled", dict(entindex_victim=PAWN_6)),
                                (319, "CCitadelUserMsgHeroKilled", dict(entindex_attacker=9999))))
    assert demo.kills.rows() == [(140, 55, 6, [6, 55]), (140, 6, 0, []), (140, 0, 0, [])]


def test_the_older_pawn_hero_field_names_the_hero(tmp_path):
    # 10423's pawn records its hero only in m_CCitadelHeroComponent.m_nHeroID (pawn 1951, serial
    # 289, hero 19): every pass reads it there, as the roster reads the controller's.
    pawn, handle = 1951, (289 << 14) | 1951
    demo = spliced(tmp_path, at(140, (319, "CCitadelUserMsgHeroKilled",
                                      dict(entindex_victim=pawn, entindex_attacker=pawn, entindex_assisters=[pawn])),
                                (300, "CCitadelUserMessageDamage",
                                 dict(damage=3, entindex_victim=pawn, entindex_attacker=pawn)),
                                (365, "CCitadelUserMessageImportantAbilityUsed", dict(player=handle, ability_name="x"))),
                   name="deadlock_hltv_10423.dem")
    assert demo.players["hero_id"].to_list() == [19]
    assert demo.kills.rows() == [(140, 19, 19, [19])]
    assert demo.damage.select("victim_hero_id", "attacker_hero_id").rows() == [(19, 19)]
    assert demo.abilities.rows() == [(140, 19, "x")]
    demo = Demo(str(demo_path("deadlock_hltv_10423.dem")), preload=False)
    players = demo.player_ticks
    assert players.height == 50 and players["tick"].n_unique() == 50  # one player, every sampled tick
    assert players["hero_id"].unique().to_list() == [19]
    ticks = demo.ability_ticks
    assert ticks.height == 16 and ticks["hero_id"].unique().to_list() == [19]
    assert demo.active_modifiers["hero_id"].unique().to_list() == [19]
    positions = demo._player_positions(players["tick"].to_list())
    assert positions.select("tick", "hero_id", "x", "y").equals(players.select("tick", "hero_id", "x", "y"))


def test_damage_rows_with_every_field_and_with_none(tmp_path):
    full = dict(damage=40, pre_damage=50.5, type=2, citadel_type=3, entindex_victim=PAWN_55,
                entindex_attacker=PAWN_6, victim_health_new=100, flags=(1 << 33) | 1, ability_id=4000000000,
                attacker_class=7, victim_class=8, victim_shield_max=30, victim_shield_new=10, hitgroup_id=1,
                crit_damage=2.5, damage_absorbed=3.25, server_tick=77, origin={"x": 1.0})
    light = dict(citadel_type=3, flags=1 << 34)
    both = dict(citadel_type=3, flags=(1 << 33) | (1 << 34))
    not_melee = dict(citadel_type=2, flags=1 << 34, entindex_victim=5)
    demo = spliced(tmp_path, at(141, *[(300, "CCitadelUserMessageDamage", f)
                                       for f in (full, {}, light, both, not_melee)]))
    rows = demo.damage.filter(pl.col("tick") == 141).rows(named=True)
    assert rows[0] == dict(tick=141, damage=40, pre_damage=50.5, victim_hero_id=55, attacker_hero_id=6,
                           victim_health_new=100, hitgroup_id=1, crit_damage=2.5, attacker_class=7,
                           victim_class=8, victim_entity_id=PAWN_55, ability_id=4000000000, damage_type=2,
                           citadel_type=3, damage_flags=(1 << 33) | 1, is_melee=True, melee_type="heavy",
                           damage_absorbed=3.25, victim_shield_new=10, victim_shield_max=30, server_tick=77)
    assert rows[1] == dict(tick=141, damage=0, pre_damage=0.0, victim_hero_id=0, attacker_hero_id=0,
                           victim_health_new=0, hitgroup_id=0, crit_damage=0.0, attacker_class=0,
                           victim_class=0, victim_entity_id=-1, ability_id=0, damage_type=0, citadel_type=0,
                           damage_flags=0, is_melee=False, melee_type=None, damage_absorbed=None,
                           victim_shield_new=None, victim_shield_max=None, server_tick=None)
    assert [(r["is_melee"], r["melee_type"]) for r in rows[2:]] == [(True, "light"), (True, "other"),
                                                                     (False, None)]
    assert rows[4]["victim_entity_id"] == 5 and rows[4]["victim_hero_id"] == 0


def test_truncated_damage_fails_the_load_and_keeps_kills(tmp_path):
    broken = encode("CCitadelUserMessageDamage", damage=5, server_tick=9)[:-1]
    demo = spliced(tmp_path, packet_command(141, [user_message(300, broken)]))
    with pytest.raises(DemoMessageError) as raised:
        demo.damage
    assert str(raised.value).startswith("Failed to decode Damage event: failed to decode Protobuf message: ")
    assert demo.kills.height == 0  # loaded by the same failed call, before damage
    with pytest.raises(DemoMessageError):
        demo.damage


def test_a_corrupt_kill_message_fails_kills_and_preloading_but_not_abilities(tmp_path):
    broken = encode("CCitadelUserMsgHeroKilled", entindex_victim=3)[:-1]
    commands = [packet_command(141, [user_message(319, broken)]),
                at(142, (365, "CCitadelUserMessageImportantAbilityUsed", dict(player=PAWN_6, ability_name="rocket")))]
    with pytest.raises(DemoMessageError, match="^Failed to decode HeroKilled event: failed to decode Protobuf"):
        spliced(tmp_path, *commands, preload=True)
    for first in ("kills", "abilities"):
        demo = spliced(tmp_path, *commands)
        if first == "kills":
            with pytest.raises(DemoMessageError):
                demo.kills
        assert demo.abilities.rows() == [(142, 6, "rocket")], first
        for _ in range(2):  # every retry of kills fails; abilities stays loaded
            with pytest.raises(DemoMessageError, match="^Failed to decode HeroKilled event: "):
                demo.kills
            assert demo.abilities.rows() == [(142, 6, "rocket")], first
        with pytest.raises(DemoMessageError):
            demo.load("abilities", "kills")


def test_ability_chat_flex_and_item_rows(tmp_path):
    demo = spliced(tmp_path, at(
        142,
        (365, "CCitadelUserMessageImportantAbilityUsed", dict(player=(7 << 14) | PAWN_6, ability_name="rocket")),
        (365, "CCitadelUserMessageImportantAbilityUsed", dict(player=0xFFFFFF)),
        (314, "CCitadelUserMsgChatMsg", dict(player_slot=0, text="gg", all_chat=True)),
        (314, "CCitadelUserMsgChatMsg", dict(text="hi", all_chat=False)),
        (314, "CCitadelUserMsgChatMsg", dict(player_slot=30)),
        (356, "CCitadelUserMsgFlexSlotUnlocked", dict(team_number=2)),
        (356, "CCitadelUserMsgFlexSlotUnlocked", {}),
        (309, "CCitadelUserMsgAbilitiesChanged", dict(purchaser_player_slot=0, ability_id=3000000000, change=0)),
        (309, "CCitadelUserMsgAbilitiesChanged", dict(purchaser_player_slot=5, change=4)),
        (309, "CCitadelUserMsgAbilitiesChanged", dict(change=-1)),
        (309, "CCitadelUserMsgAbilitiesChanged", {}),
    ), packet_command(143, [user_message(314, b"\x12\x05ab"), user_message(356, b"\x08")]))
    assert demo.abilities.rows() == [(142, 6, "rocket"), (142, 0, "")]
    assert demo.chat.rows() == [(142, 6, "gg", "all"), (142, 0, "hi", "team"), (142, 0, "", "team")]
    assert demo.flex_slots.rows() == [(142, 2), (142, 0)]
    assert demo._item_purchases.rows() == [(142, PLAYER_STEAM_ID, 6, 3000000000, "purchased"),
                                           (142, None, 0, 0, "leveled_up"), (142, None, 0, 0, "unknown"),
                                           (142, None, 0, 0, "unknown")]


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_item_changes_take_the_header_build_when_the_game_directory_names_none(tmp_path, name):
    # Real recordings name their game directory "...\Deadlock\game\citadel": no build in it.
    demo = spliced(tmp_path, at(142, (309, "CCitadelUserMsgAbilitiesChanged",
                                      dict(purchaser_player_slot=0, ability_id=5, change=4))), name=name)
    assert demo._item_purchases["change"].to_list() == ["leveled_up"]


@pytest.mark.parametrize("directory, code_4", [
    ("/opt/game/citadel_v6711/bin", "leveled_up"),
    ("D:\\citadel_v7000\\citadel_v6710", "failure"),
    ("/opt/game/citadel_v67x", "leveled_up"),  # no build there: the header's, 10524
])
def test_leveled_up_depends_on_the_build_in_the_game_directory(tmp_path, directory, code_4):
    data = with_file_header(demo_path("deadlock_hltv_10524.dem").read_bytes(), {6: directory.encode()})
    data = splice_packets(data, [at(142, (309, "CCitadelUserMsgAbilitiesChanged",
                                          dict(purchaser_player_slot=0, ability_id=5, change=4)))])
    path = tmp_path / "directory.dem"
    path.write_bytes(data)
    demo = Demo(str(path), preload=False)
    assert demo._item_purchases.rows() == [(142, PLAYER_STEAM_ID, 6, 5, code_4)]


def test_mid_boss_rows(tmp_path):
    demo = spliced(tmp_path, packet_command(
        144, [user_message(349, b""), user_message(350, b""),
              user_message(350, encode("CCitadelUserMsgRejuvStatus", user_team=3, event_type=6)),
              user_message(350, encode("CCitadelUserMsgRejuvStatus", user_team=2, event_type=7)),
              user_message(350, encode("CCitadelUserMsgRejuvStatus", event_type=8)),
              user_message(350, encode("CCitadelUserMsgRejuvStatus", event_type=5)),
              user_message(347, encode("CCitadelUserMsgBossKilled", objective_team=2, entity_killed_class=8,
                                       gametime=1.5, entity_position={"x": 1.0})),
              user_message(347, encode("CCitadelUserMsgBossKilled", objective_team=2, entity_killed_class=7)),
              user_message(347, encode("CCitadelUserMsgBossKilled", entity_killed_class=8)),
              user_message(347, b"\x20\x08\x35\x00\x00"),  # cut inside gametime
              user_message(349, b"")]))
    assert demo.mid_boss.rows() == [
        (144, 0, "spawned"), (144, 0, "unknown"), (144, 3, "picked_up"), (144, 2, "used"), (144, 0, "expired"),
        (144, 0, "unknown"), (144, 2, "killed"), (144, 0, "killed"), (144, 0, "spawned")]


def test_unknown_dataset_names(tmp_path):
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    valid = ('["abilities", "ability_upgrades", "ability_ticks", "chat", "mid_boss", "objectives", '
             '"player_ticks", "world_ticks", "kills", "damage", "flex_slots", "item_purchases", "troopers", '
             '"neutrals", "breakables", "sinners_sacrifice", "stat_modifier_events", "active_modifiers", '
             '"urn", "rift"], street brawl: ["street_brawl_ticks", "street_brawl_rounds"]')
    for name, shown in [("Kills", '"Kills"'), (" kills", '" kills"'), ('a"b\\c', '"a\\"b\\\\c"'),
                        ("x\ny\t\x00\x01\u00e9", '"x\\ny\\t\\0\\u{1}\u00e9"'),
                        # format, private-use and separator characters do not print either
                        ("a\u061cb\ue000\U000e0001 \u00a0\u2028\U0010fffd",
                         '"a\\u{61c}b\\u{e000}\\u{e0001} \\u{a0}\\u{2028}\\u{10fffd}"'),
                        ("\u200d\u2060\ufeff\u00e9\u4e2d\U0001f600", '"\\u{200d}\\u{2060}\\u{feff}\u00e9\u4e2d\U0001f600"')]:
        with pytest.raises(ValueError) as raised:
            demo.load("kills", name)
        assert str(raised.value) == f"Unknown dataset: {shown}. Valid datasets: {valid}"


def test_load_arguments():
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    assert demo.load() is None
    assert demo.load("kills", "kills", "damage") is None
    with pytest.raises(TypeError, match="datasets"):
        demo.load("kills", 3)
    with pytest.raises(TypeError):
        demo.load(datasets="kills")
    assert Demo.load.__text_signature__ == "($self, *datasets)"
    assert not hasattr(demo, "item_purchases")


def test_street_brawl_refused_and_demo_stays_usable():
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    for name in ("street_brawl_rounds", "street_brawl_ticks"):
        with pytest.raises(NotStreetBrawlError,
                           match=r"^Street brawl datasets are only available for street brawl demos \(game_mode=4\)$"):
            getattr(demo, name)
    with pytest.raises(NotStreetBrawlError):
        demo.load("kills", "street_brawl_rounds")
    assert demo.kills.height == 0


def test_second_read_returns_the_cached_frame(tmp_path):
    demo = spliced(tmp_path, at(140, (319, "CCitadelUserMsgHeroKilled", dict(entindex_victim=PAWN_6))),
                   preload=True)
    first, second = demo.kills, demo.kills
    assert first is not second and first.equals(second)


def test_one_demo_gives_one_winner_whichever_pass_reads_the_game_overs_first(tmp_path):
    # Two decodable game overs and a later one that does not decode: the later decodable one
    # counts, whether preloading, a dataset's event pass or the outcome scan reads them.
    commands = [packet_command(100, [game_over(2)]), packet_command(140, [game_over(3)]),
                packet_command(145, [user_message(GAME_OVER, b"\x08\xff")])]
    for preload, first in [(True, None), (False, None), (False, "kills"), (False, "mid_boss"),
                           (False, "objectives")]:
        demo = spliced(tmp_path, *commands, preload=preload)
        if first:
            demo.load(first)
        assert (demo.game_over_tick, demo.winning_team_num) == (140, 3), (preload, first)
        demo.load("chat")  # a later event pass leaves the answer as it is
        assert (demo.game_over_tick, demo.winning_team_num) == (140, 3), (preload, first)


def test_a_second_thread_finds_the_demo_borrowed_while_it_loads(tmp_path):
    demo = spliced(tmp_path, at(140, *[(300, "CCitadelUserMessageDamage", dict(damage=1))] * 2000))
    errors = []
    started = threading.Event()

    def load():
        started.set()
        demo.load("damage")

    worker = threading.Thread(target=load)
    worker.start()
    started.wait()
    while worker.is_alive():
        try:
            demo.kills
        except RuntimeError as error:
            errors.append(str(error))
    worker.join()
    assert set(errors) <= {"Already borrowed"}
    assert demo.damage.height == 2012
