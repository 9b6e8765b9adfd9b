// The loader pass's map from the entity index of a player pawn to its last nonzero hero id.
// Entries are never removed: a pawn keeps its hero after it is deleted or its field returns to 0.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "demo_format/entity/parser_state.h"

namespace quarn {

class PawnHeroIds {
 public:
  // The hero of a pawn index, or none.
  std::optional<int64_t> find(int64_t index) const {
    if (index < 0 || static_cast<uint64_t>(index) >= heroes_.size()) return std::nullopt;
    const int64_t hero = heroes_[static_cast<size_t>(index)];
    return hero ? std::optional<int64_t>(hero) : std::nullopt;
  }
  // The lowest pawn index that carries the hero, or none.
  std::optional<int32_t> pawn_of(int64_t hero) const;
  bool empty() const { return count_ == 0; }

  void set(int32_t index, int64_t hero);

 private:
  std::vector<int64_t> heroes_;  // position = entity index; 0 = no entry
  size_t count_ = 0;
};

// Takes in the pawns of the tick: every slot at the first call, then the changed entities.
// Does nothing without the hero-id key.
void update_pawn_hero_ids(PawnHeroIds& pawns, bool& scan_done, std::optional<FieldKey> hero_key,
                          const EntityTable& entities);

}  // namespace quarn
