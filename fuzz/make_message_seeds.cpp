// Seeds of the message target from real replays: each message of each replay, prefixed with the
// first byte of its decoder, at most kPerDecoder of each decoder, spread over the replay.
//
//   make_message_seeds OUTDIR REPLAY.dem...

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "demo_format/container/bit_reader.h"
#include "demo_format/container/demo_stream.h"
#include "demo_format/proto/collected_messages.h"
#include "demo_format/proto/demo_messages.h"
#include "message_decoders.h"

namespace quarn::fuzz {
namespace {

// An approximate cap: write() steps by seeds/kPerDecoder, so 79 messages give 79 files (step 1)
// and 100 give 50 (step 2, indices 0 to 98).
constexpr size_t kPerDecoder = 40;

// Collects distinct message-target inputs per decoder index while replays are walked, and writes
// them once all replays are read.
class Seeds {
 public:
  // Every decoder matching the (source, type) pair gets its own copy of the body, prefixed with
  // that decoder's index as one byte. Because there are fewer decoders than 256,
  // run_message_input's data[0] modulo the table size maps that byte back to the same index.
  void add(MessageSource source, uint32_t type, std::span<const uint8_t> body) {
    const auto decoders = message_decoders();
    for (size_t i = 0; i < decoders.size(); ++i)
      if (decoders[i].source == source && decoders[i].type == type) {
        std::string seed(1, static_cast<char>(i));
        seed.append(reinterpret_cast<const char*>(body.data()), body.size());
        // seen_ holds the prefixed string, so one body filed under two decoders is kept under
        // both, while a repeat under the same decoder is dropped.
        if (seen_.insert(seed).second) found_[i].push_back(std::move(seed));
      }
  }

  // Evenly spaced over each decoder's messages in file order.
  size_t write(const std::string& directory) const {
    size_t written = 0;
    for (const auto& [decoder, seeds] : found_) {
      const size_t step = seeds.size() > kPerDecoder ? seeds.size() / kPerDecoder : 1;
      for (size_t i = 0; i < seeds.size(); i += step) {
        // Files are named "<decoder index>-<position among that decoder's seeds>", so names never
        // collide across decoders.
        const std::string name = directory + "/" + std::to_string(decoder) + "-" + std::to_string(i);
        // The stream is a temporary, so each file is flushed and closed before the next name is
        // built.
        std::ofstream(name, std::ios::binary) << seeds[i];
        ++written;
      }
    }
    return written;
  }

 private:
  std::set<std::string> seen_;
  // Ordered by decoder index, so files are written decoder by decoder; each vector keeps file
  // order.
  std::map<size_t, std::vector<std::string>> found_;
};

// Splits a packet into (ubitvar type, varint32 size, bytes) records. The loop ends once 8 bits or
// fewer remain, and on the first malformed record, since later offsets are then unknown.
void add_packet(Seeds& seeds, std::span<const uint8_t> packet) {
  BitReader reader(packet);
  std::vector<uint8_t> body;
  while (reader.bits_left() > 8) {
    auto type = reader.read_ubitvar();
    auto size = reader.read_varint32();
    // The size is widened to 64 bits before multiplying by 8, so a huge varint cannot wrap past
    // the bits-left check before resize.
    if (!type.ok() || !size.ok() || uint64_t{*size} * 8 > reader.bits_left()) return;
    body.resize(*size);
    if (!reader.read_bytes(body).ok()) return;
    // A user message stands in the packet under its own type, or wrapped in message 72.
    seeds.add(MessageSource::Inner, *type, body);
    seeds.add(MessageSource::User, *type, body);
    // Only the wrapper message also carries a user message, which is filed under its inner type
    // when both type and data decode.
    if (*type != kSvcUserMessage) continue;
    auto user = decode_user_message(body);
    if (user.ok() && user->msg_type && user->msg_data)
      seeds.add(MessageSource::User, static_cast<uint32_t>(*user->msg_type), *user->msg_data);
  }
}

// Only entries of the ActiveModifiers table that have data are kept; they feed the single
// TableEntry decoder, type 0.
void add_string_tables(Seeds& seeds, const CDemoStringTablesView& tables) {
  for (const auto& table : tables.tables)
    if (table.table_name == "ActiveModifiers")
      for (const auto& item : table.items)
        if (item.data) seeds.add(MessageSource::TableEntry, 0, *item.data);
}

// Returns false only when the file cannot be read or opened as a demo. A command that fails to
// read or decode later just ends or skips the walk, and the replay still counts.
bool add_replay(Seeds& seeds, const char* path) {
  auto file = FileBytes::read(path);
  if (!file.ok()) return false;
  auto reader = open_demo(file->bytes());
  if (!reader.ok()) return false;
  CommandStream stream = command_stream(*reader);
  std::vector<uint8_t> body;
  for (;;) {
    auto command = next_command(stream);
    if (!command.ok() || !*command) break;
    if (!read_command_body(**command, body).ok()) break;
    const uint32_t id = (*command)->id;
    // Command 8 is filed as 7, so its body seeds the packet decoder; the two ids are decoded alike
    // just below.
    seeds.add(MessageSource::Command, id == 8 ? 7 : id, body);
    if (id == 7 || id == 8) {
      auto packet = decode_message<CDemoPacketView>(body);
      if (packet.ok() && packet->data) add_packet(seeds, *packet->data);
    } else if (id == 13) {
      // A full packet carries both a string table snapshot and a packet, and both are mined.
      auto full = decode_message<CDemoFullPacketView>(body);
      if (!full.ok()) continue;
      if (full->string_table) add_string_tables(seeds, *full->string_table);
      if (full->packet && full->packet->data) add_packet(seeds, *full->packet->data);
    } else if (id == 6) {
      auto tables = decode_message<CDemoStringTablesView>(body);
      if (tables.ok()) add_string_tables(seeds, *tables);
    }
  }
  return true;
}

}  // namespace
}  // namespace quarn::fuzz

// Every replay is read before anything is written, so an unreadable replay (exit 1) leaves OUTDIR
// untouched; wrong arguments exit 2.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_message_seeds OUTDIR REPLAY.dem...\n");
    return 2;
  }
  quarn::fuzz::Seeds seeds;
  for (int i = 2; i < argc; ++i)
    if (!quarn::fuzz::add_replay(seeds, argv[i])) {
      std::fprintf(stderr, "make_message_seeds: cannot read %s\n", argv[i]);
      return 1;
    }
  std::printf("%zu message seeds\n", seeds.write(argv[1]));
  return 0;
}
