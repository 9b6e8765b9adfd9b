// The shared gathering of one network stat type ("MODIFIER_VALUE_...") for a player: the values
// the stat viewer reports, the stat changes of the owned abilities and those of the active
// modifiers. It decides which changes count, turns each into a number, hands it to the caller's
// value step, records one contribution per number and leaves notes on what it cannot use.
// The gatherers of the weapon, hero, resistance, fire-rate, spirit-power and weapon-damage stats
// differ only in the options below.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/catalog/core_error.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/stat_context.h"

namespace quarn {

// What an active modifier's owning ability contributes besides the modifier's own changes.
enum class OwnerRule : uint8_t {
  // The owner's conditional properties count while the modifier is active (inferred).
  ConditionalCandidates,
  // Nothing: only the modifier record's own changes.
  None,
  // Nothing counts; the owner's conditional properties are noted as unbound (hero stats).
  RecipientNotes,
  // As RecipientNotes, except for the owner's auto-intrinsic modifiers; upgradable properties
  // also need a resolvable caster (resistance reductions).
  RecipientNotesUnlessIntrinsic,
};

struct GatherOptions {
  std::string_view stat_type;
  std::string_view input;
  std::string_view default_kind;
  bool stat_viewer = true;  // phase A
  bool abilities = true;    // phase B: the owned records, items first
  bool modifiers = true;    // phase C
  // Phase B as the hero stats read it: a conditional property is noted, never inferred, and a
  // change without usage flags is passed over silently.
  bool hero_rules = false;
  OwnerRule owner = OwnerRule::ConditionalCandidates;
};

// Receives each accepted value before its contribution is recorded; `change` is the stat
// change it comes from, null for a stat viewer value. A failure ends the gathering.
using ValueStep = std::function<Status<CoreError>(double value, const JsonValue* change)>;

Status<CoreError> gather_stat_changes(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                      const GatherOptions& options, const ValueStep& step);

// The sum of the accepted values and how many of them are not zero.
struct GathererTotal {
  double total = 0;
  uint64_t count = 0;
};

// The plain gathering of a weapon stat's modifier values.
CoreResult<GathererTotal> weapon_modifier_contributions(PlayerStatContext& context,
                                                        std::string_view stat_type,
                                                        std::string_view input,
                                                        std::string_view kind,
                                                        const PlayerStatInputs& inputs);

// The same for the hero's own stats: conditional properties are only noted, and the inactive
// auto-intrinsic bonuses are noted after the three phases.
CoreResult<GathererTotal> hero_modifier_contributions(PlayerStatContext& context,
                                                      const PlayerStatInputs& inputs,
                                                      std::string_view stat_type,
                                                      std::string_view input,
                                                      std::string_view kind);

}  // namespace quarn
