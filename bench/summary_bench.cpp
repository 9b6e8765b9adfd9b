// Summary frames from crafted match metadata of growing size: many players each with snapshots
// at times of their own, gold sources, and a damage matrix with many samples. Each workload runs
// at n and 4n; a time ratio near 4 (not 16) shows that no step grows with the square of the
// message. Every run checks its row counts.
//
//   summary_bench [n]   (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/summary/damage_frames.h"
#include "core/summary/player_frames.h"
#include "core/summary/snapshot_frame.h"

namespace {

using namespace quarn;
using namespace quarn::summary;
using match_metadata::CMsgMatchPlayerDamageMatrix;
using match_metadata::Players;

constexpr int kSamples = 50;

// n players, each with two snapshots at times no other player has, four gold sources each.
std::vector<Players> crafted_players(int n) {
  std::vector<Players> players(static_cast<size_t>(n));
  for (int p = 0; p < n; ++p) {
    Players& player = players[static_cast<size_t>(p)];
    player.account_id = p + 1;
    player.player_slot = p;
    player.hero_id = p % 40;
    for (int s = 0; s < 2; ++s) {
      match_metadata::PlayerStats stats;
      stats.time_stamp_s = 2 * (n - p) + s;
      stats.kills = s;
      for (int g = 0; g < 4; ++g) {
        match_metadata::GoldSource source;
        source.source = (p + g) % 15;
        source.gold = g;
        stats.gold_sources.push_back(source);
      }
      player.stats.push_back(stats);
    }
  }
  return players;
}

// n / 10 dealers with one healing source aimed at one target, over 50 samples.
CMsgMatchPlayerDamageMatrix crafted_matrix(int n) {
  CMsgMatchPlayerDamageMatrix matrix;
  const int samples = kSamples;
  for (int i = 0; i < samples; ++i) matrix.sample_time_s.push_back(60 * (i + 1));
  matrix.source_details.emplace();
  matrix.source_details->source_name = {"Healing", "heal"};
  matrix.source_details->stat_type = {1, 1};
  for (int d = 0; d < n / 10; ++d) {
    match_metadata::DamageDealer dealer;
    dealer.dealer_player_slot = d;
    match_metadata::DamageSource source;
    source.source_details_index = d % 2;
    match_metadata::DamageToPlayer target;
    target.target_player_slot = (d * 7) % n;
    for (int i = 0; i < samples; ++i) target.damage.push_back(i * (d % 5));
    source.damage_to_players.push_back(target);
    dealer.damage_sources.push_back(source);
    matrix.damage_dealers.push_back(dealer);
  }
  return matrix;
}

template <class F>
double seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "wrong answer: %s\n", what);
    std::exit(1);
  }
}

struct Times {
  double snapshots, gold_sources, damage;
};

Times run(int n) {
  const std::vector<Players> players = crafted_players(n);
  const CMsgMatchPlayerDamageMatrix matrix = crafted_matrix(n);
  std::vector<std::pair<uint32_t, uint64_t>> accounts;
  for (int p = 0; p < n; p += 2) accounts.emplace_back(p + 1, 76561197960265728ull + p + 1);
  const AccountSteamIds ids(std::move(accounts));
  Times times{};
  times.snapshots = seconds([&] {
    auto frame = build_summary_snapshots_frame(players, ids);
    check(frame.ok() && frame->height() == 2 * n, "snapshot rows");
  });
  times.gold_sources = seconds([&] {
    auto frame = build_gold_sources_frame(players, ids);
    check(frame.ok() && frame->height() == 8 * n, "gold source rows");
  });
  const SlotHeroIds heroes({{1, 1}});
  const SlotSteamIds steam_ids;
  times.damage = seconds([&] {
    auto frames = build_damage_and_healing_frames(&matrix, heroes, steam_ids);
    const int64_t rows = static_cast<int64_t>(n / 10) * kSamples;
    check(frames.ok() && frames->damage.height() == rows, "damage rows");
    check(frames->healing.height() == rows / 2, "healing rows");
  });
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const Times small = run(n);
  const Times large = run(4 * n);
  std::printf("workload                        n=%-8d 4n=%-8d ratio\n", n, 4 * n);
  std::printf("snapshots (many players)        %8.4fs %8.4fs %5.2f\n", small.snapshots,
              large.snapshots, large.snapshots / small.snapshots);
  std::printf("gold sources (sorted)           %8.4fs %8.4fs %5.2f\n", small.gold_sources,
              large.gold_sources, large.gold_sources / small.gold_sources);
  std::printf("damage and healing              %8.4fs %8.4fs %5.2f\n",
              small.damage, large.damage, large.damage / small.damage);
  return 0;
}
