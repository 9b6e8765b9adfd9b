// The dataset table: one row per dataset, the only place that names it. A row says how the
// dataset is published, which pass builds it, what the pass must collect and decode for it, which
// collector fills it and when its frame is built, and what the host must supply. A new dataset is
// one row here plus its collector: a DatasetCollector (dataset_collector.h) in its own file with
// a factory, whose hooks check `shared.wanted` where one collector serves several datasets. The
// rules below (the wanted set, the message filter, the tracked classes, the frame order) are
// read off the rows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/datasets/dataset_collector.h"
#include "core/datasets/dataset_id.h"

namespace quarn {

enum class DatasetRoad : uint8_t {
  Snapshot,  // the keyframe-segmented snapshot pass
  Loader,    // the filtered loader pass, shared by every event and entity dataset of a load
};

// Datasets requested together with any member of their group.
enum class CoupledGroup : uint8_t { None, Kill, Purchase };

// What the host package supplies before a load that wants the dataset; the docstring says
// that it reads the newest installed catalog.
enum class HostInput : uint8_t { None, BreakableNames, ModifierValueTypes };

// How the docstring says the dataset is loaded (the preloaded ones say so by themselves).
enum class LoadNote : uint8_t {
  FirstAccess,       // "Quarn loads this dataset on first access."
  Large,             // a warning that it is large and loaded only when asked for
  NotByDefault,      // "Quarn does not load this dataset by default. ..."
  NotByDefaultNote,  // "**Note:** Not loaded by default. ..."
};

struct DatasetSpec {
  DatasetId id;
  std::string_view name;  // in `load`, `available_datasets` and every error text
  bool underscored = false;  // published as "_" + name: the raw form that the package finishes
  DatasetRoad road = DatasetRoad::Loader;
  bool street_brawl = false;  // only a street-brawl demo (game mode 4) may ask for it
  CoupledGroup group = CoupledGroup::None;
  HostInput host = HostInput::None;
  bool file_header = false;  // the pass needs the file header's game directory and build
  // The loader pass:
  int built = 0;   // place in the order the frames are built and cached, from 1
  int step = 0;    // the collector's place in the visit order (kPawnHeroStep: the pawn map)
  CollectorFactory collector = nullptr;
  bool reads_damage = false;  // its collector sees every Damage message, decoded once
  std::array<uint32_t, 3> messages{};  // user-message types collected for it; 0 ends the list
  bool message_ticks = false;  // a row per message of its first type, at the message's tick
  std::array<std::string_view, 5> classes{};  // entity classes decoded in full; "" ends the list
  bool ability_classes = false;  // and every serializer whose name contains "Ability"
  bool pawn_hero_ids = false;    // reads the pass's pawn-to-hero map
  const char* doc = nullptr;     // the property's docstring, up to the loading note
  LoadNote note = LoadNote::FirstAccess;
};

// Every dataset, in the order the Demo publishes their properties.
std::span<const DatasetSpec> dataset_table();

const DatasetSpec& dataset_spec(DatasetId id);
std::string_view dataset_name(DatasetId id);
std::optional<DatasetId> dataset_by_name(std::string_view name);
// The dataset names in id order, as `available_datasets` lists them.
std::vector<std::string_view> dataset_names();

// The name of the dataset's property on a Demo.
std::string property_name(const DatasetSpec& spec);
// The property's whole docstring: the row's text with its notes on loading, the demos it is
// made for and the catalog it needs.
std::string property_doc(const DatasetSpec& spec);

// "Unknown dataset: \"NAME\". Valid datasets: [...], street brawl: [...]"; the name in quotes
// with quotes, backslashes and characters that do not print escaped.
std::string unknown_dataset_message(std::string_view name);

inline bool is_snapshot_dataset(DatasetId id) {
  return dataset_spec(id).road == DatasetRoad::Snapshot;
}
inline bool is_street_brawl_dataset(DatasetId id) { return dataset_spec(id).street_brawl; }

// The requested ids whose cache slots are empty (`cached[id]` true when filled), with every
// member of a requested id's coupled group whose slot is empty too.
WantedDatasets wanted_datasets(std::span<const DatasetId> requested,
                               const std::array<bool, kDatasetCount>& cached);

// True when any wanted dataset takes the loader pass.
bool any_loader_dataset(const WantedDatasets& wanted);

// True when the pass has to collect user messages (the event pass), false for the entity pass.
bool needs_user_messages(const WantedDatasets& wanted);

// True when the pass keeps the pawn-to-hero map up to date.
bool needs_pawn_hero_ids(const WantedDatasets& wanted);

// True when a wanted dataset needs that input of the host, or the file header.
bool needs_host_input(const WantedDatasets& wanted, HostInput input);
bool needs_file_header(const WantedDatasets& wanted);
// True when the pass decodes the ability classes (tracked_class_names).
bool needs_ability_classes(const WantedDatasets& wanted);

// The user-message types the event pass collects, in table order without repeats. The game-over
// and banned-heroes types lead while the Demo's match outcome has not been captured yet.
std::vector<uint32_t> user_message_filter(const WantedDatasets& wanted, bool outcome_captured);

// The class names whose entities the pass decodes in full, in table order without repeats;
// `ability_class_names` join them where a wanted dataset reads the ability classes.
std::vector<std::string> tracked_class_names(const WantedDatasets& wanted,
                                             std::span<const std::string> ability_class_names);

// The loader-pass datasets in the order their frames are built and cached.
std::span<const DatasetId> frame_order();

// The loader-pass rows in visit order: by step, then by table order.
std::span<const DatasetSpec* const> collector_order();

}  // namespace quarn
