/*
 * Holds one specification row per dataset and derives from it what the loader asks about any set
 * of datasets: lookups by id and name, property names and documentation, the unknown-name error,
 * and what a load must gather. wanted_datasets expands a request through coupled groups and drops
 * cached ids. The needs_* predicates, user_message_filter and tracked_class_names then read only
 * that wanted set's rows. dataset_spec, frame_order and collector_order each build their index or
 * ordering once, on first call, from the same static table, so all of them return references or
 * spans into storage that lives for the program.
 */
#include "core/datasets/dataset_table.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "core/datasets/entity_collectors.h"
#include "core/datasets/kill_damage.h"
#include "core/datasets/message_events.h"
#include "core/datasets/mid_boss.h"
#include "core/datasets/street_brawl_rounds.h"
#include "core/match/match_outcome.h"
#include "core/players/player_lookups.h"

namespace quarn {

namespace {

using enum DatasetId;

// Steps 1 to 14 are entity steps; the message-only collectors sit at 15, after every entity step
// of the tick. Damage readers see each Damage message in step order: Sinner's Sacrifice matches
// it before the damage dataset does.
constexpr DatasetSpec kDatasets[] = {
    {.id = PlayerTicks, .name = "player_ticks", .road = DatasetRoad::Snapshot,
     .doc = "Per-tick, per-player state as a Polars DataFrame.\n\n"
            "One row per player with a hero at every recorded tick, in the order of the\n"
            "players' controllers. A field the demo does not record reads 0, 0.0 or\n"
            "False.\n\n"
            "Columns:\n"
            "- tick: The demo tick\n"
            "- steam_id: The player's Steam ID (null when there is none, as for bots)\n"
            "- ammo_fraction: The ammunition left, as the fraction the hero's slot-21\n"
            "  ability replicates (null when it has none, two, or no usable value)\n"
            "- hero_id: The player's hero\n"
            "- x, y, z: The hero's world position, in world units\n"
            "- pitch, yaw, roll: The camera's angles, in degrees\n"
            "- in_regen_zone, in_item_shop: Whether the hero stands in a regeneration zone\n"
            "  or a shop\n"
            "- death_time, last_spawn_time, respawn_time: When the hero last died, last\n"
            "  spawned and respawns, in game-time seconds\n"
            "- health, max_health: Its health and maximum health, in health points\n"
            "- barrier: Its barrier, in health points\n"
            "- lifestate: 0 alive, 1 dying, 2 dead, 3 respawnable, 4 respawning\n"
            "  (``lifestate_names()``)\n"
            "- souls, spent_souls: The souls it holds and has spent\n"
            "- in_combat_end_time: When its time in combat ends, in game-time seconds\n"
            "- in_combat_last_damage_time: The time of the last damage of its time in\n"
            "  combat, in game-time seconds\n"
            "- in_combat_start_time: When its time in combat began, in game-time seconds\n"
            "- player_damage_dealt_end_time: When its time of dealing damage to players\n"
            "  ends, in game-time seconds\n"
            "- player_damage_dealt_last_damage_time: When it last dealt damage to a player,\n"
            "  in game-time seconds\n"
            "- player_damage_dealt_start_time: When its time of dealing damage to players\n"
            "  began, in game-time seconds\n"
            "- player_damage_taken_end_time: When its time of taking damage from players\n"
            "  ends, in game-time seconds\n"
            "- player_damage_taken_last_damage_time: When it last took damage from a\n"
            "  player, in game-time seconds\n"
            "- player_damage_taken_start_time: When its time of taking damage from players\n"
            "  began, in game-time seconds\n"
            "- time_revealed_by_npc: When an NPC last revealed it on the minimap, in\n"
            "  game-time seconds\n"
            "- build_id: The hero build it plays\n"
            "- is_alive, has_rebirth, has_rejuvenator, has_ultimate_trained: Whether the\n"
            "  player is alive, holds a rebirth, holds a rejuvenator, has trained the ultimate\n"
            "- health_regen: Its health regeneration, in health points per second\n"
            "- ultimate_cooldown_start, ultimate_cooldown_end: Its ultimate's cooldown, in\n"
            "  game-time seconds\n"
            "- ap_net_worth, gold_net_worth: Its net worth in ability points and in souls\n"
            "- denies: Its denies so far\n"
            "- hero_damage, hero_healing, objective_damage, self_healing: Its damage and\n"
            "  healing so far, in health points\n"
            "- kill_streak: Its current kill streak\n"
            "- last_hits: Its last hits so far\n"
            "- level: Its level\n"
            "- kills, deaths, assists: Its kills, deaths and assists so far"},
    {.id = WorldTicks, .name = "world_ticks", .road = DatasetRoad::Snapshot,
     .doc = "World state at every tick as a Polars DataFrame.\n\n"
            "One row per recorded tick at which the game rules exist.\n\n"
            "Columns:\n"
            "- tick: The demo tick\n"
            "- is_paused: Whether the game is paused\n"
            "- next_midboss: When the mid boss spawns next, in game-time seconds (0.0\n"
            "  when the demo does not record it)"},
    {.id = Kills, .name = "kills", .group = CoupledGroup::Kill, .built = 1, .step = 15,
     .collector = make_kill_damage_collector, .messages = {k_EUserMsg_HeroKilled},
     .message_ticks = true, .classes = {kPlayerPawnClass}, .pawn_hero_ids = true,
     .doc = "Hero kill events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the kill\n"
            "- victim_hero_id: The killed hero (0 when unknown)\n"
            "- attacker_hero_id: The killing hero (0 when not a hero or unknown)\n"
            "- assister_hero_ids: The heroes credited with an assist"},
    {.id = Damage, .name = "damage", .built = 2, .step = 15,
     .collector = make_kill_damage_collector, .reads_damage = true, .messages = {k_EUserMsg_Damage},
     .message_ticks = true, .classes = {kPlayerPawnClass}, .pawn_hero_ids = true,
     .doc = "Damage events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the hit\n"
            "- damage, pre_damage: How much, after and before mitigation\n"
            "- victim_hero_id, attacker_hero_id: The heroes involved (0 when not a hero)\n"
            "- victim_health_new: The victim's health after the hit\n"
            "- hitgroup_id, crit_damage: Where the hit landed and its critical bonus\n"
            "- attacker_class, victim_class: The entity classes involved\n"
            "- victim_entity_id: The victim's entity index (-1 when absent)\n"
            "- ability_id: The ability that dealt the damage (0 for none)\n"
            "- damage_type, citadel_type, damage_flags: The game's damage codes\n"
            "- is_melee, melee_type: Melee hits and their kind (light, heavy, other)\n"
            "- damage_absorbed, victim_shield_new, victim_shield_max: Present only when\n"
            "  the message carries them (null otherwise)\n"
            "- server_tick: The game server's tick of the hit, when the message carries\n"
            "  it (null otherwise)"},
    {.id = FlexSlots, .name = "flex_slots", .built = 4, .step = 15,
     .collector = make_message_event_collector, .messages = {k_EUserMsg_FlexSlotUnlocked},
     .message_ticks = true,
     .doc = "Flex slot unlock events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the unlock\n"
            "- team_num: The team that unlocked a flex slot"},
    {.id = Abilities, .name = "abilities", .group = CoupledGroup::Kill, .built = 3, .step = 15,
     .collector = make_message_event_collector, .messages = {k_EUserMsg_ImportantAbilityUsed},
     .message_ticks = true, .classes = {kPlayerPawnClass}, .pawn_hero_ids = true,
     .doc = "Ability usage events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the use\n"
            "- hero_id: The hero that used the ability (0 when unknown)\n"
            "- ability: The ability's name as the game reports it"},
    {.id = AbilityUpgrades, .name = "ability_upgrades", .group = CoupledGroup::Purchase, .built = 5,
     .step = 6, .collector = make_ability_upgrades_collector, .classes = {kPlayerControllerClass},
     .doc = "Hero ability upgrade events (skill point spending) as a Polars DataFrame.\n\n"
            "A row each time a player raises an ability to a higher tier. Demos whose\n"
            "controllers do not record ``m_vecAbilityUpgradeState`` give no rows.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the upgrade\n"
            "- hero_id: The player's hero\n"
            "- ability_id: The upgraded ability\n"
            "- tier: The ability's tier after the upgrade, from 0"},
    {.id = ItemPurchases, .name = "item_purchases", .underscored = true,
     .group = CoupledGroup::Purchase, .file_header = true, .built = 6, .step = 15,
     .collector = make_message_event_collector, .messages = {k_EUserMsg_AbilitiesChanged},
     .message_ticks = true, .classes = {kPlayerControllerClass},
     .doc = "Recorded item changes before catalog component matching.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the change\n"
            "- steam_id: The player's Steam ID (null when unknown)\n"
            "- hero_id: The player's hero (0 when unknown)\n"
            "- ability_id: The item or ability that changed\n"
            "- change: purchased, upgraded, sold, swapped, leveled_up, failure or unknown"},
    {.id = Chat, .name = "chat", .group = CoupledGroup::Purchase, .built = 7, .step = 15,
     .collector = make_message_event_collector, .messages = {k_EUserMsg_ChatMsg},
     .message_ticks = true, .classes = {kPlayerControllerClass},
     .doc = "Chat messages as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the message\n"
            "- hero_id: The sender's hero (0 when unknown)\n"
            "- text: The message text\n"
            "- chat_type: \"all\" or \"team\""},
    {.id = Objectives, .name = "objectives", .built = 8, .step = 7,
     .collector = make_objectives_collector,
     .classes = {"CNPC_Boss_Tier2", "CNPC_Boss_Tier3", "CNPC_BarrackBoss", "CNPC_MidBoss",
     "CCitadel_Destroyable_Building"},
     .doc = "Objective health state changes as a Polars DataFrame.\n\n"
            "A row when an objective is first seen and whenever its health, max health or\n"
            "phase changes.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the change\n"
            "- objective_type: walker, patron, barracks, shrine or mid_boss\n"
            "- team_num: The objective's team\n"
            "- lane: The objective's lane (0 where it has none: shrines, the mid boss)\n"
            "- health, max_health: Its health after the change\n"
            "- phase: The patron's phase (0 normal, 1 final, 2 transforming); 0 for others\n"
            "- x, y, z: Its world position\n"
            "- entity_id: Its entity index"},
    {.id = MidBoss, .name = "mid_boss", .built = 9, .step = 15,
     .collector = make_mid_boss_collector,
     .messages = {k_EUserMsg_MidBossSpawned, k_EUserMsg_BossKilled, k_EUserMsg_RejuvStatus},
     .classes = {kPlayerPawnClass},
     .doc = "Mid boss lifecycle events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the event\n"
            "- team_num: The team concerned (0 for a spawn)\n"
            "- event: spawned, killed, picked_up, used, expired or unknown"},
    {.id = Rift, .name = "rift", .built = 19, .step = 4, .collector = make_rift_collector,
     .classes = {kGameRulesClass, "CCitadelItemKothSpawner"},
     .doc = "Rift lifecycle as a Polars DataFrame \u2014 one row per Rift.\n\n"
            "A Rift still open when the demo ends has no row.\n\n"
            "Columns:\n"
            "- rift_num: The Rift's number in the demo, from 1\n"
            "- announce_tick: The demo tick its spawner appeared (null when not seen)\n"
            "- active_tick: The demo tick its cash-in started\n"
            "- capture_tick: The demo tick a team captured it (null when it expired)\n"
            "- expire_tick: The demo tick it ended uncaptured (null when captured)\n"
            "- winning_team: The capturing team (null when it expired)\n"
            "- lane: The lane of its location (1 or 6; 0 for none)\n"
            "- x, y, z: Its cash-in location (0.0 when never reported)"},
    {.id = Troopers, .name = "troopers", .road = DatasetRoad::Snapshot,
     .doc = "Per-tick alive lane trooper state as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick\n"
            "- trooper_type: trooper or trooper_boss\n"
            "- team_num: The trooper's team\n"
            "- lane: The trooper's lane\n"
            "- health, max_health: Its health at that tick\n"
            "- x, y, z: Its world position\n"
            "- entity_id: Its entity index",
     .note = LoadNote::Large},
    {.id = Neutrals, .name = "neutrals", .built = 10, .step = 12,
     .collector = make_neutrals_collector, .classes = {"CNPC_TrooperNeutral"},
     .doc = "Neutral creep state changes as a Polars DataFrame.\n\n"
            "A row when a living creep is first seen and whenever its health or position\n"
            "changes; dead creeps give no rows.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the change\n"
            "- team_num: The creep's team\n"
            "- health, max_health: Its health after the change\n"
            "- x, y, z: Its world position\n"
            "- entity_id: Its entity index",
     .note = LoadNote::NotByDefaultNote},
    {.id = Breakables, .name = "breakables", .host = HostInput::BreakableNames, .built = 11,
     .step = 13, .collector = make_breakables_collector, .classes = {"CCitadel_BreakableProp"},
     .doc = "Breakable map-prop destruction events as a Polars DataFrame.\n\n"
            "The demo records no break as such: a prop that leaves view or vanishes and\n"
            "never comes back counts as broken. The rows are made at the end of the demo,\n"
            "in tick order.\n\n"
            "Columns:\n"
            "- tick: The demo tick the prop was last seen\n"
            "- event: broken\n"
            "- entity_id, entity_serial: The prop's entity index and serial\n"
            "- subclass_id: The prop's kind\n"
            "- subclass_name: The kind's name in the installed quarn-data catalog\n"
            "  (``\"BREAKABLE_NOT_FOUND\"`` when the catalog lacks it)\n"
            "- team_num: The prop's team\n"
            "- x, y, z: Its last world position",
     .note = LoadNote::NotByDefaultNote},
    {.id = SinnersSacrifice, .name = "sinners_sacrifice", .built = 12, .step = 14,
     .collector = make_sinners_collector, .reads_damage = true, .messages = {k_EUserMsg_Damage},
     .classes = {kPlayerPawnClass, "CNPC_Neutral_SinnersSacrifice",
     "CNPC_Neutral_SinnersSacrifice_Hideout"}, .pawn_hero_ids = true,
     .doc = "Sinner's Sacrifice machine lifecycle and hit events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the event\n"
            "- event: spawned, reset (its health rose) or hit\n"
            "- entity_id, entity_serial: The machine's entity index and serial\n"
            "- attacker_hero_id: The hero that hit it (0 when unknown, and for spawned\n"
            "  and reset)\n"
            "- damage: The hit's damage; for a health drop that no damage message\n"
            "  explains, the drop (0 for spawned and reset)\n"
            "- health, max_health: The machine's health after the event\n"
            "- team_num: The machine's team\n"
            "- x, y, z: Its world position",
     .note = LoadNote::NotByDefault},
    {.id = StatModifierEvents, .name = "stat_modifier_events",
     .host = HostInput::ModifierValueTypes, .built = 13, .step = 8,
     .collector = make_stat_modifier_collector, .classes = {kPlayerControllerClass},
     .doc = "Permanent stat bonus change events as a Polars DataFrame.\n\n"
            "A row whenever a player's total bonus of one stat type changes.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the change\n"
            "- hero_id: The player's hero\n"
            "- stat_type: health, spirit_power, fire_rate, weapon_damage,\n"
            "  cooldown_reduction, ammo, bullet_resist or spirit_resist\n"
            "- amount: The change of the total, in the stat's own units"},
    {.id = ActiveModifiers, .name = "active_modifiers", .built = 14, .step = 9,
     .collector = make_active_modifiers_collector,
     .classes = {kGameRulesClass, kPlayerPawnClass, kPlayerControllerClass}, .pawn_hero_ids = true,
     .doc = "Active buff/debuff modifier events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the event\n"
            "- hero_id: The hero carrying the modifier\n"
            "- event: applied, changed or removed\n"
            "- serial: The modifier's serial number, shared by its rows\n"
            "- modifier_id: The modifier\n"
            "- ability_id: The ability that applied it (0 for none)\n"
            "- duration: Its duration in seconds (-1.0 when it has none)\n"
            "- caster_hero_id: The hero that applied it (0 when unknown)\n"
            "- stacks: Its stack count"},
    {.id = AbilityTicks, .name = "ability_ticks", .built = 15, .step = 10,
     .collector = make_ability_ticks_collector, .classes = {kPlayerPawnClass},
     .ability_classes = true, .pawn_hero_ids = true,
     .doc = "Ability cooldown / charge state changes as a Polars DataFrame.\n\n"
            "A row whenever one ability's cooldown or charge state changes.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the change\n"
            "- hero_id: The hero that owns the ability\n"
            "- ability_id: The ability\n"
            "- slot: The ability's slot, as the game replicates it\n"
            "- cooldown_start, cooldown_end: Its cooldown, in game-time seconds (ready\n"
            "  again at cooldown_end)\n"
            "- remaining_charges: Its charges left\n"
            "- charge_recharge_start, charge_recharge_end: The recharge of the charge now\n"
            "  regenerating, in game-time seconds",
     .note = LoadNote::NotByDefault},
    {.id = Urn, .name = "urn", .built = 16, .step = 11, .collector = make_urn_collector,
     .classes = {kPlayerPawnClass, "CCitadelIdolReturnTrigger"}, .pawn_hero_ids = true,
     .doc = "Urn (idol) lifecycle events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick of the event\n"
            "- event: picked_up, dropped, returned, delivery_active or delivery_inactive\n"
            "- hero_id: The hero carrying the urn (0 for a delivery point)\n"
            "- team_num: The delivery point's team (0 for a hero's event)\n"
            "- x, y, z: The carrier's or the delivery point's world position"},
    {.id = StreetBrawlTicks, .name = "street_brawl_ticks", .street_brawl = true, .built = 17,
     .step = 3, .collector = make_street_brawl_ticks_collector, .classes = {kGameRulesClass},
     .doc = "Per-tick street brawl state as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- tick: The demo tick\n"
            "- round: The game's round number\n"
            "- state: The game's street brawl state code\n"
            "- amber_score, sapphire_score: The teams' scores\n"
            "- buy_countdown: The game's buy countdown\n"
            "- next_state_time: When the state changes next, in game-time seconds\n"
            "- state_start_time: When the current state began, in game-time seconds\n"
            "- non_combat_time: The time spent out of combat so far, in seconds"},
    {.id = StreetBrawlRounds, .name = "street_brawl_rounds", .street_brawl = true, .built = 18,
     .step = 15, .collector = make_street_brawl_rounds_collector,
     .messages = {k_EUserMsg_StreetBrawlScoring},
     .doc = "Street brawl round scoring events as a Polars DataFrame.\n\n"
            "Columns:\n"
            "- round: The scoring message's number in the demo, from 1\n"
            "- tick: The demo tick of the scoring\n"
            "- scoring_team: The team that scored\n"
            "- amber_score, sapphire_score: The scores after it"},
};

// Only the count is checked. dataset_spec also needs every id to appear exactly once, because a
// repeated id would leave some other id's slot in its lookup array null.
static_assert(std::size(kDatasets) == kDatasetCount);

// Shared core of the needs_* queries: it scans in table order and is true as soon as one row is
// both in the wanted set and accepted by the predicate. An empty wanted set always gives false.
template <class F>
bool any_wanted(const WantedDatasets& wanted, F&& holds) {
  return std::any_of(std::begin(kDatasets), std::end(kDatasets),
                     [&](const DatasetSpec& spec) { return wanted.has(spec.id) && holds(spec); });
}

// The characters that do not print, as ranges: controls, format characters, private use, and
// the separators other than the ASCII blank (Unicode categories Cc, Cf, Co, Zs, Zl and Zp).
constexpr std::pair<uint32_t, uint32_t> kUnprintable[] = {
    {0x0, 0x1f},         {0x7f, 0xa0},       {0xad, 0xad},       {0x600, 0x605},
    {0x61c, 0x61c},      {0x6dd, 0x6dd},     {0x70f, 0x70f},     {0x890, 0x891},
    {0x8e2, 0x8e2},      {0x1680, 0x1680},   {0x180e, 0x180e},   {0x2000, 0x200f},
    {0x2028, 0x202f},    {0x205f, 0x2064},   {0x2066, 0x206f},   {0x3000, 0x3000},
    {0xe000, 0xf8ff},    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
    {0x110cd, 0x110cd},  {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
    {0xe0001, 0xe0001},  {0xe0020, 0xe007f}, {0xf0000, 0xffffd}, {0x100000, 0x10fffd},
};

// Binary search over the sorted, non-overlapping ranges. upper_bound finds the first range that
// starts above code, so only the range just before it can contain code, and it does when code is
// at most that range's end. For 0x41, upper_bound stops at the range starting 0x7f and the
// previous range ends at 0x1f, so the result is false. If no range starts at or below code, after
// is the first element and the answer is false.
bool unprintable(uint32_t code) {
  const auto* after = std::upper_bound(std::begin(kUnprintable), std::end(kUnprintable), code,
                                       [](uint32_t c, const auto& range) { return c < range.first; });
  return after != std::begin(kUnprintable) && code <= std::prev(after)->second;
}

// A name as the error shows it: in double quotes, with quotes, backslashes and characters that
// do not print escaped.
std::string quoted_name(std::string_view name) {
  // The output opens and closes with a double quote and copies each character as its own bytes
  // unless it must be escaped, so a name holding one double quote gets a backslash before that
  // quote.
  std::string out = "\"";
  size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    // One UTF-8 sequence (the name came from a Python str, so it is well formed).
    const size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // The lead byte keeps its low 7 minus length bits (mask 0x1F for two bytes, 0x0F for three,
    // 0x07 for four), and each continuation byte adds six bits. For é, bytes C3 A9: 0xC3 & 0x1F =
    // 0x03, then 0x03 << 6 | (0xA9 & 0x3F) = 0xE9.
    uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
    // The i + k bound stops decoding at the end of the view when a sequence is cut short, so no
    // byte past name is read and the code point holds only the bytes present.
    for (size_t k = 1; k < length && i + k < name.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(name[i + k]) & 0x3F);
    // Quote, backslash, newline, carriage return, tab and NUL get short escapes. These cases are
    // tested before the unprintable check, so the control characters among them never take the
    // braced hex form.
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default: {
        if (unprintable(code)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", code);
          out += buffer;
        } else {
          // Printable characters are copied as their own bytes rather than re-encoded from code,
          // and substr clamps a sequence cut short at the end of name.
          out.append(name.substr(i, length));
        }
      }
    }
    // Advancing by the decoded length rather than one byte keeps i on sequence starts. For a
    // cut-short tail, i passes name.size() and the loop ends.
    i += length;
  }
  return out + "\"";
}

// The names of the ids whose street-brawl flag is `street_brawl`, in id order, bracketed.
std::string name_list(bool street_brawl) {
  // Walks the names in id order, keeping those whose is_street_brawl_dataset answer equals
  // street_brawl. The dereference cannot fail, because every name comes from the table itself. A
  // separator is added only once out holds more than the opening bracket, so the first name
  // follows the bracket directly and no match leaves [].
  std::string out = "[";
  for (std::string_view name : dataset_names()) {
    if (is_street_brawl_dataset(*dataset_by_name(name)) != street_brawl) continue;
    if (out.size() > 1) out += ", ";
    out += "\"" + std::string(name) + "\"";
  }
  return out + "]";
}

}  // namespace

