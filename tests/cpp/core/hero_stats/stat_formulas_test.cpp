/*
 * Tests the numeric hero-stat formulas and the text their errors render to. Each formula returns a
 * CoreResult, and outcome() reduces it to an Outcome holding either the value as a double or the
 * rendered error. expect_outcome then checks each row, tagged with the __LINE__ stored in that
 * row. For each formula the tables cover a normal value, boundary inputs that are still accepted,
 * invalid inputs and overflow. The stacking formulas update an accumulator by reference and are
 * checked by calling them in sequence.
 */
#include "core/hero_stats/stat_formulas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/hero_stats/hero_stat_error.h"

namespace quarn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value, or the error text: one column of a case table for both outcomes.
struct Outcome {
  double value = 0;
  std::string error;
};

// static_cast<double> lets results that are not doubles share the tables' double column.
template <class T>
Outcome outcome(const CoreResult<T>& r) {
  if (!r.ok()) return {0, core_error_to_string(r.error())};
  return {static_cast<double>(r.value()), ""};
}

// The error text is compared first, and the value only when the result carried no error, so rows
// expecting an error hold a placeholder value.
void expect_outcome(const Outcome& got, double value, const char* error, int line) {
  SCOPED_TRACE("case at line " + std::to_string(line));
  EXPECT_EQ(got.error, error);
  if (got.error.empty()) {
    EXPECT_EQ(got.value, value);
  }
}

// Plain messages, even empty ones, render as their own text. A DataError renders through
// data_error_display, and an I/O error renders only its message, not its code.
TEST(HeroStatError, RendersEachVariantAsItsPayload) {
  EXPECT_EQ(core_error_to_string(message_error("modifier counter is missing")),
            "modifier counter is missing");
  EXPECT_EQ(core_error_to_string(message_error("")), "");
  const DataError data = DataError::message("duplicate catalog ID");
  EXPECT_EQ(core_error_to_string(CoreError(data)), data_error_display(data));
  const CoreError io = CoreError::io(OsError{2, "No such file or directory"});
  EXPECT_EQ(core_error_to_string(io), "No such file or directory");

  const struct {
    CoreError error;
    const char* text;
  } fixed[] = {
      {counter_owner_missing_error(), "counter has no owning ability"},
      {counter_owner_entity_missing_error(), "counter has no owning ability entity"},
  };
  for (const auto& f : fixed) EXPECT_EQ(core_error_to_string(f.error), f.text);
  // 36 is the length of "counter has no owning ability entity", so nothing is appended to the
  // message.
  EXPECT_EQ(core_error_to_string(counter_owner_entity_missing_error()).size(), 36u);
}

// The result is (base + flat) scaled by 1 + percent/100 and rounded up. A sum or factor of exactly
// zero is allowed, while one below zero, or NaN, is invalid. 4294967295 itself passes, but 1% more
// is rejected.
TEST(StatFormulas, ClipSize) {
  const struct {
    double base, flat, percent, value;
    const char* error;
    int line;
  } cases[] = {
      {10, 0, 0, 10, "", __LINE__},
      {10, 1, 10, 13, "", __LINE__},  // ceil(12.1)
      {10, -10, 0, 0, "", __LINE__},
      {-1, 0, 0, 0, "invalid clip-size inputs", __LINE__},
      {10, -11, 0, 0, "invalid clip-size inputs", __LINE__},
      {10, 0, -100.5, 0, "invalid clip-size inputs", __LINE__},
      {10, kNaN, 0, 0, "invalid clip-size inputs", __LINE__},
      {4294967295.0, 0, 1, 0, "clip size exceeds u32", __LINE__},
      {4294967295.0, 0, 0, 4294967295.0, "", __LINE__},
      {10, 0, -100, 0, "", __LINE__},
  };
  for (const auto& c : cases)
    expect_outcome(outcome(clip_size_formula(c.base, c.flat, c.percent)), c.value, c.error, c.line);
}

