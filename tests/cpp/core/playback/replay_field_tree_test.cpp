// Serializer field trees built from the shared replays' send tables, names resolved against
// them, and field values read through the typed getters after a whole replay.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/playback/playback_session.h"
#include "core/playback/prepared_playback.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/serializer.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::demo_path;
using testing::read_file;

// Shared prefix of the pawn's origin fields; the cell and offset names for each axis are appended
// to it.
const char* const kOrigin = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";

// Fixed counts for one replay: serializers and classes after signon, and player pawns alive at the
// end.
struct TreeExpectation {
  const char* name;
  size_t serializers, classes, pawns;
};

// Lets gtest print a parameter as just its replay name.
void PrintTo(const TreeExpectation& expectation, std::ostream* out) { *out << expectation.name; }

class ReplayFieldTree : public ::testing::TestWithParam<TreeExpectation> {};

TEST_P(ReplayFieldTree, TreesNamesAndGetters) {
  const TreeExpectation& want = GetParam();
  const std::vector<uint8_t> file = read_file(demo_path(want.name));
  auto prepared_result = prepare_playback(file);
  ASSERT_TRUE(prepared_result.ok()) << demo_parse_error_display(prepared_result.error());
  auto prepared = std::make_shared<const PreparedPlayback>(std::move(prepared_result).value());
  const ParserState& state = prepared->parser_state;
  EXPECT_EQ(state.serializers.size(), want.serializers);
  EXPECT_EQ(state.class_table.classes.size(), want.classes);

  // Every array field has the sub-tree its special calls for.
  size_t fixed = 0, vectors = 0, pointers = 0;
  // Walks each serializer's field tree and counts fields with a special in three groups: fixed
  // arrays, vectors, and all others, which are taken as pointers. Recursion only goes below depth
  // 8, so the depth-16 assertion is a backstop.
  std::function<void(const Serializer&, int)> walk = [&](const Serializer& s, int depth) {
    ASSERT_LT(depth, 16);
    for (const auto& field : s.fields) {
      if (!field->special) continue;
      // A fixed array's child has exactly `length` fields and an empty name.
      if (const uint64_t* length = field->special->fixed_array_length()) {
        // Array elements are copies of the array field, special included, below the array's
        // unnamed serializer; only the array field itself owns the element list.
        if (s.name.empty()) continue;
        ++fixed;
        ASSERT_TRUE(field->child);
        EXPECT_EQ(field->child->fields.size(), *length);
        EXPECT_TRUE(field->child->name.empty());
      } else if (field->is_vector()) {
        ++vectors;
        ASSERT_TRUE(field->child);
        EXPECT_EQ(field->child->fields.size(), 1u);
        EXPECT_EQ(field->child->fields[0]->decoder.kind,
                  field->special->kind == FieldSpecial::Kind::DynamicSerializerArray
                      ? FieldDecoderKind::Default
                      : field->special->decoder.kind);
      } else {
        // Every remaining special field must decode as Bool.
        ++pointers;
        EXPECT_EQ(field->decoder.kind, FieldDecoderKind::Bool);
      }
      if (field->child && depth < 8) walk(*field->child, depth + 1);
    }
  };
  for (const auto& [name, serializer] : state.serializers) walk(*serializer, 0);
  EXPECT_GT(fixed, 0u);
  EXPECT_GT(vectors, 0u);
  EXPECT_GT(pointers, 0u);

  const auto* pawn_serializer = find_serializer(state.serializers, "CCitadelPlayerPawn");
  ASSERT_NE(pawn_serializer, nullptr);
  const Serializer& pawn = **pawn_serializer;
  WorldPositionKeys keys;
  const char* axes[] = {"X", "Y", "Z"};
  std::optional<FieldKey>* cells[] = {&keys.cell_x, &keys.cell_y, &keys.cell_z};
  std::optional<FieldKey>* offsets[] = {&keys.offset_x, &keys.offset_y, &keys.offset_z};
  // For each axis, resolves both names, such as `...m_vecOrigin.m_cellX` and
  // `...m_vecOrigin.m_vecX`, into the matching slots of `keys` for use after the replay is played.
  for (int a = 0; a < 3; ++a) {
    for (auto [prefix, slot] : {std::pair{"m_cell", cells[a]}, std::pair{"m_vec", offsets[a]}}) {
      const std::string name = std::string(kOrigin) + prefix + axes[a];
      *slot = resolve_field_key(pawn, name);
      ASSERT_TRUE(slot->has_value()) << name;
      // The key leads back to the field it was resolved from.
      const SerializerField* field = resolve_field_path(pawn, **slot).value();
      EXPECT_EQ(field->var_name, std::string(prefix) + axes[a]);
    }
  }
  const std::optional<FieldKey> health = resolve_field_key(pawn, "m_iHealth");
  ASSERT_TRUE(health);
  // Neither a name continuing past a leaf field nor an unknown name resolves to a key.
  EXPECT_FALSE(resolve_field_key(pawn, "m_iHealth.x"));
  EXPECT_FALSE(resolve_field_key(pawn, "no_such_field"));

  // Play the whole replay, then read every pawn through the getters.
  const DemoReader reader = open_demo(file).value();
  PlaybackSession session = session_from_prepared(prepared, reader).value();
  CommandStream stream = stream_at_offset(reader, prepared->stream_index.post_signon_offset.value()).value();
  // Plays the whole replay with a callback that never stops the walk.
  auto played = visit_finished_ticks<DemoParseError>(session, stream, INT32_MAX,
                                                     [] { return Status<DemoParseError>{}; });
  ASSERT_TRUE(played.ok()) << demo_parse_error_display(played.error());
  size_t pawns = 0;
  for (const Entity& entity : session.parser_state.entities.slots) {
    // Slots without a class name are skipped as well as empty ones, so the dereference below is
    // never of a null name.
    if (entity.state == EntitySlotState::Empty || !entity.class_name ||
        *entity.class_name != "CCitadelPlayerPawn")
      continue;
    ++pawns;
    const Vector3 position = entity_world_position(entity.fields, keys);
    EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) &&
                std::isfinite(position.z));
    EXPECT_LT(std::fabs(position.x), 16384.0f);
    EXPECT_LT(std::fabs(position.y), 16384.0f);
    EXPECT_GE(field_i64(entity.fields, health), 0);
    // The health field must be stored, not just read as a default, for every pawn.
    EXPECT_TRUE(field_opt_i64(entity.fields, health).has_value());
  }
  EXPECT_EQ(pawns, want.pawns);
}

// Runs the test once per shared replay, each with its own pinned counts.
INSTANTIATE_TEST_SUITE_P(
    SharedReplays, ReplayFieldTree,
    ::testing::Values(TreeExpectation{"deadlock_hltv_10423.dem", 676, 648, 1},
                      TreeExpectation{"deadlock_hltv_10524.dem", 746, 718, 5}),
    testing::ReplayTestName());

}  // namespace
}  // namespace quarn
