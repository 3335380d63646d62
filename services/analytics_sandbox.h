// Sandbox analytics services: they keep the real SDKs' rules (collection switch, initialize
// before events, asynchronous dependency check) and write what they send to the event log.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/analytics.h"
#include "services/control.h"
#include "services/scheduler.h"

namespace services {

// Maps the `analytics.primary.dependencies` setting ("available", "missing", ...) to a status;
// unknown text gives UnavailableOther.
DependencyStatus parse_dependency_status(std::string_view text);

class PrimaryAnalyticsSandbox final : public PrimaryAnalytics {
 public:
  PrimaryAnalyticsSandbox(Config& config, EventLog& events, Scheduler& scheduler);

  void set_log_level_errors_only() override;
  void check_and_fix_dependencies(std::function<void(DependencyStatus)> done) override;
  void set_collection_enabled(bool on) override;
  void log_event(std::string_view name) override;
  void log_event(std::string_view name,
                 const std::vector<std::pair<std::string, std::string>>& params) override;
  void log_event_json(std::string_view name, const nlohmann::ordered_json& params) override;
  void set_consent(const std::vector<std::pair<ConsentType, bool>>& granted) override;

  // Returns whether events are being recorded.
  bool collection_enabled() const { return collection_.load(); }
  // Returns whether set_log_level_errors_only() was called.
  bool errors_only() const { return errors_only_.load(); }
  // Returns the consent last set for `type`, or nullopt if it was never set.
  std::optional<bool> consent(ConsentType type) const;

 private:
  void record(std::string_view name, const nlohmann::ordered_json& params);

  Config& config_;
  EventLog& events_;
  Scheduler& scheduler_;
  std::atomic<bool> collection_{false};
  std::atomic<bool> errors_only_{false};
  mutable std::mutex consent_mutex_;
  std::map<ConsentType, bool> consent_;
};

class GameAnalyticsSandbox final : public GameAnalytics {
 public:
  explicit GameAnalyticsSandbox(EventLog& events);

  void initialize() override;
  bool initialized() const override { return initialized_.load(); }
  void design_event(std::string_view name) override;
  void progression_event(std::string_view status, std::string_view name) override;

 private:
  EventLog& events_;
  std::atomic<bool> initialized_{false};
};

}  // namespace services
