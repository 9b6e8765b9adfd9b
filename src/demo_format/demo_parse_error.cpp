/*
 * Builds the replay-level error kinds and turns them into text. Each factory wraps its payload in
 * the Detail variant. kind_number returns a wrapped DemoError's own number. For any other
 * alternative it returns 8 plus the variant index, so Io at index 1 becomes 9 and ProtoDecodeError
 * at index 4 becomes 12.
 */
#include "demo_format/demo_parse_error.h"

namespace quarn {

// Factories cover the kinds that have no implicit constructor. DemoError and ProtoDecodeError
// enter through the public converting constructors instead.
DemoParseError DemoParseError::io(int code, std::string message) {
  return DemoParseError(Detail(demo_parse_error::Io{code, std::move(message)}));
}
DemoParseError DemoParseError::magic_mismatch(std::array<uint8_t, 8> found) {
  return DemoParseError(Detail(demo_parse_error::MagicMismatch{found}));
}
DemoParseError DemoParseError::unexpected_end(uint64_t needed, uint64_t available) {
  return DemoParseError(Detail(demo_parse_error::UnexpectedEnd{needed, available}));
}
DemoParseError DemoParseError::decompression(std::string message) {
  return DemoParseError(Detail(demo_parse_error::Decompression{std::move(message)}));
}
DemoParseError DemoParseError::unknown_command_type(uint32_t command) {
  return DemoParseError(Detail(demo_parse_error::UnknownCommandType{command}));
}
DemoParseError DemoParseError::parse(std::string message) {
  return DemoParseError(Detail(demo_parse_error::Parse{std::move(message)}));
}

DemoParseError DemoParseError::interrupted() {
  return DemoParseError(Detail(demo_parse_error::Interrupted{}));
}

int DemoParseError::kind_number() const {
  if (const DemoError* inner = format()) return inner->kind_number();
  // Interrupted is the last alternative, at index 8, so it gives 8 + 8 = 16. The kind constants in
  // the header depend on this order of alternatives.
  return 8 + static_cast<int>(detail_.index());
}

bool DemoParseError::is_failed_reservation() const {
  const DemoError* inner = format();
  // The check follows the DemoError's chain to its innermost error, so a failed reservation
  // wrapped in context errors still counts.
  return inner && inner->innermost().kind() == DemoError::Kind::ReserveFailed;
}

std::string DemoParseError::display() const {
  using namespace demo_parse_error;
  return std::visit(
      Overloaded{
          [](const DemoError& e) { return e.display(); },
          [](const Io& e) { return "IO error: " + e.message; },
          // Same text as the container's own magic error.
          [](const MagicMismatch& e) { return DemoError::magic_mismatch(e.found).display(); },
          [](const UnexpectedEnd& e) {
            return "unexpected end of data: needed " + std::to_string(e.needed) + " bits, have " +
                   std::to_string(e.available);
          },
          [](const ProtoDecodeError& e) { return "protobuf decode error: " + e.display(); },
          [](const Decompression& e) { return "decompression error: " + e.message; },
          [](const UnknownCommandType& e) {
            return "unknown command type: " + std::to_string(e.command);
          },
          [](const Parse& e) { return "parse error: " + e.message; },
          [](const Interrupted&) { return std::string("interrupted"); },
      },
      detail_);
}

std::string demo_parse_error_display(const DemoParseError& error) { return error.display(); }

}  // namespace quarn
