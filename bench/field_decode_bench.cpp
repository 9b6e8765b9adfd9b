// Field decoding, the innermost loop of entity replay: Huffman-coded field paths, path
// resolution, value decoding and storing into an entity's field map. Synthetic deltas check their
// answer against what the generator wrote; the real replays' instance baselines (real bits)
// must all decode, to the same field count every round.
//
//   field_decode_bench [replay.dem ...]   (from the project root: defaults to tests/data's replays)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../tests/cpp/bit_writer.h"
#include "core/playback/prepared_playback.h"
#include "demo_format/entity/entity_table.h"
#include "demo_format/entity/field_decoder.h"
#include "demo_format/entity/field_path.h"
#include "demo_format/entity/field_state.h"
#include "demo_format/entity/serializer.h"

namespace {

using namespace quarn;
using quarn::testing::BitWriter;
using O = FieldPathOp;

// Built once: a depth-first walk from the tree's root carries the bit string of the path taken
// ("0" for child 0, "1" for child 1), and each leaf (op >= 0) stores its prefix under its op. The
// visiting order does not matter, because every leaf has exactly one path.
const std::string& code_of(O op) {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> out(kFieldPathOpCount);
    const FieldPathTree& tree = field_path_tree();
    std::vector<std::pair<int, std::string>> stack = {{tree.root, ""}};
    while (!stack.empty()) {
      auto [node, prefix] = stack.back();
      stack.pop_back();
      const FieldPathNode& n = tree.nodes[static_cast<size_t>(node)];
      if (n.op >= 0) {
        out[static_cast<size_t>(n.op)] = prefix;
        continue;
      }
      stack.push_back({n.child[0], prefix + "0"});
      stack.push_back({n.child[1], prefix + "1"});
    }
    return out;
  }();
  return codes[static_cast<size_t>(op)];
}

// Writes the op's code from its first character on, the same order a decoder walking down from the
// root reads it.
void write_op(BitWriter& w, O op) {
  for (char c : code_of(op)) w.bit(c == '1');
}

// A serializer of 48 top-level fields with the common decoders, plus a pointer to a nested
// serializer of 16 fields (depth-2 paths).
struct Schema {
  Serializer top;
  std::vector<const FieldDecoder*> top_decoders;
  std::vector<const FieldDecoder*> nested_decoders;
};

std::shared_ptr<SerializerField> make_field(FieldDecoder decoder) {
  auto f = std::make_shared<SerializerField>();
  f->decoder = std::move(decoder);
  return f;
}

Schema make_schema() {
  using K = FieldDecoderKind;
  // A 12-bit quantized float over -4096 to 4096; write_value writes 12 raw bits for it, and for
  // each component of Vector3, to match.
  const QuantizedFloat q = build_quantized_float(12, std::nullopt, -4096.0f, 4096.0f).value();
  // Field i takes kinds[i % 8], so the eight kinds repeat: field 10, for example, is a Bool.
  const FieldDecoder kinds[] = {
      FieldDecoder(K::U64),          FieldDecoder(K::I64),
      FieldDecoder(K::Bool),         FieldDecoder::quantized_float(q),
      FieldDecoder(K::F32NoScale),   FieldDecoder(K::F32Coord),
      FieldDecoder(K::F32SimulationTime),
      FieldDecoder::with_inner(K::Vector3, FieldDecoder::quantized_float(q)),
  };
  Schema s;
  s.top.name = "Synthetic";
  auto nested = std::make_shared<Serializer>();
  // The nested serializer's 16 fields run through the eight kinds twice.
  for (int i = 0; i < 16; ++i) nested->fields.push_back(make_field(kinds[i % 8]));
  for (int i = 0; i < 48; ++i) {
    auto f = make_field(kinds[i % 8]);
    // The last top-level field is replaced by a Bool pointer field whose child is the nested
    // serializer; paths into it have depth 2.
    if (i == 47) {
      f->decoder = FieldDecoder(K::Bool);
      f->special = FieldSpecial::pointer_field();
      f->child = nested;
    }
    s.top.fields.push_back(f);
  }
  return s;
}

// Writes one value for each decoder kind in make_schema; what it writes must take the same bits
// the matching decoder reads, or the values after it fall out of step.
void write_value(BitWriter& w, const FieldDecoder& d, std::mt19937& rng) {
  using K = FieldDecoderKind;
  switch (d.kind) {
    case K::U64: w.varint(rng() % 100000); break;
    case K::I64: w.varint(rng() % 1000); break;
    case K::Bool: w.bit(rng() & 1); break;
    case K::F32Quantized: w.bits(rng() & 0xFFF, 12); break;
    case K::F32NoScale: w.bits(0x3F800000, 32); break;
    // Three single bits, then 14 bits and 5 bits of random content.
    case K::F32Coord: w.bit(1).bit(1).bit(rng() & 1).bits(rng() & 0x3FFF, 14).bits(rng() & 31, 5); break;
    case K::F32SimulationTime: w.varint(rng() % 100000); break;
    case K::Vector3:
      for (int i = 0; i < 3; ++i) w.bits(rng() & 0xFFF, 12);
      break;
    // Kinds not used by make_schema write nothing.
    default: break;
  }
}

