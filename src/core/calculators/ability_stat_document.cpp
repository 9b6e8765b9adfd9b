/*
 * Serialises an AbilityStatReport as one JSON object with "values", "contributions" and
 * "metadata". Each row or contribution is written as an object whose keys follow the same order as
 * the emit_row templates in the header. Optional fields go through write_json_optional with a
 * per-type writer.
 */
#include "core/calculators/ability_stat_document.h"

#include "core/calculators/hero_stat_document.h"
#include "core/json_writer.h"

namespace quarn {

namespace {

// Adapts write_json_string to the (out, value) writer shape that write_json_optional takes for
// optional strings.
void write_text(std::string& out, const std::string& text) { write_json_string(out, text); }

void write_row(std::string& out, const AbilityStatRow& row) {
  JsonObjectWriter object(out);
  write_json_string(object.key("mode"), stat_mode_text(row.mode));
  write_json_int(object.key("tick"), row.tick);
  write_json_optional(object.key("steam_id"), row.steam_id, write_json_uint);
  write_json_int(object.key("hero_id"), row.hero_id);
  write_json_optional(object.key("ability_id"), row.ability_id, write_json_uint);
  write_json_optional(object.key("ability_name"), row.ability_name, write_text);
  write_json_string(object.key("stat"), stat_name(row.stat));
  write_json_optional(object.key("value"), row.value, write_json_float);
  write_json_string(object.key("unit"), row.unit);
  write_json_string(object.key("ruleset"), row.ruleset);
  write_json_string(object.key("status"), row.status);
  write_json_optional(object.key("diagnostic"), row.diagnostic, write_text);
  object.close();
}

void write_contribution(std::string& out, const AbilityContribution& entry) {
  JsonObjectWriter object(out);
  write_json_string(object.key("mode"), stat_mode_text(entry.mode));
  write_json_int(object.key("tick"), entry.tick);
  write_json_optional(object.key("steam_id"), entry.steam_id, write_json_uint);
  write_json_int(object.key("hero_id"), entry.hero_id);
  // Unlike in a value row, ability_id is required in a contribution.
  write_json_uint(object.key("ability_id"), entry.ability_id);
  write_json_string(object.key("stat"), stat_name(entry.stat));
  write_json_optional(object.key("value"), entry.value, write_json_float);
  write_json_string(object.key("source"), entry.source);
  write_json_optional(object.key("source_ability_id"), entry.source_ability_id, write_json_uint);
  write_json_optional(object.key("property_name"), entry.property_name, write_text);
  write_json_string(object.key("definition_path"), entry.definition_path);
  write_json_optional(object.key("modifier_serial"), entry.modifier_serial, write_json_uint);
  write_json_string(object.key("scope"), ability_value_scope_text(entry.scope));
  write_json_string(object.key("state"), ability_value_state_text(entry.state));
  write_json_bool(object.key("included"), entry.included);
  write_json_optional(object.key("diagnostic"), entry.diagnostic, write_text);
  object.close();
}

}  // namespace

std::string write_ability_stat_document(const AbilityStatReport& report) {
  std::string out;
  // This is only a capacity hint: 256 bytes plus 240 per row and 320 per contribution, so 10 rows
  // and 5 contributions reserve 4,256 bytes.
  out.reserve(256 + report.rows.size() * 240 + report.contributions.size() * 320);
  JsonObjectWriter document(out);
  write_json_array(document.key("values"), report.rows, write_row);
  write_json_array(document.key("contributions"), report.contributions, write_contribution);
  // The metadata comes after both lists, carrying the mode, the catalog versions, the source
  // commit and one ruleset per requested stat.
  write_stat_metadata(document.key("metadata"), report.mode, report.data_version,
                      report.snapshot_version, report.source_commit, report.rulesets);
  document.close();
  return out;
}

}  // namespace quarn
