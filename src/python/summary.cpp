// `Demo.summary()`: the six post-match frames, built once from the recorded post-match details
// with the interpreter lock released and kept in the record; every call exports them anew.
#include <optional>
#include <string>
#include <vector>

#include "core/summary/summary_frames.h"
#include "python/demo.h"
#include "python/error_mapping.h"
#include "python/frame_handover.h"
#include "python/match_outcome.h"

namespace quarn::py {

namespace {

// Every summary failure other than a demo parse error becomes a DemoMessage error.
PyError message_error(std::string message) { return {ExceptionKind::DemoMessage, std::move(message)}; }

// The roster's Steam IDs by account id, from the players frame's "steam_id" column.
Result<summary::AccountSteamIds, PyError> roster_accounts(const frame::Frame& players) {
  const frame::Column* column = players.find("steam_id");
  if (!column) return make_err(message_error("not found: steam_id"));
  // Only an unsigned 64-bit column is accepted, and other integer types are not converted.
  if (column->type != frame::DataType::UInt64)
    return make_err(message_error(std::string("invalid series dtype: expected `UInt64`, got `") +
                                  frame::data_type_name(column->type) + "` for `steam_id`"));
  std::vector<std::optional<uint64_t>> steam_ids;
  steam_ids.reserve(static_cast<size_t>(column->length));
  // Null Steam IDs stay as empty entries, so positions still match the rows, and account_steam_ids
  // receives them as they are.
  for (int64_t row = 0; row < column->length; ++row)
    steam_ids.push_back(column->is_valid(row) ? std::optional(column->value<uint64_t>(row)) : std::nullopt);
  return summary::account_steam_ids(steam_ids);
}

PyError summary_error(summary::SummaryError error) {
  // A demo parse error keeps its own mapping. The other alternative carries a message text.
  if (auto* scan = std::get_if<DemoParseError>(&error)) return to_python_error(*scan);
  return message_error(std::move(std::get<summary::SummaryMessageError>(error).message));
}

// Fills the cache once; a failure leaves it empty so that the next call tries again.
std::optional<PyError> fill_summary_cache(DemoRecord& record) {
  // A cached result is reused, so only the first successful call builds it.
  if (record.summary_cache) return std::nullopt;
  // The players frame and the roster are read before the lock is released, and only the build runs
  // unlocked.
  auto players = cached_players_frame(record);
  if (!players) return std::move(players).error();
  auto accounts = roster_accounts(*players);
  if (!accounts) return std::move(accounts).error();
  std::optional<Result<summary::SummaryFrames, summary::SummaryError>> built;
  {
    GilRelease released;
    built.emplace(summary::build_summary_frames(record.source.mapping.bytes(), *accounts));
  }
  // On failure summary_cache stays empty, so the next call builds again.
  if (!built->ok()) return summary_error(std::move(*built).error());
  record.summary_cache = std::move(*built).value();
  return std::nullopt;
}

struct Summary {
  static constexpr Hold hold = Hold::Exclusive;
  static PyObject* run(DemoRecord& record) {
    if (auto error = fill_summary_cache(record)) {
      error->raise();
      return nullptr;
    }
    // Each call converts the cached frames again, so every call returns a new dict.
    Ref result = Ref::steal(PyDict_New());
    if (!result) return nullptr;
    // Names and frames pair by index: entry i of kSummaryFrameNames names frames[i].
    for (size_t i = 0; i < summary::kSummaryFrameNames.size(); ++i) {
      Ref frame = Ref::steal(frame_to_polars(record.summary_cache->frames[i]));
      // Returns at the first conversion or insertion failure with the error set. The cache itself
      // is kept.
      if (!frame) return nullptr;
      const std::string key(summary::kSummaryFrameNames[i]);
      if (PyDict_SetItemString(result.get(), key.c_str(), frame.get()) < 0) return nullptr;
    }
    return result.release();
  }
};

// The table ends with the null-named entry that the registry's loop stops at.
PyMethodDef methods[] = {
    {"summary", demo_method_noargs<Summary>, METH_NOARGS,
     "summary($self)\n--\n\n"
     "Read the recorded ``PostMatchDetails`` message.\n"
     "\n"
     "Returns a dict of six Polars DataFrames, built once per Demo from the post-match\n"
     "details message that the game records at the end of a match, and cached:\n"
     "\n"
     "- snapshots: one row per player and recorded stats snapshot, in snapshot time order:\n"
     "  snapshot_time_s, steam_id, hero_id, damage by target type, damage taken, healing\n"
     "  and barrier, kills, deaths, assists, net worth, denies, level, lane, creep and\n"
     "  neutral kills, player damage, and gold and orbs by gold source.\n"
     "- last_hits: one row per recorded player: steam_id, hero_id, last_hits.\n"
     "- objectives: one row per recorded team objective: team_objective_id, team,\n"
     "  destroyed_time_s and first_damage_time_s (null when never destroyed or damaged),\n"
     "  creep_damage, player_damage, player_spirit_damage.\n"
     "- damage: the damage matrix, one row per dealer, source, target and sample:\n"
     "  dealer and target Steam and hero ids, source_name, is_category (a category row\n"
     "  sums other sources), stat_type, sample_time_s, damage (the amount of the interval\n"
     "  that ends at the sample), total (the recorded cumulative value), interval_start_s.\n"
     "- healing: the healing and regen rows of the damage matrix without category rows:\n"
     "  interval_start_s, interval_end_s, healer and target Steam and hero ids,\n"
     "  source_name, stat_type, amount, total; sorted by interval end, healer, target,\n"
     "  source and statistic.\n"
     "- gold_sources: one row per player, snapshot and gold source: snapshot_time_s,\n"
     "  steam_id, hero_id, source_id, source_name, gold, gold_orbs, kills, damage; sorted\n"
     "  by time, Steam ID, hero id and source id.\n"
     "\n"
     "Times are match-clock seconds. The snapshot and damage-matrix reporting periods can\n"
     "differ. Recorded totals are cumulative: do not sum them across periods. Steam IDs\n"
     "identify players across hero changes; hero ids come from the match roster. The\n"
     "tables hold no individual heals.\n"
     "\n"
     "Raises:\n"
     "    DemoMessageError: If the post-match message is absent or invalid."},
    {nullptr, nullptr, 0, nullptr},
};

// After the header facts, before the snapshot and clock methods.
QUARN_DEMO_MEMBERS(15, methods, nullptr);

}  // namespace

}  // namespace quarn::py