// bits holds the path ops followed by every value; keys are the FieldKeys the decoder is expected
// to produce, and paths is their count.
struct Delta {
  BitWriter bits;
  size_t paths = 0;
  std::vector<FieldKey> keys;  // in path order
};

// One delta that changes every top-level field and every nested one, a shape typical of entity
// creation: IncLast1 steps and one push into the nested serializer.
Delta make_delta(const Schema& s, std::mt19937& rng) {
  Delta d;
  // Packs the components one byte each from the lowest byte upward, with depth minus one in the
  // top byte: {47, 3} gives (1 << 56) | (3 << 8) | 47 = 0x010000000000032F.
  const auto key = [](std::initializer_list<uint8_t> c) {
    FieldKey k = (c.size() - 1) << 56;
    size_t i = 0;
    for (uint8_t x : c) k |= FieldKey{x} << (8 * i++);
    return k;
  };
  // Each IncLast1 advances the last component by one; the expected keys start at field 0, so the
  // first op lands on field 0.
  for (uint8_t i = 0; i < 47; ++i) {
    write_op(d.bits, O::IncLast1);
    d.keys.push_back(key({i}));
  }
  write_op(d.bits, O::IncLast1);
  d.keys.push_back(key({47}));
  // PushZero appends a component of 0, moving from {47} to {47, 0} inside the nested serializer.
  write_op(d.bits, O::PushZero);  // into the nested serializer
  d.keys.push_back(key({47, 0}));
  for (uint8_t j = 1; j < 16; ++j) {
    write_op(d.bits, O::IncLast1);
    d.keys.push_back(key({47, j}));
  }
  // Finish closes the path list; the value bits begin right after it.
  write_op(d.bits, O::Finish);
  // Values follow all the paths, in path order.
  for (uint8_t i = 0; i < 47; ++i) write_value(d.bits, s.top.fields[i]->decoder, rng);
  // Field 47's value is its Bool, written directly as a set bit rather than a random one, ahead of
  // the 16 nested values that follow it in path order.
  d.bits.bit(1);
  for (uint8_t j = 0; j < 16; ++j) {
    write_value(d.bits, s.top.fields[47]->child->fields[j]->decoder, rng);
  }
  // 48 top-level paths plus 16 nested ones: 64 per delta.
  d.paths = d.keys.size();
  return d;
}

