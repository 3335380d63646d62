/*
 * Loads, shows and replaces AdMob ads of five formats, holding at most one object per format.
 * Initialize configures the network, and its answer leads to OnNetworkReady, which picks the ad
 * units and starts the first loads. Network callbacks arrive off the main thread, so they queue
 * their work through ThreadDispatcher, and the adapter's fields are changed there. Closing an
 * interstitial, rewarded or app-open ad requests its successor. Handlers compare the ad they were
 * made for with the one now held, so a late event does not disturb a newer ad.
 */
#include "ads/AdNetworkAdmob.h"

#include "ads/AdConstants.h"
#include "platform/services.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/AnalyticsManager.h"
#include "ads/MonetizationLogger.h"
#include "ads/ThreadDispatcher.h"

using namespace services::admob;

namespace {

// Codes 0 to 6 are cast unchanged. Anything else becomes Bottom, so 7 or -1 never produces an
// invalid enumerator.
AdPosition position_from_code(int code) {
  if (code < 0 || code > 6) return AdPosition::Bottom;
  return static_cast<AdPosition>(code);  // the codes follow the network's own numbering
}

// Runs `fn(adapter)` on the main thread while the adapter still exists.
template <class F>
void on_main(const engine::Handle<AdNetworkAdmob>& self, F fn) {
  // The handle is resolved when the task runs, not when it is queued, because the adapter may be
  // destroyed in between. The lambda is mutable so that fn may change its own captures.
  ThreadDispatcher::Enqueue([self, fn = std::move(fn)]() mutable {
    if (auto* a = self.get()) fn(*a);
  });
}

// Tells the game (through AdNetworkBase::OnFullScreenAd) while this ad covers it; a failed show
// of an ad that never came over the game tells nothing, whatever else is on screen. Attached
// before the ad's other handlers, so the game has its sound back before a close handler runs.
void follow_on_screen(FullScreenAd& ad) {
  // The three handlers share this flag, and it lives as long as any of them or a queued report
  // does. Opened then closed reports true, then false. A failure without an opening compares false
  // with false and reports nothing.
  auto on_screen = std::make_shared<bool>(false);  // main thread only
  auto report = [on_screen](bool came) {
    ThreadDispatcher::Enqueue([on_screen, came] {
      if (*on_screen == came) return;
      *on_screen = came;
      AdNetworkBase::FullScreenAdChanged(came);
    });
  };
  ad.on_full_screen_opened.add([report] { report(true); });
  ad.on_full_screen_closed.add([report] { report(false); });
  ad.on_full_screen_failed.add([report](AdError) { report(false); });
}

}  // namespace

// Sets the request configuration before starting the network, so the first ad requests already
// carry the age-of-consent tag. Loading waits for the answer, which goes through on_main to
// OnNetworkReady.
void AdNetworkAdmob::Initialize() {
  MonetizationLogger::Log("Initializing Admob...");
  Network& net = services::admob_network();
  net.set_ios_app_pause_on_background(true);
  RequestConfiguration config = net.request_configuration();
  bool family = AdsManager::Instance && AdsManager::Instance->IsForFamily;
  config.tag_for_under_age_of_consent =
      family ? TagForUnderAgeOfConsent::True : TagForUnderAgeOfConsent::False;
  net.set_request_configuration(config);
  // With this off, events may come on the network's own threads, which is why handlers below must
  // not touch the adapter directly.
  net.set_raise_ad_events_on_main_thread(false);
  engine::Handle<AdNetworkAdmob> self(this);
  net.initialize([self](InitializationStatus) {
    on_main(self, [](AdNetworkAdmob& a) { a.OnNetworkReady(); });
  });
  // A nonzero id means the handler is already on, so calling Initialize again does not register it
  // twice.
  if (!app_state_handler_)
    app_state_handler_ = net.on_app_state_changed.add(&AdsManager::OnAppStateChanged);
  if (net.has_main_thread_relay()) net.remove_main_thread_relay();
}

