// One decoded replicated field value. Only strings and float lists own heap memory.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

struct Vector2 {
  float x = 0.0f, y = 0.0f;
  bool operator==(const Vector2&) const = default;
};
struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  bool operator==(const Vector3&) const = default;
};
struct Vector4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
  bool operator==(const Vector4&) const = default;
};
struct QAngle {
  float pitch = 0.0f, yaw = 0.0f, roll = 0.0f;
  bool operator==(const QAngle&) const = default;
};

// Alternatives in tag order: Bool, I32, I64, U32, U64, F32, String (raw bytes, strings and binary
// blocks alike), Vector2, Vector3, Vector4, FloatVec, QAngle.
using FieldValue = std::variant<bool, int32_t, int64_t, uint32_t, uint64_t, float, std::string,
                                Vector2, Vector3, Vector4, std::vector<float>, QAngle>;

enum class FieldValueKind : uint8_t {
  Bool = 0,
  I32 = 1,
  I64 = 2,
  U32 = 3,
  U64 = 4,
  F32 = 5,
  String = 6,
  Vector2 = 7,
  Vector3 = 8,
  Vector4 = 9,
  FloatVec = 10,
  QAngle = 11,
};

inline FieldValueKind field_value_kind(const FieldValue& value) {
  return static_cast<FieldValueKind>(value.index());
}

}  // namespace quarn
