/*
 * Turns per-tick entity and modifier-table state into two row sets. resolve_stat_viewer_keys looks
 * up the controller field keys once; collect_stat_modifier_rows then sums each changed
 * controller's stat-viewer slots by value type and emits the difference from the total stored in
 * the tracker. collect_active_modifier_rows diffs the active-modifier table and follows each
 * modifier serial through applied, changed and removed rows, using the per-serial records and the
 * seen hero/modifier pairs kept in the tracker. Both collectors must see the visited ticks in
 * order with the same tracker, and the build functions turn the finished columns into frames.
 */
#include "core/datasets/modifier_datasets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/datasets/entity_rows.h"
#include "core/players/modifier_changes.h"

namespace quarn {

namespace {

// The float machine epsilon: a stat change whose size is not above it counts as noise and gives no
// row.
constexpr float kStatEpsilon = 1.1920929e-7f;

// Goes from a handle to its pawn index and then to that pawn's hero; an absent handle, an index
// handle_index rejects, or a pawn with no hero all give none.
std::optional<int64_t> hero_of_handle(const PawnHeroIds& pawns, std::optional<int32_t> handle) {
  if (!handle) return std::nullopt;
  const std::optional<int32_t> pawn = handle_index(static_cast<uint32_t>(*handle));
  return pawn ? pawns.find(*pawn) : std::nullopt;
}

// Pushes one value into each of the nine columns so they keep one length; event is stored as a
// view, so callers pass string literals.
void push_row(ActiveModifierRows& rows, int32_t tick, std::string_view event, uint32_t serial,
              const ModifierRowRecord& r) {
  rows.tick.push_back(tick);
  rows.hero_id.push_back(r.hero_id);
  rows.event.push_back(event);
  rows.serial.push_back(serial);
  rows.modifier_id.push_back(r.modifier_id);
  rows.ability_id.push_back(r.ability_id);
  rows.duration.push_back(r.duration);
  rows.caster_hero_id.push_back(r.caster_hero_id);
  rows.stacks.push_back(r.stacks);
}

// Compares floats by their bits, so an unchanged NaN counts as equal and 0.0 differs from -0.0;
// with == a NaN duration would look changed on every tick.
bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// hero_id is left out because the caller handles a hero change on its own, and last_applied_time
// is in, so a re-application gives a "changed" row even though that field is not a column.
bool record_differs(const ModifierRowRecord& a, const ModifierRowRecord& b) {
  return a.modifier_id != b.modifier_id || a.ability_id != b.ability_id || a.stacks != b.stacks ||
         a.caster_hero_id != b.caster_hero_id || !same_bits(a.duration, b.duration) ||
         !same_bits(a.last_applied_time, b.last_applied_time);
}

}  // namespace

// When the controller class has no serializer, every key stays empty and
// collect_stat_modifier_rows returns at once; slot keys are built as "<vector>.<i>.m_eValType" and
// "<vector>.<i>.m_flValue" for i from 0 to 19.
StatViewerKeys resolve_stat_viewer_keys(const ParserState& state) {
  StatViewerKeys keys;
  const Serializer* s = serializer_named(state, kPlayerControllerClass);
  if (!s) return keys;
  const std::string vector = "m_PlayerDataGlobal.m_vecStatViewerModifierValues";
  keys.hero_id = key_in(s, "m_PlayerDataGlobal.m_nHeroID");
  keys.count = key_in(s, vector);
  for (size_t i = 0; i < STAT_VIEWER_SLOTS; ++i) {
    const std::string prefix = vector + "." + std::to_string(i);
    keys.elements[i] = {key_in(s, prefix + ".m_eValType"), key_in(s, prefix + ".m_flValue")};
  }
  return keys;
}

void collect_stat_modifier_rows(StatModifierTracker& tracker, const StatViewerKeys& keys,
                                const ModifierValueTypeMap& types, const ParserState& state) {
  if (!keys.hero_id) return;
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    // Only controllers that changed this tick and carry fields are read.
    if (!entity || !class_is(*entity, kPlayerControllerClass) || entity->fields.empty()) continue;
    const FieldStateMap& fields = entity->fields;
    const std::optional<int64_t> hero = field_opt_i64(fields, keys.hero_id);
    if (!hero || *hero == 0) continue;
    // The clamp keeps a negative or oversized count from indexing past the 20 slot keys.
    const int64_t count = std::clamp<int64_t>(field_i64(fields, keys.count), 0, STAT_VIEWER_SLOTS);

    // Slots sharing a value type add into one total: slots of type 5 holding 2.0 and 3.0 give 5.0.
    std::map<uint32_t, float> now;
    for (int64_t i = 0; i < count; ++i) {
      const auto& [type_key, value_key] = keys.elements[static_cast<size_t>(i)];
      const std::optional<uint32_t> type = field_opt_u32(fields, type_key);
      if (!type || *type == 0) continue;
      now[*type] += field_f32(fields, value_key);
    }
    // Totals are indexed by entity index and grown on demand, so a type seen for the first time is
    // compared against 0.
    if (tracker.totals.size() <= index) tracker.totals.resize(size_t{index} + 1);
    std::map<uint32_t, float>& totals = tracker.totals[index];
    for (const auto& [type, total] : now) {
      const auto known = types.find(type);
      if (known == types.end()) continue;
      const auto stored = totals.find(type);
      const float previous = stored != totals.end() ? stored->second : 0.0f;
      // Example: stored 4.0 and now 6.5 give delta 2.5, a row with amount sign times 2.5, and 6.5
      // stored.
      const float delta = total - previous;
      // A NaN total fails the test and is never stored.
      if (!(std::fabs(delta) > kStatEpsilon)) continue;
      totals[type] = total;
      tracker.rows.tick.push_back(tick);
      tracker.rows.hero_id.push_back(*hero);
      tracker.rows.stat_type.push_back(stat_type_text(known->second.stat_type));
      tracker.rows.amount.push_back(known->second.sign * delta);
    }
  }
}