// Rows are in table order, which is neither id order nor step order. Callers needing those orders
// use dataset_spec, dataset_names or collector_order.
std::span<const DatasetSpec> dataset_table() { return kDatasets; }

// The id-indexed pointer array is built by a function-local static on the first call, an
// initialization C++ runs once even with concurrent callers. Later calls index it directly. The
// returned reference points into kDatasets, which lives for the whole program.
const DatasetSpec& dataset_spec(DatasetId id) {
  static const auto rows = [] {
    std::array<const DatasetSpec*, kDatasetCount> by_id{};
    for (const DatasetSpec& spec : kDatasets) by_id[dataset_index(spec.id)] = &spec;
    return by_id;
  }();
  return *rows[dataset_index(id)];
}

std::string_view dataset_name(DatasetId id) { return dataset_spec(id).name; }

// Compares exactly and case-sensitively against each row's name in table order; a name matching no
// row gives nullopt.
std::optional<DatasetId> dataset_by_name(std::string_view name) {
  for (const DatasetSpec& spec : kDatasets)
    if (spec.name == name) return spec.id;
  return std::nullopt;
}

// Names come out in id order, abilities first and street_brawl_rounds last, not in table order,
// because the loop runs over id values 0 to kDatasetCount - 1 through dataset_spec.
std::vector<std::string_view> dataset_names() {
  std::vector<std::string_view> names;
  for (size_t i = 0; i < kDatasetCount; ++i) names.push_back(dataset_name(static_cast<DatasetId>(i)));
  return names;
}