TEST(StatFormulas, SpeedsTimesAndRanges) {
  const struct {
    // Stamina cooldown is the reciprocal of the recovery rate: 1/2 = 0.5 and 1/(2 + 2) = 0.25.
    // Flat and percent adjustments together are refused even when the flat one is NaN, and a rate
    // cut to zero or as small as 1e-320 is invalid. Fire rate gives 35 for 10 with 1.25 and -50
    // for -80 with 1. Spirit power is 1.5 × 40 + 5 = 65, and resistance subtraction gives 30 - 50
    // = -20.
    CoreResult<double> result;
    double value;
    const char* error;
    int line;
  } cases[] = {
      {bullet_velocity_formula(1000, 0), 1 * (1000 * 0.0254), "", __LINE__},
      {bullet_velocity_formula(1000, -100), 0, "", __LINE__},
      {bullet_velocity_formula(1000, -100.5), 0, "invalid bullet-velocity inputs", __LINE__},
      {bullet_velocity_formula(-1, 0), 0, "invalid bullet-velocity inputs", __LINE__},
      {bullet_velocity_formula(1e308, 1e300), 0, "bullet velocity overflow", __LINE__},
      {reload_time_formula(2, 50), 3, "", __LINE__},
      {reload_time_formula(2, kInf), 0, "invalid reload-time inputs", __LINE__},
      {reload_time_formula(1e308, 100), 0, "reload time overflow", __LINE__},
      {move_speed_formula(-1, 0, 0), 0, "invalid move-speed inputs", __LINE__},
      {move_speed_formula(-1, 5, 0), 4, "", __LINE__},
      {move_speed_formula(1, 7, 25), 10, "", __LINE__},
      {move_speed_formula(0, 5, -100.5), 0, "invalid move-speed inputs", __LINE__},
      {move_speed_formula(0, -0.0, 0), 0, "", __LINE__},
      {dash_speed_formula(6, 0, 0), 0, "invalid dash duration", __LINE__},
      {dash_speed_formula(6, 0.5, 50), 18, "", __LINE__},
      {dash_speed_formula(-6, 0.5, 0), 0, "invalid dash distance", __LINE__},
      {dash_speed_formula(1e308, 1e-10, 0), 0, "dash speed overflow", __LINE__},
      {stamina_cooldown_formula(2, 0, 0), 0.5, "", __LINE__},
      {stamina_cooldown_formula(2, 1, 10),
       0, "mixed stamina recovery adjustments are not supported by stamina_cooldown.v1", __LINE__},
      {stamina_cooldown_formula(2, kNaN, 10),
       0, "mixed stamina recovery adjustments are not supported by stamina_cooldown.v1", __LINE__},
      {stamina_cooldown_formula(0, 0, 0), 0, "invalid stamina recovery rate", __LINE__},
      {stamina_cooldown_formula(2, 0, -100), 0, "invalid stamina recovery rate", __LINE__},
      {stamina_cooldown_formula(2, 2, 0), 0.25, "", __LINE__},
      {stamina_cooldown_formula(1e-320, 0, 0), 0, "invalid stamina recovery rate", __LINE__},
      {fire_rate_total_percent(-80, 1), -50, "", __LINE__},
      {fire_rate_total_percent(10, 1.25), 35, "", __LINE__},
      {fire_rate_total_percent(kInf, 1), 0, "fire rate overflow", __LINE__},
      {spirit_power_total(1.5, 40, 5), 65, "", __LINE__},
      {spirit_power_total(1, kInf, 0), 0, "invalid spirit-power total", __LINE__},
      {spirit_power_total(1e308, 10, 0), 0, "invalid spirit-power total", __LINE__},
      {subtract_resistance(30, 50), -20, "", __LINE__},
      {subtract_resistance(-1e308, 1e308), 0, "resistance overflow", __LINE__},
  };
  for (const auto& c : cases) expect_outcome(outcome(c.result), c.value, c.error, c.line);
}

// Both ends are scaled by (1 + percent/100) × 0.0254. A start beyond the end, a negative or
// infinite bound, or a percent below -100 share one error, and an overflowing product has its own
// error.
TEST(StatFormulas, FalloffRangeInMetres) {
  auto r = falloff_range_formula(100, 200, 50);
  ASSERT_TRUE(r.ok());
  const double m = (50.0 / 100 + 1) * 0.0254;
  EXPECT_EQ(r->start, 100 * m);
  EXPECT_EQ(r->end, 200 * m);
  for (auto bad : {falloff_range_formula(200, 100, 0), falloff_range_formula(-1, 100, 0),
                   falloff_range_formula(0, kInf, 0), falloff_range_formula(0, 1, -101)})
    EXPECT_EQ(core_error_to_string(bad.error()), "invalid or unsupported falloff-range inputs");
  EXPECT_EQ(core_error_to_string(falloff_range_formula(0, 1e308, 1e10).error()),
            "falloff range overflow");
}

