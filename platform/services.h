// The registry that hands out the outside service objects. On this machine the services are
// sandboxes that behave like the real ones (worker threads, latency, failures) and write
// everything they send to <data-dir>/events.jsonl. Their settings (Config) and that log
// (EventLog) are declared in platform/service_config.h.
#pragma once

#include <filesystem>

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

// The services' settings and the log of what they send (platform/service_config.h).
class Config;
class EventLog;

// Owns the config, the event log and every sandbox service (defined in services/sandbox.h).
struct Sandbox;

// Creates every sandbox service from `config`; events go to data_dir/events.jsonl
// (an empty data_dir keeps them in memory). Replaces a sandbox that is already installed.
void install_sandbox(Config config, const std::filesystem::path& data_dir);

// Stops the worker threads (pending callbacks are dropped) and destroys the services.
void uninstall_sandbox();

// Returns whether a sandbox is installed.
bool installed();

// Returns the installed config (an inert empty one, with an error log, when none is installed).
Config& config();

// Returns the installed event log (an inert memory-only one when none is installed).
EventLog& events();

// Returns the installed primary analytics service (an inert one when none is installed).
PrimaryAnalytics& primary_analytics();

// Returns the installed game-analytics service (an inert one when none is installed).
GameAnalytics& game_analytics();

// Game clock mode (headless runs): the services' latencies count game time moved by
// advance_clock, so a run answers the same whatever the machine. Wall clock otherwise.
void use_game_clock(bool on);

// Moves the services' game clock forward by `seconds` (the frame's unscaled time) and lets every
// callback due by then run. With the wall clock it does nothing.
void advance_clock(double seconds);

// The other outside services. While no sandbox is installed they come from a detached fallback
// sandbox with default settings and a memory-only event log (an error is logged once).
admob::Network& admob_network();
max::Network& max_network();
consent::Service& consent_service();
remote_settings::Service& remote_settings_service();
remote_config::Service& remote_config_service();
attribution::Service& attribution_service();
secondary::Service& secondary_analytics();
android::Bridge& android_bridge();
vendor::Plugin& vendor_plugin();

}  // namespace services
