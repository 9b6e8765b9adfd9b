/*
 * Keeps the hero id of each player pawn by entity index for the loader pass, filled through set
 * from update_pawn_hero_ids and read back by index or by hero.
 */
#include "core/datasets/pawn_hero_ids.h"

#include "core/datasets/entity_rows.h"
#include "core/players/player_lookups.h"

namespace quarn {

// Scans from index 0, so the lowest pawn wins; hero 0 never matches.
std::optional<int32_t> PawnHeroIds::pawn_of(int64_t hero) const {
  for (size_t i = 0; i < heroes_.size(); ++i)
    if (heroes_[i] == hero && hero != 0) return static_cast<int32_t>(i);
  return std::nullopt;
}

// Negative indices and hero 0 are ignored; count_ grows only when an empty slot is filled, so
// giving a pawn a new hero does not count it twice.
void PawnHeroIds::set(int32_t index, int64_t hero) {
  if (index < 0 || hero == 0) return;
  const size_t at = static_cast<size_t>(index);
  if (heroes_.size() <= at) heroes_.resize(at + 1, 0);
  if (heroes_[at] == 0) ++count_;
  heroes_[at] = hero;
}

namespace {

void take_pawn(PawnHeroIds& pawns, std::optional<FieldKey> hero_key, const Entity& entity) {
  if (!class_is(entity, kPlayerPawnClass) || entity.fields.empty()) return;
  const std::optional<int64_t> hero = field_opt_i64(entity.fields, hero_key);
  if (hero && *hero != 0) pawns.set(static_cast<int32_t>(entity.index), *hero);
}

}  // namespace

// The first call scans every non-empty slot, because entities from before it never show up as
// changed; scan_done belongs to the caller and must persist.
void update_pawn_hero_ids(PawnHeroIds& pawns, bool& scan_done, std::optional<FieldKey> hero_key,
                          const EntityTable& entities) {
  if (!hero_key) return;
  if (!scan_done) {
    for (const Entity& entity : entities.slots)
      if (entity.state != EntitySlotState::Empty) take_pawn(pawns, hero_key, entity);
    scan_done = true;
    return;
  }
  for (uint32_t index : entities.changed_entities)
    if (const Entity* entity = live_entity(entities, index)) take_pawn(pawns, hero_key, *entity);
}

}  // namespace quarn
