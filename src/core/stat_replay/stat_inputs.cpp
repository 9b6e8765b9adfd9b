#include "core/stat_replay/stat_inputs.h"

#include <cmath>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/replay_fields.h"

namespace quarn {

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

const JsonValue* definition_member(const JsonValue* node, std::string_view key) {
  return node && node->is_object() ? node->find(key) : nullptr;
}

Result<double, std::string> assemble_stat_inputs(HeroStat stat, PlayerStatContext& context,
                                                 const PlayerStatInputs& inputs) {
  (void)inputs;
  CoreResult<double> value = [&]() -> CoreResult<double> {
    if (stat == HeroStat::GravityScale) return gravity_scale_input(context);
    // The other stats gather their bonuses through the contribution gatherers, still to come.
    return make_err(CoreError::message(std::string(stat_name(stat)) +
                                       " is not calculated yet: its contribution gatherers are "
                                       "missing"));
  }();
  if (value.ok()) return *value;
  return make_err(value.error().display());
}

}  // namespace quarn
