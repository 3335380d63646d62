// The installed set of sandbox services. Each service lives here as a member; a new service is
// added as a member, built in Sandbox's constructor and handed out by an accessor in
// platform/services.h that goes through current_sandbox().
#pragma once

#include <filesystem>

#include "platform/services.h"
#include "services/analytics_sandbox.h"
#include "services/engagement_sandbox.h"
#include "services/scheduler.h"

namespace services {

struct Sandbox {
  Sandbox(Config config, const std::filesystem::path& data_dir);
  // Stops the scheduler first, so no callback runs while the services below are destroyed.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  Config config;
  EventLog events;
  // Services post their delayed work here; it is joined before any service is destroyed.
  Scheduler scheduler;
  PrimaryAnalyticsSandbox primary_analytics;
  GameAnalyticsSandbox game_analytics;
  NotificationsSandbox notifications;
  ReviewSandbox review;
};

// Returns the installed sandbox, or nullptr. Valid on worker threads until their callback ends.
Sandbox* current_sandbox();

}  // namespace services
