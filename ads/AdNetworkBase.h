// What both ad network adapters offer the ads manager.
#pragma once
#include <algorithm>

#include "platform/bind.h"
#include "platform/object.h"
#include "platform/signal.h"

class AdNetworkBase : public engine::Component {
 public:
  // Raised on the main thread when an app-open ad of either network has closed.
  static inline engine::Signal<> OnAppOpenComplete;
  // Raised on the main thread with true when a full-screen ad (interstitial, rewarded, app-open)
  // of either network has come over the game, and with false once none is left over it.
  static inline engine::Signal<bool> OnFullScreenAd;
  // Full-screen ads over the game now (main thread).
  static inline int FullScreenAdsShown = 0;
  // One full-screen ad came over the game (true) or went (false); raises OnFullScreenAd when the
  // game becomes covered or uncovered. Each ad reports going only after it reported coming.
  static void FullScreenAdChanged(bool came) {
    if (came) {
      if (FullScreenAdsShown++ == 0) OnFullScreenAd.raise(true);
    } else if (FullScreenAdsShown > 0 && --FullScreenAdsShown == 0) {
      OnFullScreenAd.raise(false);
    }
  }

  // The network has reported that it is ready.
  bool isInitialized = false;
  // Interstitial loads that failed in a row since the last one that filled.
  int interstitialFailures = 0;

  virtual void Initialize() = 0;
  // Whether an interstitial is ready; with doRequest a load starts when none is.
  virtual bool HasInterstitial(bool doRequest) = 0;
  // Whether a rewarded video is ready; with doRequest a load starts when none is.
  virtual bool HasRewarded(bool doRequest) = 0;

  // Seconds to wait before loading again after `failures` interstitial loads failed in a row:
  // 2, 4, 8 … doubling up to 64, so that fill coming back is used without asking all the time.
  static float InterstitialRetryDelay(int failures) {
    return static_cast<float>(1 << std::clamp(failures, 1, 6));
  }

  static void bind(engine::ClassBuilder<AdNetworkBase>& b) {
    b.field("isInitialized", &AdNetworkBase::isInitialized)
        .field("interstitialFailures", &AdNetworkBase::interstitialFailures);
  }

 protected:
  // Counts a failed interstitial load and calls the adapter's bound "RetryInterstitial" after
  // the next wait, in place of a retry still pending.
  void InterstitialLoadFailed() {
    ++interstitialFailures;
    cancel_invoke("RetryInterstitial");
    invoke("RetryInterstitial", InterstitialRetryDelay(interstitialFailures));
  }
};
