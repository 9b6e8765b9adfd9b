// The file header and file info from the demo container; the game rules at tick 1 from the
// prepared playback, which answers through its seam below once the entity stream exists.
#include "python/header_facts.h"

#include "core/demo/file_info.h"
#include "python/error_mapping.h"

namespace quarn::py {

Result<HeaderFacts, PyError> read_header_facts(std::span<const uint8_t> demo) {
  auto header = read_file_header(demo);
  if (!header) return make_err(to_python_error(header.error()));
  return HeaderFacts{header->build_num, std::move(header->map_name)};
}

Result<InfoFacts, PyError> read_info_facts(std::span<const uint8_t> demo) {
  auto info = read_file_info(demo);
  if (!info) return make_err(to_python_error(info.error()));
  return InfoFacts{info->playback_ticks, info->playback_time};
}

// Seam: the playback at tick 1 (signon decoded into the prepared playback, then the game-rules
// entity's m_pGameRules.m_unMatchID and m_pGameRules.m_eGameMode). Until the entity stream can
// be replayed, the facts read as a demo without game rules would: match id absent, game mode 0.
Result<GameRulesFacts, PyError> read_game_rules_facts(const DemoSource&) {
  return GameRulesFacts{};
}

}  // namespace quarn::py
