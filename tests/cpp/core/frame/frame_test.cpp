/*
 * Tests the columnar frame layer by building small inputs through the builders and checking the
 * finished column's fields directly: values, validity, offsets, buffers, child and null_count.
 * Builders turn appended values and nulls into columns, and string views keep short texts inline
 * and long ones in side buffers. Frames are made from named columns and joined vertically on one
 * or several threads, then exported through the Arrow C data interface, whose release must follow
 * a move. The last test checks that valid_utf8 replaces invalid byte runs.
 */
#include <gtest/gtest.h>

#include "core/frame/arrow_export.h"
#include "core/frame/frame.h"

namespace quarn::frame {
namespace {

// Appends each value through Int32Builder, where nullopt becomes a null, so tests can write a
// nullable Int32 column as a literal list.
ColumnPtr ints(std::initializer_list<std::optional<int32_t>> values) {
  Int32Builder builder;
  for (auto value : values) builder.append(value);
  return builder.finish();
}

TEST(ColumnBuilders, PrimitiveValuesAndNulls) {
  ColumnPtr column = ints({1, std::nullopt, 3});
  EXPECT_EQ(column->type, DataType::Int32);
  EXPECT_EQ(column->length, 3);
  EXPECT_EQ(column->null_count, 1);
  EXPECT_TRUE(column->is_valid(0));
  EXPECT_FALSE(column->is_valid(1));
  EXPECT_EQ(column->value<int32_t>(2), 3);
}

// An empty validity vector stands for all rows valid; the export test relies on this when it
// expects a null validity pointer for columns without nulls.
TEST(ColumnBuilders, NoNullsKeepNoBitmap) {
  ColumnPtr column = ints({1, 2});
  EXPECT_TRUE(column->validity.empty());
  EXPECT_EQ(column->null_count, 0);
}

// Nineteen rows need three bitmap bytes, and the one null (index 17) sits in the third byte, so
// the builder must add bits for the 17 valid rows that came before any null.
TEST(ColumnBuilders, BitmapOfANullAfterManyValues) {
  Int64Builder builder;
  for (int i = 0; i < 17; ++i) builder.append(int64_t{i});
  builder.append_null();
  builder.append(int64_t{18});
  ColumnPtr column = builder.finish();
  ASSERT_EQ(column->validity.size(), 3u);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(column->is_valid(i), i != 17) << i;
}

TEST(ColumnBuilders, BooleansAndStrings) {
  BooleanBuilder flags;
  // The condition i % 3 == 0 sets rows 0, 3, 6 and 9 to true and index 4 is null, which is why row
  // 9 reads true and row 8 false.
  for (int i = 0; i < 10; ++i) i == 4 ? flags.append_null() : flags.append(i % 3 == 0);
  ColumnPtr bools = flags.finish();
  EXPECT_EQ(bools->null_count, 1);
  EXPECT_TRUE(bools->bool_value(9));
  EXPECT_FALSE(bools->bool_value(8));

  // All four texts, the empty one included, are at most 12 bytes, so the column ends with no side
  // buffers.
  StringViewBuilder text;
  text.append("alpha");
  text.append_null();
  text.append("");
  text.append("\xce\xb2");
  ColumnPtr strings = text.finish();
  EXPECT_EQ(strings->type, DataType::StringView);
  EXPECT_EQ(strings->length, 4);
  EXPECT_EQ(strings->string_value(0), "alpha");
  EXPECT_FALSE(strings->is_valid(1));
  EXPECT_EQ(strings->string_value(2), "");
  EXPECT_EQ(strings->string_value(3), "\xce\xb2");
  EXPECT_TRUE(strings->buffers.empty());  // short texts live in their views
}

// Texts of up to 12 bytes stay in their views; longer ones go to buffers that fill one after
// another, never moved, and a text longer than a buffer gets one of its own.
TEST(ColumnBuilders, StringViewsInlineAndInBuffers) {
  StringViewBuilder views;
  // "twelve bytes" is exactly 12 bytes, the longest text kept inline, and "thirteen byte" is 13,
  // the shortest one that goes to a buffer.
  const std::string twelve = "twelve bytes", thirteen = "thirteen byte";
  // 3 << 20 is 3,145,728 bytes, so this text must get a buffer of its own.
  const std::string huge(3 << 20, 'h');  // past the first buffers' sizes
  views.append("");
  views.append(twelve);
  views.append_null();
  views.append(thirteen);
  std::vector<std::string> many;
  for (int i = 0; i < 20000; ++i) many.push_back("long text number " + std::to_string(i));
  for (const std::string& text : many) views.append(text);
  views.append(huge);
  views.append(thirteen);
  ColumnPtr column = views.finish();
  EXPECT_EQ(column->type, DataType::StringView);
  // 20006 rows are the four leading appends, the 20000 numbered texts, the huge text and the final
  // thirteen-byte text.
  ASSERT_EQ(column->length, 20006);
  // Every row, whether null, inline or buffered, takes exactly kViewBytes in the values array.
  EXPECT_EQ(column->values.size(), 20006u * kViewBytes);
  EXPECT_EQ(column->null_count, 1);
  EXPECT_FALSE(column->is_valid(2));
  EXPECT_EQ(column->string_value(0), "");
  EXPECT_EQ(column->string_value(1), twelve);
  EXPECT_EQ(column->string_value(3), thirteen);
  for (size_t i = 0; i < many.size(); ++i) ASSERT_EQ(column->string_value(4 + static_cast<int64_t>(i)), many[i]) << i;
  EXPECT_EQ(column->string_value(20004), huge);
  EXPECT_EQ(column->string_value(20005), thirteen);
  // More than two buffers shows that the numbered texts and the huge text spilled across several
  // buffers.
  EXPECT_GT(column->buffers.size(), 2u);
  size_t buffered = 0;
  for (const auto& buffer : column->buffers) buffered += buffer.size();
  // Only the two 13-byte texts, the huge text and the numbered texts, each longer than 12 bytes,
  // are counted.
  size_t long_texts = thirteen.size() * 2 + huge.size();
  for (const std::string& text : many) long_texts += text.size();
  EXPECT_EQ(buffered, long_texts);  // the short texts take no buffer space
}

// The first close_row ends a row holding the two appended items. append_null adds a null row by
// itself, and the second close_row, with no items pending, adds an empty row, so there are three
// rows and the last two both keep offset 2.
TEST(ColumnBuilders, Lists) {
  ListBuilder<UInt32Builder> lists;
  lists.items().append(uint32_t{7});
  lists.items().append(uint32_t{8});
  lists.close_row();
  lists.append_null();
  lists.close_row();
  ColumnPtr column = lists.finish();
  EXPECT_EQ(column->length, 3);
  EXPECT_EQ(column->offsets, (std::vector<int64_t>{0, 2, 2, 2}));
  EXPECT_EQ(column->null_count, 1);
  EXPECT_EQ(column->child->type, DataType::UInt32);
  EXPECT_EQ(column->child->value<uint32_t>(1), 8u);
}

TEST(Frames, MakeChecksHeightsAndNames) {
  // make returns a result; find gives the column by name or nullptr for an unknown name.
  auto ok = Frame::make({{"a", ints({1, 2})}, {"b", ints({3, 4})}});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->height(), 2);
  EXPECT_EQ(ok->find("b")->value<int32_t>(1), 4);
  EXPECT_EQ(ok->find("c"), nullptr);

