// The one replay of the stat calculators: a private session on the Demo's prepared playback,
// walked from the first command after signon up to a stop tick, with a visit each time a tick has
// been completely applied. The visitor carries everything the calculator accumulates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/catalog/core_error.h"
#include "core/catalog/stat_catalog_load.h"
#include "core/playback/playback_session.h"
#include "core/playback/prepared_playback.h"
#include "core/players/active_modifiers.h"
#include "core/players/player_lookups.h"

namespace quarn {

inline constexpr int32_t kNoStopTick = INT32_MAX;

struct ModifierLifetimes;

// The requested ticks already computed, by position in the ascending requested list.
class DoneTicks {
 public:
  explicit DoneTicks(const std::vector<int32_t>& requested)
      : requested_(requested), done_(requested.size(), false) {}
  // True when `tick` is requested and not yet done; it is then marked done.
  bool take(int32_t tick);
  size_t size() const { return count_; }

 private:
  const std::vector<int32_t>& requested_;
  std::vector<bool> done_;
  size_t count_ = 0;
};

// What a calculator hands its visitor at every visit; `Calculator` is the calculator's own
// bundle (its request, catalog and report).
template <class Calculator>
struct ReplayContext {
  ActiveModifierTable& modifiers;
  const SimulationClockKeys& clock_keys;
  ModifierLifetimes& lifetimes;
  const StatCatalog& catalog;
  std::optional<CoreError>& error_slot;  // the first error that must not stop the replay
  const std::vector<int32_t>& requested_ticks;  // ascending, distinct
  DoneTicks& done_ticks;
  Calculator& calculator;
};

// The demo a calculator replays: the replay's bytes and its prepared-playback slot.
struct ReplaySource {
  PreparedPlaybackCache& cache;
  std::span<const uint8_t> buffer;
};

// "command offset P outside valid range 16..=LEN" as a parse error, or nothing when P is valid.
std::optional<DemoParseError> check_start_offset(uint64_t position, uint64_t buffer_length);

// Replays to `stop_tick` (kNoStopTick: to the end) and calls `visit(const PlaybackSession&)`,
// returning Status<CoreError>, once after the last command of every tick, once more at a stop
// command with a non-negative tick, and once at the end for the last applied tick. A run of
// commands of one tick is never split by a visit; ticks with nothing applied are not visited
// (but the stop command's tick is). The first error, the visitor's included, ends the replay; a
// stop asked through `interrupt` ends it with DemoParseError::interrupted().
template <class Visit>
Status<CoreError> replay_to_stop_tick(const ReplaySource& source, int32_t stop_tick, Visit&& visit,
                                      PassInterrupt* interrupt = nullptr) {
  const auto prepared = QUARN_TRY(source.cache.get(source.buffer));
  const DemoReader reader = QUARN_TRY(open_demo(source.buffer));
  PlaybackSession session = QUARN_TRY(session_from_prepared(prepared, reader));

  const std::optional<uint64_t> start = prepared->stream_index.post_signon_offset;
  if (!start) return {};
  if (auto invalid = check_start_offset(*start, source.buffer.size()))
    return make_err(CoreError(std::move(*invalid)));
  CommandStream stream = QUARN_TRY(stream_at_offset(reader, *start));

  // Every serializer's entities are decoded: no class filter.
  const PlaybackSession& seen = session;
  return visit_finished_ticks<CoreError>(session, stream, stop_tick, [&] { return visit(seen); },
                                         nullptr, interrupt);
}

}  // namespace quarn
