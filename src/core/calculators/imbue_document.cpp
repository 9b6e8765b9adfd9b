/*
 * Writes the imbue answer as one JSON object: a bindings array, an effects array and metadata,
 * each row an object written member by member. An effect writes its binding's members first,
 * through the shared writer, and then its own, and every effect carries the same fixed
 * apply_filter text.
 */
#include "core/calculators/imbue_document.h"

#include "core/calculators/hero_stat_document.h"
#include "core/json_writer.h"

namespace quarn {

namespace {

constexpr std::string_view kImbueFilter = "EApplyFilter_OnlyIfImbued";

// Adapts write_json_string to the callback form that write_json_optional takes for optional text.
void write_text(std::string& out, const std::string& text) { write_json_string(out, text); }

// The members the binding and its effects share, up to the diagnostic.
void write_binding_members(JsonObjectWriter& object, const ImbueBinding& binding) {
  write_json_int(object.key("tick"), binding.tick);
  write_json_optional(object.key("steam_id"), binding.steam_id, write_json_uint);
  write_json_int(object.key("hero_id"), binding.hero_id);
  write_json_uint(object.key("item_id"), binding.item_id);
  write_json_optional(object.key("item_name"), binding.item_name, write_text);
  write_json_uint(object.key("ability_id"), binding.ability_id);
  write_json_optional(object.key("ability_name"), binding.ability_name, write_text);
  write_json_string(object.key("status"), binding.status);
  write_json_optional(object.key("diagnostic"), binding.diagnostic, write_text);
}

void write_binding(std::string& out, const ImbueBinding& binding) {
  JsonObjectWriter object(out);
  write_binding_members(object, binding);
  object.close();
}

void write_effect(std::string& out, const ImbueEffect& effect) {
  JsonObjectWriter object(out);
  write_binding_members(object, effect.binding);
  write_json_optional(object.key("stat"), effect.stat, write_text);
  write_json_optional(object.key("property_name"), effect.property_name, write_text);
  write_json_optional(object.key("value"), effect.value, write_json_float);
  write_json_optional(object.key("unit"), effect.unit, write_json_string);
  // The same constant in every effect, not read from the effect.
  write_json_string(object.key("apply_filter"), kImbueFilter);
  write_json_string(object.key("source"), effect.source);
  write_json_string(object.key("definition_path"), effect.definition_path);
  object.close();
}

}  // namespace

std::string write_imbue_document(const ImbueReport& report) {
  std::string out;
  // The reserve is only an estimate from the row counts, e.g. 2 bindings and 3 effects reserve 256
  // + 400 + 1200 = 1856 bytes; longer rows just grow the string.
  out.reserve(256 + report.bindings.size() * 200 + report.effects.size() * 400);
  JsonObjectWriter document(out);
  write_json_array(document.key("bindings"), report.bindings, write_binding);
  write_json_array(document.key("effects"), report.effects, write_effect);
  // Imbues write no mode and an empty ruleset list.
  write_stat_metadata(document.key("metadata"), std::nullopt, report.data_version,
                      report.snapshot_version, report.source_commit, {});
  document.close();
  return out;
}

}  // namespace quarn