  // Heights are compared column by column, and the message names the first offending column with
  // its height.
  auto uneven = Frame::make({{"a", ints({1, 2})}, {"b", ints({3})}});
  ASSERT_FALSE(uneven.ok());
  EXPECT_NE(uneven.error().message.find("height of column 'b' (1)"), std::string::npos);

  // A repeated name is refused with this exact message even when the heights agree.
  auto twice = Frame::make({{"a", ints({1})}, {"a", ints({3})}});
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().message, "column with name 'a' has more than one occurrence");
}

TEST(Frames, VerticalConcatenationJoinsEveryType) {
  // Builds a three-row frame with one column of each kind. base shifts the values so the two parts
  // differ, and with_null turns the last number into a null.
  auto part = [](int base, bool with_null) {
    StringViewBuilder names;
    BooleanBuilder flags;
    ListBuilder<StringViewBuilder> tags;
    Int32Builder numbers;
    for (int i = 0; i < 3; ++i) {
      names.append("n" + std::to_string(base + i));
      flags.append(i == 1);
      // Row i == 1 gets a tag longer than 12 bytes so that concatenation must carry a side buffer,
      // while the other tags stay inline.
      tags.items().append((i == 1 ? "a tag past twelve bytes " : "t") + std::to_string(base + i));
      tags.close_row();
      if (with_null && i == 2)
        numbers.append_null();
      else
        numbers.append(base + i);
    }
    return Frame::make({{"name", names.finish()}, {"flag", flags.finish()}, {"tags", tags.finish()},
                        {"number", numbers.finish()}})
        .value();
  };
  // The second part becomes rows 3 to 5, so row 4 is its i == 1 row: name n11, flag true, number
  // 11 and the long tag at child index 4, since every row has exactly one tag.
  auto joined = concat_vertical({part(0, false), part(10, true)});
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(joined->height(), 6);
  const Column* names = joined->find("name");
  EXPECT_EQ(names->string_value(4), "n11");
  const Column* flags = joined->find("flag");
  EXPECT_TRUE(flags->bool_value(4));
  EXPECT_FALSE(flags->bool_value(3));
  const Column* tags = joined->find("tags");
  // Six rows with one tag each end the offsets at 6.
  EXPECT_EQ(tags->offsets.back(), 6);
  EXPECT_EQ(tags->child->type, DataType::StringView);
  EXPECT_EQ(tags->child->string_value(5), "t12");
  EXPECT_EQ(tags->child->string_value(4), "a tag past twelve bytes 11");
  const Column* numbers = joined->find("number");
  EXPECT_EQ(numbers->null_count, 1);
  EXPECT_FALSE(numbers->is_valid(5));
  EXPECT_TRUE(numbers->is_valid(2));
  EXPECT_EQ(numbers->value<int32_t>(4), 11);
}

