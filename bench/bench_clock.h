// What the benchmarks time with: the calling thread's CPU time for the passes that run on one
// thread (a busy machine must not inflate them), the wall clock for the threaded ones, and the
// load average to print beside the figures.
#pragma once

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>

namespace quarn::bench {

inline double cpu_now() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline double cpu_seconds_since(double start) { return cpu_now() - start; }

using WallClock = std::chrono::steady_clock;

inline double wall_seconds_since(WallClock::time_point start) {
  return std::chrono::duration<double>(WallClock::now() - start).count();
}

// The first three fields of /proc/loadavg, or "unknown".
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

}  // namespace quarn::bench
