// A player pawn's three modifier-state masks (predicted enabled, enabled, disabled): the field
// keys of one player-state query, the reading of a mask's 32-bit words, and their decoding into
// sorted state names and unnamed state numbers, cached per distinct word list for the query.
//
// A mask of n words describes states 0..32n-1: state b is set when bit b mod 32 of word b div 32
// is set.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalog/modifier_state_names.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/flat_map.h"

namespace quarn {

struct DecodedStates {
  std::vector<std::shared_ptr<const std::string>> names;  // ascending by bytes
  std::vector<uint32_t> unknown;                           // set states without a name, ascending
};

inline constexpr size_t kStateMaskCount = 3;
// In mask-index order: predicted enabled, enabled, disabled.
inline constexpr std::array<std::string_view, kStateMaskCount> kStateMaskFields = {
    "m_pModifierProp.m_bvEnabledPredictedStateMask",
    "m_pModifierProp.m_bvEnabledStateMask",
    "m_pModifierProp.m_bvDisabledStateMask",
};

using DecodedStatesCache = FlatMap<std::vector<uint32_t>, std::shared_ptr<const DecodedStates>>;

// Owned by one query; its cache only grows.
struct PlayerStateKeys {
  std::optional<FieldKey> steam_id;   // controller m_steamID
  std::optional<FieldKey> hero_id;    // controller m_PlayerDataGlobal.m_nHeroID
  std::optional<FieldKey> hero_pawn;  // controller m_hHeroPawn
  std::optional<FieldKey> pawn;       // controller m_hPawn
  std::vector<uint32_t> words;        // scratch for the mask being read
  std::array<std::optional<std::vector<FieldKey>>, kStateMaskCount> mask_elements;
  const ModifierStateNames* state_names = nullptr;  // outlives the keys
  DecodedStatesCache decoded_cache;
};

// Never fails: what cannot be resolved is absent.
PlayerStateKeys resolve_player_state_keys(const ParserState& state,
                                          const ModifierStateNames& state_names);

// The element keys of a fixed-length array field (1 to 256 elements), element 0 first; absent
// when the name does not resolve to such an array or an element path would pass 7 components.
std::optional<std::vector<FieldKey>> field_path_by_name(const Serializer& serializer,
                                                        std::string_view name);

// One word per key into `words` (emptied first). False when a value is missing, not an
// integer, negative or above 2^32-1; `words` then holds a prefix that must not be used.
bool read_field_words(std::span<const FieldKey> keys, const Entity& entity,
                      std::vector<uint32_t>& words);

// The decoded mask `mask_index` of the pawn; null without a pawn, without the mask's keys or
// when its words cannot be read. An all-zero mask decodes to two empty lists.
std::shared_ptr<const DecodedStates> decode_state_mask(PlayerStateKeys& keys, size_t mask_index,
                                                       const Entity* pawn);

}  // namespace quarn
