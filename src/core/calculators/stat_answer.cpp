#include "core/calculators/stat_answer.h"

namespace quarn {

// Writes a stat answer's metadata object: the mode only when present, the catalog's three version
// texts, then a rulesets array with one object per ruleset pointer in the given order.
void write_stat_metadata(std::string& out, const StatMetadata& metadata) {
  JsonObjectWriter object(out);
  if (metadata.mode) write_json_string(object.key("mode"), stat_mode_text(*metadata.mode));
  write_json_string(object.key("data_version"), metadata.data_version);
  write_json_string(object.key("snapshot_version"), metadata.snapshot_version);
  write_json_string(object.key("source_commit"), metadata.source_commit);
  const std::span<const Ruleset* const> rulesets = metadata.rulesets;
  std::string& list = object.key("rulesets");
  list.push_back('[');
  // A comma goes before each entry but the first, so an empty span writes [].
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

}  // namespace quarn