void collect_active_modifier_rows(ActiveModifierTracker& tracker, std::optional<float> now,
                                  const ParserState& state, const PawnHeroIds& pawns) {
  // Rows use the visited tick, and each change carries its serial and its table entry.
  const std::vector<ModifierChange> changes =
      diff_active_modifiers(tracker.table, state.string_tables, now);
  const int32_t tick = visited_tick(state);

  // Many heroes re-getting modifiers they already had at once is a re-send (a full packet, a
  // respawn wave), not news: their fresh entries are followed silently.
  std::set<int64_t> reapplied_heroes;
  // First pass: collects the heroes whose Applied changes repeat a hero/modifier pair already
  // seen; a parent with no pawn hero is not counted.
  for (const ModifierChange& change : changes) {
    if (change.kind != ModifierChangeKind::Applied) continue;
    const std::optional<int64_t> hero = hero_of_handle(pawns, change.entry.parent);
    const uint32_t modifier = static_cast<uint32_t>(change.entry.modifier_subclass.value_or(0));
    if (hero && tracker.seen_modifier_pairs.contains({*hero, modifier}))
      reapplied_heroes.insert(*hero);
  }

  for (const ModifierChange& change : changes) {
    const uint32_t serial = change.serial;
    const auto record = tracker.reported_modifiers.find(serial);
    if (change.kind == ModifierChangeKind::Removed) {
      // A removal of a serial never recorded is ignored, and a silent record is erased without a
      // row.
      if (record == tracker.reported_modifiers.end()) continue;
      if (record->second.reported) push_row(tracker.rows, tick, "removed", serial, record->second);
      tracker.reported_modifiers.erase(record);
      continue;
    }
    const CModifierTableEntry& entry = change.entry;
    std::optional<int64_t> hero = hero_of_handle(pawns, entry.parent);
    // When the parent no longer maps to a hero, the hero already recorded for the serial is kept.
    if (!hero && record != tracker.reported_modifiers.end()) hero = record->second.hero_id;
    if (!hero || *hero == 0) continue;
    ModifierRowRecord current;
    current.hero_id = *hero;
    current.modifier_id = static_cast<uint32_t>(entry.modifier_subclass.value_or(0));
    current.ability_id = static_cast<uint32_t>(entry.ability_subclass.value_or(0));
    // Absent duration and last-applied time read as -1, absent stacks as 0, and a caster with no
    // hero as 0.
    current.duration = entry.duration.value_or(-1.0f);
    current.last_applied_time = entry.last_applied_time.value_or(-1.0f);
    current.stacks = entry.stack_count.value_or(0);
    current.caster_hero_id = hero_of_handle(pawns, entry.caster).value_or(0);
    current.reported = true;

    if (record != tracker.reported_modifiers.end()) {
      ModifierRowRecord& known = record->second;
      // A serial first taken in silently stays silent through later updates until its removal
      // erases it.
      if (!known.reported) continue;
      if (current.caster_hero_id == 0) current.caster_hero_id = known.caster_hero_id;
      // A serial that moves to another hero gives "removed" for the old hero and then "applied"
      // for the new one at the same tick.
      if (current.hero_id != known.hero_id) {
        push_row(tracker.rows, tick, "removed", serial, known);
        tracker.seen_modifier_pairs.insert({current.hero_id, current.modifier_id});
        push_row(tracker.rows, tick, "applied", serial, current);
        known = current;
      } else if (record_differs(current, known)) {
        push_row(tracker.rows, tick, "changed", serial, current);
        known = current;
      }
      continue;
    }
    const std::pair<int64_t, uint32_t> pair{current.hero_id, current.modifier_id};
    // With more than 5 heroes re-getting known pairs (6 or more), a known pair is stored
    // unreported and gives no row; with 5 or fewer every new serial is reported.
    if (reapplied_heroes.size() > MASS_REAPPLY_HEROES && tracker.seen_modifier_pairs.contains(pair)) {
      current.reported = false;
      tracker.reported_modifiers.emplace(serial, current);
      continue;
    }
    // Marking the pair seen lets a later mass re-send of it be taken in silently.
    tracker.seen_modifier_pairs.insert(pair);
    push_row(tracker.rows, tick, "applied", serial, current);
    tracker.reported_modifiers.emplace(serial, current);
  }
}

Result<frame::Frame, LoadFailure> build_stat_modifier_frame(const StatModifierRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"hero_id", primitive_column(rows.hero_id)},
                             {"stat_type", text_column(rows.stat_type)},
                             {"amount", primitive_column(rows.amount)}});
}

Result<frame::Frame, LoadFailure> build_active_modifiers_frame(const ActiveModifierRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"hero_id", primitive_column(rows.hero_id)},
                             {"event", text_column(rows.event)},
                             {"serial", primitive_column(rows.serial)},
                             {"modifier_id", primitive_column(rows.modifier_id)},
                             {"ability_id", primitive_column(rows.ability_id)},
                             {"duration", primitive_column(rows.duration)},
                             {"caster_hero_id", primitive_column(rows.caster_hero_id)},
                             {"stacks", primitive_column(rows.stacks)}});
}

}  // namespace quarn
