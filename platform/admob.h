// The AdMob-like ad network: start-up, request configuration, banner views and the full-screen
// formats. Every event is raised on the network's own worker threads; callers move the work to
// their main thread themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/signal.h"

namespace services::admob {

// Where a banner view sits on the screen.
enum class AdPosition { Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight, Center };

// Returns "top", "bottom", "top_left", ... for a position.
const char* to_string(AdPosition position);

// A banner size in density-independent pixels (the sandbox draws one dp as one reference pixel
// of the 1080-wide canvas divided by 2.5, so a 320-wide banner covers 800 reference pixels).
struct AdSize {
  // Width value meaning "the full width of the screen".
  static constexpr int FullWidth = -1;
  int width = 320;
  int height = 50;
  bool adaptive = false;
  bool operator==(const AdSize&) const = default;
};

// Width of the screen in dp (1080 reference pixels / 2.5).
inline constexpr int kScreenWidthDp = 432;

// The anchored adaptive banner size for the current (portrait) orientation at `width` dp;
// AdSize::FullWidth means the screen width. The height follows the real SDK's rule: 15 % of the
// width, at least 50 and at most 90.
AdSize anchored_adaptive_banner_size(int width);

// The 300 x 250 medium rectangle.
inline constexpr AdSize kMediumRectangle{300, 250, false};

// A paid event's value: micros of the currency.
struct AdValue {
  enum class Precision { Unknown, Estimated, PublisherProvided, Precise };
  std::int64_t value_micros = 0;
  std::string currency_code;
  Precision precision = Precision::Precise;
};

struct AdError {
  int code = 0;
  std::string message;
};

// An ad request; extras are the network's key/value pairs ("npa" = "1").
struct AdRequest {
  std::vector<std::pair<std::string, std::string>> extras;
};

// Tag for users under the age of consent: left unspecified, or true / false.
enum class TagForUnderAgeOfConsent { Unspecified, True, False };

struct RequestConfiguration {
  TagForUnderAgeOfConsent tag_for_under_age_of_consent = TagForUnderAgeOfConsent::Unspecified;
  std::vector<std::string> test_device_ids;
};

struct InitializationStatus {
  bool ready = true;
};

enum class AppState { Foreground, Background };

struct Reward {
  std::string type = "coins";
  double amount = 1;
};

// A banner or rectangle view. Created hidden-until-loaded at its anchor; shown on load unless
// hidden. Events raised after destroy() are dropped.
class BannerView {
 public:
  virtual ~BannerView() = default;
  virtual void load(const AdRequest& request) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void destroy() = 0;
  virtual std::string ad_unit() const = 0;
  virtual AdSize size() const = 0;
  virtual AdPosition position() const = 0;

  engine::Signal<> on_loaded;
  engine::Signal<AdError> on_load_failed;
  engine::Signal<> on_clicked;
  engine::Signal<AdValue> on_paid;
};

// What the three full-screen formats share. A shown ad raises opened, impression recorded and
// paid, then closed when the player (or the sandbox's autoclose) dismisses it.
class FullScreenAd {
 public:
  virtual ~FullScreenAd() = default;
  // Whether the ad can still be shown (loaded, not shown yet, not expired, not destroyed).
  virtual bool can_show() const = 0;
  virtual void destroy() = 0;
  virtual std::string ad_unit() const = 0;

  engine::Signal<AdValue> on_paid;
  engine::Signal<> on_impression_recorded;
  engine::Signal<> on_full_screen_opened;
  engine::Signal<> on_full_screen_closed;
  engine::Signal<AdError> on_full_screen_failed;
};

class InterstitialAd : public FullScreenAd {
 public:
  virtual void show() = 0;
};

class AppOpenAd : public FullScreenAd {
 public:
  virtual void show() = 0;
};

// Rewarded video; the reward is earned once the video has played to its end.
class RewardedAd : public FullScreenAd {
 public:
  virtual void show(std::function<void(Reward)> on_earned) = 0;
};

// Rewarded interstitial: same contract as the rewarded video.
class RewardedInterstitialAd : public FullScreenAd {
 public:
  virtual void show(std::function<void(Reward)> on_earned) = 0;
};

template <class Ad>
using LoadCallback = std::function<void(std::shared_ptr<Ad> ad, std::optional<AdError> error)>;

class Network {
 public:
  virtual ~Network() = default;

  // iOS only: pause the app while it is in the background. Recorded, no effect here.
  virtual void set_ios_app_pause_on_background(bool pause) = 0;
  virtual void set_request_configuration(const RequestConfiguration& config) = 0;
  virtual RequestConfiguration request_configuration() const = 0;
  // true: events are raised on the app's main thread by the network's relay object; false: on
  // the network's own threads. The sandbox always raises them on its threads (it has no relay).
  virtual void set_raise_ad_events_on_main_thread(bool on_main) = 0;
  // Starts the network; `done` runs on a worker thread when it is ready.
  virtual void initialize(std::function<void(InitializationStatus)> done) = 0;
  virtual bool initialized() const = 0;
  // Foreground / background changes of the app (the "focus" setting).
  engine::Signal<AppState> on_app_state_changed;
  // The network's own main-thread relay object, when it exists (never in the sandbox).
  virtual bool has_main_thread_relay() const = 0;
  virtual void remove_main_thread_relay() = 0;

  virtual std::shared_ptr<BannerView> create_banner(const std::string& ad_unit, AdSize size,
                                                    AdPosition position) = 0;
  virtual void load_interstitial(const std::string& ad_unit, const AdRequest& request,
                                 LoadCallback<InterstitialAd> done) = 0;
  virtual void load_rewarded(const std::string& ad_unit, const AdRequest& request,
                             LoadCallback<RewardedAd> done) = 0;
  virtual void load_rewarded_interstitial(const std::string& ad_unit, const AdRequest& request,
                                          LoadCallback<RewardedInterstitialAd> done) = 0;
  virtual void load_app_open(const std::string& ad_unit, const AdRequest& request,
                             LoadCallback<AppOpenAd> done) = 0;
};

}  // namespace services::admob
