// A tiny hand-built world for entity tests: two classes with three plain fields each, and bit
// strings for their deltas. Field-path codes, first bit first: IncLast1 0, Finish 1 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "demo_format/entity/parser_state.h"
#include "demo_format/entity/serializer.h"

namespace quarn::testing {

inline std::shared_ptr<const SerializerField> plain_field(const char* type, const char* name,
                                                          FieldDecoderKind kind) {
  auto field = std::make_shared<SerializerField>();
  field->var_type = type;
  field->var_name = name;
  field->decoder = FieldDecoder(kind);
  return field;
}

// Fields: 0 m_iHealth (I64), 1 m_bAlive (Bool), 2 m_iTeamNum (U64).
inline std::shared_ptr<const Serializer> thing_serializer(const char* name) {
  auto serializer = std::make_shared<Serializer>();
  serializer->name = name;
  serializer->fields = {plain_field("int32", "m_iHealth", FieldDecoderKind::I64),
                        plain_field("bool", "m_bAlive", FieldDecoderKind::Bool),
                        plain_field("uint8", "m_iTeamNum", FieldDecoderKind::U64)};
  return serializer;
}

// Classes 1 "CThing" and 3 "COther" (class id width 2), both with serializers.
inline ParserState thing_state() {
  ParserState state;
  std::vector<ClassInfo> classes = {{1, make_shared_text("CThing"), "DT_Thing"},
                                    {3, make_shared_text("COther"), "DT_Other"}};
  state.class_table = build_class_table(std::move(classes), 0x10000, 0xFFFF).value();
  state.serializers.emplace("CThing", thing_serializer("CThing"));
  state.serializers.emplace("COther", thing_serializer("COther"));
  state.serializers_installed = state.classes_installed = true;
  return state;
}

// A delta that sets field 0 (zigzag varint) and, when `alive` is given, field 1.
inline void write_delta(BitWriter& w, int health, int alive = -1) {
  w.bit(0);  // IncLast1 -> [0]
  if (alive >= 0) w.bit(0);  // IncLast1 -> [1]
  w.bit(1).bit(0);  // Finish
  w.varint(static_cast<uint64_t>(health) << 1 ^ static_cast<uint64_t>(health >> 31));
  if (alive >= 0) w.bit(alive);
}

inline void write_create(BitWriter& w, uint32_t step, uint32_t class_id, uint32_t serial,
                         int health) {
  w.ubitvar(step).bit(0).bit(1).bits(class_id, 2).bits(serial, 17).varint(0);
  write_delta(w, health);
}

inline void write_update(BitWriter& w, uint32_t step, int health, int alive = -1) {
  w.ubitvar(step).bit(0).bit(0);
  write_delta(w, health, alive);
}

inline void write_leave(BitWriter& w, uint32_t step, bool delete_it) {
  w.ubitvar(step).bit(1).bit(delete_it);
}

}  // namespace quarn::testing