// Rows flagged underscored get a leading underscore, so item_purchases becomes the property
// _item_purchases. Every other property takes the dataset name unchanged.
std::string property_name(const DatasetSpec& spec) {
  return (spec.underscored ? "_" : "") + std::string(spec.name);
}

// The text is assembled in a fixed order: the row's own doc, the street-brawl availability line,
// one loading paragraph, the catalog paragraph, then the Raises section. The ids in
// PRELOAD_DATASETS (kills, damage, abilities) get the preload paragraph whatever their note; every
// other row gets the paragraph its note selects.
std::string property_doc(const DatasetSpec& spec) {
  const std::string load_call = "``load(\"" + std::string(spec.name) + "\")``";
  std::string doc = spec.doc;
  if (spec.street_brawl) doc += "\n\nOnly available for street brawl demos (game_mode=4).";
  if (std::find(PRELOAD_DATASETS.begin(), PRELOAD_DATASETS.end(), spec.id) != PRELOAD_DATASETS.end()) {
    doc += "\n\nQuarn preloads this dataset unless ``preload=False``.\n"
           "With preloading disabled, the first access loads and caches the data.";
  } else {
    // load_call, such as ``load("troopers")`` for the troopers row, is spliced into the Large,
    // NotByDefault and NotByDefaultNote texts. FirstAccess names no call.
    switch (spec.note) {
      case LoadNote::FirstAccess: doc += "\n\nQuarn loads this dataset on first access."; break;
      case LoadNote::Large:
        doc += "\n\n**Warning:** This dataset is large. It is not loaded by default.\n"
               "Access this property or call " + load_call + " explicitly.";
        break;
      case LoadNote::NotByDefault:
        doc += "\n\nQuarn does not load this dataset by default. Access the property or call\n" +
               load_call + ".";
        break;
      case LoadNote::NotByDefaultNote:
        doc += "\n\n**Note:** Not loaded by default. Access this property or call\n" + load_call +
               " explicitly.";
        break;
    }
  }
  // The datasets that read the newest installed catalog say so, and what raises without one.
  if (spec.host != HostInput::None)
    doc += std::string("\n\nNeeds a catalog: the newest installed one (``quarn.data.update()``) ") +
           (spec.host == HostInput::BreakableNames ? "names the props" : "names the value types") +
           "; without\none this raises ``quarn.data.CatalogNotInstalledError``.";
  // The Raises section is appended last so it follows every descriptive paragraph, including the
  // availability line added earlier for the same rows.
  if (spec.street_brawl)
    doc += "\n\nRaises:\n    NotStreetBrawlError: If the demo is not a street brawl game.";
  return doc;
}

