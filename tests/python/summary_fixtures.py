"""Post-match details messages encoded by Google's protobuf runtime from schemas written here (so
the decoders are checked against an encoder they did not write), and replays with one spliced in
before their stop command."""

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

from conftest import demo_path
from demo_fixtures import packet_command, splice_packets, user_message

POST_MATCH_DETAILS = 316

F = descriptor_pb2.FieldDescriptorProto
SCALARS = {"int32": F.TYPE_INT32, "uint32": F.TYPE_UINT32, "string": F.TYPE_STRING,
           "bytes": F.TYPE_BYTES}

STAT_COUNTERS = [
    (1, "time_stamp_s"), (2, "net_worth"), (14, "kills"), (15, "deaths"), (16, "assists"),
    (17, "creep_kills"), (18, "neutral_kills"), (20, "creep_damage"), (21, "player_damage"),
    (22, "neutral_damage"), (23, "boss_damage"), (24, "denies"), (25, "player_healing"),
    (27, "self_healing"), (28, "player_damage_taken"), (34, "damage_absorbed"),
    (35, "absorption_provided"), (38, "heal_prevented"), (39, "heal_lost"),
    (42, "damage_mitigated"), (43, "level"), (44, "player_barriering"), (45, "teammate_healing"),
    (47, "self_damage"),
]

# message name -> rows of (number, field name, type, flags); flags: "rep", "packed".
SCHEMA = {
    "GoldSource": [(1, "source", "int32", ""), (2, "kills", "uint32", ""),
                   (3, "damage", "uint32", ""), (4, "gold", "uint32", ""),
                   (5, "gold_orbs", "uint32", "")],
    "PlayerStats": [(n, name, "uint32", "") for n, name in STAT_COUNTERS]
    + [(3, "gold_player", "uint32", ""), (40, "gold_sources", "GoldSource", "rep")],
    "Players": [(1, "account_id", "uint32", ""), (2, "player_slot", "uint32", ""),
                (5, "stats", "PlayerStats", "rep"), (6, "team", "uint32", ""),
                (12, "hero_id", "uint32", ""), (13, "last_hits", "uint32", ""),
                (17, "assigned_lane", "uint32", "")],
    "Objective": [(1, "legacy_objective_id", "uint32", ""), (2, "destroyed_time_s", "uint32", ""),
                  (4, "creep_damage", "uint32", ""), (6, "player_damage", "uint32", ""),
                  (8, "first_damage_time_s", "uint32", ""), (9, "team_objective_id", "int32", ""),
                  (10, "team", "int32", ""), (11, "player_spirit_damage", "uint32", "")],
    "DamageToPlayer": [(1, "target_player_slot", "uint32", ""),
                       (2, "damage", "uint32", "rep packed")],
    "DamageSource": [(2, "damage_to_players", "DamageToPlayer", "rep"),
                     (4, "source_details_index", "uint32", "")],
    "DamageDealer": [(1, "dealer_player_slot", "uint32", ""),
                     (2, "damage_sources", "DamageSource", "rep")],
    "SourceDetails": [(1, "stat_type", "int32", "rep packed"), (2, "source_name", "string", "rep")],
    "CMsgMatchPlayerDamageMatrix": [(1, "damage_dealers", "DamageDealer", "rep"),
                                    (2, "sample_time_s", "uint32", "rep packed"),
                                    (3, "source_details", "SourceDetails", "")],
    "MatchInfo": [(1, "duration_s", "uint32", ""), (4, "players", "Players", "rep"),
                  (11, "objectives", "Objective", "rep"),
                  (13, "damage_matrix", "CMsgMatchPlayerDamageMatrix", "")],
    "CMsgMatchMetaDataContents": [(1, "version", "int32", ""), (2, "match_info", "MatchInfo", "")],
    "CCitadelUserMsgPostMatchDetails": [(1, "match_details", "bytes", "")],
}


def _build_classes():
    file = descriptor_pb2.FileDescriptorProto(name="summary_fixtures.proto", package="sm",
                                              syntax="proto2")
    for name, rows in SCHEMA.items():
        message = file.message_type.add(name=name)
        for number, field_name, kind, flags in rows:
            field = message.field.add(name=field_name, number=number)
            field.label = F.LABEL_REPEATED if "rep" in flags else F.LABEL_OPTIONAL
            if kind in SCALARS:
                field.type = SCALARS[kind]
            else:
                field.type = F.TYPE_MESSAGE
                field.type_name = ".sm." + kind
            if "packed" in flags:
                field.options.packed = True
    pool = descriptor_pool.DescriptorPool()
    pool.Add(file)
    return {name: message_factory.GetMessageClass(pool.FindMessageTypeByName("sm." + name))
            for name in SCHEMA}


M = _build_classes()


def match_info(players=(), objectives=(), damage_matrix=None):
    """A MatchInfo from plain dicts (nested lists of dicts for repeated messages)."""
    info = M["MatchInfo"](duration_s=1800)
    for player in players:
        info.players.add().CopyFrom(_message("Players", player))
    for objective in objectives:
        info.objectives.add().CopyFrom(_message("Objective", objective))
    if damage_matrix is not None:
        info.damage_matrix.CopyFrom(_message("CMsgMatchPlayerDamageMatrix", damage_matrix))
    return info


def _message(name, values):
    message = M[name]()
    descriptor = message.DESCRIPTOR
    for key, value in values.items():
        field = descriptor.fields_by_name[key]
        if field.message_type is not None:
            inner = field.message_type.name
            if isinstance(value, list):
                for item in value:
                    getattr(message, key).add().CopyFrom(_message(inner, item))
            else:
                getattr(message, key).CopyFrom(_message(inner, value))
        elif isinstance(value, list):
            getattr(message, key).extend(value)
        else:
            setattr(message, key, value)
    return message


def details_body(info):
    """The body of a post-match details message carrying `info`."""
    contents = M["CMsgMatchMetaDataContents"](version=3)
    contents.match_info.CopyFrom(info)
    details = M["CCitadelUserMsgPostMatchDetails"](match_details=contents.SerializeToString())
    return details.SerializeToString()


def post_match(body):
    return user_message(POST_MATCH_DETAILS, body)


def spliced_demo(tmp_path, *bodies, name="deadlock_hltv_10524.dem", tick=1000):
    """A copy of a real replay with one post-match details message per body, in order, each in
    its own packet before the stop command; returns its path."""
    from _quarn import Demo

    commands = [packet_command(tick + i, [post_match(body)]) for i, body in enumerate(bodies)]
    data = splice_packets(demo_path(name).read_bytes(), commands)
    path = tmp_path / f"summary_{len(list(tmp_path.iterdir()))}.dem"
    path.write_bytes(data)
    return Demo(str(path), preload=False)
