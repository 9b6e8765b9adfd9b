// The module's functions besides the class Demo, by the file that defines them; module.cpp adds
// them in this order.
#pragma once

#include <span>

#include "python/binding.h"

namespace quarn::py {

// `_read_catalog_names` (catalog_names.cpp).
std::span<PyMethodDef> catalog_name_functions();
// team_names, game_mode_names, patron_phase_names, hitgroup_names, lifestate_names (name_maps.cpp).
std::span<PyMethodDef> name_map_functions();

}  // namespace quarn::py
