// street_brawl_rounds numbers the decodable scoring messages of the demo from 1; the game's own
// round counter is street_brawl_ticks' business.
#include "core/datasets/street_brawl_rounds.h"

#include "core/datasets/message_events.h"

namespace quarn {

namespace {

// Turns each StreetBrawlScoring user message into one row and ignores every other message type.
class StreetBrawlRoundsCollector final : public DatasetCollector {
 public:
  void on_message(const CollectedMessage& message, const TickView&) override {
    if (message.msg_type != k_EUserMsg_StreetBrawlScoring) return;
    auto m = decode_street_brawl_scoring_msg(message.body);
    // A message that fails to decode adds no row and uses up no round number, so the round numbers
    // stay consecutive.
    if (!m) return;
    ++round_count_;
    rounds_.append(round_count_);
    ticks_.append(static_cast<int32_t>(message.tick));
    // An absent field becomes 0 rather than a missing value, so every builder gets exactly one
    // value per row.
    scoring_team_.append(m->scoring_team.value_or(0));
    amber_.append(m->amber_score.value_or(0));
    sapphire_.append(m->sapphire_score.value_or(0));
  }

  // All five builders are appended together in on_message, so the columns come out with equal
  // lengths.
  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return make_dataset_frame({{"round", rounds_.finish()},
                               {"tick", ticks_.finish()},
                               {"scoring_team", scoring_team_.finish()},
                               {"amber_score", amber_.finish()},
                               {"sapphire_score", sapphire_.finish()}});
  }

 private:
  int32_t round_count_ = 0;
  frame::Int32Builder rounds_, ticks_, scoring_team_, amber_, sapphire_;
};

}  // namespace

std::unique_ptr<DatasetCollector> make_street_brawl_rounds_collector(const WantedDatasets&) {
  return std::make_unique<StreetBrawlRoundsCollector>();
}

}  // namespace quarn
