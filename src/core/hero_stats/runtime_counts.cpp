/*
 * Turns a catalog runtime-count descriptor into a number for one active modifier. The descriptor
 * is parsed into field, source and optional divisor. The raw count is then read either from the
 * ability entity the modifier names or from the modifier's own stack count. Finally it is passed
 * through runtime_count_value and divided by the divisor. A second entry point finds the owning
 * ability entity by walking the pawn's ability vector and matching subclass IDs.
 */
#include "core/hero_stats/runtime_counts.h"

#include <cmath>
#include <string>

#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/replay_fields.h"
#include "core/hero_stats/stat_changes.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/entity/field_state.h"

namespace quarn {

namespace {

constexpr std::string_view kAbilitiesField = "m_CCitadelAbilityComponent.m_vecAbilities";

// field and source are views into the descriptor JSON, so a CountDescriptor must not outlive that
// JsonValue.
struct CountDescriptor {
  std::string_view field;
  std::string_view source;
  const JsonValue* divisor = nullptr;  // only an object descriptor has one
};

// A bare non-empty string is an ability field with no divisor. An object needs a non-empty "field"
// and a text "source". An unknown source text is only rejected later by raw_count.
CoreResult<CountDescriptor> read_descriptor(const JsonValue& descriptor) {
  if (descriptor.is_string()) {
    if (descriptor.as_string().empty()) return fail("invalid catalog runtime count field");
    return CountDescriptor{descriptor.as_string(), "ability"};
  }
  if (!descriptor.is_object()) return fail("invalid catalog runtime count field");
  const std::string* field = member_text(&descriptor, "field");
  if (!field || field->empty()) return fail("invalid catalog runtime count field");
  const std::string* source = member_text(&descriptor, "source");
  if (!source) return fail("unsupported catalog runtime count source");
  return CountDescriptor{*field, *source, descriptor.find("divisor")};
}

// The ability source reads the field only after the modifier's ability entity proves to carry the
// catalog owner's subclass ID, so a counter is not taken from another ability's entity.
CoreResult<double> raw_count(const ParserState& state, std::optional<uint32_t> owner,
                             const CModifierTableEntry& modifier, const CountDescriptor& d) {
  if (d.source == "ability") {
    if (!owner) return make_err(counter_owner_missing_error());
    const Entity* ability =
        modifier.ability ? handle_entity(state.entities, static_cast<uint32_t>(*modifier.ability))
                         : nullptr;
    if (!ability) return make_err(counter_owner_entity_missing_error());
    const uint32_t subclass = QUARN_TRY(read_entity_u32(state, *ability, "m_nSubclassID"));
    if (subclass != *owner) return fail("counter ability does not match the catalog owner");
    return read_entity_number(state, *ability, d.field);
  }
  if (d.source == "modifier") {
    // stack_count is the only field this source supports. A modifier entry without stacks fails
    // instead of counting as zero.
    if (d.field != "stack_count") return fail("unsupported modifier counter field");
    if (!modifier.stack_count) return fail("modifier counter is missing");
    return static_cast<double>(*modifier.stack_count);
  }
  return fail("unsupported catalog runtime count source");
}

}  // namespace

CoreResult<double> resolve_runtime_count(const ParserState& state,
                                         std::optional<uint32_t> owner_ability_id,
                                         const CModifierTableEntry& modifier,
                                         const JsonValue& descriptor) {
  const CountDescriptor d = QUARN_TRY(read_descriptor(descriptor));
  const double raw = QUARN_TRY(raw_count(state, owner_ability_id, modifier, d));
  double divisor = 1;
  // A divisor must be finite and strictly positive. Zero, a negative value or a non-number fails
  // rather than dividing, and an absent divisor leaves 1.
  if (d.divisor) {
    const std::optional<double> value = finite_number(d.divisor);
    if (!value || !(*value > 0)) return fail("invalid catalog runtime count divisor");
    divisor = *value;
  }
  // The raw count is read before the divisor is checked, so a replay read failure is reported
  // ahead of a bad divisor. No rounding follows the division: a count of 6 with divisor 4 gives
  // 1.5.
  const double count = QUARN_TRY(runtime_count_value(raw, d.field));
  const double normalized = count / divisor;
  if (!std::isfinite(normalized)) return fail("nonfinite normalized runtime count");
  return normalized;
}

// An absent or dead handle in the vector is skipped. An ability entity whose m_nSubclassID is
// missing, or is not a whole number from 0 to 4294967295, fails the whole search.
CoreResult<const Entity*> find_counter_ability_entity(const ParserState& state,
                                                      const Entity& controller,
                                                      std::optional<uint32_t> owner_ability_id) {
  if (!owner_ability_id) return make_err(counter_owner_missing_error());
  const Entity* pawn = player_pawn_entity(state, controller);
  if (!pawn) return fail("counter has no owning pawn");
  const uint32_t n = QUARN_TRY(read_vector_length(state, *pawn, kAbilitiesField));
  for (uint32_t i = 0; i < n; ++i) {
    // Names are built per index, for example "m_CCitadelAbilityComponent.m_vecAbilities.2". While
    // a FieldKeyMemory is active, each one is resolved once per serializer.
    const std::string element = std::string(kAbilitiesField) + "." + std::to_string(i);
    const std::optional<uint32_t> handle =
        field_opt_u32(pawn->fields, entity_field_key(state, *pawn, element));
    const Entity* ability = handle ? handle_entity(state.entities, *handle) : nullptr;
    if (!ability) continue;
    const double id = QUARN_TRY(read_entity_number(state, *ability, "m_nSubclassID"));
    // This is the same range test that read_entity_u32 applies, done here after a plain number
    // read.
    if (id != std::trunc(id) || id < 0 || id > 4294967295.0)
      return fail("invalid ID in m_nSubclassID");
    // The first match in vector order is returned.
    if (static_cast<uint32_t>(id) == *owner_ability_id) return ability;
  }
  return fail("counter has no owned ability entity");
}

}  // namespace quarn