// Runs on the main thread once the network has answered. The units must be assigned before the
// requests, since each request method returns at once when its unit is empty. Family builds skip
// the app-open load here.
void AdNetworkAdmob::OnNetworkReady() {
  isInitialized = true;
  AssignAdUnits();
  bool family = AdsManager::Instance && AdsManager::Instance->IsForFamily;
  if (!family) RequestAppOpenAd();
  if (BannerStatus) RequestBanner();
  RequestInterstitial();
  // The rewarded load goes through invoke with 6 instead of starting alongside the others. The
  // name must match the one registered in bind.
  invoke("RequestRewardedAd", 6);
}

// Test units replace all five configured ones when TestAds is set. Without a manager the fields
// keep what they already hold.
void AdNetworkAdmob::AssignAdUnits() {
  AdsManager* m = AdsManager::Instance;
  if (m && m->TestAds) {
    bannerAdUnit = AdConstants::GetAdmobTestID(AdFormat::Banner).value_or("");
    mrecAdUnit = AdConstants::GetAdmobTestID(AdFormat::MREC).value_or("");
    interAdUnitId = AdConstants::GetAdmobTestID(AdFormat::Interstitial).value_or("");
    rewardAdUnitId = AdConstants::GetAdmobTestID(AdFormat::Rewarded).value_or("");
    appopenAdUnit = AdConstants::GetAdmobTestID(AdFormat::AppOpen).value_or("");
  } else if (m) {
    bannerAdUnit = m->BannerID;
    mrecAdUnit = m->MrecID;
    interAdUnitId = m->InterstitialID;
    rewardAdUnitId = m->RewardedID;
    appopenAdUnit = m->AppOpenID;
  }
}

// The consent state is read anew for each request, so a changed choice applies from the next load
// on and not to ads already loaded. "npa" is "0" for personalized ads and "1" for non-personalized
// ones.
AdRequest AdNetworkAdmob::CreateAdRequest() const {
  AdRequest request;
  request.extras.emplace_back("npa", AdmobConsentController::isPersonalized() ? "0" : "1");
  return request;
}

// ---- banner
// --------------------------------------------------------------------------------------

void AdNetworkAdmob::ShowBanner() {
  // The units are assigned only once the network is ready, so an earlier call has nothing to
  // request with and is dropped.
  if (!isInitialized) return;
  if (!bannerView) {
    RequestBanner();
    return;
  }
  BannerStatus = true;
  bannerView->show();
}

// Replaces the current banner view with a new one and starts its load. Handlers are attached
// before load is called, so an early answer is not missed. Visibility is decided by BannerStatus,
// both before the load and again when it completes.
void AdNetworkAdmob::RequestBanner() {
  if (bannerAdUnit.empty()) return;
  AdsManager* m = AdsManager::Instance;
  bool half = m && m->BannerSize == AdsManager::BannerWidth::Half;
  // Half width asks for a banner 320 wide; otherwise the full width is used. The height comes from
  // the adaptive size.
  AdSize size = anchored_adaptive_banner_size(half ? 320 : AdSize::FullWidth);
  // The old view is destroyed before the pointer is overwritten, since afterwards nothing here
  // could reach it to take it off the screen.
  if (bannerView) bannerView->destroy();
  bannerView = services::admob_network().create_banner(bannerAdUnit, size,
                                                       position_from_code(m ? m->BannerPos : 1));
  if (!bannerView) return;
  engine::Handle<AdNetworkAdmob> self(this);
  // Kept only to be compared, never dereferenced. If view A is replaced by B while A is loading,
  // A's late event finds B in bannerView and returns.
  BannerView* view = bannerView.get();
  bannerView->on_clicked.add([] {
    ThreadDispatcher::Enqueue([] {
      if (AdsManager::Instance) AdsManager::Instance->PushAppOpenTimer();
    });
  });
  bannerView->on_loaded.add([self, view] {
    on_main(self, [view](AdNetworkAdmob& a) {
      if (a.bannerView.get() != view) return;  // an older view
      a.BannerStatusAdombIsloaded = true;
      // BannerStatus is read when the task runs, so a HideBanner made during the load is honoured.
      if (!a.BannerStatus) a.bannerView->hide();
    });
  });
  bannerView->on_load_failed.add([self, view](AdError) {
    on_main(self, [view](AdNetworkAdmob& a) {
      if (a.bannerView.get() != view) return;
      a.BannerStatusAdombIsloaded = false;
      // Dropping the view lets the next ShowBanner find none and request again. DestroyBanner also
      // clears BannerStatus.
      a.DestroyBanner();
    });
  });
  // There is no check for an older view here: revenue already earned is reported even if the view
  // has since been replaced.
  bannerView->on_paid.add([self](AdValue value) {
    on_main(self, [value](AdNetworkAdmob& a) {
      AnalyticsManager::ReportRevenue_Admob(value, AdFormat::Banner, a.bannerAdUnit);
    });
  });
  // A view shows itself on load; one not asked to show is hidden before then, or it would be
  // on screen (and paid) until the loaded handler reaches the main thread.
  if (!BannerStatus) bannerView->hide();
  bannerView->load(CreateAdRequest());
}

