/*
 * Decides which of two networks, AppLovin MAX or AdMob, serves each ad, and when. Startup is one
 * routine: internet, remote values, consent, AdMob, then MAX if the device qualifies. Interstitial
 * and rewarded requests ask MAX first and AdMob second, and push shared timers before showing. For
 * banners a remote setting picks the preferred network, callbacks swap networks as MAX loads or
 * fails, and BannerStatus remembers whether the game wants a banner at all. Reward callbacks wait
 * in two members until InvokeReward takes them.
 */
#include "ads/AdsManager.h"

#include "ads/AdConstants.h"
#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "platform/services.h"
#include "ads/AdmobConsentController.h"
#include "ads/AnalyticsManager.h"
#include "ads/FirebaseManager.h"
#include "ads/InternetPanelManager.h"
#include "ads/MobileToast.h"
#include "ads/MonetizationLogger.h"
#include "ads/ThreadDispatcher.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"

AdsManager* AdsManager::Instance = nullptr;
bool AdsManager::RemortValueFatched = false;
// Stays empty until RemoteSettings or SetRemoteSettings first fills it.
std::optional<AdsRemoteSettings> AdsManager::m_Remote;

namespace {
std::string version_text() {
  return std::string("Ads v") + AdsManager::Version;
}
}  // namespace

// The clock, in seconds, that InterstitialTimer and AppOpenTimer are set from and compared with.
float AdsManager::now() {
  return static_cast<float>(engine::time().time);
}

// ---- lifecycle
// -----------------------------------------------------------------------------------

void AdsManager::awake() {
  // The first manager wins; a later one, such as a copy in a reloaded scene, destroys its own
  // object.
  if (Instance && Instance != this) {
    game_object().world().destroy(&game_object());
    return;
  }
  Instance = this;
  game_object().world().dont_destroy_on_load(&game_object());
  engine::set_debug_log_enabled(AdConstants::UseLogs());
}

void AdsManager::start() {
  if (Instance != this) return;
  engine::device::set_keep_awake(true);
  ThreadDispatcher::Initialize();
}

void AdsManager::on_destroy() {
  // A duplicate being destroyed must not clear the pointer to the manager in use.
  if (Instance == this) Instance = nullptr;
}

void AdsManager::Initialize_AdNetworks() {
  if (Initialized) {
    MonetizationLogger::LogError(version_text() + " already Initialized");
    return;
  }
  // Set before the routine starts, so a second call is refused even while the first still waits
  // for internet. It means started, not finished.
  Initialized = true;
  if (auto* panel = InternetPanel.get()) panel->Initialize();
  engine::start_routine(*this, Initialize_Routine());
  MonetizationLogger::Log("Initializing " + version_text());
}

// The order matters: consent is gathered and applied before either network's Initialize runs, and
// FirebaseManager is initialized before ApplyConsentSettings calls its UpdateConsentStatus.
engine::Routine AdsManager::Initialize_Routine() {
  if (!AdConstants::InternetAvailable()) co_await WaitForInternet();
  if (auto* remote = RemoteConfig.get()) remote->Initialize();
  FirebaseManager::Initialize();
  co_await Gather_Consent();
  ApplyConsentSettings();
  if (auto* admob = Admob.get()) admob->Initialize();
  co_await engine::wait_realtime(1);
  if (MaxShouldInitialize()) {
    if (auto* max = Applovin.get()) max->Initialize();
    co_await engine::wait_realtime(1);
  }
  ReportAnalytics();
}

engine::Routine AdsManager::WaitForInternet() {
  // Waits before checking, as the caller has just found no connection. It then polls once a second
  // without a limit.
  do {
    co_await engine::wait_realtime(1);
  } while (!AdConstants::InternetAvailable());
}

