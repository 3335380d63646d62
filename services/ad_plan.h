// How a sandbox ad load or show turns out, from the settings of its network and format.
#pragma once

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "services/control.h"

namespace services {

// The sandbox's random draws (fill rates); seeded by the `seed` setting so runs repeat.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // Returns true with probability `p` (clamped to 0..1).
  bool chance(double p);

 private:
  std::mutex mutex_;
  std::mt19937 engine_;
};

struct LoadPlan {
  std::chrono::milliseconds latency{0};
  bool fills = true;
  int error_code = 0;
  std::string error_message;
};

// Reads NETWORK.FORMAT.latency_ms (default 200), .fill (default 1) and .fail (true or an error
// text: every load fails), and the `internet` setting (no connection: every load fails).
LoadPlan plan_load(const Config& config, Random& random, std::string_view network,
                   std::string_view format);

// Reads a non-negative delay in milliseconds, warning about and clamping a negative one.
std::chrono::milliseconds delay_setting(const Config& config, std::string_view key, long long def);

// How long a full-screen ad plays (`ads.duration` seconds, default 3).
std::chrono::milliseconds ad_duration(const Config& config);

}  // namespace services
