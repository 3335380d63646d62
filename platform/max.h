// The AppLovin-MAX-like mediation network. Its events are global (one per kind for every ad
// unit), carry the ad unit and the ad information, and are raised on its own worker threads.
#pragma once

#include <string>
#include <vector>

#include "platform/signal.h"

namespace services::max {

struct AdInfo {
  std::string ad_unit_identifier;
  std::string format;        // "BANNER", "MREC", "INTER", "REWARDED", "REWARDED_INTER", "APPOPEN"
  std::string network_name;  // the mediated network that filled the ad
  std::string placement;
  std::string revenue_precision = "exact";
  double revenue = 0;  // US dollars
};

struct ErrorInfo {
  int code = 0;
  std::string message;
};

struct Reward {
  std::string label = "coins";
  int amount = 1;
};

struct SdkConfiguration {
  bool is_successfully_initialized = true;
  std::string country_code;
};

enum class BannerPosition {
  TopLeft,
  TopCenter,
  TopRight,
  Centered,
  CenterLeft,
  CenterRight,
  BottomLeft,
  BottomCenter,
  BottomRight
};

const char* to_string(BannerPosition position);

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};

// Events of one full-screen format.
struct FullScreenEvents {
  engine::Signal<std::string, AdInfo> loaded;
  engine::Signal<std::string, ErrorInfo> load_failed;
  engine::Signal<std::string, AdInfo> displayed;
  engine::Signal<std::string, ErrorInfo, AdInfo> display_failed;
  engine::Signal<std::string, AdInfo> clicked;
  engine::Signal<std::string, AdInfo> hidden;
  engine::Signal<std::string, AdInfo> revenue_paid;
  // Rewarded formats only: the video has played to its end.
  engine::Signal<std::string, Reward, AdInfo> received_reward;
};

class Network {
 public:
  virtual ~Network() = default;

  virtual void set_test_device_advertising_identifiers(const std::vector<std::string>& ids) = 0;
  virtual void set_verbose_logging(bool on) = 0;
  virtual void set_sdk_key(const std::string& key) = 0;
  // Starts the network for these ad units; sdk_initialized is raised when it is ready. Without
  // an SDK key the network never becomes ready (and says so in the log).
  virtual void initialize(const std::vector<std::string>& ad_unit_ids) = 0;
  virtual bool is_initialized() const = 0;
  virtual void set_has_user_consent(bool consent) = 0;
  virtual bool has_user_consent() const = 0;
  engine::Signal<SdkConfiguration> sdk_initialized;

  // Banners, addressed by ad unit. A created banner loads at once and, with automatic refresh,
  // again every `max.banner.refresh_s` seconds; each result raises loaded or load_failed.
  virtual void create_banner(const std::string& ad_unit, BannerPosition position) = 0;
  virtual void start_banner_auto_refresh(const std::string& ad_unit) = 0;
  virtual void stop_banner_auto_refresh(const std::string& ad_unit) = 0;
  virtual void set_banner_extra_parameter(const std::string& ad_unit, const std::string& key,
                                          const std::string& value) = 0;
  virtual void set_banner_background_color(const std::string& ad_unit, Color color) = 0;
  virtual void set_banner_width(const std::string& ad_unit, float width_dp) = 0;
  virtual void show_banner(const std::string& ad_unit) = 0;
  virtual void hide_banner(const std::string& ad_unit) = 0;
  virtual void destroy_banner(const std::string& ad_unit) = 0;
  engine::Signal<std::string, AdInfo> banner_clicked;
  engine::Signal<std::string, ErrorInfo> banner_load_failed;
  engine::Signal<std::string, AdInfo> banner_loaded;
  engine::Signal<std::string, AdInfo> banner_revenue_paid;

  // The 300 x 250 rectangle, with the same rules as the banner.
  virtual void create_mrec(const std::string& ad_unit, BannerPosition position) = 0;
  virtual void show_mrec(const std::string& ad_unit) = 0;
  virtual void hide_mrec(const std::string& ad_unit) = 0;
  virtual void destroy_mrec(const std::string& ad_unit) = 0;
  engine::Signal<std::string, AdInfo> mrec_loaded;
  engine::Signal<std::string, ErrorInfo> mrec_load_failed;
  engine::Signal<std::string, AdInfo> mrec_clicked;
  engine::Signal<std::string, AdInfo> mrec_revenue_paid;

  // Full-screen formats: load, ready query, show (no placement, no custom data).
  virtual void load_interstitial(const std::string& ad_unit) = 0;
  virtual bool is_interstitial_ready(const std::string& ad_unit) const = 0;
  virtual void show_interstitial(const std::string& ad_unit) = 0;
  FullScreenEvents interstitial;

  virtual void load_rewarded(const std::string& ad_unit) = 0;
  virtual bool is_rewarded_ready(const std::string& ad_unit) const = 0;
  virtual void show_rewarded(const std::string& ad_unit) = 0;
  FullScreenEvents rewarded;

  virtual void load_rewarded_interstitial(const std::string& ad_unit) = 0;
  virtual bool is_rewarded_interstitial_ready(const std::string& ad_unit) const = 0;
  virtual void show_rewarded_interstitial(const std::string& ad_unit) = 0;
  FullScreenEvents rewarded_interstitial;

  virtual void load_app_open(const std::string& ad_unit) = 0;
  virtual bool is_app_open_ready(const std::string& ad_unit) const = 0;
  virtual void show_app_open(const std::string& ad_unit) = 0;
  FullScreenEvents app_open;
};

}  // namespace services::max