engine::Routine AdsManager::Gather_Consent() {
  AdmobConsentController* consent = ConsentSettings.get();
  if (!consent) co_return;
  consent->GatherConsent(TestAds, IsForFamily, [](const std::optional<std::string>& error) {
    ThreadDispatcher::Enqueue([error] {
      if (error && !error->empty())
        MonetizationLogger::LogError(*error);
      else
        MonetizationLogger::Log(
            std::string("Consent is gathered with status : ") +
            services::consent::to_string(services::consent_service().consent_status()));
    });
  });
  // Once a flow has completed on this device, startup goes on with the stored answers. The update
  // begun above still runs and can change them later; only a device without a completed flow waits
  // here.
  if (consent->CanInitializeAds()) co_return;
  co_await consent->WaitForConsentForm();
}

bool AdsManager::MaxShouldInitialize() {
  // Devices with 2048 MB or less run on AdMob alone unless the remote setting allows MAX there.
  // Returning here also leaves both banner callbacks unset.
  if (engine::device::memory_mb() <= 2048 && !RemoteSettings().ShowMediationOn2GB) return false;
  // A loaded MAX banner takes over from AdMob's. It is shown only if the game still wants a
  // banner, so a load that ends after HideBanner stays hidden.
  OnMaxBannerLoaded = [this] {
    if (auto* admob = Admob.get()) admob->HideBanner();
    if (auto* max = Applovin.get()) BannerStatus ? max->ShowBanner() : max->HideBanner();
  };
  // The reverse swap: AdMob fills in when MAX fails, again only while BannerStatus is set.
  OnMaxBannerFailed = [this] {
    if (auto* max = Applovin.get()) max->HideBanner();
    if (auto* admob = Admob.get()) BannerStatus ? admob->ShowBanner() : admob->HideBanner();
  };
  return true;
}

// ---- queries
// -------------------------------------------------------------------------------------

bool AdsManager::HasInterstitial() {
  // Passing false only asks; no load is started by this query.
  bool ready =
      (Applovin && Applovin->HasInterstitial(false)) || (Admob && Admob->HasInterstitial(false));
  return ready && ReadyForNextInterstitial();
}

// Leaves out the timer, so it can be true while HasInterstitial is false during the delay between
// ads.
bool AdsManager::HasInterstitialFixed() {
  return (Applovin && Applovin->HasInterstitial(false)) || (Admob && Admob->HasInterstitial(false));
}

bool AdsManager::ReadyForNextInterstitial() const {
  return now() >= InterstitialTimer;
}

bool AdsManager::HasRewarded() {
  return (Applovin && Applovin->HasRewarded(false)) || (Admob && Admob->HasRewarded(false));
}

// A MAX interstitial counts too, since ShowInterstitial can carry a reward. AdMob counts only with
// a rewarded video.
bool AdsManager::HasAnyRewarded() {
  return (Applovin && (Applovin->HasRewarded(false) || Applovin->HasInterstitial(false))) ||
         (Admob && Admob->HasRewarded(false));
}

// The pending reward is what tells the two apart, so ask before InvokeReward clears it.
AdFormat AdsManager::InterstitialType() const {
  return OnRewardComplete ? AdFormat::RewardedInt : AdFormat::Interstitial;
}

// Translates BannerPos into MAX's own numbering, which is ordered differently: 0 becomes 1 and 2
// becomes 0. Values outside 0 to 6 give 7, the same as position 1.
int AdsManager::MaxBannerPos() const {
  switch (BannerPos) {
    case 0:
      return 1;
    case 1:
      return 7;
    case 2:
      return 0;
    case 3:
      return 2;
    case 4:
      return 6;
    case 5:
      return 8;
    case 6:
      return 3;
    default:
      return 7;
  }
}

// Fills the cache on first use, from the store if its text parses and from the defaults otherwise.
// The reference is to the cached object, so its values change when SetRemoteSettings runs.
const AdsRemoteSettings& AdsManager::RemoteSettings() {
  if (!m_Remote) {
    engine::Store& store = engine::store();
    std::optional<AdsRemoteSettings> stored;
    if (store.has_key("RemoteValues")) {
      stored = AdsRemoteSettings::FromJson(store.get_string("RemoteValues"));
      if (!stored)
        MonetizationLogger::LogError("Stored RemoteValues are damaged; using the defaults");
    }
    m_Remote = stored.value_or(AdsRemoteSettings{});
    std::string text = m_Remote->ToJson();
    // Only a missing or damaged text is replaced; a readable one is left as it is.
    if (!stored) store.set_string("RemoteValues", text);
    MonetizationLogger::Log("Local RemoteValues : " + text);
  }
  return *m_Remote;
}