// For the name foo, the message starts Unknown dataset: "foo". It then gives the non-street-brawl
// names and the street-brawl names as two bracketed lists, each in id order.
std::string unknown_dataset_message(std::string_view name) {
  return "Unknown dataset: " + quoted_name(name) + ". Valid datasets: " + name_list(false) +
         ", street brawl: " + name_list(true);
}

// Each requested id is added unless cached. When its row has a coupled group, every row of that
// group is added under the same cached test, so a request for chat also brings in ability_upgrades
// and item_purchases (Purchase group) when they are not cached. A cached requested id still pulls
// in its uncached group members. Repeats are harmless because set only writes a flag, and an empty
// request gives an empty set.
WantedDatasets wanted_datasets(std::span<const DatasetId> requested,
                               const std::array<bool, kDatasetCount>& cached) {
  WantedDatasets wanted;
  const auto want = [&](DatasetId id) {
    if (!cached[dataset_index(id)]) wanted.set(id);
  };
  for (DatasetId id : requested) {
    want(id);
    const CoupledGroup group = dataset_spec(id).group;
    if (group == CoupledGroup::None) continue;
    for (const DatasetSpec& member : kDatasets)
      if (member.group == group) want(member.id);
  }
  return wanted;
}

// True when any wanted row is on the Loader road. A wanted set holding only Snapshot-road datasets
// (player_ticks, world_ticks, troopers) gives false.
bool any_loader_dataset(const WantedDatasets& wanted) {
  return any_wanted(wanted, [](const DatasetSpec& spec) { return spec.road == DatasetRoad::Loader; });
}

