"""Demo.summary(): the six post-match frames, on real replays (which end before the post-match
message) and on copies of them with a post-match details message spliced in."""

import polars as pl
import pytest

from _quarn import Demo, DemoMessageError
from arrow_buffers import buffer_addresses
from conftest import DEMO_NAMES, demo_path
from summary_fixtures import details_body, match_info, spliced_demo

FRAME_NAMES = ["snapshots", "last_hits", "objectives", "damage", "healing", "gold_sources"]

NULLABLE_COUNTERS = [
    "creep_damage", "neutral_damage", "boss_damage", "self_damage", "player_damage_taken",
    "player_healing", "barrier_absorption", "teammate_healing", "self_healing",
    "damage_mitigated", "damage_absorbed", "absorption_provided", "heal_prevented", "heal_lost",
]
PLAIN_COUNTERS = ["kills", "deaths", "assists", "net_worth", "denies", "level", "lane",
                  "creep_kills", "neutral_kills", "player_damage"]
GOLD_PAIRS = [
    ("player_gold", "player_orbs"), ("lane_creep_gold", "lane_creep_orbs"),
    ("neutral_creep", "neutral_creep_orbs"), ("boss_gold", "boss_orbs"),
    ("treasure_gold", "treasure_orbs"), ("denies_gold", "denies_orbs"),
    ("team_bonus_gold", "team_bonus_orbs"), ("breakable_gold", "breakable_orbs"),
    ("assassinate_gold", "assassinate_orbs"), ("trophy_collector_gold", "trophy_collector_orbs"),
    ("cultist_sacrifice_gold", "cultist_sacrifice_orbs"), ("unknown_gold", "unknown_orbs"),
    ("assists_gold", "assists_orbs"),
]
U32, U64, I32, S, B = pl.UInt32, pl.UInt64, pl.Int32, pl.String, pl.Boolean

SCHEMAS = {
    "snapshots": pl.Schema(
        [("snapshot_time_s", U32), ("steam_id", U64), ("hero_id", U32)]
        + [(name, U32) for name in NULLABLE_COUNTERS + PLAIN_COUNTERS]
        + [(name, U32) for pair in GOLD_PAIRS for name in pair]
    ),
    "last_hits": pl.Schema({"steam_id": U64, "hero_id": U32, "last_hits": U32}),
    "objectives": pl.Schema({
        "team_objective_id": I32, "team": I32, "destroyed_time_s": U32,
        "first_damage_time_s": U32, "creep_damage": U32, "player_damage": U32,
        "player_spirit_damage": U32,
    }),
    "damage": pl.Schema({
        "dealer_steam_id": U64, "target_steam_id": U64, "dealer_hero_id": U32,
        "target_hero_id": U32, "source_name": S, "is_category": B, "stat_type": S,
        "sample_time_s": U32, "damage": U32, "total": U32, "interval_start_s": U32,
    }),
    "healing": pl.Schema({
        "interval_start_s": U32, "interval_end_s": U32, "healer_steam_id": U64,
        "healer_hero_id": U32, "target_steam_id": U64, "target_hero_id": U32, "source_name": S,
        "stat_type": S, "amount": U32, "total": U32,
    }),
    "gold_sources": pl.Schema({
        "snapshot_time_s": U32, "steam_id": U64, "hero_id": U32, "source_id": I32,
        "source_name": S, "gold": U32, "gold_orbs": U32, "kills": U32, "damage": U32,
    }),
}


@pytest.fixture(scope="module")
def steam_id():
    """The Steam ID of the first player of the replay's real roster."""
    return Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False).players["steam_id"][0]


def account(steam_id):
    return steam_id & 0xFFFFFFFF


UNKNOWN_ACCOUNT = 12345


def summary_of(tmp_path, info, **kwargs):
    return spliced_demo(tmp_path, details_body(info), **kwargs).summary()


def rows(frame, *columns):
    return list(frame.select(columns).iter_rows())


# ---- the message and the cache ---------------------------------------------------------------