// Updates both the cache and the store, so the values count at once and are also there at the next
// start, before any new fetch.
void AdsManager::SetRemoteSettings(const AdsRemoteSettings& settings) {
  m_Remote = settings;
  std::string text = settings.ToJson();
  engine::store().set_string("RemoteValues", text);
  RemortValueFatched = true;
  MonetizationLogger::Log("Cloud RemoteValues : " + text);
}

// Asking uses up the answer: the first call writes the key, and the next one gets false even in
// the same session.
bool AdsManager::isFirstLaunch() {
  engine::Store& store = engine::store();
  if (store.has_key("FirstLaunch")) return false;
  store.set_int("FirstLaunch", 1);
  return true;
}

float AdsManager::Ram() {
  // A negative size means it has not been worked out yet; later calls reuse the result.
  if (RamSize < 0) {
    // Whole tenths of a gigabyte, rounded up: ceil(MB / 102.4) / 10, in exact integer steps.
    long long mb = engine::device::memory_mb();
    // Adding 1023 before dividing rounds up. For 3800 MB, 39023 / 1024 gives 38 and so 3.8; for
    // 2048 MB, 21503 / 1024 gives 20 and so 2.0.
    long long tenths = (mb * 10 + 1023) / 1024;
    RamSize = static_cast<float>(tenths) / 10.0f;
  }
  return RamSize;
}

std::optional<std::string> AdsManager::GetAdvertisingID() {
  try {
    auto activity = services::android_bridge().current_activity();
    if (!activity) return std::nullopt;
    return services::vendor_plugin().get_advertising_id(*activity);
  } catch (...) {
    // An exception from the platform side ends up as no ID, the same as having no activity.
    return std::nullopt;
  }
}

// ---- banner and rectangle
// ------------------------------------------------------------------------

void AdsManager::ShowBanner() {
  // Recorded even if nothing can be shown yet, because the MAX callbacks read it when a load ends.
  BannerStatus = true;
  AdNetworkAdmob* admob = Admob.get();
  AdNetworkAppLovin* max = Applovin.get();
  // Zero prefers MAX; any other value prefers AdMob.
  if (RemoteSettings().BannerZeroMeanxMax == 0) {
    if (max && max->bannerCreated && max->bannerLoaded) {
      max->ShowBanner();
      return;
    }
    // MAX has no banner yet, so one is created while AdMob covers the gap. OnMaxBannerLoaded later
    // swaps them.
    if (max && !max->bannerCreated && max->isInitialized) max->InitializeBannerAds();
    if (admob) admob->ShowBanner();
    return;
  }
  // AdMob goes first here only with a banner already loaded; otherwise the turn passes to MAX.
  if (admob && admob->BannerStatusAdombIsloaded) {
    admob->ShowBanner();
    return;
  }
  if (max && max->bannerCreated) {
    // A banner still loading is left alone; OnMaxBannerLoaded shows it, as BannerStatus is now
    // true.
    if (max->bannerLoaded) max->ShowBanner();
  } else if (max && max->isInitialized) {
    max->InitializeBannerAds();
  }
}

void AdsManager::HideBanner() {
  BannerStatus = false;
  if (auto* max = Applovin.get(); max && max->isInitialized && max->bannerCreated)
    max->HideBanner();
  if (auto* admob = Admob.get()) admob->HideBanner();
}

void AdsManager::DestroyBanner() {
  BannerStatus = false;
  if (auto* max = Applovin.get()) max->DestroyBanner();
  if (auto* admob = Admob.get()) admob->DestroyBanner();
}

void AdsManager::RepositionBanner(int pos, BannerWidth width) {
  if (pos == BannerPos && width == BannerSize) return;
  BannerPos = pos;
  BannerSize = width;
  // Calls the adapters directly instead of DestroyBanner, so BannerStatus keeps its value. Nothing
  // is shown again here; that takes another ShowBanner.
  if (auto* max = Applovin.get()) max->DestroyBanner();
  if (auto* admob = Admob.get()) admob->DestroyBanner();
}

