// Table checks shared by the match-metadata tests: every row of a field table is encoded by
// the independent test encoder, decoded, and compared member by member; then each row is sent
// once with a wrong wire type to check its error label.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "demo_format/proto/wire.h"
#include "proto_encoder.h"

namespace quarn::testing {

// One field-table entry: the wire field number, the pointer to the member it fills, and the name
// used in error labels and failure messages.
template <class Member>
struct Row {
  uint32_t number;
  Member member;
  const char* name;
};

// For example, ("M", "f", "Varint", "ThirtyTwoBit") gives "failed to decode Protobuf message: M.f:
// invalid wire type: Varint (expected ThirtyTwoBit)".
inline std::string wrong_type_text(const char* message, const char* field, const char* actual,
                                   const char* expected) {
  return std::string("failed to decode Protobuf message: ") + message + "." + field +
         ": invalid wire type: " + actual + " (expected " + expected + ")";
}

// Decodes a message holding only the wrongly typed field; the decode must fail with exactly the
// text built above.
template <class Msg>
void check_label(const char* message, uint32_t number, const char* name, const Enc& wrong,
                 const char* actual, const char* expected) {
  auto r = decode_message<Msg>(wrong.out);
  ASSERT_FALSE(r.ok()) << message << "." << name;
  EXPECT_EQ(r.error().display(), wrong_type_text(message, name, actual, expected));
}

// Varint scalars kept to 32 bits: each row is written as 2^32 + a value of its own.
template <class Msg, class I>
void check_int32_rows(const char* message, std::vector<Row<std::optional<I> Msg::*>> rows) {
  Enc all;
  // Each value is 2^32 plus the row's own number. Decoding into a 32-bit member must keep only the
  // low bits: field 3 is sent as 2^32 + 22 and must read back as 22.
  for (const auto& row : rows) all.varint(row.number, (1ull << 32) + row.number * 7 + 1);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), static_cast<I>(row.number * 7 + 1)) << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().fixed32(row.number, 0), "ThirtyTwoBit",
                     "Varint");
  }
  // An empty input must leave every listed optional unset.
  auto empty = decode_message<Msg>({});
  ASSERT_TRUE(empty.ok());
  for (const auto& row : rows) EXPECT_FALSE(((*empty).*(row.member)).has_value()) << row.name;
}

template <class Msg>
void check_int64_rows(const char* message, std::vector<Row<std::optional<uint64_t> Msg::*>> rows) {
  Enc all;
  // Values above 2^32 must survive intact in 64-bit members; field 5 is sent as 2^40 + 5 and must
  // read back unchanged.
  for (const auto& row : rows) all.varint(row.number, (1ull << 40) + row.number);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), (1ull << 40) + row.number) << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().bytes(row.number, ""),
                     "LengthDelimited", "Varint");
  }
}

template <class Msg>
void check_bool_rows(const char* message, std::vector<Row<std::optional<bool> Msg::*>> rows) {
  // Zero must read as false; any nonzero varint must read as true, including 2 and a value beyond
  // 32 bits.
  for (uint64_t value : {0ull, 2ull, 1ull << 35}) {
    Enc all;
    for (const auto& row : rows) all.varint(row.number, value);
    auto r = decode_message<Msg>(all.out);
    ASSERT_TRUE(r.ok()) << r.error().display();
    for (const auto& row : rows)
      EXPECT_EQ((*r).*(row.member), value != 0) << message << "." << row.name;
  }
  for (const auto& row : rows)
    check_label<Msg>(message, row.number, row.name, Enc().fixed64(row.number, 0), "SixtyFourBit",
                     "Varint");
}

template <class Msg>
void check_float_rows(const char* message, std::vector<Row<std::optional<float> Msg::*>> rows) {
  Enc all;
  // The row number plus 0.25 is exactly representable as a float for these small numbers, so exact
  // equality is safe.
  for (const auto& row : rows) all.float32(row.number, row.number + 0.25f);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), row.number + 0.25f) << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().varint(row.number, 0), "Varint",
                     "ThirtyTwoBit");
  }
}

template <class Msg>
void check_text_rows(const char* message, std::vector<Row<std::optional<std::string> Msg::*>> rows) {
  Enc all;
  // Each field is sent twice, "old" first, and the later value must win.
  for (const auto& row : rows) all.bytes(row.number, "old").bytes(row.number, row.name);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), std::string(row.name)) << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().varint(row.number, 0), "Varint",
                     "LengthDelimited");
    // A lone 0xC3 byte is a UTF-8 lead byte with no continuation byte, so the string is not valid
    // UTF-8.
    auto bad = decode_message<Msg>(Enc().bytes(row.number, "\xC3").out);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().display(), std::string("failed to decode Protobuf message: ") +
                                         message + "." + row.name +
                                         ": invalid string value: data is not UTF-8 encoded");
  }
}

// Lists of 32-bit integers: a packed run, a single value and an empty run, in wire order.
template <class Msg>
void check_int32_list_rows(const char* message,
                           std::vector<Row<std::vector<int32_t> Msg::*>> rows) {
  Enc all;
  // One packed run of {n, 2^32 + 5}, then an unpacked all-ones varint, then an empty packed run.
  // All three must append in wire order and read back as {n, 5, -1}; the empty run adds nothing.
  for (const auto& row : rows)
    all.packed(row.number, {row.number, (1ull << 32) + 5}).varint(row.number, 0xFFFFFFFFFFFFFFFFull)
        .packed(row.number, {});
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), (std::vector<int32_t>{static_cast<int32_t>(row.number), 5, -1}))
        << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().fixed32(row.number, 0), "ThirtyTwoBit",
                     "Varint");
  }
}

template <class Msg>
void check_float_list_rows(const char* message, std::vector<Row<std::vector<float> Msg::*>> rows) {
  Enc all;
  // A packed run and a separate unpacked float must merge in wire order into {1.5, -2, 3}.
  for (const auto& row : rows)
    all.packed_floats(row.number, {1.5f, -2.0f}).float32(row.number, 3.0f);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (const auto& row : rows) {
    EXPECT_EQ((*r).*(row.member), (std::vector<float>{1.5f, -2.0f, 3.0f}))
        << message << "." << row.name;
    check_label<Msg>(message, row.number, row.name, Enc().varint(row.number, 0), "Varint",
                     "ThirtyTwoBit");
  }
}

// Unknown numbers arrive with every wire type, groups included; a listed number would reject
// at least one of them.
template <class Msg>
void check_unknown_numbers_skipped(std::vector<uint32_t> numbers) {
  Enc all;
  for (uint32_t n : numbers)
    all.varint(n, 1ull << 50).fixed64(n, 1).bytes(n, "x").fixed32(n, 2).key(n, 3).varint(1, 1)
        .key(n, 4);
  auto r = decode_message<Msg>(all.out);
  ASSERT_TRUE(r.ok()) << r.error().display();
  for (uint32_t n : numbers) {
    // An end-group tag with no open group must be rejected with the fixed message.
    auto lone_end = decode_message<Msg>(Enc().key(n, 4).out);
    ASSERT_FALSE(lone_end.ok());
    EXPECT_EQ(lone_end.error().display(),
              "failed to decode Protobuf message: unexpected end group tag");
  }
}

}  // namespace quarn::testing
