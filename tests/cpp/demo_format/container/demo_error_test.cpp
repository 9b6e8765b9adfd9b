/*
 * Checks the text DemoError produces, first for each kind alone and then for errors wrapped in
 * command and packet-message contexts. For wrapped errors, display() writes the outermost context
 * first and ends with the innermost cause. innermost() reaches through every wrapper to the
 * original error, while kind() and kind_number() on the wrapper describe the outer error.
 */
#include "demo_format/container/demo_error.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Each kind keeps its arguments in the text; for example, unexpected_end(64, 61) shows "needed 64
// bits, have 61", and limit_exceeded shows the value before its limit.
TEST(DemoErrorDisplay, RendersEachKind) {
  struct Case {
    DemoError error;
    const char* text;
  };
  const Case cases[] = {
      {DemoError::io(2, "No such file or directory"), "IO error: No such file or directory"},
      {DemoError::magic_mismatch({0, 0, 0, 0, 0, 0, 0, 0}),
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, 0])"},
      {DemoError::unexpected_end(64, 61), "unexpected end of data: needed 64 bits, have 61"},
      {DemoError::decompression("snappy: corrupt input (empty)"),
       "decompression error: snappy: corrupt input (empty)"},
      {DemoError::limit_exceeded("inner packet message", 67108865, 67108864),
       "inner packet message exceeds decode limit: 67108865 > 67108864"},
      {DemoError::reserve_failed(12, "command body"), "could not reserve 12 bytes for command body"},
      {DemoError::parse("bad"), "parse error: bad"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(DemoErrorDisplay, ContextsChainOutermostFirst) {
  DemoError inner = DemoError::unexpected_end(800, 792);
  DemoError in_message = DemoError::packet_message(40, inner, 55);
  DemoError in_command = DemoError::command(1234, in_message, 7, 1200);
  EXPECT_EQ(in_command.display(),
            "command at byte 1234 (command Some(7), tick Some(1200)): packet message at bit 40 "
            "(type Some(55)): unexpected end of data: needed 800 bits, have 792");
  // An absent command number or tick is shown as None, where a known one is shown as Some(n).
  EXPECT_EQ(DemoError::command(16, DemoError::unexpected_end(8, 0), std::nullopt, std::nullopt)
                .display(),
            "command at byte 16 (command None, tick None): unexpected end of data: needed 8 bits, "
            "have 0");
  // The wrappers do not hide the cause: innermost() still finds the unexpected-end error two
  // levels down.
  EXPECT_EQ(in_command.innermost().kind(), DemoError::Kind::UnexpectedEnd);
  EXPECT_EQ(in_command.kind_number(), 6);
}

}  // namespace
}  // namespace quarn
