/*
 * Routes one HeroStat to the input function of its group (weapon, melee, the stacking resistances,
 * gravity scale, or movement for everything else) and turns that group's CoreResult into either
 * the plain value or the failure's display text. It also holds the shared helpers the groups use
 * to read numbers out of catalog JSON definitions and to record a stat's "base" contribution. The
 * helpers can be chained: a null node at any depth simply yields null or no number instead of
 * failing.
 */
#include "core/stat_replay/stat_inputs.h"

#include <cmath>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/replay_fields.h"
#include "core/stat_replay/melee_inputs.h"
#include "core/stat_replay/movement_inputs.h"
#include "core/stat_replay/resistance_inputs.h"
#include "core/stat_replay/weapon_inputs.h"

namespace quarn {

// A null node, a node that is neither number nor string, and a string that parse_float_text
// rejects all leave `value` empty. Non-finite results such as NaN or infinity are refused as well,
// so callers can treat any returned value as usable arithmetic input.
std::optional<double> read_definition_number(const JsonValue* node) {
  if (!node) return std::nullopt;
  std::optional<double> value;
  if (node->is_number())
    value = node->number_value();
  else if (node->is_string())
    value = parse_float_text(node->as_string());
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Null-tolerant on both sides, so lookups chain. In definition_member(definition_member(def, "a"),
// "b"), a missing "a" yields null for "b" without a separate check.
const JsonValue* definition_member(const JsonValue* node, std::string_view key) {
  return node && node->is_object() ? node->find(key) : nullptr;
}

void push_base_contribution(PlayerStatContext& context, HeroStat stat, double value,
                            const CatalogRecord& record, std::string_view path) {
  // When explanation is off, nothing is recorded. Callers may therefore push unconditionally. The
  // path is appended below the record's definition_path, e.g.
  // ".../m_mapWeaponInfos/primary/m_iClipSize".
  if (!context.explain) return;
  push_contribution(context, stat_name(stat), "base", value, record.record_key,
                    record.definition_path + "/" + std::string(path), std::nullopt);
}

Result<double, std::string> assemble_stat_inputs(HeroStat stat, PlayerStatContext& context,
                                                 const PlayerStatInputs& inputs) {
  // The immediately invoked lambda funnels every branch into the single exit below, so each
  // group's CoreError is rendered the same way.
  CoreResult<double> value = [&]() -> CoreResult<double> {
    switch (stat) {
      case HeroStat::ClipSize:
      case HeroStat::BulletVelocity:
      case HeroStat::ReloadTime:
      case HeroStat::FireRate:
      case HeroStat::FalloffStart:
      case HeroStat::FalloffEnd:
      case HeroStat::WeaponDamage:
        return weapon_stat_input(stat, context, inputs);
      case HeroStat::MeleeDistance:
      case HeroStat::LightMeleeDamage:
      case HeroStat::HeavyMeleeDamage:
        return melee_stat_input(stat, context, inputs);
      case HeroStat::BulletEvasion:
      case HeroStat::DebuffResist:
      case HeroStat::BulletResist:
      case HeroStat::SpiritResist:
      case HeroStat::MeleeResist:
      case HeroStat::BulletLifesteal:
      case HeroStat::SpiritLifesteal:
      case HeroStat::MeleeLifesteal:
        return resistance_stat_input(stat, context, inputs);
      case HeroStat::GravityScale:
        return gravity_scale_input(context);
      // Any stat not named above, including one newly added to HeroStat without its own case, is
      // handed to movement_stat_input.
      default:
        return movement_stat_input(stat, context, inputs);
    }
  }();
  // On failure, only the error's display text survives; the structured CoreError is not passed on
  // to callers.
  if (value.ok()) return *value;
  return make_err(value.error().display());
}

}  // namespace quarn
