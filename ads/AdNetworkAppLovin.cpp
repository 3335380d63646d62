/*
 * Runs AppLovin MAX ads, where the network object keeps the ads and this adapter keeps unit ids,
 * state flags and handler ids. Initialize passes the settings and starts the SDK; its event leads
 * to OnSdkInitialized, which registers handlers and then starts the loads. Events belong to the
 * network as a whole, not to single ads, so each handler is registered once and must be taken off
 * explicitly. Network events are queued to the main thread before they change adapter state. The
 * removal functions collected in removers_ are run when the adapter is destroyed.
 */
#include "ads/AdNetworkAppLovin.h"

#include <memory>

#include "ads/AdConstants.h"
#include "platform/services.h"
#include "ads/AdsManager.h"
#include "ads/AnalyticsManager.h"
#include "ads/MonetizationLogger.h"
#include "ads/ThreadDispatcher.h"

using namespace services::max;

namespace {

// Queues fn for the main thread and looks the adapter up only when the task runs, so an event that
// outlives the adapter is dropped.
template <class F>
void on_main(const engine::Handle<AdNetworkAppLovin>& self, F fn) {
  ThreadDispatcher::Enqueue([self, fn = std::move(fn)]() mutable {
    if (auto* a = self.get()) fn(*a);
  });
}

// May be null, so callers test the result before using it.
AdsManager* manager() {
  return AdsManager::Instance;
}

// Tells the game (through AdNetworkBase::OnFullScreenAd) while an ad of one format covers it; a
// failed show of an ad that never came over the game tells nothing. Registered before the
// format's other handlers, so the game has its sound back before a hidden handler runs. Returns
// what takes the handlers off again.
std::function<void()> follow_on_screen(FullScreenEvents Network::*format) {
  // One flag serves all ads of the format, since the handlers stay on across loads. Displayed then
  // hidden reports true, then false; a failed display with the flag still false reports nothing.
  auto on_screen = std::make_shared<bool>(false);  // main thread only
  auto report = [on_screen](bool came) {
    ThreadDispatcher::Enqueue([on_screen, came] {
      if (*on_screen == came) return;
      *on_screen = came;
      AdNetworkBase::FullScreenAdChanged(came);
    });
  };
  // The pointer to member selects the event group, so the same code serves interstitial, rewarded
  // and app-open ads.
  FullScreenEvents& events = services::max_network().*format;
  int displayed = events.displayed.add([report](std::string, AdInfo) { report(true); });
  int failed =
      events.display_failed.add([report](std::string, ErrorInfo, AdInfo) { report(false); });
  int hidden = events.hidden.add([report](std::string, AdInfo) { report(false); });
  // Only the ids and the member pointer are captured; the event group is looked up again at
  // removal. A report already queued still runs, as it does not depend on the adapter.
  return [format, displayed, failed, hidden] {
    FullScreenEvents& e = services::max_network().*format;
    e.displayed.remove(displayed);
    e.display_failed.remove(failed);
    e.hidden.remove(hidden);
  };
}

}  // namespace

// Copies the unit ids from the manager and hands all settings to the network before
// net.initialize, the last step. Later changes to the manager's ids are not picked up unless this
// runs again.
void AdNetworkAppLovin::Initialize() {
  MonetizationLogger::Log("Initializing Applovin...");
  Network& net = services::max_network();
  if (manager() && manager()->TestAds) {
    // Test devices are named only when an advertising id is available; otherwise the list is left
    // untouched.
    if (auto id = AdsManager::GetAdvertisingID())
      net.set_test_device_advertising_identifiers({*id});
  }
  engine::Handle<AdNetworkAppLovin> self(this);
  // A second Initialize keeps the existing handler, so OnSdkInitialized is not queued twice for
  // one event.
  if (!ready_handler_)
    ready_handler_ = net.sdk_initialized.add([self](SdkConfiguration) {
      on_main(self, [](AdNetworkAppLovin& a) { a.OnSdkInitialized(); });
    });
  if (AdsManager* m = manager()) {
    InterstitialID = m->MaxInterstitial;
    RewardedID = m->MaxRewarded;
    BannerID = m->MaxBanner;
    AppopenID = m->MaxAppopen;
  }
  std::vector<std::string> units{InterstitialID, RewardedID, BannerID, AppopenID};
  // The logging switch is read once here, so turning logs on later does not alter the SDK's
  // verbosity until the next Initialize.
  net.set_verbose_logging(AdConstants::UseLogs());
  net.set_sdk_key(manager() ? manager()->MaxSDKKey : std::string());
  net.initialize(units);
}

