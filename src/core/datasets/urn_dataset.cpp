/*
 * Builds the urn dataset from two sources that are read on each call. track_urn_modifiers scans
 * the changed entries of the ActiveModifiers string table. It matches carry and return modifiers
 * by their serial number and by the pawn they are parented to, and emits picked_up, dropped and
 * returned rows. track_delivery_triggers watches the return-trigger entities that changed and
 * emits delivery_active and delivery_inactive rows. Both functions append to the same UrnRows in
 * the order they are called, and the UrnTracker maps have to persist between calls for matching to
 * work.
 */
#include "core/datasets/urn_dataset.h"

#include <algorithm>

#include "core/datasets/entity_rows.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"
#include "demo_format/proto/modifier_messages.h"

namespace quarn {

namespace {

// The last-return tick assumed for a hero that has no return yet. For tick 0 the gap is 0 minus
// -999, which is 999 and at least the 65-tick minimum, so a hero's first return passes for any
// tick from -934 up.
constexpr int32_t kNoReturnTick = -999;
// An entry_type with this value marks a table entry as removed.
constexpr int32_t kEntryRemoved = 2;
constexpr std::string_view kTriggerClass = "CCitadelIdolReturnTrigger";

void push_row(UrnRows& rows, int32_t tick, std::string_view event, int64_t hero, int64_t team,
              Vector3 p) {
  rows.tick.push_back(tick);
  rows.event.push_back(event);
  rows.hero_id.push_back(hero);
  rows.team_num.push_back(team);
  rows.x.push_back(p.x);
  rows.y.push_back(p.y);
  rows.z.push_back(p.z);
}

// Gives the origin of the live pawn. It gives the zero vector when there is no pawn index or the
// entity is not live.
Vector3 pawn_position(const ParserState& state, const UrnKeys& keys, std::optional<int32_t> pawn) {
  const Entity* entity = pawn ? live_entity(state.entities, *pawn) : nullptr;
  return entity ? entity_world_position(entity->fields, keys.pawn_origin) : Vector3{};
}

// The lowest pawn index that carries the hero.
std::optional<int32_t> pawn_of_hero(const PawnHeroIds& pawns, int64_t hero) {
  // Keeps only the first match in for_each order.
  std::optional<int32_t> found;
  pawns.for_each([&](int32_t index, int64_t id) {
    if (id == hero && !found) found = index;
  });
  return found;
}

// Counts down one carry modifier of the hero, and writes the dropped row only when the last one
// goes. A count of 2 becomes 1 and returns early, while a count of 1 reaches 0, is erased and
// emits. A hero with no count starts from 0, reaches -1 and still emits.
void release_carrier(UrnTracker& tracker, const UrnKeys& keys, const ParserState& state,
                     const PawnHeroIds& pawns, int64_t hero) {
  const auto count = tracker.carrier_counts.find(hero);
  const int32_t left = (count != tracker.carrier_counts.end() ? count->second : 0) - 1;
  if (left > 0) {
    count->second = left;
    return;
  }
  if (count != tracker.carrier_counts.end()) tracker.carrier_counts.erase(count);
  // Urn rows carry team 0. The position is wherever the hero's pawn stands at this tick.
  push_row(tracker.rows, visited_tick(state), "dropped", hero, 0,
           pawn_position(state, keys, pawn_of_hero(pawns, hero)));
}

}  // namespace

UrnKeys resolve_urn_keys(const ParserState& state) {
  const Serializer* trigger = serializer_named(state, kTriggerClass);
  return {origin_keys(serializer_named(state, kPlayerPawnClass)), key_in(trigger, "m_bDisabled"),
          key_in(trigger, "m_iTeamNum"), origin_keys(trigger)};
}

void track_urn_modifiers(UrnTracker& tracker, const UrnKeys& keys, const ParserState& state,
                         const PawnHeroIds& pawns) {
  const StringTable* table = find_string_table(state.string_tables, "ActiveModifiers");
  if (!table) return;
  // Works on a sorted, deduplicated copy, so each changed index is handled once per call and in
  // ascending order.
  std::vector<uint64_t> changed = table->changed_entries;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  const int32_t tick = visited_tick(state);
  std::vector<int32_t> replaced;
  for (uint64_t index : changed) {
    if (index >= table->entries.size()) continue;
    const auto& data = table->entries[index].user_data;
    if (!data || data->empty()) continue;
    auto decoded = decode_modifier_table_entry(*data);
    // An entry without a serial cannot be matched across calls, so it is skipped.
    if (!decoded.ok() || !decoded->serial_number) continue;
    const CModifierTableEntry& entry = *decoded;
    const int32_t serial = *entry.serial_number;
    const bool removed = entry.entry_type == kEntryRemoved;

    bool matching = !removed;
    // When an index now holds a different serial, the old serial is queued in replaced so its
    // carrier is released after the loop. The old serial's return mark is also dropped.
    if (const auto known = tracker.entry_serials.find(index); known != tracker.entry_serials.end()) {
      const int32_t old = known->second;
      if (old != serial) {
        tracker.entry_serials.erase(known);
        replaced.push_back(old);
        tracker.returned_serials.erase(old);
      } else if (removed) {
        tracker.entry_serials.erase(known);
      }
    }
    // A removed entry ends any carry held under its serial and clears its return mark, so that
    // serial could be counted as returned again.
    if (!matching) {
      if (const auto carrier = tracker.carrier_by_serial.find(serial);
          carrier != tracker.carrier_by_serial.end()) {
        const int64_t hero = carrier->second;
        tracker.carrier_by_serial.erase(carrier);
        release_carrier(tracker, keys, state, pawns, hero);
      }
      tracker.returned_serials.erase(serial);
      continue;
    }

    const bool is_return = entry.modifier_subclass &&
                           static_cast<uint32_t>(*entry.modifier_subclass) == URN_RETURN_MODIFIER_SUBCLASS;
    const bool is_carry = entry.ability_subclass &&
                          static_cast<uint32_t>(*entry.ability_subclass) == URN_CARRY_ABILITY_SUBCLASS;
    // An entry that is neither the carry nor the return modifier no longer belongs to the urn, so
    // its index is forgotten.
    if (!is_return && !is_carry) {
      tracker.entry_serials.erase(index);
      continue;
    }
    // An entry gives a row only when its parent handle resolves to a pawn that has a known hero.
    if (!entry.parent) continue;
    const std::optional<int32_t> pawn = handle_index(static_cast<uint32_t>(*entry.parent));
    const std::optional<int64_t> hero = pawn ? pawns.find(*pawn) : std::nullopt;
    if (!hero) continue;
    const Vector3 position = pawn_position(state, keys, pawn);
    tracker.entry_serials[index] = serial;

    // Each serial is counted once. When a hero has several carry modifiers, its count rises but
    // only the first one writes picked_up.
    if (is_carry && !tracker.carrier_by_serial.contains(serial)) {
      int32_t& count = tracker.carrier_counts[*hero];
      if (count == 0) push_row(tracker.rows, tick, "picked_up", *hero, 0, position);
      count += 1;
      tracker.carrier_by_serial[serial] = *hero;
    }
    // insert().second is true only the first time a serial returns. A further row for the same
    // hero also needs URN_RETURN_MIN_GAP_TICKS (65) since the last recorded return. Returns at
    // 1000 and 1040 give one row, while 1000 and 1065 give two. The difference is taken in int64
    // so that subtracting a negative previous tick cannot overflow.
    if (is_return && tracker.returned_serials.insert(serial).second) {
      const auto last = tracker.last_returned_tick.find(*hero);
      const int32_t previous = last != tracker.last_returned_tick.end() ? last->second : kNoReturnTick;
      if (int64_t{tick} - previous >= URN_RETURN_MIN_GAP_TICKS) {
        push_row(tracker.rows, tick, "returned", *hero, 0, position);
        tracker.last_returned_tick[*hero] = tick;
      }
    }
  }

  // Serials that lost their index are released last, one count each. Any dropped rows they cause
  // come after this call's other rows.
  for (int32_t serial : replaced) {
    const auto carrier = tracker.carrier_by_serial.find(serial);
    if (carrier == tracker.carrier_by_serial.end()) continue;
    const int64_t hero = carrier->second;
    tracker.carrier_by_serial.erase(carrier);
    release_carrier(tracker, keys, state, pawns, hero);
  }
}

// Only changed entities of the trigger class are inspected. A trigger yields a row only when its
// disabled flag or team differs from what was last stored for its index.
void track_delivery_triggers(UrnTracker& tracker, const UrnKeys& keys, const ParserState& state) {
  const int32_t tick = visited_tick(state);
  for (uint32_t index : state.entities.changed_entities) {
    const Entity* entity = live_entity(state.entities, index);
    if (!entity || !class_is(*entity, kTriggerClass)) continue;
    const bool disabled = field_bool(entity->fields, keys.trigger_disabled);
    const int64_t team = field_i64(entity->fields, keys.trigger_team);
    // The triggers vector is indexed by entity index and grows on demand, and new slots start out
    // unseen.
    if (tracker.triggers.size() <= index) tracker.triggers.resize(size_t{index} + 1);
    UrnTracker::Trigger& known = tracker.triggers[index];
    if (known.seen && known.team == team && known.disabled == disabled) continue;
    // was_enabled has to be read before known is overwritten.
    const bool was_enabled = known.seen && !known.disabled;
    known = {disabled, team, true};
    const Vector3 p = entity_world_position(entity->fields, keys.trigger_origin);
    // Disabling writes delivery_inactive only when an enabled state was seen before. Enabling
    // writes delivery_active only for a nonzero team, so a trigger first seen already disabled
    // writes nothing.
    if (disabled) {
      if (was_enabled) push_row(tracker.rows, tick, "delivery_inactive", 0, team, p);
    } else if (team != 0) {
      push_row(tracker.rows, tick, "delivery_active", 0, team, p);
    }
  }
}

// hero_id is 0 on trigger rows and team_num is 0 on hero rows.
Result<frame::Frame, LoadFailure> build_urn_frame(const UrnRows& rows) {
  return make_dataset_frame({{"tick", primitive_column(rows.tick)},
                             {"event", text_column(rows.event)},
                             {"hero_id", primitive_column(rows.hero_id)},
                             {"team_num", primitive_column(rows.team_num)},
                             {"x", primitive_column(rows.x)},
                             {"y", primitive_column(rows.y)},
                             {"z", primitive_column(rows.z)}});
}

}  // namespace quarn