// Each part holds one buffered text, one inline text and one null, so the joined column should
// have three buffers and three nulls.
TEST(Frames, ConcatenatedStringViewsPointIntoTheirOwnBuffers) {
  const auto part = [](const std::string& prefix) {
    StringViewBuilder views;
    views.append(prefix + " with a long tail");
    views.append("short");
    views.append_null();
    return Frame::make({{"text", views.finish()}}).value();
  };
  auto joined = concat_vertical({part("first"), part("second"), part("third")});
  ASSERT_TRUE(joined.ok());
  const Column& text = *joined->find("text");
  EXPECT_EQ(text.type, DataType::StringView);
  EXPECT_EQ(text.null_count, 3);
  // One buffer per part is kept, so row 3's view must select the second part's buffer to read
  // "second with a long tail".
  EXPECT_EQ(text.buffers.size(), 3u);
  EXPECT_EQ(text.string_value(0), "first with a long tail");
  EXPECT_EQ(text.string_value(3), "second with a long tail");
  EXPECT_EQ(text.string_value(6), "third with a long tail");
  EXPECT_EQ(text.string_value(7), "short");
  EXPECT_FALSE(text.is_valid(8));
}

TEST(Frames, ConcatenationRefusesMixedTypes) {
  Int64Builder other;
  other.append(int64_t{1});
  auto a = Frame::make({{"x", ints({1})}}).value();
  auto b = Frame::make({{"x", other.finish()}}).value();
  // The column named x is Int32 in one frame and Int64 in the other, so the join is refused.
  EXPECT_FALSE(concat_vertical({a, b}).ok());
  // Joining no frames at all succeeds with a zero-width frame.
  EXPECT_EQ(concat_vertical({})->width(), 0u);
}

