/*
 * Tests for `DemoParseError`, which wraps either a `DemoError` or a `ProtoDecodeError`, or holds
 * one of its own variants. It checks each kind's number and display text, and it checks that
 * `QUARN_TRY` turns a failed `DemoResult` or `ProtoResult` into a `DemoParseResult` error. It also
 * checks that `is_failed_reservation` reports a reservation failure only when one is the innermost
 * error of a chain of command and packet-message wrappers.
 */
#include "demo_format/demo_parse_error.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// This helper fails through `QUARN_TRY` on a `DemoResult`, so the test can check that the
// `DemoError` survives the conversion.
DemoParseResult<int> propagate_demo_error() {
  DemoResult<int> inner = make_err(DemoError::unexpected_end(8, 0));
  int v = QUARN_TRY(inner);
  return v;
}

// This is the same check for a `ProtoResult`, whose error must come out as kind 12.
DemoParseResult<int> propagate_proto_error() {
  ProtoResult<int> inner = make_err(ProtoDecodeError("invalid varint"));
  int v = QUARN_TRY(inner);
  return v;
}

TEST(DemoParseError, KindsAndDisplays) {
  ProtoDecodeError proto("buffer underflow");
  // The pushed message and field name show up in the display text as the path "ItemsT.data".
  proto.push("ItemsT", "data");
  struct Case {
    DemoParseError error;
    int kind;
    std::string text;
  };
  // In these cases the `DemoError` values convert implicitly and report kinds 0 to 8, while
  // `DemoParseError`'s own variants report 9 to 16.
  const Case cases[] = {
      {DemoError::io(2, "No such file"), 0, "IO error: No such file"},
      {DemoError::limit_exceeded("inner packet message", 67108865, 67108864), 4,
       "inner packet message exceeds decode limit: 67108865 > 67108864"},
      {DemoError::command(16, DemoError::unexpected_end(8, 0), 7, 1200), 6,
       "command at byte 16 (command Some(7), tick Some(1200)): unexpected end of data: needed 8 "
       "bits, have 0"},
      {DemoError::parse("bad"), 8, "parse error: bad"},
      {DemoParseError::io(5, "Input/output error"), 9, "IO error: Input/output error"},
      {DemoParseError::magic_mismatch({0, 0, 0, 0, 0, 0, 0, 0}), 10,
       "invalid demo file: magic bytes mismatch (expected PBDEMS2\\0, got [0, 0, 0, 0, 0, 0, 0, "
       "0])"},
      {DemoParseError::unexpected_end(16, 8), 11, "unexpected end of data: needed 16 bits, have 8"},
      {proto, 12, "protobuf decode error: failed to decode Protobuf message: ItemsT.data: buffer "
                  "underflow"},
      {DemoParseError::decompression("corrupt input"), 13, "decompression error: corrupt input"},
      {DemoParseError::unknown_command_type(4000000000u), 14, "unknown command type: 4000000000"},
      {DemoParseError::parse("DEM_FileHeader not found"), 15,
       "parse error: DEM_FileHeader not found"},
      {DemoParseError::interrupted(), 16, "interrupted"},
  };
  // Both the member `display()` and the free function `demo_parse_error_display` must give the
  // same text.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.kind_number(), c.kind) << c.text;
    EXPECT_EQ(c.error.display(), c.text);
    EXPECT_EQ(demo_parse_error_display(c.error), c.text);
  }
}

TEST(DemoParseError, TryConvertsBothErrorTypes) {
  auto demo = propagate_demo_error();
  ASSERT_FALSE(demo.ok());
  // A wrapped `DemoError::unexpected_end` reports kind 2. That is not kind 11, which belongs to
  // `DemoParseError::unexpected_end`.
  EXPECT_EQ(demo.error().kind_number(), 2);
  // `format()` gives access to the wrapped `DemoError` itself, so its own kind can still be
  // inspected after the conversion.
  ASSERT_NE(demo.error().format(), nullptr);
  EXPECT_EQ(demo.error().format()->kind(), DemoError::Kind::UnexpectedEnd);

  auto proto = propagate_proto_error();
  ASSERT_FALSE(proto.ok());
  EXPECT_EQ(proto.error().kind_number(), 12);
  ASSERT_NE(proto.error().protobuf(), nullptr);
  EXPECT_EQ(proto.error().protobuf()->description(), "invalid varint");
}

// Only a real `reserve_failed` at the bottom counts. Text that merely mentions reserving does not
// count, and neither do limit errors or allocation failures reported through io.
TEST(DemoParseError, FailedReservationIsTheInnermostErrorOfTheChain) {
  const DemoError reserve = DemoError::reserve_failed(102400001, "decompressed command body");
  struct Case {
    DemoParseError error;
    bool failed_reservation;
  };
  const Case cases[] = {
      {reserve, true},
      {DemoError::command(178487, reserve, 7, 76), true},
      {DemoError::command(16,
                          DemoError::packet_message(
                              40, DemoError::reserve_failed(9, "inner packet message"), 52),
                          7, 1200),
       true},
      {DemoError::limit_exceeded("decompressed command body", 268435457, 268435456), false},
      {DemoError::command(16, DemoError::unexpected_end(8, 0), 7, 1200), false},
      {DemoError::parse("could not reserve 9 bytes for inner packet message"), false},
      {DemoError::io(12, "Cannot allocate memory"), false},
      {DemoParseError::io(12, "Cannot allocate memory"), false},
      {DemoParseError::decompression("snappy: corrupt input (empty)"), false},
      {DemoParseError::interrupted(), false},
  };
  // The display text is streamed on failure so the message shows which case broke.
  for (const Case& c : cases)
    EXPECT_EQ(c.error.is_failed_reservation(), c.failed_reservation) << c.error.display();
}

}  // namespace
}  // namespace quarn
