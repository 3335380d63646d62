/*
 * Decides ahead of time how a simulated ad load ends, from settings and a random draw. plan_load()
 * returns delay, outcome and error together, so a caller only has to wait and report. The two
 * duration readers clamp their settings to ranges a timer can take.
 */
#include "services/ad_plan.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "services/control.h"

namespace services {

// Certain outcomes return before the draw, so a rate of 0 or 1 does not advance the random
// sequence.
bool Random::chance(double p) {
  if (!(p > 0)) return false;  // also NaN
  if (p >= 1) return true;
  std::lock_guard lock(mutex_);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine_) < p;
}

std::chrono::milliseconds delay_setting(const Config& config, std::string_view key, long long def) {
  long long ms = config.get_int(key, def);
  if (ms < 0) {
    spdlog::warn("services: {} {} is negative; using 0", key, ms);
    ms = 0;
  }
  // A day at most: a larger value is a typo and would overflow the clocks.
  return std::chrono::milliseconds(std::min(ms, 86'400'000LL));
}

std::chrono::milliseconds ad_duration(const Config& config) {
  double s = config.get_double("ads.duration", 3.0);
  // NaN, infinite and negative lengths become 0, and an hour is the most; 2.5 gives 2500 ms.
  if (!std::isfinite(s) || s < 0) s = 0;
  s = std::min(s, 3600.0);
  return std::chrono::milliseconds(static_cast<long long>(std::llround(s * 1000)));
}

LoadPlan plan_load(const Config& config, Random& random, std::string_view network,
                   std::string_view format) {
  const std::string base = std::string(network) + "." + std::string(format) + ".";
  LoadPlan plan;
  plan.latency = delay_setting(config, base + "latency_ms", 200);
  const std::string fail_key = base + "fail";
  // The causes are tested in this order, so the fill draw happens only when the load is neither
  // offline nor forced to fail.
  if (!config.get_bool("internet", true)) {
    plan.fills = false;
    plan.error_code = 2;
    plan.error_message = "Network error: no connection";
  } else if (config.get_bool(fail_key, false) ||
             (config.has(fail_key) && !config.get_json(fail_key)->is_boolean())) {
    plan.fills = false;
    plan.error_code = 0;
    // A string is used as the error text; true, a number or an empty string gives the generic
    // message.
    std::string text =
        config.get_json(fail_key)->is_string() ? config.get_string(fail_key, "") : std::string();
    plan.error_message = text.empty() ? "Internal error (forced by " + fail_key + ")" : text;
  } else if (!random.chance(config.get_double(base + "fill", 1.0))) {
    plan.fills = false;
    plan.error_code = 3;
    plan.error_message = "No fill";
  }
  return plan;
}

}  // namespace services
