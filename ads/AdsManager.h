// The single object through which the game asks for ads. It starts the framework once the
// privacy policy has been accepted, chooses per format which network serves, paces interstitials
// and app-open ads, remembers whether the game wants the banner and the rectangle, and hands
// reward callbacks back to the game. Main thread only.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "ads/AdFormat.h"
#include "ads/AdsRemoteSettings.h"
#include "platform/admob.h"
#include "platform/binding.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/routine.h"

class AdNetworkAdmob;
class AdNetworkAppLovin;
class AdmobConsentController;
class InternetPanelManager;

class AdsManager : public engine::Component {
 public:
  static constexpr const char* Version = "3.0.0";
  static constexpr const char* Release_Date = "June 07, 2024";
  static AdsManager* Instance;

  enum class BannerWidth { Full = 0, Half = 1 };

  bool SkipFirstAppopen = true;
  bool IsForFamily = false;
  bool TestAds = false;
  bool Initialized = false;
  engine::Handle<AdNetworkAdmob> Admob;
  engine::Handle<AdNetworkAppLovin> Applovin;
  engine::Handle<AdmobConsentController> ConsentSettings;
  engine::Handle<InternetPanelManager> InternetPanel;
  engine::Handle<FetchAdsRemoteSettings> RemoteConfig;
  std::string AppID;
  std::string BannerID, MrecID, InterstitialID, RewardedID, AppOpenID;
  std::string MaxSDKKey;
  std::string MaxBanner, MaxInterstitial, MaxRewarded, MaxAppopen;
  engine::Color BannerBgColor{0, 0, 0, 1};
  BannerWidth BannerSize = BannerWidth::Full;
  int BannerPos = 1;
  int MrecPos = 4;
  std::string PrivacyPolicy;
  // The app's own version text, compared with the stored "AppVersion".
  std::string ApplicationVersion = "1.0";
  bool BannerStatus = false;
  bool MrecStatus = false;
  bool BannerWasActive = false, MrecWasActive = false;
  // App-open armed flag: the first opportunity only sets it, the next one shows.
  bool AppOpenFirstTime = false;
  std::function<void()> OnMaxBannerLoaded, OnMaxBannerFailed;
  std::function<void()> OnRewardComplete;
  std::function<void()> OnRewardCompleteInter;
  static bool RemortValueFatched;
  static std::optional<AdsRemoteSettings> m_Remote;
  float InterstitialTimer = 0;
  float AppOpenTimer = 0;
  int NextAppOpenDelay = 1;
  float RamSize = -1;

  void awake() override;
  void start() override;
  void on_destroy() override;

  // Starts the framework (once; a second call only logs an error).
  void Initialize_AdNetworks();

  // Queries. None of them starts a load.
  virtual bool HasInterstitial();
  virtual bool HasInterstitialFixed();
  bool ReadyForNextInterstitial() const;
  bool HasRewarded();
  bool HasAnyRewarded();
  AdFormat InterstitialType() const;
  int MaxBannerPos() const;
  // The cached remote settings, read from the store (or defaulted) on first use.
  static const AdsRemoteSettings& RemoteSettings();
  // Replaces the cached settings, stores them as "RemoteValues" and logs them.
  static void SetRemoteSettings(const AdsRemoteSettings& settings);
  // Whether this is the app's very first launch; the first read marks it.
  bool isFirstLaunch();
  // Device memory in gigabytes, rounded up to one decimal; measured once.
  float Ram();
  static std::optional<std::string> GetAdvertisingID();

  // Banner and rectangle.
  virtual void ShowBanner();
  void HideBanner();
  void DestroyBanner();
  void RepositionBanner(int pos, BannerWidth width);
  virtual void ShowMREC();
  virtual void HideMREC();
  void DestroyMREC();
  void RepositionMREC(int newPos);
  void HideAllBanners();
  void ResumeAllBanners();

  // Interstitials: the call the game uses, the paced show and the rewarded interstitial.
  virtual void ShowInterstitials(std::function<void()> onReward, const std::string& placementName);
  void ShowInterstitial();
  void ShowInterstitial(std::function<void()> onReward, const std::string& placementName);
  void ExtendInterstitialTime();
  void ResetInterstitialTime();
  void ExtendAdsTime();

  // Rewarded videos.
  virtual void ShowRewarded(std::function<void()> UserReward, const std::string& placementName);
  void InvokeReward();

  // App-open ads.
  void SetAppOpenAutoShow(bool value);
  static void OnAppStateChanged(services::admob::AppState state);
  void ShowAppOpen();
  virtual void ExtendAppOpenTime();

  static void ApplyConsentSettings();
  void ReportAnalytics();
  void VisitPrivacyPolicy();
  // Pushes AppOpenTimer to now + NextAppOpenDelay (after a click or an outside visit).
  void PushAppOpenTimer();

  bool MaxShouldInitialize();
  static void bind(engine::ClassBuilder<AdsManager>& b);

 private:
  engine::Routine Initialize_Routine();
  engine::Routine WaitForInternet();
  engine::Routine Gather_Consent();
  static float now();
};
