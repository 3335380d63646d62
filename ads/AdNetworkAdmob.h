// The AdMob network adapter: banner, rectangle, interstitial, rewarded video and app-open ads.
// The network answers on its own threads; every handler moves to the main thread first.
#pragma once
#include <memory>
#include <string>

#include "ads/AdNetworkBase.h"
#include "platform/admob.h"

class AdNetworkAdmob : public AdNetworkBase {
 public:
  std::shared_ptr<services::admob::BannerView> bannerView;
  std::shared_ptr<services::admob::BannerView> mrecView;
  std::shared_ptr<services::admob::InterstitialAd> interstitialAd;
  std::shared_ptr<services::admob::RewardedAd> rewardedAd;
  std::shared_ptr<services::admob::AppOpenAd> appOpenAd;
  bool m_IsShowingAppOpenAd = false;
  // Asked to show an existing banner and not hidden since.
  bool BannerStatus = false;
  // A banner has loaded and no load failure has followed.
  bool BannerStatusAdombIsloaded = false;
  bool LoadingAppOpen = false;
  // Show the app-open ad as soon as it loads.
  bool ShowAppOpenOnLoad = false;
  std::string bannerAdUnit, mrecAdUnit, interAdUnitId, rewardAdUnitId, appopenAdUnit;
  // App-open loads started by ShowAppOpen in this run.
  int RequestCount = 0;

  void Initialize() override;
  bool HasInterstitial(bool doRequest) override;
  bool HasRewarded(bool doRequest) override;

  void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void ShowMREC();
  void HideMREC();
  void DestroyMREC();
  void ShowInterstitial();
  void ShowRewardedAd();
  void ShowAppOpen();

  void RequestInterstitial();
  // Loads an interstitial after failed loads, unless one is ready or on its way.
  void RetryInterstitial();
  void RequestRewardedAd();
  void RequestAppOpenAd();
  void AppOpenResponse(std::shared_ptr<services::admob::AppOpenAd> ad,
                       const std::optional<services::admob::AdError>& error);
  void DestroyAppOpen();
  services::admob::AdRequest CreateAdRequest() const;

  void on_destroy() override;
  static void bind(engine::ClassBuilder<AdNetworkAdmob>& b);

 private:
  void OnNetworkReady();
  void AssignAdUnits();
  void RequestBanner();
  void RequestMrec();
  int app_state_handler_ = 0;
  bool interstitial_loading_ = false;
};
