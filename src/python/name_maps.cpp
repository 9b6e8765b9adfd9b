// The five name-map functions: fixed tables of the game's small integer codes and their names.
#include <cstdint>
#include <span>

#include "python/errors.h"
#include "python/module_functions.h"

namespace quarn::py {

namespace {

// The key is signed so that a table can hold -1. The name points to a string literal that lives
// for the whole process.
struct NameEntry {
  int64_t key;
  const char* name;
};

// Codes that are absent from a table are also absent from the returned dict.
constexpr NameEntry kTeams[] = {{1, "Spectator"}, {2, "Hidden King"}, {3, "Archmother"}};

// This table includes -1, which needs the signed key; its keys run from -1 to 19 with no gaps.
constexpr NameEntry kHitGroups[] = {
    {-1, "invalid"},
    {0, "generic"},
    {1, "head"},
    {2, "chest"},
    {3, "stomach"},
    {4, "left_arm"},
    {5, "right_arm"},
    {6, "left_leg"},
    {7, "right_leg"},
    {8, "neck"},
    {9, "unused"},
    {10, "gear"},
    {11, "special"},
    {12, "t2_boss_front_left_leg_weakpoint"},
    {13, "t2_boss_front_right_leg_weakpoint"},
    {14, "t2_boss_rear_left_leg_weakpoint"},
    {15, "t2_boss_rear_right_leg_weakpoint"},
    {16, "t2_boss_head_weakpoint"},
    {17, "t2_boss_back_weakpoint"},
    {18, "drone_boss_drone_weakpoint"},
    {19, "head_no_resist"},
};

constexpr NameEntry kGameModes[] = {{1, "6v6"}, {4, "street_brawl"}};

constexpr NameEntry kLifeStates[] = {
    {0, "alive"}, {1, "dying"}, {2, "dead"}, {3, "respawnable"}, {4, "respawning"},
};

constexpr NameEntry kPatronPhases[] = {{0, "normal"}, {1, "final"}, {2, "transforming"}};

// Items in the table's order: the same on every call.
PyObject* names_dict(std::span<const NameEntry> table) {
  // A fresh dict is built on every call, so a caller that changes it leaves later calls
  // unaffected.
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, name] : table) {
    Ref py_key = Ref::steal(PyLong_FromLongLong(key));
    Ref py_name = Ref::steal(PyUnicode_FromString(name));
    // Any failed conversion or insertion returns null with the Python error set, and Ref frees the
    // partial dict. No table repeats a key, so no entry overwrites another.
    if (!py_key || !py_name || PyDict_SetItem(dict.get(), py_key.get(), py_name.get()) < 0) return nullptr;
  }
  // release hands the single reference to the caller.
  return dict.release();
}

// One instance per table; its two PyObject* parameters match the METH_NOARGS calling form and are
// ignored.
template <const auto& Table>
PyObject* name_function(PyObject*, PyObject*) {
  return guarded("a name map", [] { return names_dict(Table); }, nullptr);
}

PyMethodDef kFunctions[] = {
    {"team_names", name_function<kTeams>, METH_NOARGS,
     "team_names()\n--\n\nReturn a mapping of team number to team name.\n\nReturns:\n"
     "    A dict mapping team numbers (int) to team names (str)."},
    {"game_mode_names", name_function<kGameModes>, METH_NOARGS,
     "game_mode_names()\n--\n\nReturn a mapping of game mode ID to game mode name.\n\nReturns:\n"
     "    A dict mapping game mode IDs (int) to game mode names (str)."},
    {"patron_phase_names", name_function<kPatronPhases>, METH_NOARGS,
     "patron_phase_names()\n--\n\nReturn a mapping of patron phase ID to phase name.\n\n"
     "Phases are the values of the ``CNPC_Boss_Tier3.m_ePhase`` netvar:\n"
     "``0=normal`` (shielded), ``1=final`` (killable), ``2=transforming``\n"
     "(vulnerable). Non-patron objectives report ``0`` by default.\n\nReturns:\n"
     "    A dict mapping patron phase IDs (int) to phase names (str)."},
    {"hitgroup_names", name_function<kHitGroups>, METH_NOARGS,
     "hitgroup_names()\n--\n\nReturn a mapping of hit group ID to hit group name.\n\n"
     "Hit group IDs are the values of Source 2's ``HitGroup_t`` enum, used by the\n"
     "``hitgroup_id`` column on the ``damage`` frame: ``0=generic``, ``1=head``,\n"
     "``2=chest``, ``3=stomach``, the limbs (``4``\u2013``7``), ``8=neck``,\n"
     "``10=gear``, ``11=special``, the tier-2 / drone boss weakpoints\n"
     "(``12``\u2013``18``), ``19=head_no_resist``, and ``-1=invalid``.\n\nReturns:\n"
     "    A dict mapping hit group IDs (int) to hit group names (str)."},
    {"lifestate_names", name_function<kLifeStates>, METH_NOARGS,
     "lifestate_names()\n--\n\nReturn a mapping of life state ID to life state name.\n\n"
     "Life state IDs are the values of Source 2's ``LifeState_t`` enum, used by\n"
     "the ``lifestate`` column on ``player_ticks``: ``0=alive``, ``1=dying``,\n"
     "``2=dead``, ``3=respawnable``, ``4=respawning``.\n\nReturns:\n"
     "    A dict mapping life state IDs (int) to life state names (str)."},
};

}  // namespace

// The span views a static array, so the PyMethodDef entries stay valid for as long as the module
// functions made from them.
std::span<PyMethodDef> name_map_functions() { return kFunctions; }

}  // namespace quarn::py
