// Which datasets one loader call builds, and what follows from that for its replay pass: the
// coupled groups, whether the pass collects user messages and which, and which entity classes it
// decodes in full.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/datasets/dataset_id.h"
#include "demo_format/proto/user_messages.h"

namespace quarn {

class WantedDatasets {
 public:
  bool has(DatasetId id) const { return flags_[dataset_index(id)]; }
  void set(DatasetId id, bool wanted = true) { flags_[dataset_index(id)] = wanted; }
  bool any() const;
  bool any_of(std::initializer_list<DatasetId> ids) const;
  // Wanted datasets of the event/entity loader pass (everything but the snapshot datasets).
  bool any_event_or_entity() const;

 private:
  std::array<bool, kDatasetCount> flags_{};
};

// The requested ids whose cache slots are empty (`cached[id]` true when filled), with the members
// of the kill group (abilities, kills) and of the purchase group (ability_upgrades,
// item_purchases, chat) wanted together whenever one of them is requested and their slot is
// empty too.
WantedDatasets wanted_datasets(std::span<const DatasetId> requested,
                               const std::array<bool, kDatasetCount>& cached);

// True when the pass has to collect user messages (the event pass), false for the entity pass.
bool needs_user_messages(const WantedDatasets& wanted);

// True when the pass keeps the pawn-to-hero map up to date.
bool needs_pawn_hero_ids(const WantedDatasets& wanted);

// The user-message types the event pass collects. The game-over and banned-heroes types are in it
// while the Demo's match outcome has not been captured yet.
std::vector<uint32_t> user_message_filter(const WantedDatasets& wanted, bool outcome_captured);

// The class names whose entities the pass decodes in full, in a fixed order without repeats;
// `ability_class_names` joins them when ability_ticks is wanted.
std::vector<std::string> tracked_class_names(const WantedDatasets& wanted,
                                             std::span<const std::string> ability_class_names);

}  // namespace quarn
