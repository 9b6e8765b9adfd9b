/*
 * Checks FileBytes::read, which takes a path and options for a size bound, a regular-file-only
 * rule and a stop signal, and returns the bytes or an error with an errno code and message. It
 * also checks the memory, path and processor queries. The read bytes do not change when the file
 * on disk does, a moved-from FileBytes is empty, and failures come back as errors.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/platform.h"
#include "test_paths.h"

namespace quarn {
namespace {

// Each test uses one fixed name under the system temp directory, so a rerun overwrites its file.
std::string temp_file(const std::string& name, const std::string& content) {
  auto path = std::filesystem::temp_directory_path() / ("quarn_platform_" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// The demo file's size and seven-byte header show the whole file was read; moving leaves the
// source with size 0.
TEST(FileBytes, ReadsTheWholeFile) {
  const std::string path = testing::demo_path("deadlock_hltv_10524.dem");
  auto file = FileBytes::read(path);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->size(), 203567u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file->data()), 7), "PBDEMS2");
  FileBytes moved = std::move(*file);
  EXPECT_EQ(moved.size(), 203567u);
  EXPECT_EQ(file->size(), 0u);
}

TEST(FileBytes, BytesStayAsOpenedWhenTheFileIsTruncatedOrRewritten) {
  const std::string path = temp_file("changed", std::string(100000, 'a'));
  auto file = FileBytes::read(path);
  ASSERT_TRUE(file.ok());
  std::filesystem::resize_file(path, 0);
  EXPECT_EQ(file->size(), 100000u);
  EXPECT_EQ(file->data()[99999], 'a');  // a mapped page here would fault (SIGBUS)
  std::ofstream(path, std::ios::binary) << std::string(100000, 'b');
  EXPECT_EQ(file->data()[0], 'a');
}

// An empty file reads successfully, with a null data pointer.
TEST(FileBytes, ZeroLengthFileHasAnEmptyView) {
  auto file = FileBytes::read(temp_file("empty", ""));
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file->size(), 0u);
  EXPECT_EQ(file->data(), nullptr);
}

// A missing path and a directory report their errno with os_error's message. A path with an
// embedded NUL is refused as EINVAL rather than cut at the NUL, which would name the real temp
// file.
TEST(FileBytes, Failures) {
  struct Case {
    std::string path;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"/nonexistent/quarn.dem", ENOENT, os_error(ENOENT).message},
      {std::filesystem::temp_directory_path().string(), EISDIR, os_error(EISDIR).message},
      {temp_file("nul", "x") + std::string(1, '\0') + "tail", EINVAL,
       "file name contained an unexpected NUL byte"},
  };
  for (const Case& c : cases) {
    auto file = FileBytes::read(c.path);
    ASSERT_FALSE(file.ok()) << c.path;
    EXPECT_EQ(file.error().code, c.code) << c.path;
    EXPECT_EQ(file.error().message, c.message) << c.path;
  }
  EXPECT_EQ(os_error(ENOENT).message, "No such file or directory");
}

// A pipe has no length: the replay reads one as empty bytes without waiting for a writer, a
// reader of regular files only refuses it.
TEST(FileBytes, NamedPipeIsNotWaitedFor) {
  // The pid in the name keeps concurrent runs apart, and removing first clears a pipe left by an
  // earlier run so that mkfifo succeeds.
  const auto pipe = std::filesystem::temp_directory_path() / ("quarn_platform_pipe_" +
                                                               std::to_string(::getpid()));
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  ::alarm(60);  // a read that blocks again ends the run instead of hanging it
  auto empty = FileBytes::read(pipe.string());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 0u);
  auto refused = FileBytes::read(pipe.string(), {.regular_only = true});
  ::alarm(0);
  std::filesystem::remove(pipe);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, EINVAL);
  EXPECT_EQ(refused.error().message, "not a regular file");
}

// The bound is inclusive: a 1000-byte file passes at 1000 and fails at 999 with EFBIG and both
// numbers in the message.
TEST(FileBytes, SizeBoundIsCheckedBeforeReading) {
  const std::string path = temp_file("bound", std::string(1000, 'a'));
  auto at_bound = FileBytes::read(path, {.max_bytes = 1000});
  ASSERT_TRUE(at_bound.ok());
  EXPECT_EQ(at_bound->size(), 1000u);
  auto over = FileBytes::read(path, {.max_bytes = 999});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().code, EFBIG);
  EXPECT_EQ(over.error().message, "File too large: 1000 bytes, more than the 999 allowed");
}

// A stop requested before the read fails it with EINTR.
TEST(FileBytes, AStopEndsTheRead) {
  PassInterrupt stopped;
  stopped.request_stop();
  auto read = FileBytes::read(temp_file("stopped", "abc"), {.interrupt = &stopped});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, EINTR);
  // Nothing to read, nothing to stop.
  EXPECT_TRUE(FileBytes::read(temp_file("stopped_empty", ""), {.interrupt = &stopped}).ok());
}

// The system never estimates more than its own memory; a /proc/meminfo mounted over it may.
TEST(Platform, AvailableMemoryIsPartOfThePhysicalMemory) {
  EXPECT_GT(available_memory(), 0u);
  EXPECT_LE(available_memory(), physical_memory());
}

// Each case passes meminfo text, 24 GiB of physical memory, an optional limit and the amount in
// use. MemAvailable of 125829120 kB is 120 GiB and stands even above physical memory; without it,
// or when it is unreadable, the physical size is used and MemFree is ignored. A limit caps the
// result at limit minus in use: 10 - 4 = 6 GiB; 200 - 4 exceeds 120, so 120 stands; 4 - 5 gives 0;
// and 30 - 4 = 26 loses to 24.
TEST(Platform, AvailableMemoryIsTheLeastOfTheSystemsEstimateAndTheAddressSpaceLeft) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const std::string meminfo = "MemTotal:       134217728 kB\nMemFree:        100000000 kB\n"
                              "MemAvailable:   125829120 kB\nBuffers:           13740 kB\n";
  struct Case {
    std::string meminfo;
    std::optional<uint64_t> limit;
    uint64_t in_use;
    uint64_t available;
  };
  const Case cases[] = {
      // More than this machine's 24 GB: the estimate stands as the file gives it.
      {meminfo, std::nullopt, 0, 120 * kGiB},
      {"MemTotal:       24682120 kB\nMemFree:        20072792 kB\n", std::nullopt, 0, 24 * kGiB},
      {"", std::nullopt, 0, 24 * kGiB},
      {"MemAvailable:   many kB\n", std::nullopt, 0, 24 * kGiB},
      {meminfo, 10 * kGiB, 4 * kGiB, 6 * kGiB},
      {meminfo, 200 * kGiB, 4 * kGiB, 120 * kGiB},
      {meminfo, 4 * kGiB, 5 * kGiB, 0},
      {"", 30 * kGiB, 4 * kGiB, 24 * kGiB},
  };
  for (const Case& c : cases)
    EXPECT_EQ(available_memory(c.meminfo, 24 * kGiB, c.limit, c.in_use), c.available)
        << c.meminfo << (c.limit ? " limit " + std::to_string(*c.limit) : "");
}

// path_exists checks the full string, so the text after an embedded NUL makes it false even though
// the part before the NUL is a real file.
TEST(Platform, PathExistsRefusesEmbeddedNul) {
  const std::string real = temp_file("exists", "x");
  EXPECT_TRUE(path_exists(real));
  EXPECT_FALSE(path_exists(real + std::string(1, '\0') + "x"));
  EXPECT_FALSE(path_exists("/nonexistent/quarn.dem"));
  EXPECT_GE(processor_count(), 1u);
}

}  // namespace
}  // namespace quarn
