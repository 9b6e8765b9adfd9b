/*
 * Builds each DemoError from its factory by wrapping one payload alternative in the shared detail,
 * and renders any error as a one-line message. Command and packet-message errors own an inner
 * error, so display recurses down that chain to produce nested text, while innermost walks the
 * same chain iteratively to reach the first error that carries no context.
 */
#include "demo_format/container/demo_error.h"

#include <string>

namespace quarn {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {0x50, 0x42, 0x44, 0x45, 0x4D, 0x53, 0x32, 0x00};

// Keeps the first seven bytes as characters and appends a literal backslash-zero for the eighth,
// which is zero, so the message shows the terminator without holding a raw NUL character.
std::string expected_magic_text() {
  std::string text(kMagic.begin(), kMagic.begin() + 7);
  return text + "\\0";
}

}  // namespace

DemoError DemoError::io(int code, std::string message) {
  return DemoError(demo_error::Io{code, std::move(message)});
}
DemoError DemoError::magic_mismatch(std::array<uint8_t, 8> found) {
  return DemoError(demo_error::MagicMismatch{found});
}
DemoError DemoError::unexpected_end(uint64_t needed, uint64_t available) {
  return DemoError(demo_error::UnexpectedEnd{needed, available});
}
DemoError DemoError::decompression(std::string message) {
  return DemoError(demo_error::Decompression{std::move(message)});
}
// The payload's fields are ordered limit, value, label, so the arguments are placed by that order
// and not by the order of this signature.
DemoError DemoError::limit_exceeded(const char* label, uint64_t value, uint64_t limit) {
  return DemoError(demo_error::LimitExceeded{limit, value, label});
}
DemoError DemoError::reserve_failed(uint64_t bytes, const char* label) {
  return DemoError(demo_error::ReserveFailed{bytes, label});
}
// The inner error moves into a shared const pointer, so copies of the wrapping error share the
// inner chain rather than duplicating it.
DemoError DemoError::command(uint64_t byte_offset, DemoError inner, std::optional<uint32_t> command,
                             std::optional<uint32_t> tick) {
  return DemoError(demo_error::Command{
      byte_offset, std::make_shared<const DemoError>(std::move(inner)), command, tick});
}
DemoError DemoError::packet_message(uint64_t bit_offset, DemoError inner,
                                    std::optional<uint32_t> message_type) {
  return DemoError(demo_error::PacketMessage{
      bit_offset, std::make_shared<const DemoError>(std::move(inner)), message_type});
}
DemoError DemoError::parse(std::string message) {
  return DemoError(demo_error::Parse{std::move(message)});
}

// Each pass unwraps one Command or PacketMessage level, and the loop stops at the first error of
// any other kind. The reference stays valid while this error is alive, because each level owns the
// next through its shared pointer.
const DemoError& DemoError::innermost() const {
  const DemoError* error = this;
  for (;;) {
    if (auto* c = error->get<demo_error::Command>()) {
      error = c->inner.get();
    } else if (auto* p = error->get<demo_error::PacketMessage>()) {
      error = p->inner.get();
    } else {
      return *error;
    }
  }
}

std::string display_optional(std::optional<uint32_t> value) {
  // For example, 7 gives "Some(7)" and an empty optional gives "None".
  return value ? "Some(" + std::to_string(*value) + ")" : "None";
}

// Each lambda returns a std::string. For example, a Command at byte 16 with no command or tick,
// wrapping unexpected_end(8, 0), reads "command at byte 16 (command None, tick None): unexpected
// end of data: needed 8 bits, have 0".
std::string DemoError::display() const {
  using namespace demo_error;
  return std::visit(
      Overloaded{
          [](const Io& e) { return "IO error: " + e.message; },
          [](const MagicMismatch& e) {
            std::string found = "[";
            // The found bytes print as decimal numbers separated by ", ".
            for (size_t i = 0; i < e.found.size(); ++i) {
              if (i) found += ", ";
              found += std::to_string(e.found[i]);
            }
            found += "]";
            return "invalid demo file: magic bytes mismatch (expected " + expected_magic_text() +
                   ", got " + found + ")";
          },
          [](const UnexpectedEnd& e) {
            return "unexpected end of data: needed " + std::to_string(e.needed) + " bits, have " +
                   std::to_string(e.available);
          },
          [](const Decompression& e) { return "decompression error: " + e.message; },
          [](const LimitExceeded& e) {
            return std::string(e.label) + " exceeds decode limit: " + std::to_string(e.value) +
                   " > " + std::to_string(e.limit);
          },
          [](const ReserveFailed& e) {
            return "could not reserve " + std::to_string(e.bytes) + " bytes for " + e.label;
          },
          [](const Command& e) {
            return "command at byte " + std::to_string(e.byte_offset) + " (command " +
                   display_optional(e.command) + ", tick " + display_optional(e.tick) +
                   "): " + e.inner->display();
          },
          [](const PacketMessage& e) {
            return "packet message at bit " + std::to_string(e.bit_offset) + " (type " +
                   display_optional(e.message_type) + "): " + e.inner->display();
          },
          [](const Parse& e) { return "parse error: " + e.message; },
      },
      *detail_);
}

// A free-function form of display, for callers that take a plain function.
std::string demo_error_display(const DemoError& error) { return error.display(); }

}  // namespace quarn
