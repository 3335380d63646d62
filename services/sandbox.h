// The installed set of sandbox services. Each service lives here as a member; a new service is
// added as a member, built in Sandbox's constructor and handed out by an accessor in
// platform/services.h that goes through current_sandbox().
#pragma once

#include <atomic>
#include <filesystem>

#include "platform/service_config.h"
#include "platform/services.h"
#include "services/ad_plan.h"
#include "services/admob_sandbox.h"
#include "services/analytics_sandbox.h"
#include "services/android_sandbox.h"
#include "services/consent_sandbox.h"
#include "services/engagement_sandbox.h"
#include "services/max_sandbox.h"
#include "services/overlay.h"
#include "services/remote_sandbox.h"
#include "services/reporting_sandbox.h"
#include "services/scheduler.h"

namespace services {

struct Sandbox {
  Sandbox(Config config, const std::filesystem::path& data_dir);
  // Stops the schedulers first, so no callback runs while the services below are destroyed.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  Config config;
  EventLog events;
  // Services post their delayed work here; it is joined before any service is destroyed.
  Scheduler scheduler;
  // File and URL reads (wall clock, never advanced by the game).
  Scheduler io{1};
  std::atomic<bool> stopping{false};
  Overlay overlay;
  Random random;
  PrimaryAnalyticsSandbox primary_analytics;
  GameAnalyticsSandbox game_analytics;
  AndroidSandbox android;
  VendorPluginSandbox vendor;
  AttributionSandbox attribution;
  SecondaryAnalyticsSandbox secondary;
  AdmobSandbox admob;
  MaxSandbox max;
  ConsentSandbox consent;
  RemoteSettingsSandbox remote_settings;
  RemoteConfigSandbox remote_config;
  NotificationsSandbox notifications;
  ReviewSandbox review;

 private:
  void on_setting(const std::string& key);
  int subscription_ = 0;
};

// Returns the installed sandbox, or nullptr. Valid on worker threads until their callback ends.
Sandbox* current_sandbox();

// Returns the installed sandbox, or the detached fallback one (see platform/services.h).
Sandbox& sandbox_or_fallback();

// The installed overlay (what the program draws over the game).
Overlay& overlay();

// The installed Android bridge (the program shows its toasts).
AndroidSandbox& android_sandbox();

}  // namespace services
