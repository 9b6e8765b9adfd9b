#include "core/playback/pass_interrupt.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

struct Polls {
  int calls = 0;
  std::thread::id thread;
  bool answer = true;
};

bool count_poll(void* context) {
  auto* polls = static_cast<Polls*>(context);
  ++polls->calls;
  polls->thread = std::this_thread::get_id();
  return polls->answer;
}

// Calls until the interrupt says stop, or gives up after well over one poll interval.
bool stops_within_a_second(PassInterrupt& interrupt) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until)
    if (interrupt.stop_requested()) return true;
  return false;
}

TEST(PassInterrupt, WithoutPollStopsOnlyWhenAsked) {
  PassInterrupt interrupt;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(interrupt.stop_requested());
  interrupt.request_stop();
  EXPECT_TRUE(interrupt.stop_requested());
  EXPECT_TRUE(interrupt.stopped());
}

TEST(PassInterrupt, PollRunsOnTheOwningThreadOnlyAndStopsEveryone) {
  Polls polls;
  PassInterrupt interrupt(count_poll, &polls);
  // A worker only reads the flag: it never polls, however often it asks.
  std::jthread worker([&] {
    for (int i = 0; i < 100000; ++i) EXPECT_FALSE(interrupt.stop_requested());
  });
  worker.join();
  EXPECT_EQ(polls.calls, 0);

  ASSERT_TRUE(stops_within_a_second(interrupt));
  EXPECT_EQ(polls.calls, 1);
  EXPECT_EQ(polls.thread, std::this_thread::get_id());
  std::jthread([&] { EXPECT_TRUE(interrupt.stop_requested()); }).join();
  EXPECT_EQ(polls.calls, 1);  // once stopped, no further polls
}

TEST(PassInterrupt, PollThatDeclinesLetsThePassGoOn) {
  Polls polls;
  polls.answer = false;
  PassInterrupt interrupt(count_poll, &polls);
  EXPECT_FALSE(stops_within_a_second(interrupt));
  // At most one poll per interval, however often the pass asks.
  EXPECT_GE(polls.calls, 1);
  EXPECT_LE(polls.calls, 1000 / PassInterrupt::kPollInterval.count() + 1);
}

// An owner that only waits polls more often, still on its own thread and once per interval.
TEST(PassInterrupt, WaitingOwnerPollsAtTheShorterInterval) {
  Polls polls;
  polls.answer = false;
  PassInterrupt interrupt(count_poll, &polls);
  std::jthread([&] { EXPECT_FALSE(interrupt.stop_requested_while_waiting()); }).join();
  EXPECT_EQ(polls.calls, 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    EXPECT_FALSE(interrupt.stop_requested_while_waiting());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(polls.calls, 2);  // more than the one a plain caller could make in this time
  EXPECT_LE(polls.calls, 200 / PassInterrupt::kWaitingPollInterval.count() + 1);
  EXPECT_EQ(polls.thread, std::this_thread::get_id());

  polls.answer = true;
  std::this_thread::sleep_for(PassInterrupt::kWaitingPollInterval);
  EXPECT_TRUE(interrupt.stop_requested_while_waiting());
  EXPECT_TRUE(interrupt.stop_requested());
}

}  // namespace
}  // namespace quarn