void AdNetworkAdmob::HideBanner() {
  if (bannerView) bannerView->hide();
  // Cleared even when there is no view, so one created later starts hidden.
  BannerStatus = false;
}

// Resets the pointer as well as destroying the view, because ShowBanner and HasBannerView judge by
// the pointer alone. Calling it again does no harm to the state.
void AdNetworkAdmob::DestroyBanner() {
  if (bannerView) {
    bannerView->destroy();
    bannerView.reset();
  }
  BannerStatus = false;
}

// ---- rectangle
// -----------------------------------------------------------------------------------

void AdNetworkAdmob::ShowMREC() {
  if (!isInitialized) return;
  if (mrecView)
    mrecView->show();
  else
    RequestMrec();
}

// Builds the rectangle in the same way as the banner, with a fixed size. Whether it stays visible
// is decided by the manager's MrecStatus, as this adapter keeps no flag of its own for it.
void AdNetworkAdmob::RequestMrec() {
  if (mrecAdUnit.empty()) return;
  AdsManager* m = AdsManager::Instance;
  if (mrecView) mrecView->destroy();
  // Without a manager the position code is 4, which lies within the accepted 0 to 6.
  mrecView = services::admob_network().create_banner(mrecAdUnit, kMediumRectangle,
                                                     position_from_code(m ? m->MrecPos : 4));
  if (!mrecView) return;
  engine::Handle<AdNetworkAdmob> self(this);
  BannerView* view = mrecView.get();
  mrecView->on_load_failed.add([self, view](AdError) {
    on_main(self, [view](AdNetworkAdmob& a) {
      if (a.mrecView.get() != view) return;
      // A failure goes through the manager when there is one, so that it takes part in the
      // teardown; otherwise the adapter drops the view itself.
      if (AdsManager::Instance)
        AdsManager::Instance->DestroyMREC();
      else
        a.DestroyMREC();
    });
  });
  mrecView->on_clicked.add([] {
    ThreadDispatcher::Enqueue([] {
      if (AdsManager::Instance) AdsManager::Instance->PushAppOpenTimer();
    });
  });
  mrecView->on_loaded.add([self, view] {
    on_main(self, [view](AdNetworkAdmob& a) {
      if (a.mrecView.get() != view) return;
      // A rectangle that is no longer wanted by the time it loads is hidden. With no manager there
      // is nobody to want it, so it is hidden too.
      if (!AdsManager::Instance || !AdsManager::Instance->MrecStatus) a.mrecView->hide();
    });
  });
  mrecView->on_paid.add([self](AdValue value) {
    on_main(self, [value](AdNetworkAdmob& a) {
      // The amount is in millionths of the currency unit: 2500 with USD means 0.0025 dollars.
      MonetizationLogger::LogError("MrecView_OnAdPaid: " + std::to_string(value.value_micros) +
                                   " " + value.currency_code);
      AnalyticsManager::ReportRevenue_Admob(value, AdFormat::MREC, a.mrecAdUnit);
    });
  });
  mrecView->load(CreateAdRequest());
}

void AdNetworkAdmob::HideMREC() {
  if (mrecView) mrecView->hide();
}

