// A services file of any bytes, and every getter on every key it sets; then its lines as a
// script's "service KEY VALUE" commands on the running sandbox, with the readers of the settings
// that convert them (delays, durations, the pinned clock).
#include <chrono>

#include "platform/notifications.h"
#include "services/ad_plan.h"
#include "services/control.h"
#include "tests/fuzz/fuzz.h"

namespace {

void read_every_way(const services::Config& c, const std::string& key) {
  (void)c.get_bool(key, false);
  (void)c.get_int(key, 0);
  (void)c.get_double(key, 0);
  (void)c.get_string(key, "");
  (void)c.get_json(key);
  (void)services::delay_setting(c, key, 100);
}

int fuzz_services(const std::uint8_t* data, std::size_t size) {
  static const bool installed = [] {
    services::install_sandbox(services::Config{}, {});
    return true;
  }();
  (void)installed;
  const std::string_view text = fuzz::text(data, size);
  if (auto config = services::Config::parse(text, nullptr)) {
    for (const auto& key : config->keys()) read_every_way(*config, key);
  }

  services::Config& live = services::config();
  std::vector<std::string> keys;
  std::size_t pos = 0;
  while (pos < text.size() && keys.size() < 8) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0) continue;
    const std::string key(line.substr(0, space));
    // The keys that start work in the sandbox (ads shown, forms answered) stay out: this is about
    // reading values, and each such key would need a game around it.
    if (key.starts_with("ads.") || key.starts_with("consent.") || key == "focus") continue;
    live.set(key, line.substr(space + 1));
    keys.push_back(key);
    read_every_way(live, key);
  }
  const auto now = services::wall_clock_now();
  (void)services::add_local_days(now, 7 * 12);
  (void)services::weekday_name(now);
  (void)services::ad_duration(live);
  for (const auto& key : keys) live.set(key, "null");
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("services", fuzz_services)
