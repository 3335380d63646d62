/*
 * Picks, at each call, between a service pointer held in one shared struct of overrides and the
 * installed service. The choice is made per service, so replacing one leaves the others on their
 * installed instances. Nothing is cached, so new overrides count from the next accessor call.
 */
#include "ads/AdServices.h"

namespace adsvc {
namespace {
Overrides g_overrides;
}

// Copies the whole struct, so a member left null drops an override set earlier. Only pointers are
// copied: the objects behind them must live as long as they are in use here.
void set_overrides(const Overrides& o) {
  g_overrides = o;
}

services::admob::Network& admob() {
  return g_overrides.admob ? *g_overrides.admob : services::admob_network();
}
services::max::Network& max() {
  return g_overrides.max ? *g_overrides.max : services::max_network();
}
services::consent::Service& consent() {
  return g_overrides.consent ? *g_overrides.consent : services::consent_service();
}
services::remote_settings::Service& remote_settings() {
  return g_overrides.remote_settings ? *g_overrides.remote_settings
                                     : services::remote_settings_service();
}
services::remote_config::Service& remote_config() {
  return g_overrides.remote_config ? *g_overrides.remote_config : services::remote_config_service();
}
services::attribution::Service& attribution() {
  return g_overrides.attribution ? *g_overrides.attribution : services::attribution_service();
}
services::secondary::Service& secondary() {
  return g_overrides.secondary ? *g_overrides.secondary : services::secondary_analytics();
}
services::android::Bridge& android() {
  return g_overrides.android ? *g_overrides.android : services::android_bridge();
}
services::vendor::Plugin& vendor() {
  return g_overrides.vendor ? *g_overrides.vendor : services::vendor_plugin();
}
services::PrimaryAnalytics& primary() {
  return g_overrides.primary ? *g_overrides.primary : services::primary_analytics();
}

}  // namespace adsvc