void AdNetworkAdmob::DestroyMREC() {
  if (mrecView) {
    mrecView->destroy();
    mrecView.reset();
  }
}

// ---- interstitial
// --------------------------------------------------------------------------------

bool AdNetworkAdmob::HasInterstitial(bool doRequest) {
  if (!isInitialized) return false;
  if (interstitialAd) {
    bool ok = interstitialAd->can_show();
    if (ok || !doRequest) return ok;
    RequestInterstitial();
    return false;
  }
  if (doRequest) RequestInterstitial();
  return false;
}

// Discards the held ad and loads another. The new one is stored only when the answer reaches the
// main thread, so interstitialAd is null in the meantime and HasInterstitial returns false.
void AdNetworkAdmob::RequestInterstitial() {
  if (interAdUnitId.empty()) return;
  if (interstitialAd) {
    interstitialAd->destroy();
    interstitialAd.reset();
  }
  engine::Handle<AdNetworkAdmob> self(this);
  // Raised before the load call, so the queued answer is what lowers it. RetryInterstitial reads
  // it to avoid a second load on top of this one.
  interstitial_loading_ = true;
  services::admob_network().load_interstitial(
      interAdUnitId, CreateAdRequest(),
      [self](std::shared_ptr<InterstitialAd> ad, std::optional<AdError> error) {
        if (error || !ad) {
          on_main(self, [](AdNetworkAdmob& a) {
            a.interstitial_loading_ = false;
            a.InterstitialLoadFailed();
          });
          return;
        }
        on_main(self, [self, ad](AdNetworkAdmob& a) {
          a.interstitial_loading_ = false;
          // A success ends the run of failures, so the next failed load counts from zero again.
          a.interstitialFailures = 0;
          a.interstitialAd = ad;
          // The ad's own handlers capture this raw pointer. Capturing the shared pointer would
          // make the ad keep itself alive through its handler list.
          InterstitialAd* raw = ad.get();
          follow_on_screen(*ad);
          ad->on_paid.add([self](AdValue v) {
            on_main(self, [v](AdNetworkAdmob& a) {
              AnalyticsManager::ReportRevenue_Admob(v, AdFormat::Interstitial, a.interAdUnitId);
            });
          });
          ad->on_impression_recorded.add([self] {
            on_main(self, [](AdNetworkAdmob&) {
              AnalyticsManager::ReportPlacementEvent(
                  AdNetwork::Admob, AdsManager::Instance ? AdsManager::Instance->InterstitialType()
                                                         : AdFormat::Interstitial);
            });
          });
          ad->on_full_screen_closed.add([self, raw] {
            on_main(self, [raw](AdNetworkAdmob& a) {
              // InvokeReward runs on the close of an interstitial, whereas rewarded ads call it
              // from the reward callback. It comes before the request, which destroys the ad just
              // closed.
              if (AdsManager::Instance) AdsManager::Instance->InvokeReward();
              // If another load has already put a newer ad in place, that ad is kept and no
              // further load starts.
              if (a.interstitialAd.get() == raw) a.RequestInterstitial();
            });
          });
        });
      });
}

void AdNetworkAdmob::RetryInterstitial() {
  // Passing false keeps the readiness test from starting a load itself, so at most one request
  // follows from this call.
  if (interstitial_loading_ || HasInterstitial(false)) return;
  RequestInterstitial();
}

void AdNetworkAdmob::ShowInterstitial() {
  if (interstitialAd) interstitialAd->show();
}

// ---- rewarded
// ------------------------------------------------------------------------------------

bool AdNetworkAdmob::HasRewarded(bool doRequest) {
  if (!isInitialized) return false;
  if (rewardedAd) {
    bool ok = rewardedAd->can_show();
    if (ok || !doRequest) return ok;
    RequestRewardedAd();
    return false;
  }
  if (doRequest) RequestRewardedAd();
  return false;
}

