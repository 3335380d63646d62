// The registry that hands the game its outside services. On this machine they are sandboxes that
// behave like the real ones (worker threads, latency, failures); how they are installed and set up
// is the program's business (services/control.h), not the game's.
#pragma once

#include <string>
#include <string_view>

#include "platform/admob.h"
#include "platform/analytics.h"
#include "platform/android.h"
#include "platform/attribution.h"
#include "platform/consent.h"
#include "platform/max.h"
#include "platform/remote_config.h"
#include "platform/remote_settings.h"
#include "platform/secondary_analytics.h"
#include "platform/vendor_plugin.h"

namespace services {

// The services' settings as the engine reads them (the device's overridable facts).
// Thread-safe; getters never throw and fall back to the default on a missing or mistyped key.
class Settings {
 public:
  virtual ~Settings() = default;
  // Returns whether the key has a value.
  virtual bool has(std::string_view key) const = 0;
  // Returns the key as a bool, or `def` when missing or not a bool.
  virtual bool get_bool(std::string_view key, bool def) const = 0;
  // Returns the key as an integer (integral numbers only), or `def` otherwise.
  virtual long long get_int(std::string_view key, long long def) const = 0;
  // Returns the key as a number, or `def` when missing or not a number.
  virtual double get_double(std::string_view key, double def) const = 0;
  // Returns the key as text (non-string values as their JSON text), or `def` when missing.
  virtual std::string get_string(std::string_view key, std::string_view def) const = 0;
};

// Returns the services' settings: a test's stand-in, else the installed ones, else empty ones.
const Settings& settings();

// Returns whether a sandbox is installed.
bool installed();

// Returns the installed primary analytics service (an inert one when none is installed).
PrimaryAnalytics& primary_analytics();

// Returns the installed game-analytics service (an inert one when none is installed).
GameAnalytics& game_analytics();

// The other outside services. While no sandbox is installed they come from a detached fallback
// sandbox with default settings and a memory-only event log (an error is logged once).
// Each returns the test's stand-in instead when one is set (see set_overrides).
admob::Network& admob_network();
max::Network& max_network();
consent::Service& consent_service();
remote_settings::Service& remote_settings_service();
remote_config::Service& remote_config_service();
attribution::Service& attribution_service();
secondary::Service& secondary_analytics();
android::Bridge& android_bridge();
vendor::Plugin& vendor_plugin();

// Services a test puts in place of the installed ones; a null member means "the installed one".
struct Overrides {
  admob::Network* admob = nullptr;
  max::Network* max = nullptr;
  consent::Service* consent = nullptr;
  remote_settings::Service* remote_settings = nullptr;
  remote_config::Service* remote_config = nullptr;
  attribution::Service* attribution = nullptr;
  secondary::Service* secondary = nullptr;
  android::Bridge* android = nullptr;
  vendor::Plugin* vendor = nullptr;
  PrimaryAnalytics* primary = nullptr;
  const Settings* settings = nullptr;
};

// Replaces the overrides (pass {} to go back to the installed services). Main thread only, while
// no service call is under way.
void set_overrides(const Overrides& overrides);

}  // namespace services
