// Hand-built "ActiveModifiers" string tables: entries whose user data is an encoded
// CModifierTableEntry, and the changed-entry list that a tick would leave behind.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/players/active_modifiers.h"
#include "demo_format/entity/string_table.h"
#include "proto_encoder.h"

namespace quarn::testing {

// An encoded entry with the fields the tracking interprets; everything else is carried along
// untouched. `Mod(9).stacks(2).applied(4).duration(6)`.
class Mod {
 public:
  Mod() = default;
  explicit Mod(uint32_t serial) { enc_.varint(3, serial); }
  Mod& entry_type(int32_t v) { enc_.int32(1, v); return *this; }
  Mod& stacks(int32_t v) { enc_.int32(5, v); return *this; }
  Mod& applied(float v) { enc_.float32(7, v); return *this; }
  Mod& duration(float v) { enc_.float32(8, v); return *this; }
  Mod& in_aura(bool v) { enc_.varint(14, v ? 1 : 0); return *this; }
  Mod& parent(uint32_t handle) { enc_.varint(2, handle); return *this; }
  Mod& modifier(uint32_t id) { enc_.varint(4, id); return *this; }
  Mod& caster(uint32_t handle) { enc_.varint(9, handle); return *this; }
  Mod& ability(uint32_t id) { enc_.varint(13, id); return *this; }
  Mod& removed() { return entry_type(2); }
  const std::vector<uint8_t>& bytes() const { return enc_.out; }
  operator const std::vector<uint8_t>&() const { return enc_.out; }

 private:
  Enc enc_;
};

class ModifierTables {
 public:
  ModifierTables() {
    tables.emplace_back().name = "other";
    tables.emplace_back().name = "ActiveModifiers";
  }
  StringTable& table() { return tables[1]; }

  // Writes the entry at `index` (growing the table) and lists it as changed.
  ModifierTables& set(uint64_t index, const std::vector<uint8_t>& data) {
    if (table().entries.size() <= index) table().entries.resize(index + 1);
    table().entries[index].user_data = data;
    table().changed_entries.push_back(index);
    return *this;
  }
  ModifierTables& touch(uint64_t index) {
    table().changed_entries.push_back(index);
    return *this;
  }
  void clear_changes() { table().changed_entries.clear(); }

  std::vector<StringTable> tables;
};

// Changes as one word each: kind letter (Added, Changed, Removed) and serial.
inline std::string change_kinds(const std::vector<ModifierChange>& changes) {
  std::string out;
  for (const auto& c : changes) {
    if (!out.empty()) out += ' ';
    out += "ACR"[static_cast<int>(c.kind)] + std::to_string(c.serial);
  }
  return out;
}

}  // namespace quarn::testing