@pytest.mark.parametrize("name", DEMO_NAMES)
def test_real_replays_hold_no_post_match_details_and_cache_nothing(name):
    demo = Demo(str(demo_path(name)), preload=False)
    for _ in range(2):  # a failed build leaves the cache empty: the second call scans again
        with pytest.raises(DemoMessageError) as raised:
            demo.summary()
        assert raised.value.args == ("no PostMatchDetails event found in demo",)


def test_summary_method_signature_and_doc():
    assert Demo.summary.__text_signature__ == "($self)"
    assert Demo.summary.__doc__.splitlines()[0] == "Read the recorded ``PostMatchDetails`` message."
    demo = Demo(str(demo_path("deadlock_hltv_10524.dem")), preload=False)
    with pytest.raises(TypeError):
        demo.summary(1)
    with pytest.raises(TypeError):
        Demo.summary(object())


def test_empty_match_info_gives_six_empty_frames_with_their_columns(tmp_path):
    frames = summary_of(tmp_path, match_info())
    assert list(frames) == FRAME_NAMES
    for name in FRAME_NAMES:
        assert isinstance(frames[name], pl.DataFrame)
        assert frames[name].schema == SCHEMAS[name], name
        assert frames[name].height == 0, name


def test_second_call_hands_out_the_cached_frames_anew(tmp_path, steam_id):
    demo = spliced_demo(tmp_path, details_body(full_match(steam_id)))
    first, second = demo.summary(), demo.summary()
    assert first is not second
    for name in FRAME_NAMES:
        assert first[name] is not second[name]
        assert first[name].equals(second[name])
        assert second[name].schema == SCHEMAS[name]


@pytest.mark.parametrize(
    "body, message",
    [
        (b"", "PostMatchDetails has no match_details bytes"),
        (b"\x10\x01", "PostMatchDetails has no match_details bytes"),
        (b"\x0a\x00", "match metadata has no match_info"),
        (b"\x0a\x02\x08\x03", "match metadata has no match_info"),
        (b"\x0a\x05ab",
         "failed to decode PostMatchDetails: failed to decode Protobuf message: "
         "CCitadelUserMsgPostMatchDetails.match_details: buffer underflow"),
        (b"\x0a\x03\x12\x05\x22",
         "failed to decode match metadata: failed to decode Protobuf message: "
         "CMsgMatchMetaDataContents.match_info: buffer underflow"),
        # players[0].hero_id recorded with the wrong wire type
        (b"\x0a\x07\x12\x05\x22\x03\x62\x01\x07",
         "failed to decode match metadata: failed to decode Protobuf message: "
         "Players.hero_id: MatchInfo.players: CMsgMatchMetaDataContents.match_info: "
         "invalid wire type: LengthDelimited (expected Varint)"),
    ],
)
def test_broken_post_match_details(tmp_path, body, message):
    demo = spliced_demo(tmp_path, body)
    with pytest.raises(DemoMessageError) as raised:
        demo.summary()
    assert raised.value.args == (message,)


def test_only_the_first_post_match_message_counts(tmp_path, steam_id):
    good = details_body(full_match(steam_id))
    demo = spliced_demo(tmp_path, b"", good)
    with pytest.raises(DemoMessageError, match="^PostMatchDetails has no match_details bytes$"):
        demo.summary()
    later = details_body(match_info(players=[{"account_id": 1, "last_hits": 9}]))
    frames = spliced_demo(tmp_path, later, good).summary()
    assert rows(frames["last_hits"], "steam_id", "hero_id", "last_hits") == [(None, 0, 9)]


# ---- the match fixture ---------------------------------------------------------------------