// Starts the formats once the SDK is ready. For each format the handlers go on before its first
// load, otherwise an early answer could be missed.
void AdNetworkAppLovin::OnSdkInitialized() {
  // A repeated event must not pass, because it would register the rewarded and interstitial
  // handlers again and double rewards and revenue reports.
  if (isInitialized) return;
  isInitialized = true;
  RegisterRewardedHandlers();
  // The rewarded load is passed to invoke with 5, while the banner and the interstitial are
  // requested directly. The name must match the one registered in bind.
  invoke("RequestRewardedAd", 5);
  InitializeBannerAds();
  RegisterInterstitialHandlers();
  RequestInterstitial();
}

// ---- banner
// --------------------------------------------------------------------------------------

void AdNetworkAppLovin::InitializeBannerAds() {
  if (bannerCreated) return;
  Network& net = services::max_network();
  AdsManager* m = manager();
  engine::Handle<AdNetworkAppLovin> self(this);
  // The handlers go on first: a created banner starts loading at once.
  if (!banner_clicked_)
    banner_clicked_ = net.banner_clicked.add([](std::string, AdInfo) {
      ThreadDispatcher::Enqueue([] {
        if (manager()) manager()->PushAppOpenTimer();
      });
    });
  banner_failed_ = net.banner_load_failed.add([self](std::string, ErrorInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      // An event can be queued before DestroyBanner and run after it. This test keeps it from
      // changing the state of a banner that is gone.
      if (!a.bannerCreated) return;
      a.bannerLoaded = false;
      if (manager() && manager()->OnMaxBannerFailed) manager()->OnMaxBannerFailed();
    });
  });
  banner_loaded_ = net.banner_loaded.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      if (!a.bannerCreated) return;
      a.bannerLoaded = true;
      if (manager() && manager()->OnMaxBannerLoaded) manager()->OnMaxBannerLoaded();
    });
  });
  banner_revenue_ = net.banner_revenue_paid.add([self](std::string, AdInfo info) {
    on_main(self, [info](AdNetworkAppLovin&) {
      AnalyticsManager::ReportRevenue_Applovin(info, AdFormat::Banner);
    });
  });
  // Without a manager the position code is 7. The code is cast as it is, with no range check, so
  // the manager has to supply a valid one.
  net.create_banner(BannerID, static_cast<BannerPosition>(m ? m->MaxBannerPos() : 7));
  net.start_banner_auto_refresh(BannerID);
  net.set_banner_extra_parameter(BannerID, "adaptive_banner", "true");
  if (m) {
    const engine::Color& c = m->BannerBgColor;
    net.set_banner_background_color(BannerID, services::max::Color{c.r, c.g, c.b, c.a});
  }
  bannerCreated = true;
  // Half width narrows the banner to 320 once it exists; otherwise the width is left as created.
  if (m && m->BannerSize == AdsManager::BannerWidth::Half) net.set_banner_width(BannerID, 320);
}

void AdNetworkAppLovin::ShowBanner() {
  services::max_network().show_banner(BannerID);
}

void AdNetworkAppLovin::HideBanner() {
  if (isInitialized && bannerCreated) services::max_network().hide_banner(BannerID);
}

// Takes the banner down and removes its load and revenue handlers, which InitializeBannerAds adds
// again. The state flags fall first, so events still in the queue are ignored.
void AdNetworkAppLovin::DestroyBanner() {
  if (!isInitialized) return;
  bannerLoaded = false;
  if (!bannerCreated) return;
  bannerCreated = false;
  Network& net = services::max_network();
  net.banner_load_failed.remove(banner_failed_);
  net.banner_loaded.remove(banner_loaded_);
  net.banner_revenue_paid.remove(banner_revenue_);
  // Zeroed so that on_destroy does not remove the same registrations a second time by their old
  // ids.
  banner_failed_ = banner_loaded_ = banner_revenue_ = 0;
  net.destroy_banner(BannerID);
}

// Reports whether a banner is loaded. If none exists and the SDK is ready, it creates one but
// still returns false for this call; later calls return bannerLoaded.
bool AdNetworkAppLovin::HasBanner() {
  if (bannerCreated) return bannerLoaded;
  if (isInitialized) InitializeBannerAds();
  return false;
}

// ---- interstitial
// --------------------------------------------------------------------------------