void AdsManager::ShowMREC() {
  MrecStatus = true;
  if (auto* admob = Admob.get()) admob->ShowMREC();
}

void AdsManager::HideMREC() {
  MrecStatus = false;
  if (auto* admob = Admob.get()) admob->HideMREC();
}

void AdsManager::DestroyMREC() {
  MrecStatus = false;
  if (auto* admob = Admob.get()) admob->DestroyMREC();
}

void AdsManager::RepositionMREC(int newPos) {
  if (newPos == MrecPos) return;
  MrecPos = newPos;
  // Unlike RepositionBanner, this also clears MrecStatus, so the rectangle stays away until
  // ShowMREC is called.
  DestroyMREC();
}

void AdsManager::HideAllBanners() {
  // Saved before hiding, because HideBanner and HideMREC clear the two flags.
  BannerWasActive = BannerStatus;
  MrecWasActive = MrecStatus;
  HideBanner();
  HideMREC();
}

void AdsManager::ResumeAllBanners() {
  if (BannerWasActive) ShowBanner();
}

// ---- interstitials
// -------------------------------------------------------------------------------

void AdsManager::ShowInterstitials(std::function<void()> onReward,
                                   const std::string& placementName) {
  AnalyticsManager::PlacementName = placementName;
  // With this one empty, InterstitialType reports a plain interstitial; the callback waits in the
  // second member instead.
  OnRewardComplete = nullptr;
  OnRewardCompleteInter = std::move(onReward);
  ShowInterstitial();
}

void AdsManager::ShowInterstitial() {
  if (!ReadyForNextInterstitial()) return;
  // Passing true starts a load when none is ready, so a miss here prepares MAX for a later request
  // while AdMob is tried.
  if (auto* max = Applovin.get(); max && max->HasInterstitial(true)) {
    // Pushed before the ad shows, so that coming back to the game from the ad finds AppOpenTimer
    // still running and ShowAppOpen returns.
    ExtendAdsTime();
    max->ShowInterstitial();
    return;
  }
  if (auto* admob = Admob.get(); admob && admob->HasInterstitial(true)) {
    ExtendAdsTime();
    admob->ShowInterstitial();
  }
}

void AdsManager::ShowInterstitial(std::function<void()> onReward,
                                  const std::string& placementName) {
  AnalyticsManager::PlacementName = placementName;
  OnRewardComplete = std::move(onReward);
  // Clears the delay so the check in ShowInterstitial passes: an interstitial with a reward may
  // come at any time.
  InterstitialTimer = 0;
  ShowInterstitial();
}

// With a delay of 30 seconds and the clock at 100, the next plain interstitial is allowed from
// 130.
void AdsManager::ExtendInterstitialTime() {
  InterstitialTimer = now() + static_cast<float>(RemoteSettings().NextInterstitialDelay);
}

void AdsManager::ResetInterstitialTime() {
  InterstitialTimer = 0;
}

void AdsManager::ExtendAdsTime() {
  AppOpenTimer = now() + static_cast<float>(NextAppOpenDelay);
  ExtendInterstitialTime();
}

// ---- rewarded
// ------------------------------------------------------------------------------------

void AdsManager::ShowRewarded(std::function<void()> UserReward, const std::string& placementName) {
  // Refused before anything is stored, so an earlier callback and placement name stay untouched.
  if (!AdConstants::InternetAvailable()) {
    MobileToast::Show("Sorry, No Internet Connection!", true);
    return;
  }
  OnRewardComplete = std::move(UserReward);
  AnalyticsManager::PlacementName = placementName;
  // The interstitial timer is not checked for rewarded videos, but showing one pushes it, which
  // also delays the next interstitial.
  if (auto* max = Applovin.get(); max && max->HasRewarded(true)) {
    ExtendAdsTime();
    max->ShowRewardedAd();
    return;
  }
  if (auto* admob = Admob.get(); admob && admob->HasRewarded(true)) {
    ExtendAdsTime();
    admob->ShowRewardedAd();
  }
}

