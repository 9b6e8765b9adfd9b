/*
 * Maps abilities.json's modifier_value_types numbering onto stat types. parse reads only that key
 * through read_struct, skipping every other key, and then keeps just the ids whose names appear in
 * kKnownValueTypes, each with its stat type and sign. load reads the file's bytes and passes them
 * to parse together with the path, so errors can name the file.
 */
#include "core/catalog/modifier_value_types.h"

#include <array>

#include "core/catalog/catalog_placement.h"
#include "core/catalog/json_reader.h"

namespace quarn {

namespace {

struct KnownValueType {
  std::string_view name;
  ModifierValueType entry;
};

// The reduction names share a stat type with their resist names but carry -1, so the two read as
// opposite changes to the same stat.
constexpr std::array<KnownValueType, 10> kKnownValueTypes = {{
    {"MODIFIER_VALUE_HEALTH_MAX", {StatType::Health, 1.0f}},
    {"MODIFIER_VALUE_TECH_POWER", {StatType::SpiritPower, 1.0f}},
    {"MODIFIER_VALUE_FIRE_RATE", {StatType::FireRate, 1.0f}},
    {"MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE", {StatType::WeaponDamage, 1.0f}},
    {"MODIFIER_VALUE_COOLDOWN_REDUCTION_PERCENTAGE", {StatType::CooldownReduction, 1.0f}},
    {"MODIFIER_VALUE_AMMO_CLIP_SIZE", {StatType::Ammo, 1.0f}},
    {"MODIFIER_VALUE_BULLET_ARMOR_DAMAGE_RESIST", {StatType::BulletResist, 1.0f}},
    {"MODIFIER_VALUE_BULLET_AND_MELEE_RESIST_REDUCTION", {StatType::BulletResist, -1.0f}},
    {"MODIFIER_VALUE_TECH_RESIST", {StatType::SpiritResist, 1.0f}},
    {"MODIFIER_VALUE_TECH_RESIST_REDUCTION", {StatType::SpiritResist, -1.0f}},
}};

// Indexed by StatType's numeric value, so this order must match the enum's numbering from 0 to 7.
constexpr std::array<std::string_view, 8> kStatTypeTexts = {
    "health", "spirit_power", "fire_rate", "weapon_damage",
    "cooldown_reduction", "ammo", "bullet_resist", "spirit_resist"};

// abilities.json as this reader sees it: one key, everything else skipped.
constexpr std::array<std::string_view, 1> kEnvelopeFields = {"modifier_value_types"};
// Mask 0b1 and a minimum of one element require modifier_value_types in both the object form and
// the array form.
constexpr StructShape kEnvelopeShape{"struct Catalog", "struct Catalog with 1 element",
                                     kEnvelopeFields, 0b1, 1};

const std::string kReinstall =
    "; install a catalog with modifier_value_types: " + std::string(kCatalogPlacement);

}  // namespace

std::string_view stat_type_text(StatType type) {
  return kStatTypeTexts[static_cast<size_t>(type)];
}

DataResult<ModifierValueTypeMap> parse_modifier_value_types(std::string_view text,
                                                            PassInterrupt* interrupt,
                                                            const std::filesystem::path& file) {
  JsonReader in(text, interrupt);
  NumberNameTable table;
  auto parsed = [&]() -> Status<JsonError> {
    QUARN_TRY(read_struct(in, kEnvelopeShape,
                          [&](size_t) { return read_number_name_table(in, table); }));
    return in.expect_end();
  }();
  // Every read failure, a missing key included, is reported as lacking the definitions, with the
  // reader's position.
  if (!parsed.ok())
    return make_err(DataError::message("abilities.json lacks modifier enum definitions: " +
                                       json_error_display(parsed.error()) +
                                       in_catalog_file(file) + kReinstall));
  if (table.empty())
    return make_err(DataError::message("abilities.json has no modifier enum definitions" +
                                       in_catalog_file(file) + kReinstall));
  ModifierValueTypeMap result;
  // Each id is matched by a linear scan over the ten known names; ids with other names are
  // dropped. For example, {5: "MODIFIER_VALUE_TECH_RESIST", 9: "MODIFIER_VALUE_OTHER"} yields only
  // 5 mapped to SpiritResist with sign 1. The result may be empty, and it is returned as is.
  for (const auto& [id, name] : table)
    for (const KnownValueType& known : kKnownValueTypes)
      if (known.name == name) result.emplace(id, known.entry);
  return result;
}

DataResult<ModifierValueTypeMap> load_modifier_value_types(const std::filesystem::path& directory,
                                                           PassInterrupt* interrupt) {
  const std::filesystem::path file = catalog_file(directory, "abilities");
  auto bytes = read_catalog_bytes(file, interrupt);
  if (!bytes.ok()) return make_err(DataError::io(std::move(bytes).error()));
  return parse_modifier_value_types(as_text(bytes.value()), interrupt, file);
}

}  // namespace quarn