void AdNetworkAppLovin::RegisterInterstitialHandlers() {
  Network& net = services::max_network();
  engine::Handle<AdNetworkAppLovin> self(this);
  // Must come before the hidden handler below, so that the report of leaving the screen is queued
  // ahead of the reward.
  removers_.push_back(follow_on_screen(&Network::interstitial));
  int hidden = net.interstitial.hidden.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      // The placement is reported when the ad is hidden, so one still on screen has not been
      // counted yet.
      AnalyticsManager::ReportPlacementEvent(
          AdNetwork::Applovin, manager() ? manager()->InterstitialType() : AdFormat::Interstitial);
      if (manager()) manager()->InvokeReward();
      a.RequestInterstitial();
    });
  });
  int loaded = net.interstitial.loaded.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) { a.interstitialFailures = 0; });
  });
  int failed = net.interstitial.load_failed.add([self](std::string, ErrorInfo) {
    on_main(self, [](AdNetworkAppLovin& a) { a.InterstitialLoadFailed(); });
  });
  int revenue = net.interstitial.revenue_paid.add([self](std::string, AdInfo info) {
    on_main(self, [info](AdNetworkAppLovin&) {
      AnalyticsManager::ReportRevenue_Applovin(info, AdFormat::Interstitial);
    });
  });
  // The ids are captured by value, so this works without touching the adapter's fields.
  removers_.push_back([hidden, loaded, failed, revenue] {
    Network& n = services::max_network();
    n.interstitial.hidden.remove(hidden);
    n.interstitial.loaded.remove(loaded);
    n.interstitial.load_failed.remove(failed);
    n.interstitial.revenue_paid.remove(revenue);
  });
}

// Asks the network whether an ad is ready. A ready ad also clears the failure count, in addition
// to the loaded handler. With doRequest set, an ad that is not ready is requested, and the answer
// is still false.
bool AdNetworkAppLovin::HasInterstitial(bool doRequest) {
  if (!isInitialized) return false;
  if (services::max_network().is_interstitial_ready(InterstitialID)) {
    interstitialFailures = 0;
    return true;
  }
  if (doRequest) RequestInterstitial();
  return false;
}

void AdNetworkAppLovin::RequestInterstitial() {
  services::max_network().load_interstitial(InterstitialID);
}

void AdNetworkAppLovin::RetryInterstitial() {
  // The test is made with false, so it cannot start a load of its own before the explicit request.
  if (!HasInterstitial(false)) RequestInterstitial();
}

void AdNetworkAppLovin::ShowInterstitial() {
  services::max_network().show_interstitial(InterstitialID);
}

// ---- rewarded
// ------------------------------------------------------------------------------------

void AdNetworkAppLovin::RegisterRewardedHandlers() {
  Network& net = services::max_network();
  engine::Handle<AdNetworkAppLovin> self(this);
  removers_.push_back(follow_on_screen(&Network::rewarded));
  int hidden = net.rewarded.hidden.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      AnalyticsManager::ReportPlacementEvent(AdNetwork::Applovin, AdFormat::Rewarded);
      a.RequestRewardedAd();
    });
  });
  int failed = net.rewarded.load_failed.add([self](std::string, ErrorInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      // Limits retries to one. HasRewarded sets the flag when it finds an ad ready; the first
      // failure after that clears it and invokes a load with 2, and a second failure in a row
      // returns here.
      if (!a.reqRewardedOnFail) return;
      a.reqRewardedOnFail = false;
      a.invoke("RequestRewardedAd", 2);
    });
  });
  int revenue = net.rewarded.revenue_paid.add([self](std::string, AdInfo info) {
    on_main(self, [info](AdNetworkAppLovin&) {
      AnalyticsManager::ReportRevenue_Applovin(info, AdFormat::Rewarded);
    });
  });
  int reward = net.rewarded.received_reward.add([self](std::string, Reward, AdInfo) {
    on_main(self, [](AdNetworkAppLovin&) {
      if (manager()) manager()->InvokeReward();
    });
  });
  removers_.push_back([hidden, failed, revenue, reward] {
    Network& n = services::max_network();
    n.rewarded.hidden.remove(hidden);
    n.rewarded.load_failed.remove(failed);
    n.rewarded.revenue_paid.remove(revenue);
    n.rewarded.received_reward.remove(reward);
  });
}

bool AdNetworkAppLovin::HasRewarded(bool doRequest) {
  if (!isInitialized) return false;
  if (services::max_network().is_rewarded_ready(RewardedID)) {
    // An ad was available, so the next failed load may be retried once.
    reqRewardedOnFail = true;
    return true;
  }
  if (doRequest) RequestRewardedAd();
  return false;
}

void AdNetworkAppLovin::RequestRewardedAd() {
  services::max_network().load_rewarded(RewardedID);
}

void AdNetworkAppLovin::ShowRewardedAd() {
  services::max_network().show_rewarded(RewardedID);
}

// ---- app-open (kept complete; the ads manager serves app-open ads through AdMob) ---------------