// A row's message types fill its messages array from the first slot, and zeros mark unused slots
// (user_message_filter skips them too), so a nonzero first slot means the row reads user messages.
bool needs_user_messages(const WantedDatasets& wanted) {
  return any_wanted(wanted, [](const DatasetSpec& spec) { return spec.messages[0] != 0; });
}

// kills, damage, abilities, sinners_sacrifice, active_modifiers, ability_ticks and urn set
// pawn_hero_ids in the table, so wanting any of them makes this true.
bool needs_pawn_hero_ids(const WantedDatasets& wanted) {
  return any_wanted(wanted, [](const DatasetSpec& spec) { return spec.pawn_hero_ids; });
}

// Matches one host input exactly. Asking for HostInput::BreakableNames is true only when
// breakables is wanted, since it is the only row with that value.
bool needs_host_input(const WantedDatasets& wanted, HostInput input) {
  return any_wanted(wanted, [&](const DatasetSpec& spec) { return spec.host == input; });
}

// Only the item_purchases row sets file_header in the table.
bool needs_file_header(const WantedDatasets& wanted) {
  return any_wanted(wanted, [](const DatasetSpec& spec) { return spec.file_header; });
}

// Only ability_ticks sets ability_classes, and tracked_class_names adds the caller's ability class
// names for the same rows.
bool needs_ability_classes(const WantedDatasets& wanted) {
  return any_wanted(wanted, [](const DatasetSpec& spec) { return spec.ability_classes; });
}

