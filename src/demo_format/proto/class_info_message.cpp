/*
 * Builds the field tables that map wire field numbers to the members of ClassT and CDemoClassInfo.
 * Each spec() builds its table and spec once, in function-local statics, and returns the same
 * object on every call.
 */
#include "demo_format/proto/class_info_message.h"

namespace quarn {

using proto::field;

const proto::MessageSpec& ClassT::spec() {
  using M = ClassT;
  static constexpr proto::FieldSpec fields[] = {
      field<&M::class_id>(1, "class_id"),
      field<&M::network_name>(2, "network_name"),
      field<&M::table_name>(3, "table_name"),
  };
  static const proto::MessageSpec spec{"ClassT", fields};
  return spec;
}

const proto::MessageSpec& CDemoClassInfo::spec() {
  using M = CDemoClassInfo;
  static constexpr proto::FieldSpec fields[] = {field<&M::classes>(1, "classes")};
  static const proto::MessageSpec spec{"CDemoClassInfo", fields};
  return spec;
}

}  // namespace quarn
