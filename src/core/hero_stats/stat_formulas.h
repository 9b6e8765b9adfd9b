// The closing formulas of the hero stats: pure functions of doubles that turn gathered bases,
// flat bonuses and percentages into a stat's value, or fail with a fixed text naming what was
// wrong. Arithmetic runs in the order written here; the last bits of the results depend on it.
//
// Percentages are whole-number percent (25 is +25 %, -100 reduces to nothing); values kept in
// inches are turned into metres by 0.0254 where a formula says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/catalog/core_error.h"

namespace quarn {

// (p / 100 + 1) * (flat + base); move_speed and sprint_speed.
CoreResult<double> move_speed_formula(double flat, double base, double percent);

// Adds one resistance percentage to the part not yet resisted. The accumulator is written
// before it is checked, so a failure leaves the non-finite value in it.
Status<CoreError> stack_resistance(double& accumulated, double percent);
CoreResult<double> subtract_resistance(double stacked, double reduction);

// ceil((base + flat) * (p + 100) / 100), as an unsigned 32-bit count.
CoreResult<uint32_t> clip_size_formula(double base, double flat, double percent);

// Metres per second from inches per second.
CoreResult<double> bullet_velocity_formula(double speed, double percent);
CoreResult<double> reload_time_formula(double duration, double percent);

struct FalloffRange {
  double start = 0;  // metres
  double end = 0;
};
CoreResult<FalloffRange> falloff_range_formula(double start, double end, double percent);

// The level bonus scales by this attack's base over the light attack's base; the weapon-damage
// percent counts half.
CoreResult<double> melee_damage_formula(double base, double light_base, double level_bonus,
                                        double flat, double weapon_percent, double melee_percent);

// The running state of slide_distance (compounded percent) or bullet_evasion (sum and count of
// nonzero chances), fed one input at a time.
struct EvasionOrSlide {
  double percent = 0;  // slide_distance
  double sum = 0;      // bullet_evasion
  uint32_t nonzero = 0;
};
Status<CoreError> evasion_or_slide_formula(std::string_view stat, EvasionOrSlide& accumulated,
                                           double value);

// Seconds per stamina point regained.
CoreResult<double> stamina_cooldown_formula(double base, double additive, double percent);

CoreResult<double> dash_speed_formula(double distance, double duration, double percent);

// The multiplier's excess over 1 in percent plus the bonus, never below -50.
CoreResult<double> fire_rate_total_percent(double bonus, double multiplier);

CoreResult<double> spirit_power_total(double multiplier, double sum, double flat);

}  // namespace quarn
