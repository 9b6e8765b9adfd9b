"""Hero-stat catalogs written for the tests: the four files of one snapshot, built from records."""

import json
import pathlib

ENVELOPE = {"client_version": "6123", "source_commit": "abc123"}


def record(key, path, definition=None, stat_changes=None, **fields):
    return {
        "record_key": key,
        "definition_path": path,
        "definition": definition or {},
        "stat_changes": stat_changes or [],
        **fields,
    }


def write_stat_catalog(directory: pathlib.Path, heroes=(), abilities=(), modifiers=(), misc=(),
                       value_types=None, states=None) -> pathlib.Path:
    files = {
        "heroes": {"catalog": "heroes", **ENVELOPE, "records": list(heroes)},
        "abilities": {
            "catalog": "abilities",
            **ENVELOPE,
            "records": list(abilities),
            "modifier_value_types": value_types or {},
        },
        "modifiers": {
            "catalog": "modifiers",
            **ENVELOPE,
            "records": list(modifiers),
            "modifier_states": states or {},
        },
        "misc": {"catalog": "misc", **ENVELOPE, "records": list(misc)},
    }
    directory.mkdir(parents=True, exist_ok=True)
    for kind, content in files.items():
        (directory / f"{kind}.json").write_text(json.dumps(content), encoding="utf-8")
    return directory


# What the players of the two real replays carry: their heroes and the abilities their pawns hold.
REPLAY_HEROES = (6, 19, 55)
REPLAY_ABILITIES = (
    11664367, 225271804, 509856396, 664285540, 715762406, 875395762, 1443159618, 1458044103,
    1466127517, 1537272748, 1835738020, 2207638101, 2335418656, 2460791803, 2573821048,
    2824119765, 3121968594, 3415298717, 3609948706, 4072270083, 4109126631, 4261702459,
)

STARTING_STATS = {
    "ELightMeleeDamage": 50,
    "EHeavyMeleeDamage": "100",
    "EStamina": 3,
    "EStaminaRegenPerSecond": 0.2,
    "EGroundDashDuration": 0.5,
    "EGroundDashDistanceInMeters": 10,
    "EAirDashDuration": 0.4,
    "EAirDashDistanceInMeters": 6,
    "EMaxMoveSpeed": 7.5,
    "ESprintSpeed": 2,
    "EBulletArmorDamageReduction": 20,
    "EDebuffResist": 30,
    "EBulletLifesteal": 0,
}

WEAPON_INFO = {
    "m_iClipSize": 24,
    "m_flBulletSpeed": 1000,
    "m_reloadDuration": 2.5,
    "m_flDamageFalloffStartRange": 590.55,
    "m_flDamageFalloffEndRange": 1181.1,
}


# The signature slots of the replays' heroes (the fourth is the ultimate); hero 55's second slot
# names an ability the catalog does not hold.
SIGNATURES = {
    6: (4072270083, 2824119765, 715762406, 509856396),
    19: (2460791803, 1458044103, 1537272748, 1835738020),
    55: (2335418656, "ability_not_in_catalog"),
}

# Ability-stat bonuses of the replays' abilities: hero 6's passive adds range to every ability,
# hero 19's passive cools down the ultimate only, and hero 19's dagger adds a duration bonus whose
# activation no modifier binds.
ABILITY_BONUSES = {
    715762406: [{"stat": "MODIFIER_VALUE_TECH_RANGE_PERCENT", "value": 10,
                 "usage_flags": "IntrinsicallyProvidedInAbility", "property_name": "BonusRange"}],
    1537272748: [{"stat": "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE", "value": 15,
                  "usage_flags": "IntrinsicallyProvidedInAbility",
                  "property_name": "UltimateCooldown"}],
    2460791803: [{"stat": "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE", "value": "20",
                  "usage_flags": "ConditionallyApplied", "property_name": "DaggerDuration"}],
}

# Items with imbue-only effects and their value types, named by the network stat types that
# dynamic ability values carry.
IMBUE_ITEMS = (
    record("upgrade_imbued_range", "abilities/upgrade_imbued_range",
           {"m_eAbilityType": "EAbilityType_Item", "m_eItemSlotType": "EItemSlotType_Tech"},
           [{"stat": "MODIFIER_VALUE_TECH_RANGE_PERCENT", "value": 25, "property_name": "ImbuedRange",
             "apply_filter": "EApplyFilter_OnlyIfImbued"},
            {"stat": "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", "value": 5,
             "property_name": "Cooldown"}],
           ability_id=7000001, ability_name="upgrade_imbued_range",
           display_name="Imbued Range"),
    record("upgrade_imbued_duration", "abilities/upgrade_imbued_duration",
           {"m_eAbilityType": "EAbilityType_Item", "m_eItemSlotType": "EItemSlotType_Tech"},
           [{"stat": "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE", "value": 30,
             "property_name": "ImbuedDuration", "apply_filter": "EApplyFilter_OnlyIfImbued"}],
           ability_id=7000002, ability_name="upgrade_imbued_duration"),
)
REPLAY_VALUE_TYPES = {
    "1": "MODIFIER_VALUE_TECH_POWER",
    "2": "MODIFIER_VALUE_TECH_RANGE_PERCENT",
    "3": "MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE",
    "4": "MODIFIER_VALUE_BONUS_ABILITY_DURATION_PERCENTAGE",
    "5": "MODIFIER_VALUE_ULTIMATE_COOLDOWN_REDUCTION_PERCENTAGE",
}


def replay_records():
    """Hero, weapon, ability and item records for the real replays' players."""
    heroes, abilities = [], []
    for hero in REPLAY_HEROES:
        weapon = f"citadel_weapon_hero_{hero}"
        slots = {f"ESlot_Signature_{i + 1}": ability if isinstance(ability, str) else
                 f"ability_{ability}" for i, ability in enumerate(SIGNATURES[hero])}
        heroes.append(record(
            f"hero_{hero}", f"heroes/hero_{hero}",
            {
                "m_mapBoundAbilities": {"ESlot_Weapon_Primary": weapon, **slots},
                "m_mapStartingStats": STARTING_STATS,
                "m_mapLevelInfo": {"1": {"m_bUseStandardUpgrade": False}},
            },
            hero_id=hero, hero_name=f"hero_{hero}",
        ))
        abilities.append(record(
            weapon, f"abilities/{weapon}", {"m_mapWeaponInfos": {"primary": WEAPON_INFO}},
            ability_id=1_000_000 + hero, ability_name=weapon,
        ))
    for ability in REPLAY_ABILITIES:
        abilities.append(record(f"ability_{ability}", f"abilities/ability_{ability}", {},
                                ABILITY_BONUSES.get(ability), ability_id=ability,
                                ability_name=f"ability_{ability}"))
    abilities.extend(IMBUE_ITEMS)
    return heroes, abilities