// Starts from MatchOutcome's message types when the outcome is not yet captured, then appends each
// wanted row's nonzero types in table order, skipping any already present. Wanting damage and
// sinners_sacrifice together still lists k_EUserMsg_Damage once. With the outcome captured and no
// wanted row that reads messages, the result is empty.
std::vector<uint32_t> user_message_filter(const WantedDatasets& wanted, bool outcome_captured) {
  std::vector<uint32_t> types;
  if (!outcome_captured)
    types.assign(std::begin(MatchOutcome::kMessageTypes), std::end(MatchOutcome::kMessageTypes));
  for (const DatasetSpec& spec : kDatasets) {
    if (!wanted.has(spec.id)) continue;
    for (uint32_t type : spec.messages)
      if (type != 0 && std::find(types.begin(), types.end(), type) == types.end())
        types.push_back(type);
  }
  return types;
}

// Builds the union of the wanted rows' class names, in first-seen table order without repeats,
// skipping empty names. kills and damage both name kPlayerPawnClass, so it appears once. The
// caller's ability_class_names enter only through wanted rows with ability_classes set, under the
// same no-repeat rule.
std::vector<std::string> tracked_class_names(const WantedDatasets& wanted,
                                             std::span<const std::string> ability_class_names) {
  std::vector<std::string> names;
  const auto add = [&](std::string_view name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
  };
  for (const DatasetSpec& spec : kDatasets) {
    if (!wanted.has(spec.id)) continue;
    for (std::string_view name : spec.classes)
      if (!name.empty()) add(name);
    if (spec.ability_classes)
      for (const std::string& name : ability_class_names) add(name);
  }
  return names;
}

