#include "core/datasets/entity_rows.h"

#include "demo_format/entity/serializer.h"

namespace quarn {

const Serializer* serializer_named(const ParserState& state, std::string_view class_name) {
  const auto* found = find_serializer(state.serializers, class_name);
  return found && *found ? found->get() : nullptr;
}

std::optional<FieldKey> key_in(const Serializer* serializer, std::string_view name) {
  return serializer ? resolve_field_key(*serializer, name) : std::nullopt;
}

WorldPositionKeys origin_keys(const Serializer* serializer) {
  constexpr std::string_view prefix = "CBodyComponent.m_skeletonInstance.m_vecOrigin.";
  const auto at = [&](std::string_view member) {
    return key_in(serializer, std::string(prefix) + std::string(member));
  };
  return {at("m_cellX"), at("m_cellY"), at("m_cellZ"), at("m_vecX"), at("m_vecY"), at("m_vecZ")};
}

Result<frame::Frame, frame::FrameError> frame_from_columns(std::vector<frame::NamedColumn> columns) {
  auto built = frame::Frame::make(std::move(columns));
  if (!built.ok())
    return make_err(frame::FrameError{"Failed to create DataFrame: " + built.error().message});
  return std::move(built).value();
}

}  // namespace quarn
