// The street_brawl_rounds dataset: one row per decodable StreetBrawlScoring message, numbered
// from 1.
#pragma once

#include <memory>

#include "core/datasets/dataset_collector.h"

namespace quarn {

std::unique_ptr<DatasetCollector> make_street_brawl_rounds_collector(const WantedDatasets& wanted);

}  // namespace quarn
