// The AppLovin MAX network adapter: banner, interstitial and rewarded video (and an app-open path
// the ads manager does not use). MAX events are global and arrive on the network's threads.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ads/AdNetworkBase.h"

class AdNetworkAppLovin : public AdNetworkBase {
 public:
  std::string BannerID, InterstitialID, RewardedID, AppopenID;
  // The next rewarded load failure may schedule one retry.
  bool reqRewardedOnFail = true;
  bool bannerCreated = false;
  bool bannerLoaded = false;
  bool ShowAppOpenOnLoad = false;
  bool m_IsShowingAppOpenAd = false;

  void Initialize() override;
  bool HasInterstitial(bool doRequest) override;
  bool HasRewarded(bool doRequest) override;

  void InitializeBannerAds();
  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  bool HasBanner();
  void RequestInterstitial();
  // Loads an interstitial after failed loads, unless one is ready.
  void RetryInterstitial();
  void ShowInterstitial();
  void RequestRewardedAd();
  void ShowRewardedAd();
  // Registers the app-open handlers, which starts the first app-open load.
  void InitializeAppOpen();
  void ShowAppOpen();

  void on_disable() override;
  void on_destroy() override;
  static void bind(engine::ClassBuilder<AdNetworkAppLovin>& b);

 private:
  void OnSdkInitialized();
  void RegisterInterstitialHandlers();
  void RegisterRewardedHandlers();
  void RemoveHandlers();
  int ready_handler_ = 0;
  int banner_clicked_ = 0, banner_failed_ = 0, banner_loaded_ = 0, banner_revenue_ = 0;
  int app_open_loaded_ = 0;
  std::vector<std::function<void()>> removers_;  // take the full-screen handlers off again
};
