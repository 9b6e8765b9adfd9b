// mid_boss rows carry the tick of the command that brought their message.
#include "core/datasets/mid_boss.h"

#include "core/datasets/message_events.h"

namespace quarn {

namespace {

std::string_view rejuv_event(std::optional<int32_t> event_type) {
  switch (event_type.value_or(0)) {
    case 6: return "picked_up";
    case 7: return "used";
    case 8: return "expired";
    default: return "unknown";
  }
}

class MidBossCollector final : public DatasetCollector {
 public:
  void on_message(const CollectedMessage& message, const TickView&) override {
    const int32_t tick = static_cast<int32_t>(message.tick);
    switch (message.msg_type) {
      case k_EUserMsg_MidBossSpawned:
        append(tick, 0, "spawned");
        return;
      case k_EUserMsg_RejuvStatus: {
        auto m = decode_rejuv_status_msg(message.body);
        if (m) append(tick, m->user_team.value_or(0), rejuv_event(m->event_type));
        return;
      }
      case k_EUserMsg_BossKilled: {
        auto m = decode_boss_killed_msg(message.body);
        if (m && m->entity_killed_class == MID_BOSS_KILLED_CLASS)
          append(tick, m->objective_team.value_or(0), "killed");
        return;
      }
      default: return;
    }
  }

  Result<frame::Frame, LoadFailure> build_frame(DatasetId, const PassShared&) override {
    return make_dataset_frame(
        {{"tick", ticks_.finish()}, {"team_num", teams_.finish()}, {"event", events_.finish()}});
  }

 private:
  void append(int32_t tick, int32_t team, std::string_view event) {
    ticks_.append(tick);
    teams_.append(team);
    events_.append(event);
  }

  frame::Int32Builder ticks_, teams_;
  frame::StringViewBuilder events_;
};

}  // namespace

std::unique_ptr<DatasetCollector> make_mid_boss_collector(const WantedDatasets&) {
  return std::make_unique<MidBossCollector>();
}

}  // namespace quarn
