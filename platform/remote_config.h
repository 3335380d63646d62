// The remote-configuration service of the primary analytics service: defaults, fetch, activate
// and read. Completion callbacks run on worker threads; callers continue on their main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace services::remote_config {

enum class LastFetchStatus { Success, Failure, Pending };
enum class FetchFailureReason { Invalid, Throttled, Error };

const char* to_string(LastFetchStatus status);
const char* to_string(FetchFailureReason reason);

struct ConfigInfo {
  LastFetchStatus last_fetch_status = LastFetchStatus::Pending;
  FetchFailureReason last_fetch_failure_reason = FetchFailureReason::Invalid;
  // Milliseconds since the Unix epoch (0: never).
  std::int64_t fetch_time_ms = 0;
  std::int64_t throttled_end_time_ms = 0;
};

enum class ValueSource { Static, Default, Remote };

class Service {
 public:
  virtual ~Service() = default;

  virtual void set_defaults(const std::map<std::string, std::string>& defaults,
                            std::function<void()> done) = 0;
  // Fetches the server's values (not yet active); `done` runs when the fetch ends, whatever
  // its outcome: read info() for it. cache_expiration 0 always asks the server.
  virtual void fetch(std::chrono::seconds cache_expiration, std::function<void()> done) = 0;
  virtual ConfigInfo info() const = 0;
  // Makes the fetched values current; `done` gets whether anything changed.
  virtual void activate(std::function<void(bool changed)> done) = 0;
  // The current value of `key` as text: activated, else default, else "".
  virtual std::string get_string(std::string_view key) const = 0;
  virtual ValueSource source(std::string_view key) const = 0;
};

}  // namespace services::remote_config
