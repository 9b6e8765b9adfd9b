// The loader-pass collectors of the entity datasets: each wraps one dataset's keys, tracking
// state and rows (objective_datasets, breakable_datasets, urn_dataset, rift_datasets,
// ability_datasets, modifier_datasets) behind the pass's collector interface.
#pragma once

#include <memory>

#include "core/datasets/dataset_collector.h"

namespace quarn {

std::unique_ptr<DatasetCollector> make_street_brawl_ticks_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_rift_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_ability_upgrades_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_objectives_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_stat_modifier_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_active_modifiers_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_ability_ticks_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_urn_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_neutrals_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_breakables_collector(const WantedDatasets& wanted);
std::unique_ptr<DatasetCollector> make_sinners_collector(const WantedDatasets& wanted);

}  // namespace quarn
