// Throughput of our Snappy decompressor against libsnappy on the compressed command bodies of
// the real replays. Both write into buffers sized once beforehand, as read_command_body does.
//
//   snappy_bench [replay.dem ...]   (run from the project root: defaults to tests/data's replays)
#include <snappy.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_format/container/snappy.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file, skips its first 16 bytes, then walks records of three varints (command, an
// ignored value, body size) followed by the body. It keeps a copy of each body whose command has
// bit 64 set, since these are taken as the compressed ones. An unreadable or short file yields no
// bodies.
std::vector<Bytes> compressed_bodies(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), {});
  std::vector<Bytes> bodies;
  size_t pos = 16;
  // Little-endian groups of 7 bits, at most five bytes, where the fifth byte adds only its low 4
  // bits so the value stays within 32 bits; for example 0x96 0x01 gives 0x16 | (1 << 7) = 150.
  auto varint = [&]() {
    uint32_t value = 0;
    for (int i = 0; i < 5 && pos < file.size(); ++i) {
      const uint8_t byte = file[pos++];
      value |= static_cast<uint32_t>(byte & (i == 4 ? 0x0F : 0x7F)) << (7 * i);
      if (byte < 0x80 || i == 4) break;
    }
    return value;
  };
  while (pos < file.size()) {
    const uint32_t cmd = varint();
    varint();
    const uint32_t size = varint();
    // Compared by subtraction so that a huge size cannot overflow pos + size; a truncated last
    // record ends the walk.
    if (size > file.size() - pos) break;
    if (cmd & 64) bodies.emplace_back(file.begin() + pos, file.begin() + pos + size);
    pos += size;
  }
  return bodies;
}

// Keeps the fastest of repeated runs in `best`, so callers must start it high.
template <class F>
void time_best(F&& f, double& best) {
  const auto start = std::chrono::steady_clock::now();
  f();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (s < best) best = s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) paths.push_back(argv[i]);
  if (paths.empty()) {
    for (const char* name : {"deadlock_hltv_10423.dem", "deadlock_hltv_10524.dem"})
      paths.push_back(std::string("tests/data/") + name);
  }

  std::vector<Bytes> bodies;
  for (const auto& path : paths)
    for (auto& body : compressed_bodies(path)) bodies.push_back(std::move(body));
  std::vector<Bytes> ours(bodies.size()), theirs(bodies.size());
  uint64_t total_out = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Sizes each output from the body's own length header here, so the timed runs never allocate.
    const uint64_t n = *quarn::snappy_decompressed_length(bodies[i]);
    ours[i].resize(n);
    theirs[i].resize(n);
    total_out += n;
  }
  if (bodies.empty()) {
    std::fprintf(stderr, "no compressed bodies found\n");
    return 1;
  }

  const int passes = 20;
  auto run_ours = [&] {
    for (int p = 0; p < passes; ++p)
      for (size_t i = 0; i < bodies.size(); ++i)
        if (!quarn::snappy_decompress(bodies[i], ours[i]).ok()) std::abort();
  };
  auto run_theirs = [&] {
    for (int p = 0; p < passes; ++p)
      for (size_t i = 0; i < bodies.size(); ++i)
        if (!snappy::RawUncompress(reinterpret_cast<const char*>(bodies[i].data()),
                                   bodies[i].size(), reinterpret_cast<char*>(theirs[i].data())))
          std::abort();
  };
  // These untimed runs fill both outputs so they can be compared before any timing.
  run_ours();
  run_theirs();
  // The answer is checked, so a fast wrong result cannot pass for progress.
  if (ours != theirs) {
    std::fprintf(stderr, "outputs differ\n");
    return 1;
  }
  // Alternating runs, best of each, so that load from other processes hits both alike.
  double t_ours = 1e30, t_theirs = 1e30;
  for (int r = 0; r < 25; ++r) {
    time_best(run_ours, t_ours);
    time_best(run_theirs, t_theirs);
  }
  // Megabytes produced by one timed run across all 20 passes.
  const double mb = static_cast<double>(total_out) * passes / 1e6;
  std::printf("bodies %zu, decompressed %.1f MB per pass\n", bodies.size(), total_out / 1e6);
  std::printf("quarn     %8.1f MB/s\n", mb / t_ours);
  std::printf("libsnappy %8.1f MB/s\n", mb / t_theirs);
  // Above 100 means ours took less time than libsnappy.
  std::printf("ratio     %8.1f %%\n", 100.0 * t_theirs / t_ours);
  return 0;
}
