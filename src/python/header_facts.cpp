// The file header and file info from the demo container.
#include "python/header_facts.h"

#include "core/demo/file_info.h"
#include "python/error_mapping.h"

namespace quarn::py {

Result<HeaderFacts, PyError> read_header_facts(std::span<const uint8_t> demo) {
  auto header = read_file_header(demo);
  // The core error becomes a PyError here, so the caller gets an exception to raise later, once
  // the interpreter lock is held.
  if (!header) return make_err(to_python_error(header.error()));
  return HeaderFacts{header->build_num, std::move(header->map_name)};
}

Result<InfoFacts, PyError> read_info_facts(std::span<const uint8_t> demo) {
  auto info = read_file_info(demo);
  if (!info) return make_err(to_python_error(info.error()));
  return InfoFacts{info->playback_ticks, info->playback_time};
}

}  // namespace quarn::py
