// The fuzzed entry points, one per input surface of the library: a whole replay, one protobuf
// message, one catalog file. libFuzzer drives them (fuzz/fuzz_entry.cpp); the unit tests replay
// the saved cases of fuzz/regressions through the same functions. None may crash, hang, trip a
// sanitizer or allocate without bound, whatever the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quarn::fuzz {

// The bytes as a replay file: checked and opened as a Demo is, then one pass with every dataset
// collector and one snapshot pass over every snapshot dataset.
void run_replay_input(std::span<const uint8_t> data);

// The first byte picks a decoder of message_decoders() (modulo their number), the rest is the
// message.
void run_message_input(std::span<const uint8_t> data);

// The first byte picks a catalog reader (modulo their number), the rest is the file's text.
void run_catalog_input(std::span<const uint8_t> data);

}  // namespace quarn::fuzz
