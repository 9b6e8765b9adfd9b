/*
 * Converts a frame construction failure into the loader's InvalidDemo failure, and stores pawn
 * hero ids in a vector indexed by entity index.
 */
#include "core/datasets/dataset_collector.h"

namespace quarn {

LoadFailure dataframe_build_error(const frame::FrameError& error) {
  return {LoadFailure::Kind::InvalidDemo, "Failed to create DataFrame: " + error.message};
}

Result<frame::Frame, LoadFailure> make_dataset_frame(std::vector<frame::NamedColumn> columns) {
  auto made = frame::Frame::make(std::move(columns));
  if (!made) return make_err(dataframe_build_error(made.error()));
  return std::move(made).value();
}

void PawnHeroIds::set(uint32_t index, int64_t hero_id) {
  // Widening to size_t before adding 1 keeps the largest uint32_t index from wrapping, and gaps
  // are filled with 0, which means no entry.
  if (index >= ids_.size()) ids_.resize(size_t{index} + 1, 0);
  ids_[index] = hero_id;
}

}  // namespace quarn
