/*
 * Turns each mask field name into the keys of its array elements by walking the serializer tree
 * that the name's key encodes, reads each element as a 32-bit word, and decodes the set bits into
 * state numbers, named through the modifier-state table where it knows them. Results are cached in
 * the keys by word list and shared, so identical masks seen across controllers and ticks decode
 * once. keys.words is scratch that each decode call overwrites.
 */
#include "core/players/state_masks.h"

#include <algorithm>
#include <bit>

#include "core/players/player_lookups.h"
#include "demo_format/entity/named_fields.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

constexpr uint64_t kMaxDepthIndex = 6;  // depth - 1 of a 7-component path
constexpr uint64_t kMaxMaskElements = 256;

}  // namespace

std::optional<std::vector<FieldKey>> field_path_by_name(const Serializer& serializer,
                                                        std::string_view name) {
  const std::optional<FieldKey> key = resolve_field_key(serializer, name);
  if (!key) return std::nullopt;
  // As used here, the key's top byte holds the index of its last path component, and byte i holds
  // component i. For example, top byte 2 with bytes 5, 1, 3 walks fields[5], then child fields[1],
  // then child fields[3].
  const uint64_t last = *key >> 56;
  if (last > kMaxDepthIndex) return std::nullopt;

  const auto component = [&](uint64_t i) { return static_cast<size_t>((*key >> (8 * i)) & 0xff); };
  if (component(0) >= serializer.fields.size()) return std::nullopt;
  const SerializerField* field = serializer.fields[component(0)].get();
  for (uint64_t i = 1; i <= last; ++i) {
    if (!field->child || component(i) >= field->child->fields.size()) return std::nullopt;
    field = field->child->fields[component(i)].get();
  }

  // The field reached must be a fixed-length array with 1 to 256 elements.
  const uint64_t* count = field->special ? field->special->fixed_array_length() : nullptr;
  if (!count || *count < 1 || *count > kMaxMaskElements) return std::nullopt;
  // Element keys add one component, so a path already at depth 7 cannot take them.
  if (last + 1 > kMaxDepthIndex) return std::nullopt;
  if (!field->child || field->child->fields.size() < *count) return std::nullopt;

  std::vector<FieldKey> elements;
  elements.reserve(static_cast<size_t>(*count));
  // Each element key is the array's components with the index appended at byte last+1, and the top
  // byte raised to last+1. For an array at components (4, 2), element 3 becomes (4, 2, 3) with top
  // byte 2.
  const FieldKey prefix = *key & ~(FieldKey{0xff} << 56);
  for (uint64_t i = 0; i < *count; ++i)
    elements.push_back(prefix | (i << (8 * (last + 1))) | ((last + 1) << 56));
  return elements;
}

bool read_field_words(std::span<const FieldKey> keys, const Entity& entity,
                      std::vector<uint32_t>& words) {
  words.clear();
  if (keys.empty()) return true;
  // Some keys but no fields at all means a value is missing.
  if (entity.fields.empty()) return false;
  for (FieldKey key : keys) {
    const auto it = entity.fields.find(key);
    if (it == entity.fields.end()) return false;
    uint64_t value = 0;
    switch (field_value_kind(it->second)) {
      case FieldValueKind::I32: {
        const int32_t v = std::get<int32_t>(it->second);
        if (v < 0) return false;
        value = static_cast<uint64_t>(v);
        break;
      }
      case FieldValueKind::I64: {
        const int64_t v = std::get<int64_t>(it->second);
        if (v < 0) return false;
        value = static_cast<uint64_t>(v);
        break;
      }
      case FieldValueKind::U32: value = std::get<uint32_t>(it->second); break;
      case FieldValueKind::U64: value = std::get<uint64_t>(it->second); break;
      default: return false;
    }
    // Mainly limits 64-bit values, which must fit in one word.
    if (value > 0xFFFFFFFFull) return false;
    words.push_back(static_cast<uint32_t>(value));
  }
  return true;
}

PlayerStateKeys resolve_player_state_keys(const ParserState& state,
                                          const ModifierStateNames& state_names) {
  PlayerStateKeys keys;
  if (const Serializer* pawn = serializer_named(state, kPlayerPawnClass))
    for (size_t i = 0; i < kStateMaskCount; ++i)
      keys.mask_elements[i] = field_path_by_name(*pawn, kStateMaskFields[i]);
  if (const Serializer* controller = serializer_named(state, kPlayerControllerClass)) {
    keys.steam_id = resolve_field_key(*controller, "m_steamID");
    keys.hero_id = resolve_field_key(*controller, "m_PlayerDataGlobal.m_nHeroID");
    keys.hero_pawn = resolve_field_key(*controller, "m_hHeroPawn");
    keys.pawn = resolve_field_key(*controller, "m_hPawn");
  }
  keys.state_names = &state_names;
  return keys;
}

std::shared_ptr<const DecodedStates> decode_state_mask(PlayerStateKeys& keys, size_t mask_index,
                                                       const Entity* pawn) {
  if (!pawn || mask_index >= kStateMaskCount || !keys.mask_elements[mask_index]) return nullptr;
  if (!read_field_words(*keys.mask_elements[mask_index], *pawn, keys.words)) return nullptr;
  // Skips the lookup while the cache is still empty.
  if (!keys.decoded_cache.empty()) {
    const auto hit = keys.decoded_cache.find(keys.words);
    if (hit != keys.decoded_cache.end()) return hit->second;
  }

  const auto name_of = [&](uint32_t state) -> const std::shared_ptr<const std::string>* {
    if (!keys.state_names) return nullptr;
    const auto it = keys.state_names->find(state);
    return it == keys.state_names->end() ? nullptr : &it->second;
  };
  auto decoded = std::make_shared<DecodedStates>();
  for (size_t w = 0; w < keys.words.size(); ++w) {
    // `bits &= bits - 1` clears the lowest set bit, and countr_zero gives its position. Words
    // [0x5, 0x1] yield states 0, 2 and 32.
    for (uint32_t bits = keys.words[w]; bits != 0; bits &= bits - 1) {
      const uint32_t state =
          static_cast<uint32_t>(32 * w) + static_cast<uint32_t>(std::countr_zero(bits));
      if (const auto* name = name_of(state))
        decoded->names.push_back(*name);
      else
        decoded->unknown.push_back(state);
    }
  }
  // Names are sorted by string content. Unknown numbers are already ascending, because words and
  // bits are visited in increasing order.
  std::sort(decoded->names.begin(), decoded->names.end(),
            [](const auto& a, const auto& b) { return *a < *b; });
  std::shared_ptr<const DecodedStates> shared = std::move(decoded);
  // The cache key is a copy of the words, so later reuse of the scratch vector does not disturb
  // the cache.
  keys.decoded_cache.emplace(keys.words, shared);
  return shared;
}

}  // namespace quarn
