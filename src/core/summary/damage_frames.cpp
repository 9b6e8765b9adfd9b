// The recorded damage matrix as the "damage" frame (one row per dealer, source, target and
// sample, with the amount of the interval that ends at the sample), and the "healing" frame
// derived from it.
#include "core/summary/damage_frames.h"

#include <string>
#include <tuple>

#include "core/summary/unicode_uppercase.h"

namespace quarn::summary {

using frame::FrameError;
using match_metadata::CMsgMatchPlayerDamageMatrix;

namespace {

// The first scalar of valid UTF-8 (protobuf strings are checked when decoded).
char32_t first_scalar(std::string_view text) {
  // Widening through uint8_t keeps bytes above 0x7F from sign-extending into huge code points.
  const auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<uint8_t>(text[i])); };
  const char32_t lead = byte(0);
  // One-byte ASCII is returned as is.
  if (lead < 0x80) return lead;
  // Two-byte form: for "É" (C3 89), (0x03 << 6) | 0x09 gives 0xC9.
  if (lead < 0xE0 && text.size() >= 2) return ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
  if (lead < 0xF0 && text.size() >= 3)
    return ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  // Four-byte form, reached for leads at or above 0xF0.
  if (text.size() >= 4)
    return ((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
  // Reached only when the text is shorter than the lead byte announces, which gives the
  // replacement character.
  return 0xFFFD;
}

// One builder per output column. Rows are appended to all eleven in step, so every column ends
// with the same length.
struct DamageColumns {
  frame::UInt64Builder dealer_steam_id, target_steam_id;
  frame::UInt32Builder dealer_hero_id, target_hero_id;
  frame::StringViewBuilder source_name;
  frame::BooleanBuilder is_category;
  frame::StringViewBuilder stat_type;
  frame::UInt32Builder sample_time_s, damage, total, interval_start_s;

  // The column names and their order here are the ones healing_frame_from_damage looks up by name
  // and type.
  Result<frame::Frame, FrameError> finish() {
    return frame::Frame::make({{"dealer_steam_id", dealer_steam_id.finish()},
                               {"target_steam_id", target_steam_id.finish()},
                               {"dealer_hero_id", dealer_hero_id.finish()},
                               {"target_hero_id", target_hero_id.finish()},
                               {"source_name", source_name.finish()},
                               {"is_category", is_category.finish()},
                               {"stat_type", stat_type.finish()},
                               {"sample_time_s", sample_time_s.finish()},
                               {"damage", damage.finish()},
                               {"total", total.finish()},
                               {"interval_start_s", interval_start_s.finish()}});
  }
};

// Either part may be absent; it is then appended as a null in the frame.
struct SlotIdentity {
  std::optional<uint64_t> steam_id;
  std::optional<uint32_t> hero_id;
};

// A missing slot is looked up as slot 0. Both lookups are independent, so a row can carry a Steam
// ID with a null hero, or the reverse.
SlotIdentity identify(std::optional<int32_t> slot, const SlotHeroIds& heroes,
                      const SlotSteamIds& steam_ids) {
  const auto key = static_cast<uint32_t>(slot.value_or(0));
  return {steam_ids.find(key), heroes.find(key)};
}

// Emits one row per dealer, source, target and trailing sample.
Result<frame::Frame, FrameError> damage_frame(const CMsgMatchPlayerDamageMatrix& matrix,
                                              const SlotHeroIds& heroes,
                                              const SlotSteamIds& steam_ids) {
  // Sample times must be strictly increasing. For example, [10, 10] or [20, 10] fails before any
  // row is built.
  std::vector<uint32_t> samples(matrix.sample_time_s.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<uint32_t>(matrix.sample_time_s[i]);
    if (i > 0 && samples[i - 1] >= samples[i])
      return make_err(FrameError{"damage matrix sample times are not strictly increasing"});
  }
  // Without source details, both lookups are empty, so every source gets an empty name and the
  // stat type "damage".
  static const std::vector<std::string> kNoNames;
  static const std::vector<int32_t> kNoTypes;
  const auto& names = matrix.source_details ? matrix.source_details->source_name : kNoNames;
  const auto& types = matrix.source_details ? matrix.source_details->stat_type : kNoTypes;

  DamageColumns out;
  for (const auto& dealer_entry : matrix.damage_dealers) {
    const SlotIdentity dealer = identify(dealer_entry.dealer_player_slot, heroes, steam_ids);
    for (const auto& source : dealer_entry.damage_sources) {
      // A missing index reads as 0.
      const auto k = static_cast<uint32_t>(source.source_details_index.value_or(0));
      // An index past the name list yields an empty name, which is never a category.
      const std::string_view name = k < names.size() ? std::string_view(names[k]) : std::string_view();
      const bool category = is_category_name(name);
      // An index past the type list falls back to "damage"; an in-range but unknown code becomes
      // "unknown_<code>".
      const std::string stat = k < types.size() ? damage_stat_type_name(types[k]) : "damage";
      for (const auto& target_entry : source.damage_to_players) {
        const SlotIdentity target = identify(target_entry.target_player_slot, heroes, steam_ids);
        // A target's values cover the last n samples. With samples [10, 20, 30] and values [5,
        // 12], first is 1, giving rows at 20 (interval 10..20, damage 5, total 5) and 30 (interval
        // 20..30, damage 7, total 12).
        const size_t n = target_entry.damage.size();
        if (n > samples.size())
          return make_err(FrameError{"damage matrix has more values than sample times"});
        const size_t first = samples.size() - n;
        // The first value in each target series counts in full as the damage of its interval,
        // since previous starts at 0.
        uint32_t previous = 0;
        for (size_t j = 0; j < n; ++j) {
          const size_t i = first + j;
          const auto value = static_cast<uint32_t>(target_entry.damage[j]);
          out.dealer_steam_id.append(dealer.steam_id);
          out.target_steam_id.append(target.steam_id);
          out.dealer_hero_id.append(dealer.hero_id);
          out.target_hero_id.append(target.hero_id);
          out.source_name.append(name);
          out.is_category.append(category);
          out.stat_type.append(stat);
          out.sample_time_s.append(samples[i]);
          // A cumulative value lower than the one before yields 0 rather than wrapping around the
          // unsigned subtraction.
          out.damage.append(value >= previous ? value - previous : 0u);
          out.total.append(value);
          // The very first sample's interval starts at 0.
          out.interval_start_s.append(i > 0 ? samples[i - 1] : 0u);
          previous = value;
        }
      }
    }
  }
  // With no dealers, this still gives all eleven columns, each with zero rows.
  return out.finish();
}

// Null cells become nullopt, so the copies below keep nulls instead of reading a value.
std::optional<uint64_t> optional_u64(const frame::Column& column, int64_t row) {
  if (!column.is_valid(row)) return std::nullopt;
  return column.value<uint64_t>(row);
}

std::optional<uint32_t> optional_u32(const frame::Column& column, int64_t row) {
  if (!column.is_valid(row)) return std::nullopt;
  return column.value<uint32_t>(row);
}

// A missing column and a column of the wrong type both fail, with the column's name in the
// message.
Result<const frame::Column*, FrameError> typed_column(const frame::Frame& frame,
                                                      std::string_view name,
                                                      frame::DataType type) {
  const frame::Column* column = frame.find(name);
  if (!column) return make_err(FrameError{"not found: " + std::string(name)});
  if (column->type != type)
    return make_err(FrameError{"invalid series dtype: expected `" +
                               std::string(frame::data_type_name(type)) + "`, got `" +
                               frame::data_type_name(column->type) + "` for `" +
                               std::string(name) + "`"});
  return column;
}

}  // namespace

// A category name is non-empty, has no underscore and starts with an uppercase scalar. "Abilities"
// qualifies; "Ability_X" and "abilities" do not.
bool is_category_name(std::string_view name) {
  return !name.empty() && name.find('_') == std::string_view::npos &&
         is_uppercase(first_scalar(name));
}

// Codes 0 to 5 map to the names in order; anything else, negatives included, gives text such as
// "unknown_9".
std::string damage_stat_type_name(int32_t value) {
  static constexpr const char* kNames[] = {"damage",    "healing", "heal_prevented",
                                           "mitigated", "lethal",  "regen"};
  if (value >= 0 && value < 6) return kNames[value];
  return "unknown_" + std::to_string(value);
}

// Keeps only non-category rows whose stat type is "healing" or "regen", and orders them by sample
// end, healer, target, source and type.
Result<frame::Frame, FrameError> healing_frame_from_damage(const frame::Frame& damage) {
  using frame::DataType;
  const frame::Column& start = *QUARN_TRY(typed_column(damage, "interval_start_s", DataType::UInt32));
  const frame::Column& end = *QUARN_TRY(typed_column(damage, "sample_time_s", DataType::UInt32));
  const frame::Column& healer_steam = *QUARN_TRY(typed_column(damage, "dealer_steam_id", DataType::UInt64));
  const frame::Column& healer_hero = *QUARN_TRY(typed_column(damage, "dealer_hero_id", DataType::UInt32));
  const frame::Column& target_steam = *QUARN_TRY(typed_column(damage, "target_steam_id", DataType::UInt64));
  const frame::Column& target_hero = *QUARN_TRY(typed_column(damage, "target_hero_id", DataType::UInt32));
  const frame::Column& source = *QUARN_TRY(typed_column(damage, "source_name", DataType::StringView));
  const frame::Column& stat = *QUARN_TRY(typed_column(damage, "stat_type", DataType::StringView));
  const frame::Column& category = *QUARN_TRY(typed_column(damage, "is_category", DataType::Boolean));
  const frame::Column& amount = *QUARN_TRY(typed_column(damage, "damage", DataType::UInt32));
  const frame::Column& total = *QUARN_TRY(typed_column(damage, "total", DataType::UInt32));

  // The key holds optionals, and std::optional orders an empty value before any value, so null
  // healers, targets or sources sort first.
  struct Kept {
    std::optional<uint32_t> end;
    std::optional<uint64_t> healer;
    std::optional<uint64_t> target;
    std::optional<std::string_view> source;
    std::string_view stat;
    int64_t row;
    // Hero IDs are left out of the key, so they never affect the order.
    auto key() const { return std::tie(end, healer, target, source, stat); }
  };
  std::vector<Kept> kept;
  for (int64_t row = 0; row < damage.height(); ++row) {
    // A null stat type skips the row. A null category flag counts as not a category.
    if (!stat.is_valid(row) || (category.is_valid(row) && category.bool_value(row))) continue;
    const std::string_view type = stat.string_value(row);
    if (type != "healing" && type != "regen") continue;
    kept.push_back({optional_u32(end, row), optional_u64(healer_steam, row),
                    optional_u64(target_steam, row),
                    source.is_valid(row) ? std::optional(source.string_value(row)) : std::nullopt,
                    type, row});
  }
  // The stable sort keeps rows with equal keys in their original order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.key() < b.key(); });

  frame::UInt32Builder out_start, out_end, out_healer_hero, out_target_hero, out_amount, out_total;
  frame::UInt64Builder out_healer_steam, out_target_steam;
  frame::StringViewBuilder out_source, out_stat;
  for (const Kept& entry : kept) {
    const int64_t row = entry.row;
    out_start.append(optional_u32(start, row));
    out_end.append(optional_u32(end, row));
    out_healer_steam.append(optional_u64(healer_steam, row));
    out_healer_hero.append(optional_u32(healer_hero, row));
    out_target_steam.append(optional_u64(target_steam, row));
    out_target_hero.append(optional_u32(target_hero, row));
    // A null source stays null in the output instead of becoming an empty string.
    source.is_valid(row) ? out_source.append(source.string_value(row)) : out_source.append_null();
    out_stat.append(stat.string_value(row));
    out_amount.append(optional_u32(amount, row));
    out_total.append(optional_u32(total, row));
  }
  // Columns are renamed on the way out: sample_time_s becomes interval_end_s, dealer becomes
  // healer, and damage becomes amount.
  return frame::Frame::make({{"interval_start_s", out_start.finish()},
                             {"interval_end_s", out_end.finish()},
                             {"healer_steam_id", out_healer_steam.finish()},
                             {"healer_hero_id", out_healer_hero.finish()},
                             {"target_steam_id", out_target_steam.finish()},
                             {"target_hero_id", out_target_hero.finish()},
                             {"source_name", out_source.finish()},
                             {"stat_type", out_stat.finish()},
                             {"amount", out_amount.finish()},
                             {"total", out_total.finish()}});
}

// A null matrix is replaced by an empty default matrix, so the caller still gets both frames with
// their full column sets and no rows.
Result<DamageAndHealing, FrameError> build_damage_and_healing_frames(
    const CMsgMatchPlayerDamageMatrix* matrix, const SlotHeroIds& slot_hero_ids,
    const SlotSteamIds& slot_steam_ids) {
  static const CMsgMatchPlayerDamageMatrix kNoMatrix;
  DamageAndHealing frames;
  frames.damage = QUARN_TRY(damage_frame(matrix ? *matrix : kNoMatrix, slot_hero_ids, slot_steam_ids));
  // The healing frame is derived from the finished damage frame, so any damage-frame error
  // prevents it from being built at all.
  frames.healing = QUARN_TRY(healing_frame_from_damage(frames.damage));
  return frames;
}

}  // namespace quarn::summary