def full_match(steam_id):
    """Four players: A (roster account, two snapshots and a repeated time), B (unknown account,
    no hero), C (no account, a snapshot without time), D (roster account, no snapshots)."""
    a_120 = {
        "time_stamp_s": 120, "kills": 3, "deaths": 1, "assists": 2, "net_worth": 5000,
        "denies": 4, "level": 9, "creep_kills": 30, "neutral_kills": 6, "player_damage": 700,
        "creep_damage": 900, "neutral_damage": 80, "boss_damage": 0, "self_damage": 5,
        "player_damage_taken": 650, "player_healing": 40, "player_barriering": 25,
        "teammate_healing": 10, "self_healing": 30, "damage_mitigated": 11,
        "damage_absorbed": 12, "absorption_provided": 13, "heal_prevented": 14, "heal_lost": 15,
        "gold_player": 4242,  # the per-kind totals are not read
        "gold_sources": [
            {"source": 1, "gold": 100, "gold_orbs": 5, "kills": 2, "damage": 300},
            {"source": 1, "gold": 50},
            {"source": 3, "gold": 30, "gold_orbs": 2},
            {"source": 13, "gold": 9, "gold_orbs": 1},
            {"source": 0, "gold": 77},
            {"source": 14, "gold": 88},
            {"gold": 66},
            {"source": 6, "gold_orbs": 4},
        ],
    }
    a_60 = {"time_stamp_s": 60, "kills": 1, "creep_damage": 0,
            "gold_sources": [{"source": 1, "gold_orbs": 3}, {"source": 1, "gold": 70}]}
    a_120_again = {"time_stamp_s": 120, "kills": 99, "gold_sources": [{"source": 1, "gold": 1}]}
    return match_info(players=[
        {"account_id": account(steam_id), "player_slot": 1, "hero_id": 7, "assigned_lane": 4,
         "last_hits": 50, "team": 2, "stats": [a_120, a_60, a_120_again]},
        {"account_id": UNKNOWN_ACCOUNT, "player_slot": 2, "stats": [
            {"time_stamp_s": 60, "kills": 2, "gold_sources": [{"source": 2, "gold": 5}]}]},
        {"player_slot": 3, "hero_id": 11, "stats": [{"kills": 4}]},
        {"account_id": account(steam_id), "player_slot": 4, "hero_id": 2},
    ])


@pytest.fixture(params=DEMO_NAMES)
def full(request, tmp_path):
    name = request.param
    steam_id = Demo(str(demo_path(name)), preload=False).players["steam_id"][0]
    return steam_id, summary_of(tmp_path, full_match(steam_id), name=name)


def test_snapshot_rows_come_by_time_then_recorded_player(full):
    steam_id, frames = full
    snapshots = frames["snapshots"]
    assert snapshots.schema == SCHEMAS["snapshots"]
    assert rows(snapshots, "snapshot_time_s", "steam_id", "hero_id", "lane", "kills") == [
        (0, None, 11, 0, 4),
        (60, steam_id, 7, 4, 1),
        (60, None, 0, 0, 2),
        (120, steam_id, 7, 4, 3),  # the first record of time 120, not the repeat
    ]


