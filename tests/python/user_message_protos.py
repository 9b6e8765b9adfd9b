"""The game's user messages as Google's protobuf runtime encodes them, built from descriptors here
so that the fixtures never go through the module's own decoders."""

from google.protobuf import descriptor_pb2, descriptor_pool, message_factory

F = descriptor_pb2.FieldDescriptorProto
INT32, UINT32, UINT64, FLOAT, BOOL, STRING, MESSAGE = (
    F.TYPE_INT32, F.TYPE_UINT32, F.TYPE_UINT64, F.TYPE_FLOAT, F.TYPE_BOOL, F.TYPE_STRING, F.TYPE_MESSAGE)
REPEATED = "repeated"

MESSAGES = {
    "CMsgVector": [(1, "x", FLOAT), (2, "y", FLOAT), (3, "z", FLOAT), (4, "w", FLOAT)],
    "CCitadelUserMsgHeroKilled": [
        (1, "entindex_victim", INT32), (2, "entindex_inflictor", INT32), (3, "entindex_attacker", INT32),
        (4, "entindex_assisters", INT32, REPEATED), (5, "entindex_scorer", INT32),
        (6, "respawn_reason", INT32), (7, "victim_team_number", INT32), (8, "killfeed_gold", INT32),
        (9, "killer_ability_id", INT32)],
    "CCitadelUserMessageDamage": [
        (1, "damage", INT32), (2, "pre_damage_deprecated", INT32), (3, "type", INT32),
        (4, "citadel_type", INT32), (5, "origin", "CMsgVector"), (6, "entindex_victim", INT32),
        (7, "entindex_inflictor", INT32), (8, "entindex_attacker", INT32), (9, "entindex_ability", INT32),
        (10, "damage_absorbed_deprecated", INT32), (11, "victim_health_max", INT32),
        (12, "victim_health_new", INT32), (13, "flags", UINT64), (14, "ability_id", UINT32),
        (15, "attacker_class", UINT32), (16, "victim_class", UINT32), (17, "victim_shield_max", INT32),
        (18, "victim_shield_new", INT32), (19, "hits", INT32), (20, "health_lost", INT32),
        (21, "hitgroup_id", INT32), (22, "entindex_attacking_object", INT32),
        (23, "damage_direction", "CMsgVector"), (24, "is_secondary_stat", BOOL), (25, "effectiveness", FLOAT),
        (26, "crit_damage", FLOAT), (27, "pre_damage", FLOAT), (28, "damage_absorbed", FLOAT),
        (29, "server_tick", INT32), (31, "attacker_subclass", UINT32)],
    "CCitadelUserMessageImportantAbilityUsed": [
        (1, "player", INT32), (2, "caster", INT32), (3, "ability_name", STRING)],
    "CCitadelUserMsgChatMsg": [
        (1, "player_slot", INT32), (2, "text", STRING), (3, "all_chat", BOOL), (4, "lane_color", INT32)],
    "CCitadelUserMsgFlexSlotUnlocked": [(1, "team_number", INT32), (2, "flexslot_unlocked", INT32)],
    "CCitadelUserMsgAbilitiesChanged": [
        (1, "purchaser_player_slot", INT32), (2, "ability_id", UINT32), (3, "change", INT32)],
    "CCitadelUserMessageGameOver": [(1, "winning_team", INT32), (2, "just_a_test", BOOL)],
    "CCitadelUserMsgRejuvStatus": [
        (1, "killing_team", INT32), (2, "player_pawn", INT32), (3, "user_team", INT32), (4, "event_type", INT32)],
    "CCitadelUserMsgBossKilled": [
        (1, "objective_team", INT32), (2, "objective_mask_change", INT32), (3, "entity_killed", INT32),
        (4, "entity_killed_class", INT32), (5, "entity_killer", INT32), (6, "gametime", FLOAT),
        (7, "bosses_remaining", INT32), (8, "entity_position", "CMsgVector"), (9, "killfeed_gold", INT32),
        (10, "killer_ability_id", INT32)],
    "CCitadelUserMsgStreetBrawlScoring": [
        (1, "scoring_team", INT32), (2, "just_a_test", INT32), (3, "sapphire_score", INT32),
        (4, "amber_score", INT32)],
}


def _build():
    file = descriptor_pb2.FileDescriptorProto(name="quarn_test_user_messages.proto", package="t",
                                              syntax="proto2")
    for name, fields in MESSAGES.items():
        message = file.message_type.add(name=name)
        for number, field_name, kind, *label in fields:
            field = message.field.add(name=field_name, number=number)
            field.label = F.LABEL_REPEATED if label else F.LABEL_OPTIONAL
            if isinstance(kind, str):
                field.type = MESSAGE
                field.type_name = ".t." + kind
            else:
                field.type = kind
    pool = descriptor_pool.DescriptorPool()
    pool.Add(file)
    return {name: message_factory.GetMessageClass(pool.FindMessageTypeByName("t." + name))
            for name in MESSAGES}


CLASSES = _build()


def encode(name, **fields):
    """The serialized message `name` with the given fields set."""
    message = CLASSES[name]()
    for key, value in fields.items():
        if isinstance(value, dict):
            getattr(message, key).CopyFrom(CLASSES["CMsgVector"](**value))
        elif isinstance(value, list):
            getattr(message, key).extend(value)
        else:
            setattr(message, key, value)
    return message.SerializeToString()
