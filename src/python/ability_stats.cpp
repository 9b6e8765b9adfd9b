// `Demo._calculate_ability_stats` and `Demo._imbues`: each holds the Demo for reading, converts
// its arguments, runs its calculation with the interpreter lock released and returns the JSON
// text, or raises ValueError with the text of the calculation's error.
#include <optional>
#include <string>
#include <vector>

#include "core/calculators/calculate_ability_stats.h"
#include "core/calculators/calculate_imbues.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/exceptions.h"
#include "python/stat_calculation.h"

namespace quarn::py {

namespace {

// Slot order for convert: slots[i] holds the argument named at index i here.
const char* const kAbilityParameterNames[] = {"directory", "ticks",     "stats",
                                              "mode",      "steam_ids", "abilities",
                                              "include_items", "explain", "strict"};

struct CalculateAbilityStats {
  static constexpr Hold hold = Hold::Shared;
  // The counts agree with the docstring below: two parameters come before the `*`, there are nine
  // names, and three of them (directory, ticks, stats) have no default.
  static constexpr Signature signature = {"_calculate_ability_stats()", kAbilityParameterNames, 2,
                                          9, 3};
  struct Args {
    std::string directory;
    AbilityStatArguments core;
  };

  // The first three slots are converted unconditionally; each optional slot is null when the
  // caller omitted it, and then core keeps the value it already holds.
  static bool convert(PyObject** slots, Args& args) {
    AbilityStatArguments& core = args.core;
    if (!extract_path_str(slots[0], "directory", args.directory) ||
        !extract_list(slots[1], "ticks", core.ticks, convert_i32) ||
        !extract_list(slots[2], "stats", core.stats, convert_str))
      return false;
    if (slots[3] && !extract_str(slots[3], "mode", core.mode)) return false;
    // extract_optional_list itself accepts a null slot or None, leaving the optional empty, so
    // these slots need no null check.
    if (!extract_optional_list(slots[4], "steam_ids", core.steam_ids, convert_u64) ||
        !extract_optional_list(slots[5], "abilities", core.abilities, convert_u32))
      return false;
    if (slots[6] && !extract_bool(slots[6], "include_items", core.include_items)) return false;
    if (slots[7] && !extract_bool(slots[7], "explain", core.explain)) return false;
    if (slots[8] && !extract_bool(slots[8], "strict", core.strict)) return false;
    return true;
  }

  // The directory is kept as a std::string during conversion and only turned into a filesystem
  // path here.
  static PyObject* run(DemoRecord& record, Args& args) {
    args.core.directory = std::filesystem::path(args.directory);
    return run_stat_calculation(record, args.core, calculate_ability_stats);
  }
};

const char* const kImbueParameterNames[] = {"directory", "ticks", "steam_ids"};

struct Imbues {
  static constexpr Hold hold = Hold::Shared;
  // Here there are two parameters before the `*`, three names in all, and two of them (directory,
  // ticks) have no default.
  static constexpr Signature signature = {"_imbues()", kImbueParameterNames, 2, 3, 2};
  struct Args {
    std::string directory;
    ImbueArguments core;
  };

  // The && chain stops at the first argument that fails, so the pending exception names that
  // argument only.
  static bool convert(PyObject** slots, Args& args) {
    return extract_path_str(slots[0], "directory", args.directory) &&
           extract_list(slots[1], "ticks", args.core.ticks, convert_i32) &&
           extract_optional_list(slots[2], "steam_ids", args.core.steam_ids, convert_u64);
  }

  static PyObject* run(DemoRecord& record, Args& args) {
    args.core.directory = std::filesystem::path(args.directory);
    return run_stat_calculation(record, args.core, calculate_imbues);
  }
};

// The cast through void(*)() turns the templated function into a PyCFunction for the
// FASTCALL/KEYWORDS convention. Each docstring begins with a "$self, ...\n--\n\n" line, which
// Python reads as the text signature, and the all-null row ends the table.
PyMethodDef methods[] = {
    {"_calculate_ability_stats",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(demo_method_held_first<CalculateAbilityStats>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_calculate_ability_stats($self, directory, ticks, *, stats, mode=\"current\", "
     "steam_ids=None, abilities=None, include_items=False, explain=False, strict=True)\n--\n\n"},
    {"_imbues",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(demo_method_held_first<Imbues>)),
     METH_FASTCALL | METH_KEYWORDS, "_imbues($self, directory, ticks, *, steam_ids=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

QUARN_DEMO_MEMBERS(91, methods, nullptr);

}  // namespace

}  // namespace quarn::py
