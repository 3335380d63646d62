// The maker's own plug-in ("com.velmarin.device.VLMonetization"): the advertising identifier
// and the ad framework's log lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/android.h"

namespace services::vendor {

class Plugin {
 public:
  virtual ~Plugin() = default;
  // getAdvertisingId(activity): the identifier, or none when unavailable.
  virtual std::optional<std::string> get_advertising_id(android::Activity activity) = 0;
  virtual void log_message(std::string_view text) = 0;
  virtual void log_error(std::string_view text) = 0;
};

}  // namespace services::vendor