// Loader-road rows sorted by their built field, computed once on the first call. The built values
// in the table are all distinct, so the unstable std::sort still yields one fixed order, and a
// row's position in the table has no effect on its position here.
std::span<const DatasetId> frame_order() {
  static const std::vector<DatasetId> order = [] {
    std::vector<const DatasetSpec*> rows;
    for (const DatasetSpec& spec : kDatasets)
      if (spec.road == DatasetRoad::Loader) rows.push_back(&spec);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->built < b->built; });
    std::vector<DatasetId> ids;
    for (const DatasetSpec* spec : rows) ids.push_back(spec->id);
    return ids;
  }();
  return order;
}

// stable_sort keeps table order among rows with the same step. This matters at step 15, which
// eight table rows share: kills stays before damage, while sinners_sacrifice at step 14 precedes
// both, giving the Damage-message order the table's comment describes. std::sort would promise no
// order among equal steps.
std::span<const DatasetSpec* const> collector_order() {
  static const std::vector<const DatasetSpec*> order = [] {
    std::vector<const DatasetSpec*> rows;
    for (const DatasetSpec& spec : kDatasets)
      if (spec.road == DatasetRoad::Loader) rows.push_back(&spec);
    std::stable_sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->step < b->step; });
    return rows;
  }();
  return order;
}

}  // namespace quarn