// Works like RequestInterstitial but without a loading flag or failure count. A failed load leaves
// rewardedAd null and schedules nothing; the next HasRewarded(true) asks again.
void AdNetworkAdmob::RequestRewardedAd() {
  if (rewardAdUnitId.empty()) return;
  if (rewardedAd) {
    rewardedAd->destroy();
    rewardedAd.reset();
  }
  engine::Handle<AdNetworkAdmob> self(this);
  services::admob_network().load_rewarded(
      rewardAdUnitId, CreateAdRequest(),
      [self](std::shared_ptr<RewardedAd> ad, std::optional<AdError> error) {
        if (error || !ad) return;
        on_main(self, [self, ad](AdNetworkAdmob& a) {
          a.rewardedAd = ad;
          RewardedAd* raw = ad.get();
          follow_on_screen(*ad);
          ad->on_paid.add([self](AdValue v) {
            on_main(self, [v](AdNetworkAdmob& a) {
              AnalyticsManager::ReportRevenue_Admob(v, AdFormat::Rewarded, a.rewardAdUnitId);
            });
          });
          ad->on_impression_recorded.add([self] {
            on_main(self, [](AdNetworkAdmob&) {
              AnalyticsManager::ReportPlacementEvent(AdNetwork::Admob, AdFormat::Rewarded);
            });
          });
          ad->on_full_screen_closed.add([self, raw] {
            on_main(self, [raw](AdNetworkAdmob& a) {
              // The next ad is requested as soon as this one closes, unless it has already been
              // replaced.
              if (a.rewardedAd.get() == raw) a.RequestRewardedAd();
            });
          });
        });
      });
}

void AdNetworkAdmob::ShowRewardedAd() {
  if (!rewardedAd) return;
  // This callback fires when the reward is earned, so a player who closes the ad early does not
  // reach InvokeReward.
  rewardedAd->show([](Reward) {
    ThreadDispatcher::Enqueue([] {
      if (AdsManager::Instance) AdsManager::Instance->InvokeReward();
    });
  });
}

// ---- app-open
// ------------------------------------------------------------------------------------

void AdNetworkAdmob::RequestAppOpenAd() {
  if (appopenAdUnit.empty()) return;
  // Set after the empty-unit test, because with no load there would be no AppOpenResponse to clear
  // it, and ShowAppOpen would then wait forever.
  LoadingAppOpen = true;
  if (appOpenAd) {
    appOpenAd->destroy();
    appOpenAd.reset();
  }
  engine::Handle<AdNetworkAdmob> self(this);
  services::admob_network().load_app_open(
      appopenAdUnit, CreateAdRequest(),
      [self](std::shared_ptr<AppOpenAd> ad, std::optional<AdError> error) {
        // Success and failure both go to AppOpenResponse, since either one has to end the loading
        // state.
        on_main(self, [ad, error](AdNetworkAdmob& a) { a.AppOpenResponse(ad, error); });
      });
}

// Ends an app-open load on the main thread. A failure drops whatever is held; a success stores the
// ad, attaches its handlers and, if ShowAppOpenOnLoad is set, tries to show it.
void AdNetworkAdmob::AppOpenResponse(std::shared_ptr<AppOpenAd> ad,
                                     const std::optional<AdError>& error) {
  LoadingAppOpen = false;
  if (error || !ad) {
    DestroyAppOpen();
    return;
  }
  appOpenAd = ad;
  engine::Handle<AdNetworkAdmob> self(this);
  AppOpenAd* raw = ad.get();
  // Handlers go on before a possible show, so no event of that show is missed.
  follow_on_screen(*ad);
  ad->on_full_screen_opened.add([self] {
    on_main(self, [](AdNetworkAdmob& a) {
      // Banners are hidden when the ad really opens, not when show is called, so a show that fails
      // leaves them alone.
      if (AdsManager::Instance) AdsManager::Instance->HideAllBanners();
      a.m_IsShowingAppOpenAd = true;
    });
  });
  ad->on_full_screen_closed.add([self, raw] {
    on_main(self, [raw](AdNetworkAdmob& a) {
      // The closed ad is dropped before the next request. The flag is cleared separately below, as
      // it must fall even when appOpenAd already holds another ad.
      if (a.appOpenAd.get() == raw) a.DestroyAppOpen();
      a.m_IsShowingAppOpenAd = false;
      a.RequestAppOpenAd();
      OnAppOpenComplete.raise();
      if (AdsManager::Instance) AdsManager::Instance->ResumeAllBanners();
    });
  });
  ad->on_full_screen_failed.add([self, raw](AdError) {
    on_main(self, [raw](AdNetworkAdmob& a) {
      if (a.appOpenAd.get() == raw) a.DestroyAppOpen();
      a.m_IsShowingAppOpenAd = false;
    });
  });
  ad->on_paid.add([self](AdValue v) {
    on_main(self, [v](AdNetworkAdmob& a) {
      AnalyticsManager::ReportRevenue_Admob(v, AdFormat::AppOpen, a.appopenAdUnit);
    });
  });
  if (ShowAppOpenOnLoad) {
    // Cleared before the attempt, so one setting leads to one attempt and later loads stay silent.
    ShowAppOpenOnLoad = false;
    ShowAppOpen();
  }
}

