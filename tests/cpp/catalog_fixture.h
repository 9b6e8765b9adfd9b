// One minimal catalog directory that every catalog reader accepts: the four files in object
// form with the union of the keys each reader requires. Tests derive their faulty variants from
// it by editing one file's text.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace quarn::testing {

inline std::map<std::string, std::string> minimal_catalog_files() {
  const std::string envelope = R"("client_version":"6123","source_commit":"abc123",)";
  return {
      {"heroes",
       R"({"catalog":"heroes",)" + envelope + R"("records":[)"
       R"({"record_key":"hero_inferno","definition_path":"heroes/hero_inferno","definition":{},)"
       R"("stat_changes":[],"hero_id":1,"hero_name":"hero_inferno","display_name":"Infernus"}]})"},
      {"abilities",
       R"({"catalog":"abilities",)" + envelope + R"("records":[)"
       R"({"record_key":"ability_fireball","definition_path":"abilities/ability_fireball",)"
       R"("definition":{},"stat_changes":[],"ability_id":11,"ability_name":"ability_fireball",)"
       R"("display_name":"Fireball"}],)"
       R"("modifier_value_types":{"7":"MODIFIER_VALUE_TECH_POWER"}})"},
      {"modifiers",
       R"({"catalog":"modifiers",)" + envelope + R"("records":[)"
       R"({"record_key":"modifier_burn","definition_path":"abilities/ability_fireball/m_Burn",)"
       R"("definition":{},"stat_changes":[],"ability_id":11,"modifier_id":21,)"
       R"("modifier_name":"modifier_burn","qualified_modifier_id":22,)"
       R"("qualified_modifier_name":"modifier_burn_q"}],)"
       R"("modifier_states":{"3":"MODIFIER_STATE_STUNNED"}})"},
      {"misc",
       R"({"catalog":"misc",)" + envelope + R"("records":[)"
       R"({"record_key":"crate","definition_path":"misc/crate",)"
       R"("definition":{"_class":"citadel_breakable_prop"},"stat_changes":[],"misc_id":31,)"
       R"("misc_name":"crate"}]})"},
  };
}

// A fresh directory that is removed with the object.
class TempCatalogDir {
 public:
  TempCatalogDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-catalog-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempCatalogDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempCatalogDir(const TempCatalogDir&) = delete;
  TempCatalogDir& operator=(const TempCatalogDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  void write(const std::string& kind, const std::string& text) const {
    std::ofstream(path_ / (kind + ".json"), std::ios::binary) << text;
  }
  void write_all(const std::map<std::string, std::string>& files) const {
    for (const auto& [kind, text] : files) write(kind, text);
  }

 private:
  std::filesystem::path path_;
};

// The text with its first occurrence of `from` replaced (the test fails to find nothing).
inline std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) return "<<" + from + " not found>>";
  return text.replace(at, from.size(), to);
}

}  // namespace quarn::testing
