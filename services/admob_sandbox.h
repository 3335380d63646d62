// The AdMob-like sandbox network: loads fill by the admob.FORMAT.* settings after their latency,
// shown ads appear in the overlay, and every event is raised on a worker thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/admob.h"
#include "services/control.h"
#include "services/ad_plan.h"
#include "services/overlay.h"
#include "services/scheduler.h"

namespace services {

struct AdContext {
  Config& config;
  Scheduler& scheduler;
  Overlay& overlay;
  Random& random;
};

class AdmobSandbox final : public admob::Network {
 public:
  explicit AdmobSandbox(AdContext context);
  ~AdmobSandbox() override;

  void set_ios_app_pause_on_background(bool pause) override;
  void set_request_configuration(const admob::RequestConfiguration& config) override;
  admob::RequestConfiguration request_configuration() const override;
  void set_raise_ad_events_on_main_thread(bool on_main) override;
  void initialize(std::function<void(admob::InitializationStatus)> done) override;
  bool initialized() const override { return initialized_.load(); }
  bool has_main_thread_relay() const override { return false; }
  void remove_main_thread_relay() override {}

  std::shared_ptr<admob::BannerView> create_banner(const std::string& ad_unit, admob::AdSize size,
                                                   admob::AdPosition position) override;
  void load_interstitial(const std::string& ad_unit, const admob::AdRequest& request,
                         admob::LoadCallback<admob::InterstitialAd> done) override;
  void load_rewarded(const std::string& ad_unit, const admob::AdRequest& request,
                     admob::LoadCallback<admob::RewardedAd> done) override;
  void load_rewarded_interstitial(const std::string& ad_unit, const admob::AdRequest& request,
                                  admob::LoadCallback<admob::RewardedInterstitialAd> done) override;
  void load_app_open(const std::string& ad_unit, const admob::AdRequest& request,
                     admob::LoadCallback<admob::AppOpenAd> done) override;

  // For tests and logs: every request's extras in order, and how many loads each format started.
  std::vector<admob::AdRequest> requests() const;
  int loads(const std::string& format) const;

  // Raises the app-state event (the `focus` setting changed).
  void app_state_changed(bool foreground);

 private:
  template <class Ad, class Impl>
  void load_full_screen(const char* format, const std::string& ad_unit,
                        const admob::AdRequest& request, admob::LoadCallback<Ad> done);
  void note_request(const char* format, const admob::AdRequest& request);

  AdContext ctx_;
  std::atomic<bool> initialized_{false};
  mutable std::mutex mutex_;
  admob::RequestConfiguration request_config_;
  std::vector<admob::AdRequest> requests_;
  std::map<std::string, int> loads_;
};

}  // namespace services
