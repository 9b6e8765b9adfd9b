// `Demo._calculate_hero_stats`: holds the Demo for reading, converts the arguments, runs the
// calculation with the interpreter lock released and returns its JSON text, or raises ValueError
// with the text of its error.
#include <optional>
#include <string>
#include <vector>

#include "core/calculators/calculate_hero_stats.h"
#include "python/arg_types.h"
#include "python/demo.h"
#include "python/exceptions.h"
#include "python/stat_calculation.h"

namespace quarn::py {

namespace {

const char* const kParameterNames[] = {"directory", "ticks",   "stats",   "mode",
                                       "steam_ids", "heroes", "explain", "strict"};

struct CalculateHeroStats {
  static constexpr Hold hold = Hold::Shared;
  // Read against the docstring below: directory and ticks can be passed by position, stats is
  // keyword-only with no default, and the other five are optional.
  static constexpr Signature signature = {"_calculate_hero_stats()", kParameterNames, 2, 8, 3};
  struct Args {
    std::string directory;
    HeroStatArguments core;
  };

  // A null slot 3, 6 or 7 means that argument was omitted, so the default already in core stays.
  // steam_ids and heroes hand even a null slot to extract_optional_list.
  static bool convert(PyObject** slots, Args& args) {
    HeroStatArguments& core = args.core;
    if (!extract_path_str(slots[0], "directory", args.directory) ||
        !extract_list(slots[1], "ticks", core.ticks, convert_i32) ||
        !extract_list(slots[2], "stats", core.stats, convert_str))
      return false;
    if (slots[3] && !extract_str(slots[3], "mode", core.mode)) return false;
    if (!extract_optional_list(slots[4], "steam_ids", core.steam_ids, convert_u64) ||
        !extract_optional_list(slots[5], "heroes", core.heroes, convert_i64))
      return false;
    if (slots[6] && !extract_bool(slots[6], "explain", core.explain)) return false;
    if (slots[7] && !extract_bool(slots[7], "strict", core.strict)) return false;
    return true;
  }

  static PyObject* run(DemoRecord& record, Args& args) {
    // The directory stays a string through conversion and is set on the core arguments only after
    // every argument has converted.
    args.core.directory = std::filesystem::path(args.directory);
    return run_stat_calculation(record, args.core, calculate_hero_stats);
  }
};

// The cast through a plain function pointer bridges the signature mismatch. METH_FASTCALL |
// METH_KEYWORDS tells Python the real calling convention, and the text up to "--" becomes the
// method's signature.
PyMethodDef methods[] = {
    {"_calculate_hero_stats",
     reinterpret_cast<PyCFunction>(
         reinterpret_cast<void (*)()>(demo_method_held_first<CalculateHeroStats>)),
     METH_FASTCALL | METH_KEYWORDS,
     "_calculate_hero_stats($self, directory, ticks, *, stats, mode=\"current\", steam_ids=None, "
     "heroes=None, explain=False, strict=True)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

QUARN_DEMO_MEMBERS(90, methods, nullptr);

}  // namespace

}  // namespace quarn::py
