// Where remote settings come from: the text itself, `file:PATH`, or `url:http(s)://...` fetched
// with libcurl (certificates verified, a time-out, a size limit, http and https only).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace services {

struct RemoteText {
  bool ok = false;
  std::string text;   // the delivered text when ok
  std::string error;  // why not, when not ok
};

// Largest remote text accepted (1 MiB); larger answers are refused, not truncated.
inline constexpr std::size_t kRemoteTextLimit = 1 << 20;

// Resolves a setting's value. `cancel`, when set, aborts a transfer under way.
RemoteText resolve_remote(std::string_view value, std::chrono::milliseconds timeout,
                          const std::atomic<bool>* cancel = nullptr);

// Whether the value is fetched (`url:` or `file:`) rather than given inline.
bool is_remote_reference(std::string_view value);

}  // namespace services
