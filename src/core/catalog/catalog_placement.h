// Where a user puts a catalog. Every message about a missing or unusable catalog ends with it:
// nothing downloads catalogs, so the message has to say where one goes.
#pragma once

#include <string_view>

namespace quarn {

inline constexpr std::string_view kCatalogPlacement =
    "a catalog is a folder of heroes.json, abilities.json, modifiers.json and misc.json, one per "
    "version, under the quarn data directory (QUARN_DATA_DIR, else $XDG_DATA_HOME/quarn, else "
    "~/.local/share/quarn); `quarn versions` lists the installed ones";

}  // namespace quarn
