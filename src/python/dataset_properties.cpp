// `Demo.load` and the 22 dataset properties: each property loads its dataset on first use and
// hands a copy of the cached frame to Polars.
#include <vector>

#include "python/dataset_access.h"
#include "python/demo.h"
#include "python/frame_handover.h"

namespace quarn::py {

namespace {

PyObject* raise(const PyError& error) {
  error.raise();
  return nullptr;
}

template <DatasetId Id>
struct DatasetProperty {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* get(DemoRecord& record) {
    const DatasetId ids[] = {Id};
    if (auto error = ensure_datasets_loaded(record, ids)) return raise(*error);
    auto frame = take_cached_dataset(record, Id);
    if (!frame) return raise(frame.error());
    return frame_to_polars(*frame);
  }
};

PyObject* load(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded(
      [&]() -> PyObject* {
        if (kwnames && PyTuple_GET_SIZE(kwnames) > 0) {
          PyErr_SetString(PyExc_TypeError, "load() takes no keyword arguments");
          return nullptr;
        }
        const Py_ssize_t count = PyVectorcall_NARGS(nargs);
        return run_on_demo(self, Hold::Exclusive, [&](DemoRecord& record) -> PyObject* {
          std::vector<std::string> names(static_cast<size_t>(count));
          for (Py_ssize_t i = 0; i < count; ++i)
            if (!extract_str(args[i], "datasets", names[static_cast<size_t>(i)])) return nullptr;
          std::vector<DatasetId> ids;
          ids.reserve(names.size());
          for (const std::string& name : names) {
            auto id = parse_dataset_name(name);
            if (!id) return raise(id.error());
            ids.push_back(*id);
          }
          if (auto error = ensure_datasets_loaded(record, ids)) return raise(*error);
          Py_RETURN_NONE;
        });
      },
      nullptr);
}

#define QUARN_LOAD_NOTE_PRELOAD                                    \
  "\n\nQuarn preloads this dataset unless ``preload=False``.\n"   \
  "With preloading disabled, the first access loads and caches the data."
#define QUARN_LOAD_NOTE_FIRST_ACCESS "\n\nQuarn loads this dataset on first access."
#define QUARN_NOT_BY_DEFAULT(name)                                          \
  "\n\nQuarn does not load this dataset by default. Access the property or call\n" \
  "``load(\"" name "\")``."
#define QUARN_NOTE_NOT_BY_DEFAULT(name)                                 \
  "\n\n**Note:** Not loaded by default. Access this property or call\n" \
  "``load(\"" name "\")`` explicitly."
// The datasets that read the newest installed catalog say so, and what raises without one.
#define QUARN_NEEDS_CATALOG(what)                                                           \
  "\n\nNeeds a catalog: the newest installed one (``quarn.data.update()``) " what "; without\n" \
  "one this raises ``quarn.data.CatalogNotInstalledError``."
#define QUARN_STREET_BRAWL_NOTE                                \
  "\n\nOnly available for street brawl demos (game_mode=4)." \
  QUARN_LOAD_NOTE_FIRST_ACCESS                                 \
  "\n\nRaises:\n    NotStreetBrawlError: If the demo is not a street brawl game."

#define QUARN_DATASET(name, id, doc) \
  {name, demo_getter<DatasetProperty<DatasetId::id>>, nullptr, doc, nullptr}

PyGetSetDef properties[] = {
    QUARN_DATASET("player_ticks", PlayerTicks,
                  "Per-tick, per-player state as a Polars DataFrame.\n\n"
                  "Records position, health, barrier, combat timers,\n"
                  "kills, deaths, and net worth for each recorded player and tick."
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("world_ticks", WorldTicks,
                  "World state at every tick as a Polars DataFrame.\n\n"
                  "One row per recorded tick at which the game rules exist.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick\n"
                  "- is_paused: Whether the game is paused\n"
                  "- next_midboss: When the mid boss spawns next, in game-time seconds (0.0\n"
                  "  when the demo does not record it)"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("kills", Kills,
                  "Hero kill events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the kill\n"
                  "- victim_hero_id: The killed hero (0 when unknown)\n"
                  "- attacker_hero_id: The killing hero (0 when not a hero or unknown)\n"
                  "- assister_hero_ids: The heroes credited with an assist"
                  QUARN_LOAD_NOTE_PRELOAD),
    QUARN_DATASET("damage", Damage,
                  "Damage events as a Polars DataFrame.\n\n"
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
                  "  it (null otherwise)"
                  QUARN_LOAD_NOTE_PRELOAD),
    QUARN_DATASET("flex_slots", FlexSlots,
                  "Flex slot unlock events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the unlock\n"
                  "- team_num: The team that unlocked a flex slot"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("abilities", Abilities,
                  "Ability usage events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the use\n"
                  "- hero_id: The hero that used the ability (0 when unknown)\n"
                  "- ability: The ability's name as the game reports it"
                  QUARN_LOAD_NOTE_PRELOAD),
    QUARN_DATASET("ability_upgrades", AbilityUpgrades,
                  "Hero ability upgrade events (skill point spending) as a Polars DataFrame.\n\n"
                  "A row each time a player raises an ability to a higher tier. Demos whose\n"
                  "controllers do not record ``m_vecAbilityUpgradeState`` give no rows.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the upgrade\n"
                  "- hero_id: The player's hero\n"
                  "- ability_id: The upgraded ability\n"
                  "- tier: The ability's tier after the upgrade, from 0"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("_item_purchases", ItemPurchases,
                  "Recorded item changes before catalog component matching.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the change\n"
                  "- steam_id: The player's Steam ID (null when unknown)\n"
                  "- hero_id: The player's hero (0 when unknown)\n"
                  "- ability_id: The item or ability that changed\n"
                  "- change: purchased, upgraded, sold, swapped, leveled_up, failure or unknown"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("chat", Chat,
                  "Chat messages as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the message\n"
                  "- hero_id: The sender's hero (0 when unknown)\n"
                  "- text: The message text\n"
                  "- chat_type: \"all\" or \"team\""
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("objectives", Objectives,
                  "Objective health state changes as a Polars DataFrame.\n\n"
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
                  "- entity_id: Its entity index"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("mid_boss", MidBoss,
                  "Mid boss lifecycle events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the event\n"
                  "- team_num: The team concerned (0 for a spawn)\n"
                  "- event: spawned, killed, picked_up, used, expired or unknown"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("rift", Rift,
                  "Rift lifecycle as a Polars DataFrame \u2014 one row per Rift.\n\n"
                  "A Rift still open when the demo ends has no row.\n\n"
                  "Columns:\n"
                  "- rift_num: The Rift's number in the demo, from 1\n"
                  "- announce_tick: The demo tick its spawner appeared (null when not seen)\n"
                  "- active_tick: The demo tick its cash-in started\n"
                  "- capture_tick: The demo tick a team captured it (null when it expired)\n"
                  "- expire_tick: The demo tick it ended uncaptured (null when captured)\n"
                  "- winning_team: The capturing team (null when it expired)\n"
                  "- lane: The lane of its location (1 or 6; 0 for none)\n"
                  "- x, y, z: Its cash-in location (0.0 when never reported)"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("troopers", Troopers,
                  "Per-tick alive lane trooper state as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick\n"
                  "- trooper_type: trooper or trooper_boss\n"
                  "- team_num: The trooper's team\n"
                  "- lane: The trooper's lane\n"
                  "- health, max_health: Its health at that tick\n"
                  "- x, y, z: Its world position\n"
                  "- entity_id: Its entity index\n\n"
                  "**Warning:** This dataset is large. It is not loaded by default.\n"
                  "Access this property or call ``load(\"troopers\")`` explicitly."),
    QUARN_DATASET("neutrals", Neutrals,
                  "Neutral creep state changes as a Polars DataFrame.\n\n"
                  "A row when a living creep is first seen and whenever its health or position\n"
                  "changes; dead creeps give no rows.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the change\n"
                  "- team_num: The creep's team\n"
                  "- health, max_health: Its health after the change\n"
                  "- x, y, z: Its world position\n"
                  "- entity_id: Its entity index"
                  QUARN_NOTE_NOT_BY_DEFAULT("neutrals")),
    QUARN_DATASET("breakables", Breakables,
                  "Breakable map-prop destruction events as a Polars DataFrame.\n\n"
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
                  "- x, y, z: Its last world position"
                  QUARN_NOTE_NOT_BY_DEFAULT("breakables") QUARN_NEEDS_CATALOG("names the props")),
    QUARN_DATASET("sinners_sacrifice", SinnersSacrifice,
                  "Sinner's Sacrifice machine lifecycle and hit events as a Polars DataFrame.\n\n"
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
                  "- x, y, z: Its world position"
                  QUARN_NOT_BY_DEFAULT("sinners_sacrifice")),
    QUARN_DATASET("stat_modifier_events", StatModifierEvents,
                  "Permanent stat bonus change events as a Polars DataFrame.\n\n"
                  "A row whenever a player's total bonus of one stat type changes.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the change\n"
                  "- hero_id: The player's hero\n"
                  "- stat_type: health, spirit_power, fire_rate, weapon_damage,\n"
                  "  cooldown_reduction, ammo, bullet_resist or spirit_resist\n"
                  "- amount: The change of the total, in the stat's own units"
                  QUARN_LOAD_NOTE_FIRST_ACCESS QUARN_NEEDS_CATALOG("names the value types")),
    QUARN_DATASET("active_modifiers", ActiveModifiers,
                  "Active buff/debuff modifier events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the event\n"
                  "- hero_id: The hero carrying the modifier\n"
                  "- event: applied, changed or removed\n"
                  "- serial: The modifier's serial number, shared by its rows\n"
                  "- modifier_id: The modifier\n"
                  "- ability_id: The ability that applied it (0 for none)\n"
                  "- duration: Its duration in seconds (-1.0 when it has none)\n"
                  "- caster_hero_id: The hero that applied it (0 when unknown)\n"
                  "- stacks: Its stack count"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("ability_ticks", AbilityTicks,
                  "Ability cooldown / charge state changes as a Polars DataFrame.\n\n"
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
                  "  regenerating, in game-time seconds"
                  QUARN_NOT_BY_DEFAULT("ability_ticks")),
    QUARN_DATASET("urn", Urn,
                  "Urn (idol) lifecycle events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick of the event\n"
                  "- event: picked_up, dropped, returned, delivery_active or delivery_inactive\n"
                  "- hero_id: The hero carrying the urn (0 for a delivery point)\n"
                  "- team_num: The delivery point's team (0 for a hero's event)\n"
                  "- x, y, z: The carrier's or the delivery point's world position"
                  QUARN_LOAD_NOTE_FIRST_ACCESS),
    QUARN_DATASET("street_brawl_ticks", StreetBrawlTicks,
                  "Per-tick street brawl state as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- tick: The demo tick\n"
                  "- round: The game's round number\n"
                  "- state: The game's street brawl state code\n"
                  "- amber_score, sapphire_score: The teams' scores\n"
                  "- buy_countdown: The game's buy countdown\n"
                  "- next_state_time: When the state changes next, in game-time seconds\n"
                  "- state_start_time: When the current state began, in game-time seconds\n"
                  "- non_combat_time: The time spent out of combat so far, in seconds"
                  QUARN_STREET_BRAWL_NOTE),
    QUARN_DATASET("street_brawl_rounds", StreetBrawlRounds,
                  "Street brawl round scoring events as a Polars DataFrame.\n\n"
                  "Columns:\n"
                  "- round: The scoring message's number in the demo, from 1\n"
                  "- tick: The demo tick of the scoring\n"
                  "- scoring_team: The team that scored\n"
                  "- amber_score, sapphire_score: The scores after it"
                  QUARN_STREET_BRAWL_NOTE),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"load", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(load)),
     METH_FASTCALL | METH_KEYWORDS,
     "load($self, *datasets)\n--\n\n"
     "Load and cache one or more datasets using compatible parser passes.\n\n"
     "Already-loaded datasets are skipped. Event/entity datasets requested\n"
     "together share one filtered pass; snapshot datasets share one parallel\n"
     "keyframe-segmented pass, including when both groups are requested."},
    {nullptr, nullptr, 0, nullptr},
};

// After the Demo's own properties, before the outcome getters (80) and the clock ones (81).
QUARN_DEMO_MEMBERS(70, methods, properties);

}  // namespace

}  // namespace quarn::py
