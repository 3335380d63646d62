// Where the ad framework reaches its outside services. Normally these are the installed ones;
// a test may put its own in place of any of them.
#pragma once
#include "platform/services.h"

namespace adsvc {

// Services used instead of the installed ones; a null member means "the installed one".
struct Overrides {
  services::admob::Network* admob = nullptr;
  services::max::Network* max = nullptr;
  services::consent::Service* consent = nullptr;
  services::remote_settings::Service* remote_settings = nullptr;
  services::remote_config::Service* remote_config = nullptr;
  services::attribution::Service* attribution = nullptr;
  services::secondary::Service* secondary = nullptr;
  services::android::Bridge* android = nullptr;
  services::vendor::Plugin* vendor = nullptr;
  services::PrimaryAnalytics* primary = nullptr;
};

// Replaces the overrides (pass {} to go back to the installed services).
void set_overrides(const Overrides& o);

services::admob::Network& admob();
services::max::Network& max();
services::consent::Service& consent();
services::remote_settings::Service& remote_settings();
services::remote_config::Service& remote_config();
services::attribution::Service& attribution();
services::secondary::Service& secondary();
services::android::Bridge& android();
services::vendor::Plugin& vendor();
services::PrimaryAnalytics& primary();

}  // namespace adsvc
