// The face of the ad framework that the game talks to. The framework's manager object implements
// it and sets Instance when it is created; while no manager exists in the run, Instance is null
// and every caller treats that as "no ad ready" and shows nothing.
#pragma once
#include <functional>
#include <string>

#include "platform/object.h"

class AdsManager : public engine::Component {
 public:
  static AdsManager* Instance;

  // An interstitial is loaded and the pacing timer has run out.
  virtual bool HasInterstitial() = 0;
  // An interstitial is loaded, whatever the pacing timer says.
  virtual bool HasInterstitialFixed() = 0;
  // Shows an interstitial; onReward runs when it closes.
  virtual void ShowInterstitials(std::function<void()> onReward,
                                 const std::string& placementName) = 0;
  // Shows a rewarded video; UserReward runs when the video grants its reward.
  virtual void ShowRewarded(std::function<void()> UserReward, const std::string& placementName) = 0;
  virtual void ShowBanner() = 0;
  virtual void ShowMREC() = 0;
  virtual void HideMREC() = 0;
  // Restarts the app-open cool-down (before the store's review sheet covers the game).
  virtual void ExtendAppOpenTime() {}
};
