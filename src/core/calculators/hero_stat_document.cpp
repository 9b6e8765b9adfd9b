#include "core/calculators/hero_stat_document.h"

#include <algorithm>
#include <tuple>

#include "core/json_writer.h"

namespace quarn {

namespace {

void write_mode(std::string& out, StatMode mode) { write_json_string(out, stat_mode_text(mode)); }

void write_row(std::string& out, const StatResult& row) {
  JsonObjectWriter object(out);
  write_mode(object.key("mode"), row.mode);
  write_json_int(object.key("tick"), row.tick);
  write_json_optional(object.key("steam_id"), row.steam_id, write_json_uint);
  write_json_int(object.key("hero_id"), row.hero_id);
  write_json_string(object.key("stat"), stat_name(row.stat));
  write_json_optional(object.key("value"), row.value, write_json_float);
  write_json_string(object.key("unit"), row.unit);
  write_json_string(object.key("ruleset"), row.ruleset);
  write_json_string(object.key("status"), row.status);
  write_json_optional(object.key("diagnostic"), row.diagnostic,
                      [](std::string& o, const std::string& text) { write_json_string(o, text); });
  object.close();
}

void write_contribution(std::string& out, const StatContribution& contribution) {
  JsonObjectWriter object(out);
  write_mode(object.key("mode"), contribution.mode);
  write_json_int(object.key("tick"), contribution.tick);
  write_json_optional(object.key("steam_id"), contribution.steam_id, write_json_uint);
  write_json_int(object.key("hero_id"), contribution.hero_id);
  write_json_string(object.key("input"), contribution.input);
  write_json_string(object.key("kind"), contribution.kind);
  write_json_float(object.key("value"), contribution.value);
  write_json_string(object.key("source"), contribution.source);
  write_json_string(object.key("definition_path"), contribution.definition_path);
  write_json_optional(object.key("modifier_serial"), contribution.modifier_serial,
                      write_json_uint);
  object.close();
}

}  // namespace

void sort_hero_stat_rows(std::vector<StatResult>& rows) {
  const auto key = [](const StatResult& row) {
    return std::make_tuple(row.tick, row.steam_id.has_value(), row.steam_id.value_or(0),
                           row.hero_id, static_cast<uint8_t>(row.stat));
  };
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const StatResult& a, const StatResult& b) { return key(a) < key(b); });
}

void write_stat_metadata(std::string& out, std::optional<StatMode> mode,
                         std::string_view data_version, std::string_view snapshot_version,
                         std::string_view source_commit, std::span<const Ruleset* const> rulesets) {
  JsonObjectWriter object(out);
  if (mode) write_mode(object.key("mode"), *mode);
  write_json_string(object.key("data_version"), data_version);
  write_json_string(object.key("snapshot_version"), snapshot_version);
  write_json_string(object.key("source_commit"), source_commit);
  std::string& list = object.key("rulesets");
  list.push_back('[');
  for (size_t i = 0; i < rulesets.size(); ++i) {
    if (i) list.push_back(',');
    JsonObjectWriter entry(list);
    write_json_string(entry.key("stat"), rulesets[i]->name);
    write_json_string(entry.key("id"), rulesets[i]->id);
    write_json_uint(entry.key("version"), rulesets[i]->version);
    write_json_string(entry.key("documented_on"), rulesets[i]->documented_on);
    entry.close();
  }
  list.push_back(']');
  object.close();
}

std::string write_hero_stat_document(const HeroStatReport& report) {
  std::string out;
  out.reserve(256 + report.rows.size() * 200 + report.contributions.size() * 220);
  JsonObjectWriter document(out);
  write_json_array(document.key("values"), report.rows, write_row);
  write_json_array(document.key("contributions"), report.contributions, write_contribution);
  write_stat_metadata(document.key("metadata"), report.mode, report.data_version,
                      report.snapshot_version, report.source_commit, report.rulesets);
  document.close();
  return out;
}

}  // namespace quarn
