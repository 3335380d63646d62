// Analytics services the game reports to. The game talks only to these interfaces; the objects
// behind them come from the services registry (platform/services.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace services {

// Outcome of the primary service's dependency check, mirroring what the real SDK reports.
enum class DependencyStatus {
  Available,
  UnavailableDisabled,
  UnavailableInvalid,
  UnavailableMissing,
  UnavailablePermission,
  UnavailableUpdating,
  UnavailableOther
};

// Returns a short lower-case name for a status ("available", "missing", ...).
const char* to_string(DependencyStatus status);

// The primary analytics service. Events are recorded only while collection is enabled.
class PrimaryAnalytics {
 public:
  virtual ~PrimaryAnalytics() = default;

  // Restricts the service's own logging to errors.
  virtual void set_log_level_errors_only() = 0;

  // Checks the service's dependencies; `done` runs later on a worker thread with the result.
  virtual void check_and_fix_dependencies(std::function<void(DependencyStatus)> done) = 0;

  // Turns event collection on or off; the service starts with collection off.
  virtual void set_collection_enabled(bool on) = 0;

  // Records an event without parameters.
  virtual void log_event(std::string_view name) = 0;

  // Records an event with string parameters, kept in the given order.
  virtual void log_event(std::string_view name,
                         const std::vector<std::pair<std::string, std::string>>& params) = 0;

  // Records an event whose parameters are a JSON object (numbers stay numbers).
  virtual void log_event_json(std::string_view name, const nlohmann::ordered_json& params) = 0;

  enum class ConsentType { AdStorage, AnalyticsStorage, AdUserData, AdPersonalization };

  // Sets the user's consent for the listed purposes; purposes not listed keep their value.
  virtual void set_consent(const std::vector<std::pair<ConsentType, bool>>& granted) = 0;
};

// Returns the name of a consent purpose ("ad_storage", "analytics_storage", ...).
const char* to_string(PrimaryAnalytics::ConsentType type);

// The game-analytics service. Events are recorded only after initialize().
class GameAnalytics {
 public:
  virtual ~GameAnalytics() = default;

  // Starts the service; events sent before this are refused.
  virtual void initialize() = 0;

  // Returns whether initialize() has run.
  virtual bool initialized() const = 0;

  // Records a design event named `name` with no parameters.
  virtual void design_event(std::string_view name) = 0;

  // Records a "progression" event with the given status ("Start", "Complete", ...) and name.
  virtual void progression_event(std::string_view status, std::string_view name) = 0;
};

}  // namespace services
