/*
 * Ends modifiers whose end shows only as pawn state bits, even while the table still lists them as
 * live. build_modifier_lifetimes resolves the pawn's state-mask field paths from the signon state
 * and tracks every live modifier. After each tick's changes are applied, update_modifier_lifetimes
 * re-tracks the changed serials and drops dead ones. It then compares each window's required bits
 * with its parent pawn's current masks. A modifier seen granting its state and later seen not
 * granting it, with an unchanged timing, moves from the table's live map into ended_timings. The
 * mask cache lives only for a single update.
 */
#include "core/stat_replay/lifetime_updates.h"

#include "core/players/player_lookups.h"
#include "demo_format/entity/named_fields.h"

namespace quarn {

namespace {

// Unknown means the pawn's mask has too few words for a required bit. Such windows are left
// untouched.
enum class StateSeen : uint8_t { Enabled, Disabled, Unknown };

// Any one set bit means Enabled, and the bits are checked in order. With bits {word 0 mask 0x4,
// word 2 mask 0x1}, words {0x4} give Enabled. Words {0x0} give Unknown, because word 2 is out of
// range. An empty bit list gives Disabled.
StateSeen state_of(const std::vector<StateRequirement>& bits, const std::vector<uint32_t>& words) {
  for (const StateRequirement& bit : bits) {
    if (bit.word >= words.size()) return StateSeen::Unknown;
    if (words[bit.word] & bit.mask) return StateSeen::Enabled;
  }
  return StateSeen::Disabled;
}

// Drops the window and any recorded enabled timing together, so a serial seen again starts with no
// earlier sighting.
void forget_serial(ModifierLifetimes& lifetimes, uint32_t serial) {
  lifetimes.windows.erase(serial);
  lifetimes.enabled_timings.erase(serial);
}

// The OR of the parent pawn's three state masks, read once per update and parent.
const std::optional<std::vector<uint32_t>>& parent_words(ModifierLifetimes& lifetimes,
                                                         const EntityTable& entities,
                                                         uint32_t parent) {
  // A hit may be a cached nullopt, so a missing pawn is also looked up only once per update.
  const auto cached = lifetimes.mask_cache.find(parent);
  if (cached != lifetimes.mask_cache.end()) return cached->second;
  std::optional<std::vector<uint32_t>> words;
  // The parent value is masked to its low 14 bits before the lookup. A missing entity, or one of
  // another class, caches nullopt.
  if (const Entity* pawn = entity_of_class(entities, parent & 0x3fff, kPlayerPawnClass))
    words = read_state_mask_words(*lifetimes.mask_paths, *pawn);
  return lifetimes.mask_cache.emplace(parent, std::move(words)).first->second;
}

}  // namespace

ModifierLifetimes build_modifier_lifetimes(const ParserState& signon, const StatCatalog& catalog,
                                           const ActiveModifierTable& table) {
  ModifierLifetimes lifetimes;
  // Without the pawn serializer, mask_paths stays unset and every later update returns at once.
  if (const Serializer* pawn = serializer_named(signon, kPlayerPawnClass))
    lifetimes.mask_paths = resolve_state_mask_paths(*pawn);
  // Every live entry at signon is passed through track_modifier_lifetime.
  for (const auto& [serial, entry] : table.live) track_modifier_lifetime(lifetimes, catalog, entry);
  return lifetimes;
}

void update_modifier_lifetimes(ModifierLifetimes& lifetimes, const EntityTable& entities,
                               const StatCatalog& catalog, ActiveModifierTable& table,
                               const std::vector<ModifierChange>& changes) {
  // With no mask paths no state can be read, so nothing here changes, not even removals.
  if (!lifetimes.mask_paths) return;
  for (const ModifierChange& change : changes) {
    // A changed serial that is still live is re-tracked, since its entry may differ. One no longer
    // in the table is forgotten.
    const auto live = table.live.find(change.serial);
    if (live != table.live.end())
      track_modifier_lifetime(lifetimes, catalog, live->second);
    else
      forget_serial(lifetimes, change.serial);
  }
  // Pawn masks change between ticks, so masks cached in an earlier update must not be reused.
  lifetimes.mask_cache.clear();

  for (auto window = lifetimes.windows.begin(); window != lifetimes.windows.end();) {
    const uint32_t serial = window->first;
    const auto live = table.live.find(serial);
    // Windows whose modifier has left the table are removed here too. This covers removals that
    // did not pass through this tick's changes.
    if (live == table.live.end()) {
      lifetimes.enabled_timings.erase(serial);
      window = lifetimes.windows.erase(window);
      continue;
    }
    const auto& words = parent_words(lifetimes, entities, window->second.parent);
    // With no readable pawn, the window and its recorded timing are kept as they are until a later
    // update.
    if (!words) {
      ++window;
      continue;
    }
    const ModifierKey key{window->second.modifier_id, window->second.ability_id};
    // Every tracked window must have state bits stored under its key, because at() throws
    // otherwise.
    const std::vector<StateRequirement>& bits = lifetimes.state_bits.at(key);
    const StateSeen seen = state_of(bits, *words);

    const ModifierTiming timing = modifier_timing(live->second);
    const auto recorded = lifetimes.enabled_timings.find(serial);
    bool was_enabled = recorded != lifetimes.enabled_timings.end();
    // A different timing means the modifier was applied again. The earlier Enabled sighting then
    // no longer counts, so a clear bit right after a reapplication does not end it.
    if (was_enabled && !same_modifier_timing(recorded->second, timing)) {
      lifetimes.enabled_timings.erase(recorded);
      was_enabled = false;
    }
    if (seen == StateSeen::Enabled) {
      // Records or refreshes the timing under which the state was seen granted.
      lifetimes.enabled_timings.insert_or_assign(serial, timing);
    } else if (seen == StateSeen::Disabled && was_enabled) {
      // Seen granting its state and now not, with the same application: it has ended.
      lifetimes.enabled_timings.erase(serial);
      // The timing goes to ended_timings before the live entry and the window are removed, so the
      // table still knows what ended.
      table.ended_timings.insert_or_assign(serial, timing);
      table.live.erase(live);
      window = lifetimes.windows.erase(window);
      continue;
    }
    ++window;
  }
}

}  // namespace quarn
