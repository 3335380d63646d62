/*
 * Turns analytics calls into entries in the EventLog handed to the constructors, under the source
 * "primary" or "game_analytics". Primary events from the three logging methods meet in record(),
 * which applies the name check and the collection switch. Game events are gated by initialize()
 * instead. Events that arrive before their gate opens are dropped, not queued, so callers must
 * enable collection or initialize first. The dependency check is the one asynchronous path: its
 * result is chosen from the settings at once and delivered later by the Scheduler.
 */
#include "services/analytics_sandbox.h"

#include "platform/log.h"
#include "services/control.h"

namespace services {

// These words are also the accepted values of the setting, because parse_dependency_status()
// compares its input with them. Changing one changes what the configuration must contain.
const char* to_string(DependencyStatus status) {
  switch (status) {
    case DependencyStatus::Available:
      return "available";
    case DependencyStatus::UnavailableDisabled:
      return "disabled";
    case DependencyStatus::UnavailableInvalid:
      return "invalid";
    case DependencyStatus::UnavailableMissing:
      return "missing";
    case DependencyStatus::UnavailablePermission:
      return "permission";
    case DependencyStatus::UnavailableUpdating:
      return "updating";
    case DependencyStatus::UnavailableOther:
      return "other";
  }
  // Reached only by a value outside the listed enumerators; the switch has no default label, so a
  // compiler with switch warnings can point out an enumerator left unhandled.
  return "other";
}

const char* to_string(PrimaryAnalytics::ConsentType type) {
  switch (type) {
    case PrimaryAnalytics::ConsentType::AdStorage:
      return "ad_storage";
    case PrimaryAnalytics::ConsentType::AnalyticsStorage:
      return "analytics_storage";
    case PrimaryAnalytics::ConsentType::AdUserData:
      return "ad_user_data";
    case PrimaryAnalytics::ConsentType::AdPersonalization:
      return "ad_personalization";
  }
  return "unknown";
}

// Inverts to_string() by trying each listed status, so a new enumerator must be added to this list
// as well as to the switch. The match is exact and case-sensitive: "missing" gives
// UnavailableMissing, while "Missing" logs a warning and gives UnavailableOther.
DependencyStatus parse_dependency_status(std::string_view text) {
  for (auto status : {DependencyStatus::Available, DependencyStatus::UnavailableDisabled,
                      DependencyStatus::UnavailableInvalid, DependencyStatus::UnavailableMissing,
                      DependencyStatus::UnavailablePermission,
                      DependencyStatus::UnavailableUpdating, DependencyStatus::UnavailableOther}) {
    if (text == to_string(status)) return status;
  }
  spdlog::warn(
      "services: analytics.primary.dependencies '{}' is not a known status; "
      "reporting 'other'",
      text);
  return DependencyStatus::UnavailableOther;
}

PrimaryAnalyticsSandbox::PrimaryAnalyticsSandbox(Config& config, EventLog& events,
                                                 Scheduler& scheduler)
    : config_(config), events_(events), scheduler_(scheduler) {}

void PrimaryAnalyticsSandbox::set_log_level_errors_only() {
  errors_only_ = true;
  spdlog::debug("services: primary analytics logs errors only");
}

void PrimaryAnalyticsSandbox::check_and_fix_dependencies(
    std::function<void(DependencyStatus)> done) {
  if (!done) {
    spdlog::warn("services: primary analytics dependency check without a callback ignored");
    return;
  }
  // The setting is read when the check starts, so changing it during the latency does not alter
  // the status this call reports.
  const auto status =
      parse_dependency_status(config_.get_string("analytics.primary.dependencies", "available"));
  long long latency = config_.get_int("analytics.primary.latency_ms", 30);
  if (latency < 0) {
    spdlog::warn("services: analytics.primary.latency_ms {} is negative; using 0", latency);
    latency = 0;
  }
  spdlog::debug("services: primary analytics dependency check started ({} ms)", latency);
  // The task captures only the callback and the result: the service may be gone when it runs.
  const bool posted =
      scheduler_.post_after(std::chrono::milliseconds(latency), [done = std::move(done), status] {
        spdlog::debug("services: primary analytics dependencies: {}", to_string(status));
        done(status);
      });
  // The callback was moved into the rejected task and is not called here, so a caller must not
  // count on always getting an answer during shutdown.
  if (!posted) {
    spdlog::warn("services: primary analytics is shutting down; dependency check not run");
  }
}

void PrimaryAnalyticsSandbox::set_collection_enabled(bool on) {
  collection_ = on;
  spdlog::debug("services: primary analytics collection {}", on ? "enabled" : "disabled");
}

// The name is checked before the switch, so an empty name gives a warning even while collection is
// off. Collection starts off, and a dropped event is not replayed when it is turned on.
void PrimaryAnalyticsSandbox::record(std::string_view name, const nlohmann::ordered_json& params) {
  if (name.empty()) {
    spdlog::warn("services: primary analytics event without a name dropped");
    return;
  }
  if (!collection_) {
    spdlog::debug("services: primary analytics event '{}' dropped: collection disabled", name);
    return;
  }
  events_.append("primary", name, params);
}

void PrimaryAnalyticsSandbox::log_event(std::string_view name) {
  record(name, nlohmann::ordered_json::object());
}

void PrimaryAnalyticsSandbox::log_event(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>& params) {
  auto object = nlohmann::ordered_json::object();
  // Values stay JSON strings, so {"level", "3"} is stored as "level": "3". A repeated key keeps
  // its first position but takes the last value.
  for (const auto& [key, value] : params) object[key] = value;
  record(name, object);
}

void PrimaryAnalyticsSandbox::log_event_json(std::string_view name,
                                             const nlohmann::ordered_json& params) {
  // Null counts as "no parameters" and becomes an empty object below; an array, string or number
  // is refused, so record() always receives an object.
  if (!params.is_object() && !params.is_null()) {
    spdlog::warn("services: primary analytics event '{}' params are not an object; dropped", name);
    return;
  }
  record(name, params.is_null() ? nlohmann::ordered_json::object() : params);
}

void PrimaryAnalyticsSandbox::set_consent(
    const std::vector<std::pair<ConsentType, bool>>& granted) {
  // The lock covers the whole list, so consent() sees either none or all of one call's changes.
  // Types absent from the list keep their earlier value.
  std::lock_guard lock(consent_mutex_);
  for (const auto& [type, on] : granted) {
    consent_[type] = on;
    spdlog::debug("services: primary analytics consent {} = {}", to_string(type),
                  on ? "granted" : "denied");
  }
}

std::optional<bool> PrimaryAnalyticsSandbox::consent(ConsentType type) const {
  std::lock_guard lock(consent_mutex_);
  const auto it = consent_.find(type);
  // Never set is kept distinct from denied: the first gives nullopt, the second false.
  if (it == consent_.end()) return std::nullopt;
  return it->second;
}

GameAnalyticsSandbox::GameAnalyticsSandbox(EventLog& events) : events_(events) {}

void GameAnalyticsSandbox::initialize() {
  // The atomic exchange lets exactly one of several simultaneous callers see false and pass; later
  // calls change nothing.
  if (initialized_.exchange(true)) {
    spdlog::debug("services: game analytics already initialized");
    return;
  }
  spdlog::debug("services: game analytics initialized");
}

void GameAnalyticsSandbox::design_event(std::string_view name) {
  if (name.empty()) {
    spdlog::warn("services: game analytics design event without a name dropped");
    return;
  }
  if (!initialized_) {
    spdlog::warn("services: game analytics design event '{}' dropped: not initialized", name);
    return;
  }
  events_.append("game_analytics", name, nlohmann::ordered_json::object());
}

// The event is always named "progression", and the caller's name travels in the parameters:
// ("complete", "level_3") is stored as {"status": "complete", "name": "level_3"}.
void GameAnalyticsSandbox::progression_event(std::string_view status, std::string_view name) {
  if (!initialized_) {
    spdlog::warn("services: game analytics progression event {} '{}' dropped: not initialized",
                 status, name);
    return;
  }
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["status"] = std::string(status);
  params["name"] = std::string(name);
  events_.append("game_analytics", "progression", params);
}

}  // namespace services