// Returns the fastest of the rounds; f's own result is ignored, and the workloads report failure
// through captured flags.
template <class F>
double best_seconds(int rounds, F&& f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

// serializer is reached through the PreparedPlayback kept alive in replay_baselines' keep vector;
// bytes is the class's baseline payload.
struct Baseline {
  const Serializer* serializer;
  std::vector<uint8_t> bytes;
};

// Every class baseline of a replay with its class's serializer, and the prepared state that
// keeps the serializers alive.
std::vector<Baseline> replay_baselines(const std::string& path,
                                       std::vector<PreparedPlayback>& keep) {
  // An unreadable file gives an empty buffer, prepare_playback then fails, and the replay adds no
  // baselines.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto prepared = prepare_playback(file);
  if (!prepared.ok()) return {};
  keep.push_back(std::move(prepared).value());
  const ParserState& state = keep.back().parser_state;
  std::vector<Baseline> out;
  for (const auto& [class_id, bytes] : state.baselines) {
    const ClassInfo* info = state.class_table.find_class(class_id);
    // Classes with no network name or no matching serializer are skipped rather than counted as
    // failures.
    if (!info || !info->network_name) continue;
    const auto* serializer = find_serializer(state.serializers, *info->network_name);
    if (serializer) out.push_back({serializer->get(), bytes});
  }
  return out;
}

int run_benchmarks(const std::vector<std::string>& replays) {
  const Schema schema = make_schema();
  // A fixed seed makes the 2000 deltas and their values the same on every run.
  std::mt19937 rng(12345);
  constexpr int kDeltas = 2000;
  std::vector<Delta> deltas;
  // 2000 deltas of 64 paths each: 128000 paths per round.
  for (int i = 0; i < kDeltas; ++i) deltas.push_back(make_delta(schema, rng));
  size_t total_paths = 0;
  for (const Delta& d : deltas) total_paths += d.paths;

  PacketDecodeContext context;
  context.scratch.reserve(512);
  context.tick_interval = kDefaultTickInterval;
  // One path buffer reused by every delta in every workload.
  std::vector<FieldKey> paths;
  bool ok = true;

  // Workload "field paths only".
  const double paths_s = best_seconds(5, [&] {
    for (const Delta& d : deltas) {
      BitReader r(d.bits.bytes(), d.bits.size_bits());
      // Any read error or a path count other than 64 marks the answers wrong without stopping the
      // timing.
      if (!read_field_paths(r, paths, context.limits).ok() || paths.size() != d.paths) ok = false;
    }
  });

  // Workload "entity deltas": paths, resolution, values and the field map.
  FieldStateMap fields;
  const double deltas_s = best_seconds(5, [&] {
    for (const Delta& d : deltas) {
      BitReader r(d.bits.bytes(), d.bits.size_bits());
      if (!read_field_paths(r, paths, context.limits).ok()) ok = false;
      for (size_t i = 0; i < paths.size(); ++i) {
        // The paths come from the generator's own schema, so each one is expected to resolve.
        const SerializerField* field = resolve_field_path(schema.top, paths[i]).value();
        auto value = decode_field_value(field->decoder, context, r);
        if (!value.ok()) {
          ok = false;
          break;
        }
        const FieldKey key = paths[i];
        // Each decoded key must match the key the generator recorded at the same position.
        if (key != d.keys[i]) ok = false;
        // Every delta writes the same 64 keys, so the map is overwritten in place and stays at 64
        // entries.
        fields.insert_or_assign(key, std::move(value).value());
      }
      // Only padding of up to seven bits may remain after the last value; eight or more means
      // fewer bits were read than the generator wrote.
      if (r.bits_left() >= 8) ok = false;
    }
  });
  if (fields.size() != 64) ok = false;

  // Workload "field map copy": a session copies every entity's map.
  FieldStateMap copy;
  const double copy_s = best_seconds(5, [&] {
    // 1000 copies per round; the printed figure divides the round time by 1000 to give one copy.
    for (int i = 0; i < 1000; ++i) copy = fields;
  });

  // Workload "real baselines": every class baseline of the replays, decoded into a fresh entity.
  std::vector<PreparedPlayback> keep;
  std::vector<Baseline> baselines;
  for (const std::string& path : replays) {
    std::vector<Baseline> more = replay_baselines(path, keep);
    // A replay that yields no baselines, through a read, prepare or lookup failure, marks the
    // answers wrong.
    if (more.empty()) ok = false;
    baselines.insert(baselines.end(), more.begin(), more.end());
  }
  size_t baseline_fields = 0, baseline_bytes = 0;
  for (const Baseline& b : baselines) baseline_bytes += b.bytes.size();
  // Each round decodes every baseline into a new, empty Entity, so rounds do not build on each
  // other.
  const double baselines_s = best_seconds(5, [&] {
    size_t fields_this_round = 0;
    for (const Baseline& b : baselines) {
      Entity entity;
      BitReader r(b.bytes);
      if (!decode_entity_delta(entity, r, *b.serializer, context, paths).ok()) ok = false;
      fields_this_round += entity.fields.size();
    }
    // The first round records its field count; each later round must reproduce it exactly.
    if (baseline_fields != 0 && fields_this_round != baseline_fields) ok = false;
    baseline_fields = fields_this_round;
  });
  // Real baselines that decode to no fields at all also count as a wrong answer.
  if (!baselines.empty() && baseline_fields == 0) ok = false;

  // Rates are derived from the best round: 128000 paths in 2 ms, for example, gives 64.0 M
  // paths/s.
  std::printf("field paths only: %zu paths in %.3f ms = %.1f M paths/s\n", total_paths,
              paths_s * 1e3, total_paths / paths_s / 1e6);
  std::printf("entity deltas: %zu fields in %.3f ms = %.1f M fields/s (%.1f ns/field)\n",
              total_paths, deltas_s * 1e3, total_paths / deltas_s / 1e6,
              deltas_s * 1e9 / total_paths);
  std::printf("field map copy (64 fields): %.1f ns per copy\n", copy_s * 1e9 / 1000);
  std::printf("real baselines: %zu classes, %zu fields, %.1f KB in %.3f ms = %.1f M fields/s, "
              "%.1f MB/s\n",
              baselines.size(), baseline_fields, baseline_bytes / 1e3, baselines_s * 1e3,
              baseline_fields / baselines_s / 1e6, baseline_bytes / baselines_s / 1e6);
  std::printf("answers %s\n", ok ? "checked" : "WRONG");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> replays;
  for (int i = 1; i < argc; ++i) replays.push_back(argv[i]);
  if (replays.empty()) {
    // Relative paths, so the default replays are found only when run from the project root.
    for (const char* name : {"deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"})
      replays.push_back(std::string("tests/data/") + name);
  }
  return run_benchmarks(replays);
}
