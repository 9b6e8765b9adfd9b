/*
 * Computes the hero-stat rows of each requested tick during a replay: for every player controller
 * passing the Steam ID and hero filters, it resolves the player's inputs once, then evaluates each
 * requested stat into a row marked calculated, partial or unresolved. Errors become a row's
 * diagnostic or, in strict mode or on an unreadable hero field, go into the context's error slot,
 * which stops every later tick.
 */
#include "core/stat_replay/hero_stats_pass.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/ability_stats/baseline_roles.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/replay_fields.h"
#include "core/stat_replay/stat_inputs.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

constexpr std::string_view kHeroIdField = "m_PlayerDataGlobal.m_nHeroID";

// Saturating, NaN as 0.
int64_t hero_id_from(double value) {
  // 17.9 becomes 17 by truncation toward zero; 1e19 saturates to INT64_MAX, since 2^63 is the
  // first double out of range.
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// Only the five numeric kinds convert; any other kind gives no number, which the caller treats as
// an absent start time.
std::optional<double> number_of(const FieldValue& value) {
  switch (field_value_kind(value)) {
    case FieldValueKind::I32: return std::get<int32_t>(value);
    case FieldValueKind::U32: return std::get<uint32_t>(value);
    case FieldValueKind::I64: return static_cast<double>(std::get<int64_t>(value));
    case FieldValueKind::U64: return static_cast<double>(std::get<uint64_t>(value));
    case FieldValueKind::F32: return std::get<float>(value);
    default: return std::nullopt;
  }
}

// m_pGameRules.m_flGameStartTime of the first game-rules entity, when finite.
std::optional<double> match_start_time(const ParserState& state) {
  // Slots are scanned in order and the first game-rules entity decides: a missing, non-numeric or
  // infinite start time returns absent without looking at later entities.
  for (uint64_t i = 0; i < state.entities.slots.size(); ++i) {
    const Entity* entity = entity_of_class(state.entities, i, kGameRulesClass);
    if (!entity) continue;
    const FieldValue* value = field_value(
        entity->fields, class_field_key(state, kGameRulesClass, "m_pGameRules.m_flGameStartTime"));
    if (!value) return std::nullopt;
    const std::optional<double> number = number_of(*value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
  }
  return std::nullopt;
}

template <class T>
bool listed(const std::optional<IdList<T>>& list, T value) {
  // An absent list selects every value; a present one, even empty, selects only its members.
  return !list || list->contains(value);
}

void append_piece(std::optional<std::string>& diagnostic, const std::string& piece) {
  if (diagnostic)
    *diagnostic += "; " + piece;
  else
    diagnostic = piece;
}

template <class Texts>
std::string joined(const char* label, const Texts& texts) {
  std::string out = label;
  bool first = true;
  for (const std::string& text : texts) {
    if (!first) out += "; ";
    first = false;
    out += text;
  }
  return out;
}

void append_notes(std::optional<std::string>& diagnostic, const PlayerStatContext& context) {
  if (!context.ignored_modifiers.empty()) {
    std::vector<std::string> texts;
    // Only the texts of the ignored modifiers are kept, in the container's iteration order.
    for (const auto& [id, text] : context.ignored_modifiers) texts.push_back(text);
    append_piece(diagnostic, joined("ignored modifiers: ", texts));
  }
  if (!context.inferred_activations.empty())
    append_piece(diagnostic, joined("inferred activation: ", context.inferred_activations));
  if (!context.unmapped_inputs.empty())
    append_piece(diagnostic, joined("unmapped inputs: ", context.unmapped_inputs));
}

std::string failure_text(const PlayerStatContext& context, HeroStat stat,
                         const std::string& error) {
  return failure_subject(context) + " hero " + std::to_string(context.hero_id) + " " +
         std::string(stat_name(stat)) + ": " + error;
}

// The rows of one requested tick. False when the visit must end (the error slot is filled).
bool compute_tick(HeroStatReplayContext& replay, const PlaybackSession& session) {
  const HeroStatRequest& request = replay.calculator.request;
  HeroStatReport& report = replay.calculator.report;
  const ParserState& state = session.parser_state;
  const int32_t tick = static_cast<int32_t>(state.tick);

  const SimulationClockKeys clock_keys = resolve_simulation_clock_keys(state);
  const std::optional<float> clock = simulation_time(clock_keys, state);
  const std::optional<double> start_time = match_start_time(state);
  std::set<uint64_t> computed_steam_ids;
  const std::vector<const CModifierTableEntry*> live_modifiers =
      live_modifier_entries(replay.modifiers);

  for (uint64_t slot = 0; slot < state.entities.slots.size(); ++slot) {
    const Entity* found = entity_of_class(state.entities, slot, kPlayerControllerClass);
    if (!found) continue;
    const Entity& controller = *found;
    const std::optional<uint64_t> steam_id = entity_steam_id(state, controller);
    // With a Steam ID list, a controller without a Steam ID is skipped; without a list, every
    // controller is considered.
    if (request.steam_ids && (!steam_id || !listed(request.steam_ids, *steam_id))) continue;
    auto hero_number = read_entity_number(state, controller, kHeroIdField);
    if (!hero_number.ok()) {
      // An unreadable hero-ID field ends this tick and every later one, whatever the strict
      // setting.
      replay.error_slot.emplace(std::move(hero_number).error());
      return false;
    }
    const int64_t hero_id = hero_id_from(*hero_number);
    if (hero_id == 0 || !listed(request.heroes, hero_id)) continue;
    // A Steam ID counts as computed only after both filters pass, so a listed player whose hero is
    // filtered out triggers the missing-player error below.
    if (steam_id) computed_steam_ids.insert(*steam_id);

    PlayerStatContext context{steam_id,
                              clock ? std::optional<double>(*clock) : std::nullopt,
                              start_time,
                              session,
                              replay.catalog,
                              controller,
                              report.contributions,
                              hero_id,
                              {},
                              {},
                              {},
                              request.mode == StatMode::Baseline,
                              request.explain};
    // Inputs are resolved once per player and reused by every stat; a failure here turns each
    // non-gravity stat unresolved instead of ending the tick.
    auto inputs =
        resolve_player_inputs(state, replay.catalog, controller, hero_id, live_modifiers);
    std::set<std::string> baseline_notes;
    if (inputs.ok() && request.mode == StatMode::Baseline) {
      // In baseline mode, modifiers that classify_modifier_role rejects are removed, and the notes
      // it collects reappear as unmapped inputs on every stat of this player.
      std::erase_if(inputs->state_modifiers, [&](const CModifierTableEntry* entry) {
        return !classify_modifier_role(baseline_notes, replay.catalog, *inputs, *entry);
      });
    }

    for (HeroStat stat : request.stats) {
      context.ignored_modifiers.clear();
      context.inferred_activations.clear();
      context.unmapped_inputs = baseline_notes;

      std::optional<double> value;
      std::optional<std::string> error;
      // Gravity scale is read from the context alone, so it still resolves when the player's
      // inputs failed.
      if (stat == HeroStat::GravityScale) {
        auto gravity = gravity_scale_input(context);
        if (gravity.ok())
          value = *gravity;
        else
          error = core_error_to_string(gravity.error());
      } else if (!inputs.ok()) {
        error = core_error_to_string(inputs.error());
      } else {
        auto assembled = assemble_stat_inputs(stat, context, *inputs);
        if (assembled.ok())
          value = *assembled;
        else
          error = std::move(assembled).error();
      }

      std::optional<std::string> diagnostic;
      if (error) {
        std::string text = failure_text(context, stat, *error);
        // In strict mode the first failing stat ends the tick, dropping the remaining stats and
        // players; rows already appended stay in the report.
        if (request.strict) {
          replay.error_slot.emplace(CoreError::message(std::move(text)));
          return false;
        }
        diagnostic = std::move(text);
      }
      append_notes(diagnostic, context);
      // An error gives unresolved; no error but any note gives partial; otherwise calculated, so
      // an ignored modifier alone yields partial with a value.
      const std::string_view status =
          error ? "unresolved" : (diagnostic ? "partial" : "calculated");
      report.rows.push_back(StatResult{request.mode, tick, steam_id, hero_id, stat,
                                       error ? std::nullopt : value, stat_unit(stat),
                                       ruleset_for(stat).id, status, std::move(diagnostic)});
    }
  }

  // Only the first listed Steam ID without rows is reported; this tick's rows are kept and true is
  // still returned, but the filled slot stops later ticks.
  if (request.steam_ids)
    for (uint64_t wanted : *request.steam_ids)
      if (!computed_steam_ids.contains(wanted)) {
        replay.error_slot.emplace(CoreError::message("Steam ID " + std::to_string(wanted) +
                                                     " has no selected hero at tick " +
                                                     std::to_string(tick)));
        break;
      }
  return true;
}

}  // namespace

Status<CoreError> hero_stats_visitor(HeroStatReplayContext& replay,
                                     const PlaybackSession& session) {
  const ParserState& state = session.parser_state;
  if (replay.error_slot || replay.requested_ticks.empty()) return {};
  if (!replay.done_ticks.take(static_cast<int32_t>(state.tick))) return {};
  // The result is not needed: any failure is already in the error slot, and the visitor itself
  // never fails.
  compute_tick(replay, session);
  return {};
}

}  // namespace quarn