void AdsManager::InvokeReward() {
  if (OnRewardComplete) {
    // Moved out and cleared before the call, so each callback runs at most once and may itself
    // request an ad without its new callback being wiped. The explicit null is needed because a
    // moved-from std::function has no specified content.
    auto reward = std::move(OnRewardComplete);
    OnRewardComplete = nullptr;
    reward();
  }
  if (OnRewardCompleteInter) {
    auto after = std::move(OnRewardCompleteInter);
    OnRewardCompleteInter = nullptr;
    after();
  }
}

// ---- app-open
// ------------------------------------------------------------------------------------

void AdsManager::SetAppOpenAutoShow(bool value) {
  // Asked before SkipFirstAppopen is looked at, so the first launch is used up either way. With
  // the skip on, the first call on a device changes nothing and later ones take effect.
  bool first = isFirstLaunch();
  if (first && SkipFirstAppopen) return;
  if (auto* admob = Admob.get()) admob->ShowAppOpenOnLoad = value;
}

void AdsManager::OnAppStateChanged(services::admob::AppState state) {
  if (state != services::admob::AppState::Foreground) return;
  // Queued for the dispatcher, with Instance looked up only when the call runs, so a manager
  // destroyed in between is not used.
  ThreadDispatcher::Enqueue([] {
    if (Instance) Instance->ShowAppOpen();
  });
}

void AdsManager::ShowAppOpen() {
  if (IsForFamily) return;
  if (now() < AppOpenTimer) return;
  // Pushed before trying, so attempts are NextAppOpenDelay apart even when no ad comes up.
  AppOpenTimer = now() + static_cast<float>(NextAppOpenDelay);
  if (auto* admob = Admob.get()) admob->ShowAppOpen();
}

void AdsManager::ExtendAppOpenTime() {
  PushAppOpenTimer();
}

void AdsManager::PushAppOpenTimer() {
  AppOpenTimer = now() + static_cast<float>(NextAppOpenDelay);
}

// ---- consent, reporting, outside pages
// -----------------------------------------------------------

void AdsManager::ApplyConsentSettings() {
  // Passes the two stored answers on to attribution, Firebase and MAX. It must run again after
  // each change to them, as it does after startup consent and after the privacy options form.
  bool personalized = AdmobConsentController::isPersonalized();
  bool eea = AdmobConsentController::isEurArea();
  services::attribution::ThirdPartySharing sharing;
  sharing.add_granular_option("google_dma", "eea", eea ? "1" : "0");
  // Personalization and user data both follow the single stored answer.
  sharing.add_granular_option("google_dma", "ad_personalization", personalized ? "1" : "0");
  sharing.add_granular_option("google_dma", "ad_user_data", personalized ? "1" : "0");
  services::attribution_service().track_third_party_sharing(sharing);
  FirebaseManager::UpdateConsentStatus();
  services::max_network().set_has_user_consent(personalized);
  MonetizationLogger::Log("Applying Consent Settings.");
}

void AdsManager::ReportAnalytics() {
  auto tf = [](bool v) { return v ? std::string("True") : std::string("False"); };
  bool personalized = AdmobConsentController::isPersonalized();
  MonetizationLogger::Log("isPersonalized = " + tf(personalized) +
                          ", isEurArea = " + tf(AdmobConsentController::isEurArea()));
  AnalyticsManager::ReportCustomEvent(
      AnalyticsType::Extras,
      {"Monetization", "PersonalizedAds", tf(personalized),
       services::consent::to_string(services::consent_service().consent_status())});
  engine::Store& store = engine::store();
  // Compares the app's version but reports the ads version, so the event goes out once per app
  // update and not on each start.
  if (store.get_string("AppVersion") != ApplicationVersion) {
    store.set_string("AppVersion", ApplicationVersion);
    AnalyticsManager::ReportCustomEvent(AnalyticsType::Extras,
                                        {"Monetization", "Version", Version});
  }
}

