// The "damage" and "healing" frames, from the recorded damage matrix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/frame/frame.h"
#include "core/summary/summary_frames.h"
#include "demo_format/proto/match_info_messages.h"

namespace quarn::summary {

struct DamageAndHealing {
  frame::Frame damage;
  frame::Frame healing;
};

// "damage" and "healing" from the optional damage matrix. Fails on sample times that do not
// rise strictly and on a series longer than the sample times.
Result<DamageAndHealing, frame::FrameError> build_damage_and_healing_frames(
    const match_metadata::CMsgMatchPlayerDamageMatrix* matrix, const SlotHeroIds& slot_hero_ids,
    const SlotSteamIds& slot_steam_ids);

// The "healing" frame: the healing and regeneration rows of a damage frame, categories left out,
// dealers renamed to healers, sorted (stably) by end time, healer, target, source and statistic.
Result<frame::Frame, frame::FrameError> healing_frame_from_damage(const frame::Frame& damage);

// Whether a source name reads as a category: it starts with an uppercase letter and holds no
// underscore.
bool is_category_name(std::string_view name);
// "damage", "healing", ... for the statistic enum; "unknown_<value>" otherwise.
std::string damage_stat_type_name(int32_t value);

}  // namespace quarn::summary
