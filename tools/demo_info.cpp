// Prints what the container reads from one replay: header facts, file info, keyframes, the
// ticks after signon, the commands by id and the packet messages by type.
//
//   demo_info REPLAY.dem
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/demo/file_info.h"
#include "core/demo/packet_scan.h"
#include "demo_format/container/bit_reader.h"

#include "demo_format/container/demo_stream.h"
#include "demo_format/container/stream_index.h"
#include "demo_format/proto/demo_messages.h"
#include "demo_format/proto/message_names.h"

namespace {

using namespace quarn;

// Renders an optional for the report: "(absent)" when empty, a string wrapped in double quotes,
// and any other type through std::to_string, so T must be std::string or a type std::to_string
// accepts.
template <class T>
std::string text(const std::optional<T>& value) {
  if (!value) return "(absent)";
  if constexpr (std::is_same_v<T, std::string>) {
    return "\"" + *value + "\"";
  } else {
    return std::to_string(*value);
  }
}

// Inner message types of every packet and full packet, counted.
DemoResult<std::map<uint32_t, size_t>> count_inner_messages(const DemoReader& reader) {
  // Keyed by inner message type; the std::map keeps the final listing sorted by type number.
  std::map<uint32_t, size_t> counts;
  CommandStream stream = command_stream(reader);
  std::vector<uint8_t> body;
  for (;;) {
    // Any failure reading a command ends the whole count with that error, so no partial counts are
    // returned.
    auto next = QUARN_TRY(next_command(stream));
    // An empty result marks the end of the stream; a DEM_Stop command also ends the walk, so
    // commands after it are never counted.
    if (!next || next->id == DEM_Stop) break;
    const uint32_t id = next->id;
    // Only these three command kinds carry embedded packet bytes; every other command is skipped
    // without reading its body.
    if (id != DEM_Packet && id != DEM_SignonPacket && id != DEM_FullPacket) continue;
    QUARN_TRY(read_command_body(*next, body));
    std::optional<Bytes> data;
    // A full packet may carry no embedded packet, in which case data stays empty and the command
    // is skipped below.
    if (id == DEM_FullPacket) {
      auto full = decode_demo_full_packet(body);
      if (!full) return make_err(DemoError::parse(full.error().display()));
      if (full->packet) data = full->packet->data;
    } else {
      auto packet = decode_demo_packet(body);
      if (!packet) return make_err(DemoError::parse(packet.error().display()));
      data = packet->data;
    }
    if (!data) continue;
    BitReader bits(*data);
    // Each message is a ubitvar type, a varint32 byte size, then that many bytes. Eight or fewer
    // leftover bits are treated as padding and not parsed.
    while (bits.bits_left() > 8) {
      const uint32_t type = QUARN_TRY(bits.read_ubitvar());
      const uint32_t size = QUARN_TRY(bits.read_varint32());
      // The size is widened before multiplying because a 32-bit size * 8 can wrap: a size of
      // 0x20000000 gives 2^32, which would wrap to 0 and pass the check.
      if (uint64_t{size} * 8 > bits.bits_left())
        return make_err(DemoError::unexpected_end(uint64_t{size} * 8, bits.bits_left()));
      QUARN_TRY(bits.skip_bits(uint64_t{size} * 8));
      // Counted only after the body has been skipped in full.
      ++counts[type];
    }
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarn;
  // Exit status 2 is for usage errors and 1 for a file that cannot be opened or a container that
  // fails to open.
  if (argc != 2) {
    std::fprintf(stderr, "usage: demo_info REPLAY.dem\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  // Reads the whole file into memory; the extra parentheses keep the declaration from parsing as a
  // function declaration.
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  std::printf("file: %s (%zu bytes)\n", argv[1], file.size());

  // Only this failure stops the tool; each later section reports its own error and the rest still
  // run.
  auto reader = open_demo(file);
  if (!reader) {
    std::printf("open: %s\n", reader.error().display().c_str());
    return 1;
  }
  std::printf("file-info offset: %s, spawn-groups offset: %s\n",
              text(reader->file_info_offset).c_str(), text(reader->spawn_groups_offset).c_str());

  // The header and file info are read from the raw bytes, independently of the reader.
  if (auto header = read_file_header(file)) {
    std::printf("file header: stamp \"%s\", map %s, build %s, server %s, client %s, game dir %s\n",
                header->demo_file_stamp.c_str(), text(header->map_name).c_str(),
                text(header->build_num).c_str(), text(header->server_name).c_str(),
                text(header->client_name).c_str(), text(header->game_directory).c_str());
    std::printf("  patch %s, fullpackets version %s, demo version %s, server start tick %s\n",
                text(header->patch_version).c_str(), text(header->fullpackets_version).c_str(),
                text(header->demo_version_name).c_str(), text(header->server_start_tick).c_str());
  } else {
    std::printf("file header: %s\n", header.error().display().c_str());
  }

  if (auto info = read_file_info(file)) {
    std::printf("file info: playback time %s, ticks %s, frames %s, game info %s\n",
                info->playback_time ? std::to_string(*info->playback_time).c_str() : "(absent)",
                text(info->playback_ticks).c_str(), text(info->playback_frames).c_str(),
                info->game_info ? "present" : "absent");
  } else {
    std::printf("file info: %s\n", info.error().display().c_str());
  }

  if (auto index = build_stream_index(*reader)) {
    std::printf("post-signon offset: %s\n", text(index->post_signon_offset).c_str());
    std::printf("keyframes: %zu\n", index->keyframes.size());
    for (const Keyframe& k : index->keyframes)
      std::printf("  offset %llu tick %u\n", static_cast<unsigned long long>(k.offset), k.tick);
    // Ticks may repeat in the index, so the distinct count can be lower; first and last are the
    // recorded order's ends, not the minimum and maximum.
    const std::set<uint32_t> distinct(index->ticks.begin(), index->ticks.end());
    std::printf("ticks after signon: %zu recorded, %zu distinct", index->ticks.size(),
                distinct.size());
    if (!index->ticks.empty())
      std::printf(", first %u, last %u", index->ticks.front(), index->ticks.back());
    std::printf("\n");
  } else {
    std::printf("stream index: %s\n", index.error().display().c_str());
  }

  std::map<uint32_t, std::pair<size_t, size_t>> commands;  // id: count, compressed
  CommandStream stream = command_stream(*reader);
  for (;;) {
    // Unlike count_inner_messages, this walk does not stop at DEM_Stop and continues to the end of
    // the stream; on an error the counts gathered so far are still printed.
    auto next = next_command(stream);
    if (!next) {
      std::printf("command walk: %s\n", next.error().display().c_str());
      break;
    }
    if (!*next) break;
    // Indexing the map creates a zeroed entry for a new id; the bindings refer into that entry, so
    // the increments update it in place.
    auto& [count, compressed] = commands[(*next)->id];
    ++count;
    compressed += (*next)->compressed;
  }
  std::printf("commands by id (count, compressed):\n");
  for (const auto& [id, counts] : commands)
    std::printf("  %5u %zu %zu\n", id, counts.first, counts.second);

  if (auto counts = count_inner_messages(*reader)) {
    std::printf("inner packet messages by type:\n");
    for (const auto& [type, count] : *counts) {
      // Types without a known name print an empty name column.
      const char* name = packet_message_name(type);
      std::printf("  %5u %-36s %zu\n", type, name ? name : "", count);
    }
  } else {
    std::printf("inner packet messages: %s\n", counts.error().display().c_str());
  }

  // Everything the scan can collect: every nameable type and legacy game events.
  WantedMessageTypes wanted = {kLegacyGameEvent};
  // Only ids 0 to 999 are probed for names, so named types at 1000 or above are not requested.
  for (uint32_t type = 0; type < 1000; ++type)
    if (packet_message_name(type)) wanted.insert(type);
  if (auto collected = scan_packet_messages(file, wanted)) {
    std::map<std::string, size_t> by_name;
    // Messages are grouped by name, so different types that share a name are counted together.
    for (const CollectedMessage& m : *collected) ++by_name[m.name];
    std::printf("collected by the packet-message scan: %zu\n", collected->size());
    for (const auto& [name, count] : by_name) std::printf("  %-42s %zu\n", name.c_str(), count);
  } else {
    std::printf("packet-message scan: %s\n", collected.error().display().c_str());
  }
  return 0;
}