TEST(StatFormulas, MeleeDamage) {
  // Heavy attack 100 against light 50: the level bonus 10 counts double.
  const double h = (20 * 0.5 + 10) / 100.0 + 1;
  // With h = 1.2, the expected damage is (5 + 10 × 2 + 100) × 1.2 = 150.
  EXPECT_EQ(melee_damage_formula(100, 50, 10, 5, 20, 10).value(), (5 + (10 * (100.0 / 50) + 100)) * h);
  // A zero light value and a negative bonus are invalid inputs. A percent of -400 makes h equal
  // -1, so the result itself is rejected.
  EXPECT_EQ(core_error_to_string(melee_damage_formula(100, 0, 0, 0, 0, 0).error()),
            "invalid melee-damage inputs");
  EXPECT_EQ(core_error_to_string(melee_damage_formula(100, 50, -1, 0, 0, 0).error()),
            "invalid melee-damage inputs");
  EXPECT_EQ(core_error_to_string(melee_damage_formula(100, 50, 0, 0, -400, 0).error()),
            "invalid melee-damage result");
}

// Each resistance applies to what earlier ones left, so 30 then 30 gives 30 + 0.7 × 30 = 51.
TEST(StatFormulas, ResistancesStackOnTheUnresistedPart) {
  double acc = 0;
  ASSERT_TRUE(stack_resistance(acc, 30).ok());
  EXPECT_EQ(acc, 30);
  ASSERT_TRUE(stack_resistance(acc, 30).ok());
  EXPECT_EQ(acc, 51);

  // Rows start from 50: +100 reaches 100, and -20 gives 50 - 0.5 × 20 = 40. Above 100 or NaN
  // leaves the value untouched.
  const struct {
    double start, x, after;
    const char* error;
  } cases[] = {
      {50, 100, 100, ""},
      {50, -20, 40, ""},
      {50, 100.5, 50, "invalid resistance percentage"},
      {50, kNaN, 50, "invalid resistance percentage"},
      {-1e308, -1e308, -kInf, "resistance overflow"},
  };
  for (const auto& c : cases) {
    double value = c.start;
    auto status = stack_resistance(value, c.x);
    EXPECT_EQ(status.ok() ? "" : core_error_to_string(status.error()), c.error) << c.x;
    EXPECT_EQ(value, c.after) << c.x;  // a failed stack leaves what it computed
  }
}

// Slide bonuses compound, so 1.1 × 1.1 gives 21%, and a bonus below -100 is invalid.
TEST(StatFormulas, SlideCompoundsAndEvasionCountsChances) {
  EvasionOrSlide slide;
  ASSERT_TRUE(evasion_or_slide_formula("slide_distance", slide, 10).ok());
  ASSERT_TRUE(evasion_or_slide_formula("slide_distance", slide, 10).ok());
  EXPECT_EQ(slide.percent, 21);
  EXPECT_EQ(core_error_to_string(evasion_or_slide_formula("slide_distance", slide, -101).error()),
            "invalid slide-distance bonus");

  // Evasion keeps a sum and counts only nonzero chances, so 0 then 25 gives sum 25 and a count of
  // one. debuff_resist reports the bullet_evasion error text.
  EvasionOrSlide evasion;
  ASSERT_TRUE(evasion_or_slide_formula("bullet_evasion", evasion, 0).ok());
  ASSERT_TRUE(evasion_or_slide_formula("bullet_evasion", evasion, 25).ok());
  EXPECT_EQ(evasion.sum, 25);
  EXPECT_EQ(evasion.nonzero, 1u);
  for (double bad : {-1.0, 100.5, kNaN})
    EXPECT_EQ(core_error_to_string(evasion_or_slide_formula("debuff_resist", evasion, bad).error()),
              "invalid bullet_evasion inputs");
}

}  // namespace
}  // namespace quarn