def test_snapshot_counters_pass_through_with_nulls_for_absent_ones(full):
    _, frames = full
    snapshots = frames["snapshots"]
    last = snapshots.row(3, named=True)
    assert {name: last[name] for name in NULLABLE_COUNTERS} == {
        "creep_damage": 900, "neutral_damage": 80, "boss_damage": 0, "self_damage": 5,
        "player_damage_taken": 650, "player_healing": 40, "barrier_absorption": 25,
        "teammate_healing": 10, "self_healing": 30, "damage_mitigated": 11,
        "damage_absorbed": 12, "absorption_provided": 13, "heal_prevented": 14, "heal_lost": 15,
    }
    assert {name: last[name] for name in PLAIN_COUNTERS} == {
        "kills": 3, "deaths": 1, "assists": 2, "net_worth": 5000, "denies": 4, "level": 9,
        "lane": 4, "creep_kills": 30, "neutral_kills": 6, "player_damage": 700,
    }
    first = snapshots.row(0, named=True)
    assert all(first[name] is None for name in NULLABLE_COUNTERS)
    assert [first[name] for name in PLAIN_COUNTERS] == [4, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    a_60 = snapshots.row(1, named=True)
    assert a_60["creep_damage"] == 0 and a_60["neutral_damage"] is None


def test_snapshot_gold_takes_the_first_entry_of_each_source(full):
    _, frames = full
    snapshots = frames["snapshots"]
    gold = [name for pair in GOLD_PAIRS for name in pair]
    by_time = {row["snapshot_time_s"]: row for row in snapshots.iter_rows(named=True)
               if row["hero_id"] == 7}
    expected_120 = dict.fromkeys(gold, 0) | {
        "player_gold": 100, "player_orbs": 5,  # not summed with the later entries of id 1
        "neutral_creep": 30, "neutral_creep_orbs": 2,
        "unknown_gold": 9, "unknown_orbs": 1,  # id 13; ids 0 and 14 and no id fill nothing
        "assists_gold": 0, "assists_orbs": 4,
    }
    assert {name: by_time[120][name] for name in gold} == expected_120
    # The first entry of id 1 lacks gold: 0, although a later entry of id 1 has some.
    assert {name: by_time[60][name] for name in gold} == dict.fromkeys(gold, 0) | {"player_orbs": 3}


def test_last_hits_follow_the_recorded_players(full):
    steam_id, frames = full
    assert frames["last_hits"].schema == SCHEMAS["last_hits"]
    assert rows(frames["last_hits"], "steam_id", "hero_id", "last_hits") == [
        (steam_id, 7, 50), (None, 0, 0), (None, 11, 0), (steam_id, 2, 0)]


def test_gold_sources_sorted_stably_with_nulls_first(full):
    steam_id, frames = full
    gold = frames["gold_sources"]
    assert gold.schema == SCHEMAS["gold_sources"]
    assert list(gold.iter_rows()) == [
        (60, None, 0, 2, "k_eLaneCreeps", 5, None, None, None),
        (60, steam_id, 7, 1, "k_ePlayers", None, 3, None, None),
        (60, steam_id, 7, 1, "k_ePlayers", 70, None, None, None),
        (120, steam_id, 7, None, None, 66, None, None, None),
        (120, steam_id, 7, 0, "unknown_0", 77, None, None, None),
        (120, steam_id, 7, 1, "k_ePlayers", 100, 5, 2, 300),
        (120, steam_id, 7, 1, "k_ePlayers", 50, None, None, None),
        (120, steam_id, 7, 1, "k_ePlayers", 1, None, None, None),  # the repeated snapshot
        (120, steam_id, 7, 3, "k_eNeutrals", 30, 2, None, None),
        (120, steam_id, 7, 6, "k_eAssists", None, 4, None, None),
        (120, steam_id, 7, 13, "k_eItemGooseEgg", 9, 1, None, None),
        (120, steam_id, 7, 14, "unknown_14", 88, None, None, None),
    ]


# ---- objectives ----------------------------------------------------------------------------


def test_objectives_keep_enum_values_only_and_recorded_order(tmp_path):
    objectives = [
        {"team_objective_id": 15, "team": 16, "destroyed_time_s": 600, "first_damage_time_s": 500,
         "creep_damage": 10, "player_damage": 20, "player_spirit_damage": 30},
        {"team_objective_id": 16, "team": 2},
        {"team_objective_id": -1, "team": 1, "legacy_objective_id": 5},
        {"team": 0, "first_damage_time_s": 30},
        {"team": -16, "destroyed_time_s": 4000000000},
        {},
    ]
    frame = summary_of(tmp_path, match_info(objectives=objectives))["objectives"]
    assert frame.schema == SCHEMAS["objectives"]
    assert list(frame.iter_rows()) == [
        (15, 16, 600, 500, 10, 20, 30),
        (0, 0, None, None, 0, 0, 0),
        (0, 1, None, None, 0, 0, 0),
        (0, 0, None, 30, 0, 0, 0),
        (0, 0, 4000000000, None, 0, 0, 0),
        (0, 0, None, None, 0, 0, 0),
    ]


# ---- damage and healing --------------------------------------------------------------------


def one_series(samples, series):
    return match_info(damage_matrix={
        "sample_time_s": samples,
        "damage_dealers": [{"dealer_player_slot": 1, "damage_sources": [
            {"damage_to_players": [{"target_player_slot": 2, "damage": series}]}]}],
    })


@pytest.mark.parametrize(
    "samples, series, expected",
    [
        ([60, 120, 180], [5, 5, 9], [(0, 60, 5, 5), (60, 120, 0, 5), (120, 180, 4, 9)]),
        ([60, 120, 180], [7], [(120, 180, 7, 7)]),
        ([60, 120], [10, 4], [(0, 60, 10, 10), (60, 120, 0, 4)]),
        ([], [], []),
        ([3000000000, 3000000001], [4000000000, 4000000005],
         [(0, 3000000000, 4000000000, 4000000000), (3000000000, 3000000001, 5, 4000000005)]),
    ],
)
def test_damage_intervals(tmp_path, samples, series, expected):
    frame = summary_of(tmp_path, one_series(samples, series))["damage"]
    assert frame.schema == SCHEMAS["damage"]
    assert rows(frame, "interval_start_s", "sample_time_s", "damage", "total") == expected
    # Without a players list no slot is known.
    assert rows(frame, "dealer_steam_id", "dealer_hero_id", "source_name", "is_category",
                "stat_type") == [(None, None, "", False, "damage")] * len(expected)


@pytest.mark.parametrize(
    "samples, series, message",
    [
        ([60, 60], [1], "damage matrix sample times are not strictly increasing"),
        ([120, 60], [], "damage matrix sample times are not strictly increasing"),
        ([], [1], "damage matrix has more values than sample times"),
        ([60, 120], [1, 2, 3], "damage matrix has more values than sample times"),
    ],
)
def test_broken_damage_matrix(tmp_path, samples, series, message):
    demo = spliced_demo(tmp_path, details_body(one_series(samples, series)))
    with pytest.raises(DemoMessageError) as raised:
        demo.summary()
    assert raised.value.args == ("failed to build summary: " + message,)


def test_source_names_categories_and_statistics(tmp_path):
    names = ["Bullet", "Bullet_Damage", "bullet", "\u00c9clair", "", "Heal", "Regen"]
    types = [0, 1, 2, 5, 7, -1]
    indexes = [0, 1, 2, 3, 4, 5, 6, 9, None]
    sources = [
        {"damage_to_players": [{"target_player_slot": 2, "damage": [1]}]}
        | ({} if index is None else {"source_details_index": index})
        for index in indexes
    ]
    info = match_info(damage_matrix={
        "sample_time_s": [60],
        "source_details": {"stat_type": types, "source_name": names},
        "damage_dealers": [{"dealer_player_slot": 1, "damage_sources": sources}],
    })
    frame = summary_of(tmp_path, info)["damage"]
    assert rows(frame, "source_name", "is_category", "stat_type") == [
        ("Bullet", True, "damage"),
        ("Bullet_Damage", False, "healing"),
        ("bullet", False, "heal_prevented"),
        ("\u00c9clair", True, "regen"),
        ("", False, "unknown_7"),
        ("Heal", True, "unknown_-1"),
        ("Regen", True, "damage"),  # beyond the statistics list
        ("", False, "damage"),  # beyond both lists
        ("Bullet", True, "damage"),  # no index reads as index 0
    ]


def healing_match(steam_id):
    return match_info(
        players=[
            {"account_id": account(steam_id), "player_slot": 1, "hero_id": 7},
            {"account_id": UNKNOWN_ACCOUNT, "player_slot": 2, "hero_id": 9},
            # The same slot again: its hero replaces the earlier one, the Steam ID stays.
            {"player_slot": 1, "hero_id": 8},
            {"account_id": account(steam_id), "hero_id": 5},  # no slot: in no slot table
        ],
        damage_matrix={
            "sample_time_s": [60, 120],
            "source_details": {"source_name": ["Healing", "medic_heal", "regen_src", "gun", "mit"],
                               "stat_type": [1, 1, 5, 0, 3]},
            "damage_dealers": [
                {"dealer_player_slot": 1, "damage_sources": [
                    {"source_details_index": 1, "damage_to_players": [
                        {"target_player_slot": 2, "damage": [10, 25]},
                        {"target_player_slot": 5, "damage": [0]}]},
                    {"source_details_index": 0, "damage_to_players": [
                        {"target_player_slot": 2, "damage": [10, 25]}]},
                    {"source_details_index": 3, "damage_to_players": [
                        {"target_player_slot": 2, "damage": [100]}]},
                    {"source_details_index": 4, "damage_to_players": [
                        {"target_player_slot": 2, "damage": [6]}]}]},
                {"dealer_player_slot": 7, "damage_sources": [
                    {"source_details_index": 2, "damage_to_players": [
                        {"target_player_slot": 1, "damage": [5, 5]}]}]},
                {"dealer_player_slot": 2, "damage_sources": [
                    {"source_details_index": 1, "damage_to_players": [
                        {"target_player_slot": 1, "damage": [3]}]}]},
            ],
        },
    )


def test_damage_rows_follow_the_matrix_with_slot_identities(tmp_path, steam_id):
    frame = summary_of(tmp_path, healing_match(steam_id))["damage"]
    S = steam_id
    assert list(frame.iter_rows()) == [
        (S, None, 8, 9, "medic_heal", False, "healing", 60, 10, 10, 0),
        (S, None, 8, 9, "medic_heal", False, "healing", 120, 15, 25, 60),
        (S, None, 8, None, "medic_heal", False, "healing", 120, 0, 0, 60),
        (S, None, 8, 9, "Healing", True, "healing", 60, 10, 10, 0),
        (S, None, 8, 9, "Healing", True, "healing", 120, 15, 25, 60),
        (S, None, 8, 9, "gun", False, "damage", 120, 100, 100, 60),
        (S, None, 8, 9, "mit", False, "mitigated", 120, 6, 6, 60),
        (None, S, None, 8, "regen_src", False, "regen", 60, 5, 5, 0),
        (None, S, None, 8, "regen_src", False, "regen", 120, 0, 5, 60),
        (None, S, 9, 8, "medic_heal", False, "healing", 120, 3, 3, 60),
    ]


def test_healing_keeps_healing_and_regen_without_categories_sorted_stably(tmp_path, steam_id):
    frame = summary_of(tmp_path, healing_match(steam_id))["healing"]
    S = steam_id
    assert frame.schema == SCHEMAS["healing"]
    assert list(frame.iter_rows()) == [
        (0, 60, None, None, S, 8, "regen_src", "regen", 5, 5),
        (0, 60, S, 8, None, 9, "medic_heal", "healing", 10, 10),
        (60, 120, None, 9, S, 8, "medic_heal", "healing", 3, 3),
        (60, 120, None, None, S, 8, "regen_src", "regen", 0, 5),
        (60, 120, S, 8, None, 9, "medic_heal", "healing", 15, 25),
        (60, 120, S, 8, None, None, "medic_heal", "healing", 0, 0),  # equal keys: recorded order
    ]


@pytest.mark.parametrize("match", [full_match, healing_match])
def test_cached_frames_cross_to_polars_without_a_copy(tmp_path, steam_id, match):
    demo = spliced_demo(tmp_path, details_body(match(steam_id)))
    first, second = demo.summary(), demo.summary()
    texts = 0
    for name in FRAME_NAMES:
        for column in first[name].columns:
            ours, again = buffer_addresses(first[name][column], second[name][column])
            assert ours == again, (name, column)
            texts += first[name][column].dtype == pl.String and first[name].height > 0
    assert texts >= 1


def test_matrix_without_players_or_source_details(tmp_path):
    info = match_info(damage_matrix={
        "sample_time_s": [30],
        "damage_dealers": [{"damage_sources": [{"source_details_index": 2, "damage_to_players": [
            {"damage": [8]}]}]}],
    })
    frames = summary_of(tmp_path, info)
    assert list(frames["damage"].iter_rows()) == [
        (None, None, None, None, "", False, "damage", 30, 8, 8, 0)]
    assert frames["healing"].height == 0
    assert frames["snapshots"].height == frames["last_hits"].height == 0
