// The remote-settings service: one application configuration per fetch, read as JSON by key
// ("AdsSettings"). fetch_completed is raised on a worker thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/signal.h"

namespace services::remote_settings {

enum class ConfigRequestStatus { None, Failed, Success, Pending };

const char* to_string(ConfigRequestStatus status);

enum class ConfigOrigin { Default, Cached, Remote };

struct ConfigResponse {
  ConfigRequestStatus request_status = ConfigRequestStatus::None;
  ConfigOrigin origin = ConfigOrigin::Default;
};

// Attribute records sent with a fetch (the game sends them empty).
struct UserAttributes {};
struct AppAttributes {};

class Service {
 public:
  virtual ~Service() = default;

  // Starts a fetch; fetch_completed is raised with its outcome. A fetch while another is running
  // completes with Pending.
  virtual void fetch_configs(const UserAttributes& user, const AppAttributes& app) = 0;
  engine::Signal<ConfigResponse> fetch_completed;

  // The JSON text of `key` in the last fetched configuration (objects and arrays as compact
  // JSON, strings as their text), or `def` when there is none.
  virtual std::string get_json(std::string_view key, std::string_view def) const = 0;
};

}  // namespace services::remote_settings
