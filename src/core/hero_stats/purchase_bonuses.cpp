/*
 * Computes a hero's bonus to one stat type from the items bought. When the hero definition has an
 * "m_MapModCostBonuses" object, each applying slot sums the tier prices of its items and takes the
 * bonus of the highest gold threshold reached. Otherwise each item's tier is matched against the
 * entries of its slot in "m_mapPurchaseBonuses". Each price and each bonus is pushed as a
 * contribution and the total returned; malformed catalog data fails.
 */
#include "core/hero_stats/purchase_bonuses.h"

#include <cmath>
#include <optional>
#include <string>

#include "core/catalog/catalog_placement.h"
#include "core/hero_stats/catalog_json.h"
#include "core/hero_stats/hero_stat_error.h"
#include "demo_format/entity/serializer.h"

namespace quarn {

namespace {

const std::string kMissingPrices =
    "missing catalog item prices in misc.json; install a catalog whose misc.json has the prices "
    "of generic_data.vdata: " + std::string(kCatalogPlacement);

// "EModTier_" and a whole number (one leading "+" allowed).
std::optional<uint64_t> item_tier(const CatalogRecord& item) {
  // For example, "EModTier_3" gives 3; text without the prefix gives none.
  const std::string* text = member_text(&item.definition, "m_iItemTier");
  constexpr std::string_view kPrefix = "EModTier_";
  if (!text || !text->starts_with(kPrefix)) return std::nullopt;
  return parse_decimal(std::string_view(*text).substr(kPrefix.size()));
}

CoreError missing_tier(const CatalogRecord& item) {
  return message_error("missing item tier for " + item.record_key);
}

bool raises(const JsonValue& entry, std::string_view stat_type) {
  const std::string* type = member_text(&entry, "m_ValueType");
  return type && *type == stat_type;
}

// Whether a cost-threshold slot raises the stat type.
bool slot_applies(const JsonValue* bonuses, std::string_view slot, std::string_view stat_type) {
  // When the hero lists purchase-bonus entries for the slot, it applies only if one has this
  // m_ValueType. With no list, only a Tech slot raises tech power and only a WeaponMod slot raises
  // weapon damage increase.
  if (bonuses && bonuses->is_array()) {
    for (const JsonValue& entry : bonuses->items())
      if (raises(entry, stat_type)) return true;
    return false;
  }
  return (slot == "EItemSlotType_Tech" && stat_type == "MODIFIER_VALUE_TECH_POWER") ||
         (slot == "EItemSlotType_WeaponMod" &&
          stat_type == "MODIFIER_VALUE_WEAPON_DAMAGE_INCREASE");
}

CoreResult<double> item_price(const StatCatalog& catalog, uint64_t tier) {
  const JsonValue* prices = catalog.generic_data.find("m_nItemPricePerTier");
  // The tier indexes m_nItemPricePerTier directly. A missing table, an out-of-range tier, or a
  // non-finite or negative price fails with the install hint.
  if (!prices || !prices->is_array() || tier >= prices->items().size()) return fail(kMissingPrices);
  const std::optional<double> price = finite_number(&prices->items()[tier]);
  if (!price || !(*price >= 0)) return fail(kMissingPrices);
  return *price;
}

// The bonus of the threshold with the greatest gold threshold reached (the first of equals).
CoreResult<double> select_threshold(const JsonValue& thresholds, double spent) {
  // Every entry is validated, even after a match. For example, thresholds 0→1, 800→2 and 800→3
  // with 900 spent give 2, since the second 800 is not greater. If no threshold is reached, the
  // bonus is 0.
  if (!thresholds.is_array()) return fail("invalid purchase-bonus table");
  std::optional<double> best_threshold;
  double bonus = 0;
  for (const JsonValue& entry : thresholds.items()) {
    const std::optional<double> t = finite_number(entry.find("nGoldThreshold"));
    if (!t || !(*t >= 0)) return fail("invalid purchase-bonus threshold");
    const std::optional<double> b = finite_number(entry.find("flBonus"));
    if (!b) return fail("invalid purchase bonus");
    if (spent >= *t && (!best_threshold || *t > *best_threshold)) {
      best_threshold = *t;
      bonus = *b;
    }
  }
  return bonus;
}

CoreResult<double> cost_threshold_bonuses(PlayerStatContext& context,
                                          const PlayerStatInputs& inputs,
                                          const JsonValue& cost_bonuses, std::string_view stat_type,
                                          std::string_view input, std::string_view kind) {
  const CatalogRecord& hero = *inputs.hero;
  const JsonValue* purchase_bonuses = hero.definition.find("m_mapPurchaseBonuses");
  double total = 0;
  // Slots are taken in the object's member order. spent counts every item of that slot, repeats
  // included.
  for (const JsonMember& slot : cost_bonuses.members()) {
    if (!slot_applies(member(purchase_bonuses, slot.key), slot.key, stat_type)) continue;
    double spent = 0;
    for (const CatalogRecord* item : inputs.items) {
      const std::string* slot_type = member_text(&item->definition, "m_eItemSlotType");
      if (!slot_type || *slot_type != slot.key) continue;
      const std::optional<uint64_t> tier = item_tier(*item);
      // An item with no tier fails only when its slot applies; each price is recorded before the
      // slot's bonus, which is recorded even when 0.
      if (!tier) return make_err(missing_tier(*item));
      const double price = QUARN_TRY(item_price(context.catalog, *tier));
      push_contribution(context, input, "purchase_cost", price, item->record_key,
                        "generic_data.vdata#/m_nItemPricePerTier/" + std::to_string(*tier),
                        std::nullopt);
      spent = spent + price;
    }
    const double bonus = QUARN_TRY(select_threshold(slot.value, spent));
    push_contribution(context, input, kind, bonus, hero.record_key,
                      hero.definition_path + "/m_MapModCostBonuses/" + slot.key, std::nullopt);
    total = total + bonus;
  }
  return total;
}

CoreResult<double> tier_bonuses(PlayerStatContext& context, const PlayerStatInputs& inputs,
                                std::string_view stat_type, std::string_view input,
                                std::string_view kind) {
  const CatalogRecord& hero = *inputs.hero;
  const JsonValue* purchase_bonuses = hero.definition.find("m_mapPurchaseBonuses");
  double total = 0;
  // Items with no slot type, or whose slot has no nonempty entry list, are skipped.
  for (const CatalogRecord* item : inputs.items) {
    const std::string* slot = member_text(&item->definition, "m_eItemSlotType");
    if (!slot) continue;
    const std::optional<uint64_t> tier = item_tier(*item);
    const JsonValue* entries = member(purchase_bonuses, *slot);
    if (!entries || !entries->is_array() || entries->items().empty()) continue;
    // An item without a tier fails only when its slot list has an entry raising this stat.
    if (!tier) {
      for (const JsonValue& entry : entries->items())
        if (raises(entry, stat_type)) return make_err(missing_tier(*item));
      continue;
    }
    for (const JsonValue& entry : entries->items()) {
      if (!raises(entry, stat_type)) continue;
      const JsonValue* entry_tier = entry.find("m_nTier");
      // A match needs m_nTier stored as an unsigned integer equal to the item's tier; every
      // matching entry adds its value, so one item may add several bonuses.
      if (!entry_tier || entry_tier->kind() != JsonValue::Kind::UInt ||
          entry_tier->as_uint() != *tier)
        continue;
      const std::optional<double> value = finite_number(entry.find("m_strValue"));
      if (!value) return fail("invalid purchase bonus");
      push_contribution(context, input, kind, *value, item->record_key,
                        hero.definition_path + "/m_mapPurchaseBonuses/" + *slot, std::nullopt);
      total = total + *value;
    }
  }
  return total;
}

}  // namespace

CoreResult<double> purchase_bonus_contributions(PlayerStatContext& context,
                                                const PlayerStatInputs& inputs,
                                                std::string_view stat_type, std::string_view input,
                                                std::string_view kind) {
  // The cost-threshold table takes precedence; when it is absent or not an object, the per-tier
  // entries are used instead.
  const JsonValue* cost_bonuses = inputs.hero->definition.find("m_MapModCostBonuses");
  if (cost_bonuses && cost_bonuses->is_object())
    return cost_threshold_bonuses(context, inputs, *cost_bonuses, stat_type, input, kind);
  return tier_bonuses(context, inputs, stat_type, input, kind);
}

}  // namespace quarn
