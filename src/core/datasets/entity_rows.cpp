/*
 * Keeps one class's occupied slots as a sorted index list: a full scan on the first update, then a
 * binary-search insert or erase for each slot named by a create or delete event.
 */
#include "core/datasets/entity_rows.h"

#include <algorithm>


namespace quarn {

void ClassSlots::update(const EntityTable& entities) {
  const auto holds_class = [&](uint64_t index) {
    const Entity* entity = entities.find(index);
    return entity && class_is(*entity, class_name_);
  };
  // The first call returns right after the scan and ignores that tick's events, because the scan
  // already sees what they did.
  if (!scanned_) {
    scanned_ = true;
    for (uint64_t i = 0; i < entities.slots.size(); ++i)
      if (holds_class(i)) indices_.push_back(static_cast<int32_t>(i));
    return;
  }
  for (const EntityEvent& event : entities.events) {
    if (event.kind != EntityEventKind::Created && event.kind != EntityEventKind::Deleted) continue;
    const int32_t index = static_cast<int32_t>(event.index);
    const auto at = std::lower_bound(indices_.begin(), indices_.end(), index);
    const bool listed = at != indices_.end() && *at == index;
    const bool holds = holds_class(event.index);
    if (holds && !listed) indices_.insert(at, index);
    if (!holds && listed) indices_.erase(at);
  }
}

}  // namespace quarn
