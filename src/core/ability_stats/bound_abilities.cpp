/*
 * Selects which abilities of one player are reported at a tick and evaluates each requested stat
 * on each. When the player's inputs cannot be read, he is recorded as an unresolved player
 * instead, and his rows are generated later by UnresolvedRows. resolve_bound_abilities reads the
 * inputs, filters baseline modifiers, reads imbuements and maps the hero's signature slots. It
 * then evaluates every selected ability and stat in ascending id order. UnresolvedRows maps a flat
 * row index to an ability and a stat, so rows can be made in chunks without holding them all.
 */
#include "core/ability_stats/bound_abilities.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/ability_stats/baseline_roles.h"
#include "core/ability_stats/dynamic_ability_values.h"
#include "core/ability_stats/player_identity.h"
#include "core/hero_stats/catalog_lookups.h"
#include "core/hero_stats/hero_stat_error.h"
#include "core/hero_stats/modifier_lifetimes.h"
#include "core/hero_stats/player_inputs.h"
#include "core/hero_stats/replay_fields.h"

namespace quarn {

namespace {

constexpr std::string_view kSignaturePrefix = "ESlot_Signature_";

// Calls `found(id, slot key)` for every signature slot naming a known ability, in key order.
template <class Found>
void walk_signature_slots(const StatCatalog& catalog, const JsonValue* bound_abilities,
                          Found found) {
  if (!bound_abilities || !bound_abilities->is_object()) return;
  for (const JsonMember& slot : bound_abilities->members()) {
    // Only string values under keys with the signature prefix count; a name the catalog does not
    // know is skipped.
    if (!slot.key.starts_with(kSignaturePrefix) || !slot.value.is_string()) continue;
    const auto id = catalog.ability_ids_by_name.find(slot.value.as_string());
    if (id != catalog.ability_ids_by_name.end()) found(id->second, slot.key);
  }
}

const JsonValue* bound_abilities_of(const CatalogRecord& hero) {
  return hero.definition.find("m_mapBoundAbilities");
}

bool is_item(const CatalogRecord& record) {
  const JsonValue* type = record.definition.find("m_eAbilityType");
  return type && type->is_string() && type->as_string() == "EAbilityType_Item";
}

// Every id the replay shows the player holding: his items first, then his pawn's abilities, each
// once. What cannot be read names nothing.
struct HeldIds {
  std::vector<uint32_t> items;
  std::vector<uint32_t> abilities;  // none that is an item
};

HeldIds held_ids(const ParserState& state, const StatCatalog& catalog, const Entity& controller) {
  HeldIds held;
  // `seen` spans both lists, so an id already held as an item is not listed again among the pawn's
  // abilities.
  std::set<uint32_t> seen;
  // A failed read contributes nothing rather than an error.
  if (auto items = held_item_ids(state, controller); items.ok())
    for (uint32_t id : *items)
      if (seen.insert(id).second) held.items.push_back(id);
  if (const Entity* pawn = player_pawn_entity(state, controller))
    if (auto abilities = held_ability_ids(state, *pawn); abilities.ok())
      for (uint32_t id : *abilities) {
        if (!seen.insert(id).second) continue;
        // A pawn ability the catalog types as an item goes to the items; one the catalog does not
        // know stays among the abilities.
        const CatalogRecord* record = find_catalog_record(catalog, id);
        (record && is_item(*record) ? held.items : held.abilities).push_back(id);
      }
  return held;
}

// The abilities a player whose inputs failed is reported on when the request lists none: the
// signature abilities of his hero's record, else the abilities his pawn holds, his items too when
// they are asked for. Null stands for "no ability named": the player still gets his rows.
std::vector<std::optional<uint32_t>> unresolved_abilities(const PlayerStatContext& context,
                                                          const StatCatalog& catalog,
                                                          const AbilityStatRequest& request) {
  const HeldIds held = held_ids(context.session.parser_state, catalog, context.controller);
  std::vector<uint32_t> ids;
  if (const auto hero = catalog.heroes_by_id.find(context.hero_id);
      hero != catalog.heroes_by_id.end())
    ids = signature_abilities(catalog, bound_abilities_of(hero->second));
  // Held abilities stand in only when the hero is unknown or names no known signature ability.
  if (ids.empty()) ids = held.abilities;
  if (request.include_items) ids.insert(ids.end(), held.items.begin(), held.items.end());
  // Sorting and removing duplicates merges items with abilities, so {7, 3, 7} becomes {3, 7}.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::vector<std::optional<uint32_t>> reported(ids.begin(), ids.end());
  // An empty list becomes one null entry, so the player still gets one row per stat.
  if (reported.empty()) reported.emplace_back();
  return reported;
}

// A player whose inputs failed: his unresolved rows, each carrying the failure, take their place
// in the report. With a list of abilities he answers every one of them, held or not.
void note_unresolved(const PlayerStatContext& context, const StatCatalog& catalog,
                     const AbilityStatRequest& request, const CoreError& error,
                     AbilityStatReport& report) {
  // `before_row` is the report's current row count, which places his rows where he stands among
  // the players.
  UnresolvedPlayer player{report.rows.size(), request.mode, context.tick(), context.steam_id,
                          context.hero_id, core_error_to_string(error), {}};
  // With a list of abilities, the request's list supplies them when rows are made, so nothing is
  // stored here.
  if (!request.abilities) player.abilities = unresolved_abilities(context, catalog, request);
  report.unresolved.push_back(std::move(player));
}

// A strict request fails with the player's failure, naming the tick and the player; otherwise
// the player's rows are unresolved and the other players' rows are still computed.
Status<CoreError> player_inputs_failed(const PlayerStatContext& context,
                                       const StatCatalog& catalog,
                                       const AbilityStatRequest& request, const CoreError& error,
                                       AbilityStatReport& report) {
  if (request.strict)
    return make_err(message_error(failure_subject(context) + " hero " +
                                  std::to_string(context.hero_id) + ": " +
                                  core_error_to_string(error)));
  note_unresolved(context, catalog, request, error, report);
  return {};
}

}  // namespace

UnresolvedRows::UnresolvedRows(const UnresolvedPlayer& player, const StatCatalog& catalog,
                               const AbilityStatRequest& request, const IdList<uint32_t>* listed)
    : player_(player), catalog_(catalog), stats_(request.stats), listed_(listed) {}

uint64_t UnresolvedRows::abilities() const {
  // Listed abilities count once each, however often the list repeats them.
  return listed_ ? listed_->distinct_size() : player_.abilities.size();
}

std::optional<uint32_t> UnresolvedRows::ability(uint64_t index) const {
  if (listed_) return listed_->ascending(index);
  // `index` must be below abilities().
  return player_.abilities[index];
}

AbilityStatRow UnresolvedRows::widest(size_t stat) const {
  AbilityStatRow row;
  // An empty ability list gives a row with a null id.
  fill(row, abilities() ? ability(abilities() - 1) : std::nullopt, std::nullopt, stats_[stat]);
  return row;
}

void UnresolvedRows::make(uint64_t from, std::span<AbilityStatRow> out) const {
  std::optional<uint64_t> named;  // the ability whose name `name` is
  std::optional<std::string> name;
  for (size_t i = 0; i < out.size(); ++i) {
    const uint64_t index = from + i;
    // A flat index splits into ability and stat: with 3 stats, index 7 is ability 2 and stat 1.
    const uint64_t at = index / stats_.size();
    const std::optional<uint32_t> id = ability(at);
    // The name is looked up once per ability rather than once per row, since consecutive rows
    // share an ability.
    if (named != at) {
      const auto record = id ? catalog_.abilities_by_id.find(*id) : catalog_.abilities_by_id.end();
      name = reported_name(record == catalog_.abilities_by_id.end() ? nullptr : &record->second);
      named = at;
    }
    fill(out[i], id, name, stats_[index % stats_.size()]);
  }
}

void UnresolvedRows::fill(AbilityStatRow& row, std::optional<uint32_t> id,
                          const std::optional<std::string>& name, AbilityStat stat) const {
  row.mode = player_.mode;
  row.tick = player_.tick;
  row.steam_id = player_.steam_id;
  row.hero_id = player_.hero_id;
  row.ability_id = id;
  row.ability_name = name;
  row.stat = stat;
  row.value = std::nullopt;
  row.unit = "%";
  row.ruleset = ability_ruleset_for(stat).id;
  row.status = "unresolved";
  row.diagnostic = player_.diagnostic;  // a row made again keeps its text's memory
}

std::vector<uint32_t> signature_abilities(const StatCatalog& catalog,
                                          const JsonValue* bound_abilities) {
  std::vector<uint32_t> ids;
  walk_signature_slots(catalog, bound_abilities,
                       [&](uint32_t id, const std::string&) { ids.push_back(id); });
  return ids;
}

BoundAbilityMap bound_ability_map(const StatCatalog& catalog, const JsonValue* bound_abilities) {
  BoundAbilityMap map;
  walk_signature_slots(catalog, bound_abilities, [&](uint32_t id, const std::string& slot) {
    // Only "ESlot_Signature_4" marks the ultimate; an id bound in two slots takes the flag of the
    // later slot in key order.
    map[id] = slot == "ESlot_Signature_4";
  });
  return map;
}

Status<CoreError> resolve_bound_abilities(const PlaybackSession& session,
                                          const StatCatalog& catalog,
                                          const ActiveModifierTable& modifiers,
                                          const Entity& controller, int64_t hero_id,
                                          const AbilityStatRequest& request,
                                          AbilityStatReport& report) {
  std::vector<StatContribution> unused_contributions;
  // The contributions gathered while building the context are discarded.
  PlayerStatContext context =
      game_start_time(session, catalog, controller, hero_id, unused_contributions);
  context.baseline = request.mode == StatMode::Baseline;
  const ParserState& state = session.parser_state;

  auto inputs =
      resolve_player_inputs(state, catalog, controller, hero_id, live_modifier_entries(modifiers));
  if (!inputs.ok()) return player_inputs_failed(context, catalog, request, inputs.error(), report);
  std::set<std::string> baseline_notes;
  // In baseline mode only the modifiers classify_modifier_role keeps remain, and its notes reach
  // every row of the player.
  if (context.baseline)
    std::erase_if(inputs->state_modifiers, [&](const CModifierTableEntry* entry) {
      return !classify_modifier_role(baseline_notes, catalog, *inputs, *entry);
    });
  const auto imbuements = read_imbuements(session, controller);
  // A failed imbuement read is treated like a failure of the player's inputs.
  if (!imbuements.ok())
    return player_inputs_failed(context, catalog, request, imbuements.error(), report);
  const BoundAbilityMap bound = bound_ability_map(catalog, bound_abilities_of(*inputs->hero));

  std::vector<SelectedAbility> selected;
  for (const CatalogRecord* record : owned_records(*inputs)) {
    if (!record->ability_id) continue;
    const uint32_t id = *record->ability_id;
    const bool item = is_item(*record);
    const auto slot = bound.find(id);
    // A list selects exactly its ids among the owned records, so a listed ability the player does
    // not own gets no row. Without a list, bound signature abilities are taken, plus items when
    // include_items is set.
    const bool chosen = request.abilities ? request.abilities->contains(id)
                                          : slot != bound.end() || (request.include_items && item);
    // An ability is the ultimate only when it sits in the ultimate slot.
    if (chosen) selected.push_back({record, slot != bound.end() && slot->second, item});
  }
  // The stable sort keeps the owned order among records with equal ids.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const SelectedAbility& a, const SelectedAbility& b) {
                     return *a.record->ability_id < *b.record->ability_id;
                   });

  // Sources are computed once for the player and shared by every ability and stat. A failure there
  // becomes each row's failure, not an error of this call.
  const AbilitySources sources = dynamic_ability_values(context, *inputs, *imbuements);
  for (const SelectedAbility& ability : selected)
    for (AbilityStat stat : request.stats)
      QUARN_TRY(evaluate_ability_stat(context, ability, stat, sources, baseline_notes, request,
                                      report));
  return {};
}

}  // namespace quarn