void AdNetworkAppLovin::InitializeAppOpen() {
  Network& net = services::max_network();
  engine::Handle<AdNetworkAppLovin> self(this);
  removers_.push_back(follow_on_screen(&Network::app_open));
  // This id is kept in a field instead of in removers_, because the handler takes itself off after
  // its first use.
  app_open_loaded_ = net.app_open.loaded.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      if (!a.ShowAppOpenOnLoad) return;
      // The flag and the registration are both cleared before showing, so later loads never show
      // an ad by themselves.
      a.ShowAppOpenOnLoad = false;
      services::max_network().app_open.loaded.remove(a.app_open_loaded_);
      a.app_open_loaded_ = 0;
      a.ShowAppOpen();
    });
  });
  int displayed = net.app_open.displayed.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) { a.m_IsShowingAppOpenAd = true; });
  });
  int hidden = net.app_open.hidden.add([self](std::string, AdInfo) {
    on_main(self, [](AdNetworkAppLovin& a) {
      // The next ad is requested at once. The showing flag is cleared before OnAppOpenComplete is
      // raised, so a listener calling ShowAppOpen is not turned away by it.
      services::max_network().load_app_open(a.AppopenID);
      a.m_IsShowingAppOpenAd = false;
      if (manager() && manager()->BannerWasActive) manager()->ShowBanner();
      OnAppOpenComplete.raise();
    });
  });
  int revenue = net.app_open.revenue_paid.add([self](std::string, AdInfo info) {
    on_main(self, [info](AdNetworkAppLovin&) {
      AnalyticsManager::ReportRevenue_Applovin(info, AdFormat::AppOpen);
    });
  });
  removers_.push_back([self, displayed, hidden, revenue] {
    Network& n = services::max_network();
    n.app_open.displayed.remove(displayed);
    n.app_open.hidden.remove(hidden);
    n.app_open.revenue_paid.remove(revenue);
  });
  net.load_app_open(AppopenID);
}

// Shows an app-open ad if one is ready. If not, it only starts a load, and the caller has to ask
// again or have set ShowAppOpenOnLoad.
void AdNetworkAppLovin::ShowAppOpen() {
  if (!isInitialized || m_IsShowingAppOpenAd) return;
  Network& net = services::max_network();
  if (!net.is_app_open_ready(AppopenID)) {
    net.load_app_open(AppopenID);
    return;
  }
  if (AdsManager* m = manager()) {
    // Both states are copied before the hide calls below, so they record what was visible before
    // the ad. The hidden handler reads BannerWasActive to bring the banner back.
    m->BannerWasActive = m->BannerStatus;
    m->MrecWasActive = m->MrecStatus;
    m->HideBanner();
    m->HideMREC();
  }
  net.show_app_open(AppopenID);
}

// ---- lifetime
// ------------------------------------------------------------------------------------

void AdNetworkAppLovin::RemoveHandlers() {
  Network& net = services::max_network();
  for (auto& remove : removers_) remove();
  removers_.clear();
  for (int* id : {&banner_clicked_, &banner_failed_, &banner_loaded_, &banner_revenue_}) *id = 0;
  if (app_open_loaded_) net.app_open.loaded.remove(app_open_loaded_);
  app_open_loaded_ = 0;
}

void AdNetworkAppLovin::on_disable() {
  // Before the SDK is ready the handler stays on, so an adapter disabled early still learns of the
  // initialization.
  if (isInitialized && ready_handler_) {
    services::max_network().sdk_initialized.remove(ready_handler_);
    ready_handler_ = 0;
  }
}

// Takes off what is still registered, including a ready handler that on_disable left in place. The
// banner handlers are removed before RemoveHandlers, which wipes the ids needed for it.
void AdNetworkAppLovin::on_destroy() {
  Network& net = services::max_network();
  if (ready_handler_) net.sdk_initialized.remove(ready_handler_);
  ready_handler_ = 0;
  net.banner_clicked.remove(banner_clicked_);
  net.banner_load_failed.remove(banner_failed_);
  net.banner_loaded.remove(banner_loaded_);
  net.banner_revenue_paid.remove(banner_revenue_);
  RemoveHandlers();
}

// Registers names for the engine. RequestRewardedAd is used as a string by two invoke calls above,
// so its spelling must stay the same in all three places.
void AdNetworkAppLovin::bind(engine::ClassBuilder<AdNetworkAppLovin>& b) {
  using T = AdNetworkAppLovin;
  b.base<AdNetworkBase>()
      .field("BannerID", &T::BannerID)
      .field("InterstitialID", &T::InterstitialID)
      .field("RewardedID", &T::RewardedID)
      .field("AppopenID", &T::AppopenID)
      .field("reqRewardedOnFail", &T::reqRewardedOnFail)
      .field("bannerCreated", &T::bannerCreated)
      .field("bannerLoaded", &T::bannerLoaded)
      .field("ShowAppOpenOnLoad", &T::ShowAppOpenOnLoad)
      .field("m_IsShowingAppOpenAd", &T::m_IsShowingAppOpenAd)
      .method("RequestInterstitial", &T::RequestInterstitial)
      .method("RetryInterstitial", &T::RetryInterstitial)
      .method("RequestRewardedAd", &T::RequestRewardedAd)
      .method("InitializeBannerAds", &T::InitializeBannerAds);
}