// Frames large enough to be joined on several threads give the frame, and the error, of one.
TEST(Frames, ConcatenationOnThreadsMatchesOneThread) {
  // `narrow` gives the second column another type.
  const auto part = [](int base, int rows, bool narrow) {
    Int32Builder numbers;
    Int64Builder wide;
    Int32Builder narrowed;
    Float32Builder halves;
    BooleanBuilder flags;
    StringViewBuilder names;
    for (int i = 0; i < rows; ++i) {
      // Rows with i % 7 == 3 are null, which gives (rows + 3) / 7 nulls; for 30000 rows that is
      // 4286.
      if (i % 7 == 3) numbers.append_null(); else numbers.append(base + i);
      wide.append(int64_t{base} * 1000 + i);
      narrowed.append(i);
      halves.append(static_cast<float>(i) * 0.5f);
      flags.append((base + i) % 3 == 0);
      // Every fifth name gets a long prefix, so the names mix inline and buffered texts.
      names.append((i % 5 == 0 ? "a name past twelve bytes " : "") + std::to_string(base + i));
    }
    return std::vector<NamedColumn>{{"number", numbers.finish()},
                                    {"wide", narrow ? narrowed.finish() : wide.finish()},
                                    {"half", halves.finish()}, {"flag", flags.finish()},
                                    {"name", names.finish()}};
  };
  std::vector<Frame> frames;
  int64_t nulls = 0;
  for (int base : {0, 100001, 200003}) {
    // The row counts are 30000, 30100 and 30200, since base / 1000 is 0, 100 and 200.
    const int rows = 30000 + base / 1000;
    nulls += (rows + 3) / 7;
    frames.push_back(Frame::make(part(base, rows, false)).value());
  }
  // The same frames are joined with 1 and with 4 as the second argument.
  auto one = concat_vertical(frames, 1);
  auto four = concat_vertical(frames, 4);
  ASSERT_TRUE(one.ok() && four.ok());
  ASSERT_EQ(one->height(), four->height());
  EXPECT_EQ(one->find("number")->null_count, nulls);
  for (size_t c = 0; c < one->width(); ++c) {
    const Column& a = *one->columns()[c].column;
    const Column& b = *four->columns()[c].column;
    // Columns are compared buffer by buffer, not value by value, so the threaded path must lay out
    // bitmaps, offsets and string buffers exactly as the single-thread path does.
    EXPECT_EQ(a.values, b.values) << c;
    EXPECT_EQ(a.validity, b.validity) << c;
    EXPECT_EQ(a.offsets, b.offsets) << c;
    EXPECT_EQ(a.buffers, b.buffers) << c;
    EXPECT_EQ(a.null_count, b.null_count) << c;
  }

  // A type mismatch in the second column comes before a name mismatch in the fourth.
  std::vector<NamedColumn> odd = part(7, 30000, true);
  // Index 3 is the flag column; renaming it adds a name mismatch after the type mismatch already
  // in column 1 (wide is Int32 here).
  odd[3].name = "other";
  std::vector<Frame> mixed = frames;
  mixed.push_back(Frame::make(std::move(odd)).value());
  auto failed_one = concat_vertical(mixed, 1);
  auto failed_four = concat_vertical(mixed, 4);
  ASSERT_FALSE(failed_one.ok());
  ASSERT_FALSE(failed_four.ok());
  EXPECT_EQ(failed_one.error().message, failed_four.error().message);
  // The message reports the earlier column by position for both thread counts, naming the appended
  // type first.
  EXPECT_EQ(failed_four.error().message, "cannot concatenate a Int32 column to a Int64 column");
}

