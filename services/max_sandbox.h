// The MAX-like sandbox mediation network: global events keyed by ad unit, banners that refresh
// themselves, full-screen ads in the overlay; settings max.FORMAT.*.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/max.h"
#include "services/admob_sandbox.h"

namespace services {

// mutex_ guards the maps, the key, started_ and the test devices; the two flags are atomics, so
// reading them needs no lock. Tasks given to the scheduler and callbacks given to the overlay
// capture this, so the object has to outlive them.
class MaxSandbox final : public max::Network {
 public:
  explicit MaxSandbox(AdContext context);
  // Defined in the .cpp, where View is complete: a unique_ptr to View cannot be destroyed with the
  // forward declaration alone.
  ~MaxSandbox() override;

  void set_test_device_advertising_identifiers(const std::vector<std::string>& ids) override;
  void set_verbose_logging(bool on) override;
  void set_sdk_key(const std::string& key) override;
  void initialize(const std::vector<std::string>& ad_unit_ids) override;
  bool is_initialized() const override { return initialized_.load(); }
  void set_has_user_consent(bool consent) override;
  bool has_user_consent() const override { return consent_.load(); }

  void create_banner(const std::string& ad_unit, max::BannerPosition position) override;
  // Banners only: a rectangle loads once, when it is created.
  void start_banner_auto_refresh(const std::string& ad_unit) override;
  void stop_banner_auto_refresh(const std::string& ad_unit) override;
  void set_banner_extra_parameter(const std::string& ad_unit, const std::string& key,
                                  const std::string& value) override;
  void set_banner_background_color(const std::string& ad_unit, max::Color color) override;
  void set_banner_width(const std::string& ad_unit, float width_dp) override;
  void show_banner(const std::string& ad_unit) override;
  void hide_banner(const std::string& ad_unit) override;
  void destroy_banner(const std::string& ad_unit) override;

  void create_mrec(const std::string& ad_unit, max::BannerPosition position) override;
  void show_mrec(const std::string& ad_unit) override;
  void hide_mrec(const std::string& ad_unit) override;
  void destroy_mrec(const std::string& ad_unit) override;

  void load_interstitial(const std::string& ad_unit) override;
  // True from a filled load until the next show call, which takes the ad even if the show then
  // fails.
  bool is_interstitial_ready(const std::string& ad_unit) const override;
  void show_interstitial(const std::string& ad_unit) override;
  void load_rewarded(const std::string& ad_unit) override;
  bool is_rewarded_ready(const std::string& ad_unit) const override;
  void show_rewarded(const std::string& ad_unit) override;
  void load_rewarded_interstitial(const std::string& ad_unit) override;
  bool is_rewarded_interstitial_ready(const std::string& ad_unit) const override;
  void show_rewarded_interstitial(const std::string& ad_unit) override;
  void load_app_open(const std::string& ad_unit) override;
  bool is_app_open_ready(const std::string& ad_unit) const override;
  void show_app_open(const std::string& ad_unit) override;

  // For tests: the banner's settings (width, extra parameters), and how many loads a format
  // ("banner", "interstitial", ...) started.
  struct BannerInfo {
    // exists tells a real banner from the defaults banner_info() returns for an unknown unit.
    // shown is what the game asked for and loaded the result of the last finished load; only both
    // together make the banner visible.
    bool exists = false, shown = false, loaded = false, auto_refresh = false;
    float width_dp = 320;
    std::map<std::string, std::string> extras;
    max::Color background;
    max::BannerPosition position = max::BannerPosition::BottomCenter;
  };
  BannerInfo banner_info(const std::string& ad_unit) const;
  int loads(const std::string& format) const;
  std::vector<std::string> test_devices() const;

 private:
  struct View;
  struct FullScreen {
    bool loading = false, ready = false, showing = false;
    // Raised by each load that starts; the task that ends the load compares it to recognise its
    // own.
    std::uint64_t generation = 0;
  };
  // The numeric values index the name tables in the .cpp and are part of the full_screen_ key, so
  // a new or moved entry needs the tables changed too.
  enum class Kind { Interstitial, Rewarded, RewardedInterstitial, AppOpen };

  void create_view(bool mrec, const std::string& ad_unit, max::BannerPosition position);
  // Like finish_view_load(), it takes mutex_ itself, so neither may be called with it held.
  void load_view(bool mrec, const std::string& ad_unit, std::uint64_t generation);
  void finish_view_load(bool mrec, const std::string& ad_unit, std::uint64_t generation,
                        const LoadPlan& plan);
  void schedule_refresh(const std::string& ad_unit, std::uint64_t generation);
  void set_view_shown(bool mrec, const std::string& ad_unit, bool shown);
  void destroy_view(bool mrec, const std::string& ad_unit);
  void sync_view_locked(const View& view);
  max::AdInfo info(const std::string& ad_unit, const char* format) const;

  void load(Kind kind, const std::string& ad_unit);
  bool ready(Kind kind, const std::string& ad_unit) const;
  void show(Kind kind, const std::string& ad_unit);
  max::FullScreenEvents& events_of(Kind kind);

  AdContext ctx_;
  // Turns true only after the start delay; started_ is already true during it.
  std::atomic<bool> initialized_{false};
  std::atomic<bool> consent_{false};
  mutable std::mutex mutex_;
  std::string sdk_key_;
  bool started_ = false;
  std::vector<std::string> test_devices_;
  std::map<std::string, std::unique_ptr<View>> banners_, mrecs_;
  std::map<std::pair<int, std::string>, FullScreen> full_screen_;
  // Keyed by the lower-case format names and summed over ad units; banner refreshes count as loads
  // too.
  std::map<std::string, int> loads_;
};

}  // namespace services
