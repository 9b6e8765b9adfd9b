/*
 * Adds the hero's standard level-up bonus for one stat. It counts the levels at or below the
 * replay level that use the standard upgrade and multiplies that count by the per-upgrade amount
 * under the given key. The result is pushed as a contribution naming the hero's record and
 * definition path, and is also returned.
 */
#include "core/hero_stats/level_bonuses.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"

namespace quarn {

CoreResult<double> level_bonus_contributions(PlayerStatContext& context,
                                             const PlayerStatInputs& inputs, std::string_view key,
                                             std::string_view input, std::string_view kind) {
  if (!inputs.level) return fail("missing replay hero level");
  const double level = *inputs.level;
  // The level must be a non-negative whole number, e.g. 7, not 7.5 or -1.
  if (!std::isfinite(level) || level < 0 || level != std::trunc(level))
    return fail("invalid replay hero level");
  const JsonValue& hero = inputs.hero->definition;
  const JsonValue* levels = hero.find("m_mapLevelInfo");
  if (!levels || !levels->is_object()) return fail("missing hero level definitions");

  // Keys are compared as numbers ("10" sorts before "9" but is the higher level).
  double count = 0;
  for (const JsonMember& entry : levels->members()) {
    const std::optional<double> at = parse_float_text(entry.key);
    // Keys that do not parse as numbers are skipped. At level 10, keys "1" through "10" count and
    // "11" does not.
    if (!at || !(*at <= level)) continue;
    const JsonValue* standard = entry.value.find("m_bUseStandardUpgrade");
    // Only an explicit true counts. A missing or non-bool flag does not.
    if (standard && standard->kind() == JsonValue::Kind::Bool && standard->as_bool()) ++count;
  }
  double per_upgrade = 0;
  // An absent key leaves the bonus at 0, which is still pushed. A present value that is not a
  // finite number is an error.
  if (const JsonValue* bonus = member(hero.find("m_mapStandardLevelUpUpgrades"), key)) {
    const std::optional<double> number = finite_number(bonus);
    if (!number) return fail("invalid hero quarn bonus");
    per_upgrade = *number;
  }
  // With 4 standard levels and a per-upgrade amount of 1.5, the bonus is 6.
  const double bonus = per_upgrade * count;
  push_contribution(context, input, kind, bonus, inputs.hero->record_key,
                    inputs.hero->definition_path + "/m_mapStandardLevelUpUpgrades/" +
                        std::string(key),
                    std::nullopt);
  return bonus;
}

}  // namespace quarn