// Shows the held ad, or starts a load when there is none. It does nothing before initialization,
// during a show or while a load is running.
void AdNetworkAdmob::ShowAppOpen() {
  if (!isInitialized || m_IsShowingAppOpenAd) return;
  if (appOpenAd) {
    AdsManager* m = AdsManager::Instance;
    // While AppOpenFirstTime is false, a call with an ad ready only sets it; the next such call
    // shows the ad. Without a manager nothing is shown.
    if (m && m->AppOpenFirstTime) {
      appOpenAd->show();
    } else if (m) {
      m->AppOpenFirstTime = true;
    }
    return;
  }
  if (LoadingAppOpen) return;
  RequestCount++;
  // The count goes 1, 2, 3: the first two calls that find no ad load one, the third and later do
  // not. Loads started elsewhere, such as after a close, are not counted.
  if (RequestCount <= 2) RequestAppOpenAd();
}

void AdNetworkAdmob::DestroyAppOpen() {
  m_IsShowingAppOpenAd = false;
  if (appOpenAd) {
    appOpenAd->destroy();
    appOpenAd.reset();
  }
}

// Only the application-state handler is taken off, as it is held by the network itself. Handlers
// on ads and views go through a handle and do nothing once the adapter is gone.
void AdNetworkAdmob::on_destroy() {
  if (app_state_handler_) services::admob_network().on_app_state_changed.remove(app_state_handler_);
  app_state_handler_ = 0;
}

// Registers the fields and methods under string names. RequestRewardedAd is also named in the
// invoke call of OnNetworkReady, so a rename must change both.
void AdNetworkAdmob::bind(engine::ClassBuilder<AdNetworkAdmob>& b) {
  using T = AdNetworkAdmob;
  b.base<AdNetworkBase>()
      .field("m_IsShowingAppOpenAd", &T::m_IsShowingAppOpenAd)
      .field("BannerStatus", &T::BannerStatus)
      .field("BannerStatusAdombIsloaded", &T::BannerStatusAdombIsloaded)
      .field("LoadingAppOpen", &T::LoadingAppOpen)
      .field("ShowAppOpenOnLoad", &T::ShowAppOpenOnLoad)
      .field("bannerAdUnit", &T::bannerAdUnit)
      .field("mrecAdUnit", &T::mrecAdUnit)
      .field("interAdUnitId", &T::interAdUnitId)
      .field("rewardAdUnitId", &T::rewardAdUnitId)
      .field("appopenAdUnit", &T::appopenAdUnit)
      .field("RequestCount", &T::RequestCount)
      .property("HasBannerView",
                [](const T& a) { return engine::Value::of(a.bannerView != nullptr); })
      .property("HasMrecView", [](const T& a) { return engine::Value::of(a.mrecView != nullptr); })
      .method("RequestRewardedAd", &T::RequestRewardedAd)
      .method("RequestAppOpenAd", &T::RequestAppOpenAd)
      .method("RequestInterstitial", &T::RequestInterstitial)
      .method("RetryInterstitial", &T::RetryInterstitial)
      .method("ShowAppOpen", &T::ShowAppOpen);
}