void AdsManager::VisitPrivacyPolicy() {
  // Opening the page leaves the game; pushing the timer keeps an app-open ad from greeting a user
  // who returns within the delay.
  PushAppOpenTimer();
  if (PrivacyPolicy.empty()) {
    MobileToast::Show("PrivacyPolicy is missing!", false);
    return;
  }
  engine::device::open_url(PrivacyPolicy);
}

void AdsManager::bind(engine::ClassBuilder<AdsManager>& b) {
  using T = AdsManager;
  // HasInterstitialNow casts const away because HasInterstitial is not a const method.
  // ShowInterstitial is overloaded, so its cast picks the version without arguments.
  b.field("SkipFirstAppopen", &T::SkipFirstAppopen)
      .field("IsForFamily", &T::IsForFamily)
      .field("TestAds", &T::TestAds)
      .field("Initialized", &T::Initialized)
      .field("Admob", &T::Admob)
      .field("Applovin", &T::Applovin)
      .field("ConsentSettings", &T::ConsentSettings)
      .field("InternetPanel", &T::InternetPanel)
      .field("RemoteConfig", &T::RemoteConfig)
      .field("AppID", &T::AppID)
      .field("BannerID", &T::BannerID)
      .field("MrecID", &T::MrecID)
      .field("InterstitialID", &T::InterstitialID)
      .field("RewardedID", &T::RewardedID)
      .field("AppOpenID", &T::AppOpenID)
      .field("MaxSDKKey", &T::MaxSDKKey)
      .field("MaxBanner", &T::MaxBanner)
      .field("MaxInterstitial", &T::MaxInterstitial)
      .field("MaxRewarded", &T::MaxRewarded)
      .field("MaxAppopen", &T::MaxAppopen)
      .field("BannerBgColor", &T::BannerBgColor)
      .field("BannerSize", &T::BannerSize)
      .field("BannerPos", &T::BannerPos)
      .field("MrecPos", &T::MrecPos)
      .field("PrivacyPolicy", &T::PrivacyPolicy)
      .field("ApplicationVersion", &T::ApplicationVersion)
      .field("BannerStatus", &T::BannerStatus)
      .field("MrecStatus", &T::MrecStatus)
      .field("BannerWasActive", &T::BannerWasActive)
      .field("MrecWasActive", &T::MrecWasActive)
      .field("AppOpenFirstTime", &T::AppOpenFirstTime)
      .field("InterstitialTimer", &T::InterstitialTimer)
      .field("AppOpenTimer", &T::AppOpenTimer)
      .field("NextAppOpenDelay", &T::NextAppOpenDelay)
      .field("RamSize", &T::RamSize)
      .property("HasInterstitialNow",
                [](const T& m) { return engine::Value::of(const_cast<T&>(m).HasInterstitial()); })
      .property("RemortValueFatched",
                [](const T&) { return engine::Value::of(RemortValueFatched); })
      .method("Initialize_AdNetworks", &T::Initialize_AdNetworks)
      .method("ShowBanner", &T::ShowBanner)
      .method("HideBanner", &T::HideBanner)
      .method("DestroyBanner", &T::DestroyBanner)
      .method("ShowMREC", &T::ShowMREC)
      .method("HideMREC", &T::HideMREC)
      .method("DestroyMREC", &T::DestroyMREC)
      .method("RepositionMREC", &T::RepositionMREC)
      .method("HideAllBanners", &T::HideAllBanners)
      .method("ResumeAllBanners", &T::ResumeAllBanners)
      .method("ShowInterstitial", static_cast<void (T::*)()>(&T::ShowInterstitial))
      .method("ExtendInterstitialTime", &T::ExtendInterstitialTime)
      .method("ResetInterstitialTime", &T::ResetInterstitialTime)
      .method("ExtendAdsTime", &T::ExtendAdsTime)
      .method("InvokeReward", &T::InvokeReward)
      .method("SetAppOpenAutoShow", &T::SetAppOpenAutoShow)
      .method("ShowAppOpen", &T::ShowAppOpen)
      .method("ExtendAppOpenTime", &T::ExtendAppOpenTime)
      .method("ReportAnalytics", &T::ReportAnalytics)
      .method("VisitPrivacyPolicy", &T::VisitPrivacyPolicy);
}
