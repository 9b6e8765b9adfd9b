/*
 * Checks FileMapping::open and two platform helpers through their results. A mapping must expose
 * the whole file and keep the bytes it was opened with after the file is truncated or rewritten.
 * An empty file must give a null view, and a failure must report an errno code with a message
 * carrying "(os error N)". path_exists must reject a path with an embedded NUL, and
 * processor_count must report at least one.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/platform.h"
#include "test_paths.h"

namespace quarn {
namespace {

// The ofstream is a temporary, so it is flushed and closed at the end of the statement and the
// file is complete before its path is returned; a repeated name overwrites the earlier file.
std::string temp_file(const std::string& name, const std::string& content) {
  auto path = std::filesystem::temp_directory_path() / ("quarn_platform_" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

TEST(FileMapping, MapsTheWholeFile) {
  const std::string path = testing::demo_path("deadlock_hltv_10524.dem");
  auto mapping = FileMapping::open(path);
  ASSERT_TRUE(mapping.ok());
  EXPECT_EQ(mapping->size(), 203567u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping->data()), 7), "PBDEMS2");
  FileMapping moved = std::move(*mapping);
  EXPECT_EQ(moved.size(), 203567u);
  // The moved-from mapping must report size 0 while the new one keeps the full size.
  EXPECT_EQ(mapping->size(), 0u);
}

TEST(FileMapping, BytesStayAsOpenedWhenTheFileIsTruncatedOrRewritten) {
  const std::string path = temp_file("changed", std::string(100000, 'a'));
  auto mapping = FileMapping::open(path);
  ASSERT_TRUE(mapping.ok());
  std::filesystem::resize_file(path, 0);
  EXPECT_EQ(mapping->size(), 100000u);
  EXPECT_EQ(mapping->data()[99999], 'a');  // a mapped page here would fault (SIGBUS)
  std::ofstream(path, std::ios::binary) << std::string(100000, 'b');
  EXPECT_EQ(mapping->data()[0], 'a');
}

TEST(FileMapping, ZeroLengthFileHasAnEmptyView) {
  auto mapping = FileMapping::open(temp_file("empty", ""));
  ASSERT_TRUE(mapping.ok());
  EXPECT_EQ(mapping->size(), 0u);
  EXPECT_EQ(mapping->data(), nullptr);
}

TEST(FileMapping, Failures) {
  struct Case {
    std::string path;
    int code;
  };
  // The third path is a real file followed by a NUL and more text; it must fail with ENOENT
  // instead of opening the file named before the NUL.
  const Case cases[] = {
      {"/nonexistent/quarn.dem", ENOENT},
      {std::filesystem::temp_directory_path().string(), EISDIR},
      {temp_file("nul", "x") + std::string(1, '\0') + "tail", ENOENT},
  };
  for (const Case& c : cases) {
    auto mapping = FileMapping::open(c.path);
    ASSERT_FALSE(mapping.ok()) << c.path;
    EXPECT_EQ(mapping.error().code, c.code) << c.path;
    EXPECT_NE(mapping.error().message.find("(os error " + std::to_string(c.code) + ")"), std::string::npos);
  }
}

TEST(Platform, PathExistsRefusesEmbeddedNul) {
  const std::string real = temp_file("exists", "x");
  EXPECT_TRUE(path_exists(real));
  EXPECT_FALSE(path_exists(real + std::string(1, '\0') + "x"));
  EXPECT_FALSE(path_exists("/nonexistent/quarn.dem"));
  EXPECT_GE(processor_count(), 1u);
}

}  // namespace
}  // namespace quarn