TEST(ArrowExport, FormatsBuffersAndRelease) {
  // buffers is the expected n_buffers; item_format is checked only for List columns.
  struct Case {
    ColumnPtr column;
    const char* format;
    int64_t buffers;
    const char* item_format = nullptr;  // List
  };
  ListBuilder<Float32Builder> lists;
  lists.items().append(1.5f);
  lists.close_row();
  // A list of texts hands its items over as views too.
  ListBuilder<StringViewBuilder> text_lists;
  text_lists.items().append("a text longer than a view");
  text_lists.close_row();
  Float64Builder doubles;
  doubles.append(0.25);
  StringViewBuilder one_buffer;
  one_buffer.append("a text longer than a view");
  one_buffer.append("tiny");
  // Format strings follow the Arrow C data interface: "+L" is the large list format, which matches
  // the int64 offsets. A "vu" column exports validity, views, one entry per data buffer and a
  // trailing sizes buffer.
  const Case cases[] = {
      {ints({1, std::nullopt}), "i", 2},
      {empty_column(DataType::UInt64), "L", 2},
      {empty_column(DataType::Boolean), "b", 2},
      {lists.finish(), "+L", 2, "f"},
      {text_lists.finish(), "+L", 2, "vu"},
      {doubles.finish(), "g", 2},
      {empty_column(DataType::StringView), "vu", 3},  // validity, views, no buffer, their sizes
      {one_buffer.finish(), "vu", 4},
  };
  for (const Case& c : cases) {
    ArrowSchema schema;
    ArrowArray array;
    export_column(c.column, "col", &schema, &array);
    EXPECT_STREQ(schema.format, c.format);
    EXPECT_STREQ(schema.name, "col");
    EXPECT_EQ(array.length, c.column->length);
    EXPECT_EQ(array.null_count, c.column->null_count);
    EXPECT_EQ(array.n_buffers, c.buffers);
    // The validity pointer is null exactly when the column has no nulls.
    EXPECT_EQ(array.buffers[0] == nullptr, c.column->null_count == 0);
    // Every buffer other than validity is non-null, even for empty columns.
    for (int64_t i = 1; i < array.n_buffers; ++i) EXPECT_NE(array.buffers[i], nullptr);
    if (c.column->type == DataType::StringView) {
      // For string views the last buffer holds one int64 size per data buffer.
      const auto* sizes = static_cast<const int64_t*>(array.buffers[array.n_buffers - 1]);
      for (size_t b = 0; b < c.column->buffers.size(); ++b)
        EXPECT_EQ(sizes[b], static_cast<int64_t>(c.column->buffers[b].size()));
    }
    if (c.column->type == DataType::List) {
      ASSERT_EQ(schema.n_children, 1);
      EXPECT_STREQ(schema.children[0]->format, c.item_format);
      ASSERT_EQ(array.n_children, 1);
      // Each test list has one row with one item, so the child has length 1.
      EXPECT_EQ(array.children[0]->length, 1);
    }
    // Moving hands the release over: the moved-from struct is released-looking.
    ArrowArray moved;
    move_array(&array, &moved);
    EXPECT_EQ(array.release, nullptr);
    // Calling release clears the struct's own release pointer, the Arrow mark of a released
    // struct.
    moved.release(&moved);
    EXPECT_EQ(moved.release, nullptr);
    schema.release(&schema);
    EXPECT_EQ(schema.release, nullptr);
  }
}

TEST(ArrowExport, ArrayKeepsTheColumnAlive) {
  ArrowSchema schema;
  ArrowArray array;
  {
    // The column's only local owner goes out of scope before the read, so the exported array must
    // keep its own reference for the buffers to stay readable until release.
    ColumnPtr column = ints({41, 42});
    export_column(column, "v", &schema, &array);
  }
  EXPECT_EQ(static_cast<const int32_t*>(array.buffers[1])[1], 42);
  array.release(&array);
  schema.release(&schema);
}

}  // namespace
}  // namespace quarn::frame

#include "core/frame/utf8.h"

namespace quarn::frame {
namespace {

// Each invalid input is expected to gain one R per maximal invalid subpart: a truncated but
// well-begun sequence yields one R, and bytes that can begin no valid sequence yield one R each.
TEST(ValidUtf8, ReplacesEachMaximalInvalidSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC3", R},                              // cut off
      {"\xE2\x82", R},                          // one subpart, one replacement
      {"\xE2\x82" "a", R + "a"},
      {"\xED\xA0\x80", R + R + R},              // a surrogate is three invalid bytes
      {"\xC0\xAF", R + R},                      // overlong
      {"\xF4\x90\x80\x80", R + R + R + R},      // above U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out);
}

}  // namespace
}  // namespace quarn::frame
