// What both ad network adapters offer the ads manager.
#pragma once
#include "platform/bind.h"
#include "platform/object.h"
#include "platform/signal.h"

class AdNetworkBase : public engine::Component {
 public:
  // Raised on the main thread when an app-open ad of either network has closed.
  static inline engine::Signal<> OnAppOpenComplete;

  // The network has reported that it is ready.
  bool isInitialized = false;

  virtual void Initialize() = 0;
  // Whether an interstitial is ready; with doRequest a load starts when none is.
  virtual bool HasInterstitial(bool doRequest) = 0;
  // Whether a rewarded video is ready; with doRequest a load starts when none is.
  virtual bool HasRewarded(bool doRequest) = 0;

  static void bind(engine::ClassBuilder<AdNetworkBase>& b) {
    b.field("isInitialized", &AdNetworkBase::isInitialized);
  }
};
