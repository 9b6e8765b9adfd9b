// What only the host package knows, fetched before a core call that needs it: the breakable
// names and the newest catalog's modifier value types of a dataset load, and the hero names of
// the banned heroes. Each reports a failure as the pending Python exception.
#pragma once

#include <cstdint>
#include <string>

#include "core/session/dataset_loader.h"
#include "demo_format/flat_map.h"
#include "python/binding.h"

namespace quarn::py {

// The inputs `plan` asks for: quarn.breakable_names() first, then the modifier value types of the
// catalog directory that quarn.data.update() gives. False with the error pending.
bool fetch_host_inputs(const LoadPlan& plan, HostInputs& inputs);

// quarn.hero_names(): hero id to name. False with the error pending.
bool fetch_hero_names(FlatMap<int64_t, std::string>& out);

}  // namespace quarn::py
