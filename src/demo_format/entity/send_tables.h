// Builds the serializer registry of one send-tables command from its flattened-serializer
// message: every count and symbol reference is checked before anything is built, each message
// field becomes one shared field record however many serializers list it, and nothing is
// installed by this step (the caller swaps the result in whole).
#pragma once

#include "demo_format/container/demo_stream.h"
#include "demo_format/entity/class_table.h"
#include "demo_format/proto/serializer_messages.h"

namespace quarn {

DemoResult<SerializerRegistry> build_serializer_registry(const FlattenedSerializerMessage& message,
                                                         const DecodeLimits& limits);

}  // namespace quarn
