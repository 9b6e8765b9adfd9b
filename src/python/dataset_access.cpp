#include "python/dataset_access.h"

#include <string>

#include "python/snapshot_access.h"

namespace quarn::py {

std::optional<PyError> ensure_datasets_loaded(DemoRecord& record, std::span<const DatasetId> ids) {
  for (DatasetId id : ids) {
    const bool street_brawl = id == DatasetId::StreetBrawlTicks || id == DatasetId::StreetBrawlRounds;
    if (street_brawl && record.game_mode != 4)
      return PyError{ExceptionKind::NotStreetBrawl,
                     "Street brawl datasets are only available for street brawl demos (game_mode=4)"};
  }
  SnapshotDatasets snapshots;
  for (DatasetId id : ids) {
    snapshots.player_ticks |= id == DatasetId::PlayerTicks;
    snapshots.world_ticks |= id == DatasetId::WorldTicks;
    snapshots.troopers |= id == DatasetId::Troopers;
  }
  if (auto error = load_snapshot_datasets(record, snapshots)) return error;
  for (DatasetId id : ids) {
    if (record.dataset_cache[static_cast<size_t>(id)]) continue;
    // Seam: the replay passes of the dataset loader fill the cache here once they exist.
    return PyError{ExceptionKind::Runtime,
                   "dataset '" + std::string(dataset_name(id)) + "' cannot be loaded by this build"};
  }
  return std::nullopt;
}

Result<frame::Frame, PyError> take_cached_dataset(const DemoRecord& record, DatasetId id) {
  const auto& slot = record.dataset_cache[static_cast<size_t>(id)];
  if (!slot)
    return make_err(PyError{ExceptionKind::Runtime,
                            "dataset '" + std::string(dataset_name(id)) + "' was not cached after loading"});
  return *slot;
}

}  // namespace quarn::py
