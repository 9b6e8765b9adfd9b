// Messages decoded as views of their input read exactly as their owned forms: the same values,
// the same failures with the same texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "demo_format/container/bit_reader.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/net_messages.h"
#include "proto_encoder.h"
#include "replay_commands.h"
#include "test_paths.h"

namespace quarn {
namespace {

using testing::Enc;

// Two optional byte fields match only if both are absent, or both are present with the same bytes.
// Presence is checked first, so a present but empty field never matches an absent one.
bool same(const std::optional<Bytes>& owned, const std::optional<ByteView>& view) {
  if (owned.has_value() != view.has_value()) return false;
  return !owned || std::equal(owned->begin(), owned->end(), view->begin(), view->end());
}

// The string form follows the same rule: presence must agree before the texts are compared.
bool same(const std::optional<std::string>& owned, const std::optional<std::string_view>& view) {
  if (owned.has_value() != view.has_value()) return false;
  return !owned || *owned == *view;
}

bool same(const CDemoPacket& owned, const CDemoPacketView& view) { return same(owned.data, view.data); }

// Tables are compared in order, by position. The size check comes first so that indexing
// `view.tables[t]` stays in range.
bool same(const CDemoStringTables& owned, const CDemoStringTablesView& view) {
  if (owned.tables.size() != view.tables.size()) return false;
  for (size_t t = 0; t < owned.tables.size(); ++t) {
    const auto& a = owned.tables[t];
    const auto& b = view.tables[t];
    // The item and client-side item counts must match before the loops below index both sides by
    // the same `i`.
    if (!same(a.table_name, b.table_name) || a.table_flags != b.table_flags ||
        a.items.size() != b.items.size() || a.items_clientside.size() != b.items_clientside.size())
      return false;
    for (size_t i = 0; i < a.items.size(); ++i)
      if (!same(a.items[i].str, b.items[i].str) || !same(a.items[i].data, b.items[i].data))
        return false;
    for (size_t i = 0; i < a.items_clientside.size(); ++i)
      if (!same(a.items_clientside[i].str, b.items_clientside[i].str) ||
          !same(a.items_clientside[i].data, b.items_clientside[i].data))
        return false;
  }
  return true;
}

// Presence of the string table and of the packet must agree before either side's value is
// dereferenced for the nested comparison.
bool same(const CDemoFullPacket& owned, const CDemoFullPacketView& view) {
  if (owned.string_table.has_value() != view.string_table.has_value() ||
      owned.packet.has_value() != view.packet.has_value())
    return false;
  return (!owned.string_table || same(*owned.string_table, *view.string_table)) &&
         (!owned.packet || same(*owned.packet, *view.packet));
}

bool same(const CsvcMsgPacketEntities& a, const CsvcMsgPacketEntitiesView& b) {
  // Each nested message must be present in both forms or in neither. When present, their counts
  // and data must match.
  const bool nested =
      a.non_transmitted_entities.has_value() == b.non_transmitted_entities.has_value() &&
      (!a.non_transmitted_entities ||
       (a.non_transmitted_entities->header_count == b.non_transmitted_entities->header_count &&
        same(a.non_transmitted_entities->data, b.non_transmitted_entities->data))) &&
      a.outofpvs_entity_updates.has_value() == b.outofpvs_entity_updates.has_value() &&
      (!a.outofpvs_entity_updates ||
       (a.outofpvs_entity_updates->count == b.outofpvs_entity_updates->count &&
        same(a.outofpvs_entity_updates->data, b.outofpvs_entity_updates->data)));
  // `alternate_baselines` and `cmd_recv_status` are compared only by element count. On the view
  // side, `cmd_recv_status` exposes a `count` rather than a container.
  return nested && a.max_entries == b.max_entries && a.updated_entries == b.updated_entries &&
         a.legacy_is_delta == b.legacy_is_delta && a.update_baseline == b.update_baseline &&
         a.baseline == b.baseline && a.delta_from == b.delta_from &&
         same(a.entity_data, b.entity_data) && a.pending_full_frame == b.pending_full_frame &&
         a.active_spawngroup_handle == b.active_spawngroup_handle &&
         a.max_spawngroup_creationsequence == b.max_spawngroup_creationsequence &&
         a.last_cmd_number_executed == b.last_cmd_number_executed &&
         a.server_tick == b.server_tick && same(a.serialized_entities, b.serialized_entities) &&
         a.alternate_baselines.size() == b.alternate_baselines.size() &&
         a.has_pvs_vis_bits_deprecated == b.has_pvs_vis_bits_deprecated &&
         a.last_cmd_number_recv_delta == b.last_cmd_number_recv_delta &&
         a.cq_starved_command_ticks == b.cq_starved_command_ticks &&
         a.cq_discarded_command_ticks == b.cq_discarded_command_ticks &&
         a.cmd_recv_status.size() == b.cmd_recv_status.count && same(a.dev_padding, b.dev_padding);
}

// Both forms of one body: both fail with one text, or both succeed with the same values.
template <class Owned, class View>
void expect_alike(std::span<const uint8_t> body, const std::string& what) {
  auto owned = decode_message<Owned>(body);
  auto view = decode_message<View>(body);
  // `ASSERT_EQ` leaves this helper on a mismatch, so the dereferences below run only when both
  // decodes agree on success or failure.
  ASSERT_EQ(owned.ok(), view.ok()) << what;
  if (!owned.ok()) {
    // On failure, the two forms must agree on the displayed error text, not just on having failed.
    EXPECT_EQ(view.error().display(), owned.error().display()) << what;
    return;
  }
  EXPECT_TRUE(same(*owned, *view)) << what;
}

// Every prefix of the body and every single-byte change of it.
template <class Owned, class View>
void expect_alike_when_damaged(const std::vector<uint8_t>& body, const std::string& what) {
  // `n` runs up to and including `body.size()`, so both the empty input and the whole body are
  // tried. A 10-byte body gives 11 prefixes.
  for (size_t n = 0; n <= body.size(); ++n)
    expect_alike<Owned, View>(std::span<const uint8_t>(body.data(), n),
                              what + " cut at " + std::to_string(n));
  for (size_t i = 0; i < body.size(); ++i)
    for (uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> damaged = body;
      damaged[i] ^= flip;
      expect_alike<Owned, View>(damaged, what + " byte " + std::to_string(i) + " ^ " +
                                             std::to_string(flip));
    }
}

TEST(MessageViews, PacketEntitiesReadAsTheOwnedForm) {
  // Several edge cases are mixed into one body: an unlisted field 14, an unknown field 999, a
  // packed run of field 22 followed by a lone element, and field 7 written twice.
  const Enc whole = Enc()
                        .varint(1, 512)
                        .varint(2, 3)
                        .varint(3, 1)
                        .bytes(7, std::vector<uint8_t>{1, 2, 3})
                        .varint(14, 9)  // not listed
                        .bytes(13, "serialized")
                        .message(15, Enc().varint(1, 4).varint(2, 5))
                        .varint(16, 1)
                        .message(19, Enc().varint(1, 2).bytes(2, "nt"))
                        .packed(22, {1, 2, 300})
                        .varint(22, 7)  // a lone element after the packed run
                        .message(23, Enc().varint(1, 1).bytes(2, "pvs"))
                        .bytes(999, "pad")
                        .bytes(7, std::vector<uint8_t>{4, 5});  // the last occurrence wins
  expect_alike_when_damaged<CsvcMsgPacketEntities, CsvcMsgPacketEntitiesView>(whole.out,
                                                                             "packet entities");
  auto view = decode_message<CsvcMsgPacketEntitiesView>(whole);
  ASSERT_TRUE(view.ok());
  // The packed run gives 3 elements (1, 2, 300) and the lone varint 7 adds one more, for a count
  // of 4.
  EXPECT_EQ(view->cmd_recv_status.count, 4u);
  ASSERT_TRUE(view->entity_data.has_value());
  // The last field written is field 7 with two payload bytes, so the view's data must point at the
  // final two bytes of `whole.out`.
  EXPECT_EQ(view->entity_data->data(), whole.out.data() + whole.out.size() - 2)
      << "a view of the input, not a copy";

  // Each malformed list must be rejected by both forms with the same text.
  const std::vector<uint8_t> bad_lists[] = {
      Enc().fixed32(22, 1).out,                   // a list element with a wrong wire type
      Enc().key(22, 2).raw_varint(2).raw({0x80, 0x80}).out,  // a packed varint runs past its run
      Enc().key(22, 2).raw_varint(11).raw(std::vector<uint8_t>(11, 0xFF)).out,  // invalid varint
  };
  for (const auto& body : bad_lists)
    expect_alike<CsvcMsgPacketEntities, CsvcMsgPacketEntitiesView>(body, "bad list");
}

TEST(MessageViews, PacketsAndFullPacketsReadAsTheOwnedForm) {
  // The table covers a full entry, an entry with only a key, a client-side entry with only data,
  // and table flags of 3.
  const Enc items = Enc().bytes(1, "key").bytes(2, "value");
  const Enc table = Enc()
                        .bytes(1, "instancebaseline")
                        .message(2, items)
                        .message(2, Enc().bytes(1, "only key"))
                        .message(3, Enc().bytes(2, "client"))
                        .varint(4, 3);
  // The full packet holds two string tables, the second with only a name, plus a packet carrying
  // data in field 3.
  const Enc full = Enc()
                       .message(1, Enc().message(1, table).message(1, Enc().bytes(1, "second")))
                       .message(2, Enc().bytes(3, "payload"));
  expect_alike_when_damaged<CDemoFullPacket, CDemoFullPacketView>(full.out, "full packet");
  // Field 3 appears twice, so both forms must settle the repeated field the same way under every
  // cut and flip.
  expect_alike_when_damaged<CDemoPacket, CDemoPacketView>(
      Enc().varint(1, 5).bytes(3, "first").bytes(3, "xy").out, "packet");
  // A badly encoded table name and a badly encoded entry key must each give the same outcome and
  // text in both forms.
  expect_alike<CDemoFullPacket, CDemoFullPacketView>(
      Enc().message(1, Enc().message(1, Enc().bytes(1, "\xFF\xFE"))).out, "table name not UTF-8");
  expect_alike<CDemoFullPacket, CDemoFullPacketView>(
      Enc().message(1, Enc().message(1, Enc().message(2, Enc().bytes(1, "\xC0\x80")))).out,
      "entry key not UTF-8");
}

// Every packet body of each test replay is compared. So are the bodies of its embedded messages of
// type 55, which are decoded here as packet entities.
TEST(MessageViews, EveryPacketOfTheReplaysReadsAsTheOwnedForm) {
  for (const char* name : testing::kDemoNames) {
    std::vector<testing::RawCommand> commands;
    ASSERT_TRUE(testing::walk_commands(testing::read_file(testing::demo_path(name)), commands));
    size_t entity_messages = 0;
    for (const auto& command : commands) {
      std::optional<Bytes> data;
      // Commands with ids 7 and 8 are decoded as packets, and id 13 as a full packet. Any other
      // command leaves `data` empty and is skipped.
      if (command.id == 7 || command.id == 8) {
        expect_alike<CDemoPacket, CDemoPacketView>(command.body, name);
        data = decode_demo_packet(command.body)->data;
      } else if (command.id == 13) {
        expect_alike<CDemoFullPacket, CDemoFullPacketView>(command.body, name);
        data = decode_demo_full_packet(command.body)->packet->data;
      }
      if (!data) continue;
      // Packet data is a sequence of messages: a ubitvar type, a varint32 byte length, then that
      // many body bytes.
      BitReader reader{std::span<const uint8_t>(*data)};
      // Reading stops once fewer than 9 bits remain.
      while (reader.bits_left() >= 9) {
        const uint32_t type = reader.read_ubitvar().value();
        // The body is sized from the length prefix before `read_bytes` fills it, so a short read
        // fails the assertion instead of yielding a partial body.
        Bytes body(reader.read_varint32().value());
        ASSERT_TRUE(reader.read_bytes(body).ok());
        if (type != 55) continue;
        expect_alike<CsvcMsgPacketEntities, CsvcMsgPacketEntitiesView>(body, name);
        ++entity_messages;
      }
    }
    // Each replay must yield more than 40 entity messages, so the comparison above cannot pass
    // while checking almost nothing.
    EXPECT_GT(entity_messages, 40u) << name;
  }
}

}  // namespace
}  // namespace quarn
