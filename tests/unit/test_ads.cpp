// The ad framework against stand-in services: pacing, banner network choice, the two adapters'
// load and retry rules, app-open arming, remote settings, revenue and placement reports, and the
// main-thread dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ads/AdConstants.h"
#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "platform/services.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/AnalyticsManager.h"
#include "ads/FirebaseManager.h"
#include "ads/InternetPanelManager.h"
#include "shell/LoadingAdCall.h"
#include "ads/MonetizationDebugger.h"
#include "ads/SplashManager.h"
#include "ads/ThreadDispatcher.h"
#include "ads_fakes.h"
#include "analytics/FirebaseInitialize.h"
#include "harness.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "shell/GameManager.h"
#include "app/game_classes.h"

using namespace engine;

namespace {

struct AdsTest : ::testing::Test {
  harness::GameStatics statics;
  fakes::Admob admob;
  fakes::Max max;
  fakes::Consent consent;
  fakes::RemoteSettings remote;
  fakes::RemoteConfig remote_config;
  fakes::Attribution attribution;
  fakes::Secondary secondary;
  fakes::Android android;
  fakes::Vendor vendor;
  fakes::Primary primary;
  // The device facts the framework reads (reachability, memory, language).
  services::Config settings =
      *services::Config::parse(R"({"internet": true, "memory_mb": 4096})", nullptr);
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  AdsManager* ads = nullptr;
  AdNetworkAdmob* am = nullptr;
  AdNetworkAppLovin* al = nullptr;
  AdmobConsentController* cc = nullptr;

  void SetUp() override {
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    register_physics_classes();
    salon::register_game_classes();
    services::set_overrides({&admob, &max, &consent, &remote, &remote_config, &attribution,
                             &secondary, &android, &vendor, &primary, &settings});
    world = harness::make_world<UiSystem, PhysicsWorld>(SALON_SOURCE_DIR "/content", prefs.get());
    GameObject* root = world->create("AdsManager");
    ads = root->add_component<AdsManager>();
    // The adapters and the consent controller are children of the manager's object, and SetUp
    // links them by hand as a scene would. The MAX unit names differ from the AdMob ones, so a
    // unit in a check shows which network it came from.
    am = world->create("Admob", root)->add_component<AdNetworkAdmob>();
    al = world->create("Applovin", root)->add_component<AdNetworkAppLovin>();
    cc = world->create("Consent", root)->add_component<AdmobConsentController>();
    ads->Admob = am;
    ads->Applovin = al;
    ads->ConsentSettings = cc;
    ads->BannerID = "banner";
    ads->MrecID = "mrec";
    ads->InterstitialID = "inter";
    ads->RewardedID = "rewarded";
    ads->AppOpenID = "appopen";
    ads->MaxSDKKey = "key";
    ads->MaxBanner = "max-banner";
    ads->MaxInterstitial = "max-inter";
    ads->MaxRewarded = "max-rewarded";
    world->step();  // first frame: the dispatcher exists from here on
  }
  // The world goes while the stand-ins still answer for the services.
  void TearDown() override {
    world.reset();
    services::set_overrides({});
  }
  void run(double seconds) { harness::run(*world, seconds); }
  void frame() { world->step(); }
  void set(const char* key, const char* value) { settings.set(key, value); }

  // Takes the AdMob adapter through its start: Initialize() leaves a callback in the fake, ready()
  // answers it, and the frame lets the main thread take the answer in. By then one interstitial
  // and, outside family mode, one app-open load have been asked for. A failed ASSERT here leaves
  // this helper only, and the test goes on.
  void start_admob() {
    am->Initialize();
    admob.ready();
    frame();
    ASSERT_TRUE(am->isInitialized);
  }
  void start_max() {
    // Needs the memory gate open, as the fixture's 4096 MB leaves it. After the event and a frame
    // the adapter has created its banner and asked for a first interstitial, so tests count
    // further loads from there.
    ASSERT_TRUE(ads->MaxShouldInitialize());
    al->Initialize();
    max.sdk_initialized.raise({});
    frame();
    ASSERT_TRUE(al->isInitialized);
  }
  // Completes the newest AdMob interstitial load with a showable ad.
  std::shared_ptr<fakes::Interstitial> fill_admob_interstitial() {
    auto ad = std::make_shared<fakes::Interstitial>();
    // A copy of the callback, so a load started while it runs can grow the vector without moving
    // the function being called. back() needs a load to have been asked for, so start AdMob first.
    auto done = admob.inter_loads.back();
    done(ad, std::nullopt);
    frame();
    return ad;
  }
  void remote_settings(const std::string& json) {
    FetchAdsRemoteSettings f;
    // Sends the text through the parser that fetched settings use, without a fetch or its event.
    // The values live in the manager's statics and the store, so a throwaway object is enough.
    f.ParseData(json);
  }
};

}  // namespace

// ---- pacing
// --------------------------------------------------------------------------------------

TEST_F(AdsTest, InterstitialPacingBlocksPlainShowsButNotTheRewardedInterstitial) {
  start_max();
  max.ready["inter"] = true;
  int closes = 0;
  // With "inter" ready and no earlier show, nothing holds this one back. It starts the 25 s delay
  // that the following steps are measured against.
  ads->ShowInterstitials([&] { closes++; }, "Scene");
  EXPECT_EQ(max.n("show_inter"), 1) << "the first interstitial may show at once";
  EXPECT_EQ(AnalyticsManager::PlacementName, "Scene");

  run(10);
  // Loads are compared with a count taken just before, since the start and the first show may
  // already have asked for some.
  int loads = max.n("load_inter");
  ads->ShowInterstitial();
  EXPECT_EQ(max.n("show_inter"), 1) << "10 s after the last one, within the 25 s delay";
  EXPECT_EQ(max.n("load_inter"), loads) << "a blocked show starts no load";
  // HasInterstitial() applies the delay as well as asking for a ready ad; HasInterstitialFixed()
  // leaves the delay out, which is why the two differ here.
  EXPECT_FALSE(ads->HasInterstitial());
  EXPECT_TRUE(ads->HasInterstitialFixed());

  ads->ShowInterstitial([] {}, "Bonus");
  EXPECT_EQ(max.n("show_inter"), 2) << "the rewarded interstitial is never paced";
  EXPECT_EQ(ads->InterstitialType(), AdFormat::RewardedInt);

  // Counted from the bonus show, 25.1 s clears the 25 s delay whether or not that show started it
  // anew.
  run(25.1);
  EXPECT_TRUE(ads->HasInterstitial());
  ads->ShowInterstitials(nullptr, "Later");
  EXPECT_EQ(max.n("show_inter"), 3);
  EXPECT_EQ(ads->InterstitialType(), AdFormat::Interstitial);
}

TEST_F(AdsTest, InterstitialFallsBackToAdmobAndCloseRunsTheCallbackOnce) {
  start_admob();
  start_max();
  // MAX has no "inter" entry and so reports nothing ready, while AdMob holds this ad. The request
  // to show then has to pass MAX and end at AdMob.
  auto ad = fill_admob_interstitial();
  int closes = 0;
  ads->ShowInterstitials([&] { closes++; }, "Album");
  // One load from the start of MAX and one from this request make two.
  EXPECT_EQ(max.n("load_inter"), 2) << "MAX was asked with a request first";
  EXPECT_EQ(ad->shows, 1);
  EXPECT_GT(ads->AppOpenTimer, 0.f);
  ad->on_full_screen_closed.raise();
  EXPECT_EQ(closes, 0) << "the close waits for the main thread";
  frame();
  EXPECT_EQ(closes, 1);
  // The first entry is the load made at the start, the second its replacement after the close.
  EXPECT_EQ(admob.inter_loads.size(), 2u) << "a new load follows the close";
  ads->InvokeReward();
  EXPECT_EQ(closes, 1) << "the callback is cleared once run";
}

TEST_F(AdsTest, RewardedNeedsAConnectionAndTheNewestCallbackWins) {
  start_max();
  max.ready["rewarded"] = true;
  set("internet", "false");
  // Two counters tell the callbacks apart. The offline call must leave nothing behind: if its
  // callback survived, the reward raised further down would raise first as well.
  int first = 0, second = 0;
  ads->ShowRewarded([&] { first++; }, "Dye");
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "Sorry, No Internet Connection!");
  EXPECT_EQ(max.n("show_rewarded"), 0);
  set("internet", "true");
  ads->ShowRewarded([&] { second++; }, "Dye");
  EXPECT_EQ(max.n("show_rewarded"), 1);
  // The reward arrives as a network event and is handed to the main thread, so the callback runs
  // in the frame that follows.
  max.rewarded.received_reward.raise("max-rewarded", {}, {});
  frame();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(ads->ReadyForNextInterstitial()) << "a rewarded video pushes the next interstitial";
}

// ---- banners
// -------------------------------------------------------------------------------------

TEST_F(AdsTest, BannerNetworkChoiceFollowsTheRemoteValueAndTheMemoryGate) {
  set("memory_mb", "2048");
  // Ram() keeps its first measure, so the 2048 MB has to be set before anything asks whether MAX
  // may start. It counts as 2.0 GB, which the gate refuses by default.
  ASSERT_FALSE(ads->MaxShouldInitialize()) << "2048 MB without ShowMediationOn2GB";
  EXPECT_FALSE(ads->OnMaxBannerLoaded);
  start_admob();

  remote_settings(R"({"BannerZeroMeanxMax":1})");
  ads->ShowBanner();
  ads->ShowBanner();
  EXPECT_TRUE(admob.banners.empty()) << "AdMob preferred but MAX absent: nothing asks for a banner";
  EXPECT_EQ(max.n("create_banner"), 0);

  // With 0 MAX is preferred. As it has not started, the request goes on to AdMob, and one banner
  // is created.
  remote_settings(R"({"BannerZeroMeanxMax":0})");
  ads->ShowBanner();
  ASSERT_EQ(admob.banners.size(), 1u);
  auto banner = admob.banners[0];
  EXPECT_EQ(banner->loads, 1);
  banner->on_loaded.raise();
  frame();
  EXPECT_TRUE(am->BannerStatusAdombIsloaded);
  EXPECT_FALSE(banner->visible) << "the first show only loads; the banner stays hidden";
  ads->ShowBanner();
  EXPECT_TRUE(banner->visible);

  // The same 2.0 GB now passes, since the remote switch opens the gate for such devices. No new
  // measure is needed.
  remote_settings(R"({"ShowMediationOn2GB":true})");
  EXPECT_TRUE(ads->MaxShouldInitialize());
}

TEST_F(AdsTest, MaxBannerCallbacksDecideWhichBannerIsVisible) {
  start_admob();
  start_max();
  EXPECT_EQ(max.n("create_banner"), 1) << "the banner is created when MAX is ready";
  EXPECT_EQ(max.n("auto_refresh"), 1);
  ads->ShowBanner();  // MAX preferred, not loaded yet: AdMob is asked as well
  ASSERT_EQ(admob.banners.size(), 1u);

  struct Case {
    bool wanted, loaded;
    int max_shows, max_hides, admob_banners;
  } cases[] = {
      {true, true, 1, 0, 1},    // loaded and wanted: MAX shows
      {false, true, 0, 1, 1},   // loaded, not wanted: MAX hides
      {true, false, 0, 1, 2},   // failed and wanted: MAX hides, AdMob is asked (a new load)
      {false, false, 0, 1, 1},  // failed, not wanted: both hidden
  };
  // Runs the four pairings of wanted and loaded from one start state: a single old AdMob banner in
  // the list, no view in the adapter and no MAX calls counted. A new AdMob request then shows as a
  // second entry. In the third case MAX fails while a banner is wanted, so MAX is hidden once and
  // the list grows from 1 to 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << " loaded " << c.loaded);
    admob.banners.resize(1);
    am->bannerView.reset();
    // Written directly, so that ShowBanner() or HideBanner() does not add calls of its own to the
    // counts.
    ads->BannerStatus = c.wanted;
    max.calls.clear();
    if (c.loaded)
      max.banner_loaded.raise("max-banner", {});
    else
      max.banner_load_failed.raise("max-banner", {});
    frame();
    EXPECT_EQ(al->bannerLoaded, c.loaded);
    EXPECT_EQ(max.n("show_banner"), c.max_shows);
    EXPECT_EQ(max.n("hide_banner"), c.max_hides);
    EXPECT_EQ(admob.banners.size(), std::size_t(c.admob_banners));
  }
  // The last case left the MAX banner marked as failed, so it is loaded again before the direct
  // show is checked.
  max.banner_loaded.raise("max-banner", {});
  frame();
  max.calls.clear();
  ads->ShowBanner();
  EXPECT_EQ(max.n("show_banner"), 1) << "a loaded MAX banner is shown directly";
}

TEST_F(AdsTest, RepositionAndHideResumeOfBanners) {
  start_admob();
  ads->ShowBanner();
  ads->ShowMREC();
  ASSERT_EQ(admob.banners.size(), 2u);
  // Banners are listed in order of creation: the strip first, the rectangle second. The strip
  // rebuilt further down is therefore entry 2.
  auto banner = admob.banners[0];
  auto mrec = admob.banners[1];
  EXPECT_EQ(mrec->sz, services::admob::kMediumRectangle);
  EXPECT_EQ(mrec->pos, services::admob::AdPosition::BottomLeft);

  ads->RepositionBanner(1, AdsManager::BannerWidth::Full);
  EXPECT_FALSE(banner->destroyed) << "same place and width: nothing happens";
  // A new place needs a new view, so the old one is destroyed at once and its replacement is made
  // by the next ShowBanner(). The wish for a banner, BannerStatus, survives in between.
  ads->RepositionBanner(0, AdsManager::BannerWidth::Half);
  EXPECT_TRUE(banner->destroyed);
  EXPECT_TRUE(ads->BannerStatus) << "the game still wants the banner";
  ads->ShowBanner();
  ASSERT_EQ(admob.banners.size(), 3u);
  banner = admob.banners[2];
  EXPECT_EQ(banner->pos, services::admob::AdPosition::Top);
  EXPECT_EQ(banner->sz, services::admob::anchored_adaptive_banner_size(320));

  // Hiding notes what was wanted in BannerWasActive and MrecWasActive before it clears the wishes.
  // Resuming goes by the banner's note alone.
  ads->HideAllBanners();
  EXPECT_TRUE(ads->BannerWasActive);
  EXPECT_TRUE(ads->MrecWasActive);
  EXPECT_FALSE(ads->BannerStatus);
  EXPECT_FALSE(mrec->visible);
  ads->ResumeAllBanners();
  EXPECT_TRUE(ads->BannerStatus);
  EXPECT_FALSE(ads->MrecStatus) << "the rectangle is not resumed";

  // Dropping the wish first makes the next HideAllBanners() note that no banner was wanted, so the
  // resume has nothing to bring back.
  ads->HideBanner();
  ads->HideAllBanners();
  ads->ResumeAllBanners();
  EXPECT_FALSE(ads->BannerStatus) << "not wanted before the overlay, not brought back";
}

TEST_F(AdsTest, AdmobBannerLoadFailureDestroysTheViewAndTheNextShowLoadsAgain) {
  start_admob();
  ads->ShowBanner();
  auto banner = admob.banners.at(0);
  banner->on_loaded.raise();
  frame();
  // The failure comes after a successful load, so the adapter has to take back the loaded mark as
  // well as drop the view.
  banner->on_load_failed.raise({3, "no fill"});
  frame();
  EXPECT_FALSE(am->BannerStatusAdombIsloaded);
  EXPECT_TRUE(banner->destroyed);
  EXPECT_FALSE(am->bannerView);
  ads->ShowBanner();
  EXPECT_EQ(admob.banners.size(), 2u);
  // By now a second view is in use. If the adapter did not tell the views apart, the old one's
  // event would mark the new, still empty banner as loaded.
  banner->on_loaded.raise();  // a late event of the destroyed view
  frame();
  EXPECT_FALSE(am->BannerStatusAdombIsloaded) << "events of an old view change nothing";
}

// ---- device and launch
// ---------------------------------------------------------------------------

TEST_F(AdsTest, RamRoundsUpToATenthAndIsMeasuredOnce) {
  // Megabytes are divided by 1024 and rounded up to a tenth: 3800 / 1024 = 3.71 gives 3.8, 1025 /
  // 1024 = 1.001 gives 1.1, and an exact 2048 stays at 2.0.
  struct {
    const char* mb;
    float gb;
  } cases[] = {{"3800", 3.8f}, {"2900", 2.9f}, {"2048", 2.0f}, {"1", 0.1f}, {"1025", 1.1f}};
  for (auto& c : cases) {
    set("memory_mb", c.mb);
    // -1 marks the size as not measured yet. Without it the second case would read the first one's
    // cached value.
    ads->RamSize = -1;
    EXPECT_FLOAT_EQ(ads->Ram(), c.gb) << c.mb;
  }
  set("memory_mb", "8000");
  EXPECT_FLOAT_EQ(ads->Ram(), 1.1f) << "cached after the first measure";
}

TEST_F(AdsTest, FirstLaunchSkipsTheShowOnLoadAppOpenOnlyOnce) {
  // The first call finds no "FirstLaunch" key, so it writes the key and leaves the ad unarmed. The
  // second call finds the key and arms it.
  ads->SetAppOpenAutoShow(true);
  EXPECT_FALSE(am->ShowAppOpenOnLoad);
  EXPECT_EQ(prefs->get_int("FirstLaunch"), 1);
  ads->SetAppOpenAutoShow(true);
  EXPECT_TRUE(am->ShowAppOpenOnLoad) << "the next launch arms it";

  prefs->set_int("FirstLaunch", 0);
  EXPECT_FALSE(ads->isFirstLaunch()) << "only the key's presence matters";
  ads->SkipFirstAppopen = false;
  // An empty store plays a first launch again, this time with SkipFirstAppopen off, so the ad is
  // armed at once.
  auto fresh = Store::open_in_memory();
  world->set_store(fresh.get());
  ads->SetAppOpenAutoShow(true);
  EXPECT_TRUE(am->ShowAppOpenOnLoad);
  // fresh is destroyed when this test body ends, before TearDown() takes the world down, so the
  // world must be back on prefs by then.
  world->set_store(prefs.get());
}

TEST_F(AdsTest, AppOpenFirstOpportunityOnlyArmsAndLoadsAreLimited) {
  start_admob();
  ASSERT_EQ(admob.app_open_loads.size(), 1u) << "loaded at start";
  auto ad = std::make_shared<fakes::AppOpen>();
  admob.app_open_loads[0](ad, std::nullopt);
  frame();
  // The first call shows nothing but sets AppOpenFirstTime and starts the delay. The second falls
  // within that delay, and the third, 1.1 s later, shows the ad.
  ads->ShowAppOpen();
  EXPECT_EQ(ad->shows, 0);
  EXPECT_TRUE(ads->AppOpenFirstTime);
  ads->ShowAppOpen();
  EXPECT_EQ(ad->shows, 0) << "within NextAppOpenDelay";
  run(1.1);
  ads->ShowAppOpen();
  EXPECT_EQ(ad->shows, 1);

  ad->on_full_screen_closed.raise();
  frame();
  ASSERT_EQ(admob.app_open_loads.size(), 2u) << "a close loads again (not counted)";
  admob.app_open_loads[1](nullptr, services::admob::AdError{1, "no fill"});
  frame();
  EXPECT_EQ(am->RequestCount, 0);
  // Two loads exist when the loop begins. The first pass adds a third and the second a fourth,
  // each answered with a failure. In the third pass the count reaches 3 but no load follows, so 4
  // > 4 is false and no callback is called twice.
  for (int i = 0; i < 3; ++i) {
    run(1.1);
    ads->ShowAppOpen();
    if (admob.app_open_loads.size() > std::size_t(2 + i))
      admob.app_open_loads.back()(nullptr, services::admob::AdError{1, "no fill"});
    frame();
  }
  EXPECT_EQ(am->RequestCount, 3);
  EXPECT_EQ(admob.app_open_loads.size(), 4u) << "only the first two calls load";
}

TEST_F(AdsTest, FamilyAudienceNeverLoadsOrShowsAppOpen) {
  // Set before the start, since the age tag travels with the request configuration that is checked
  // below.
  ads->IsForFamily = true;
  start_admob();
  EXPECT_TRUE(admob.app_open_loads.empty());
  EXPECT_EQ(admob.config.tag_for_under_age_of_consent,
            services::admob::TagForUnderAgeOfConsent::True);
  // RequestCount staying at 0 shows that the call stops before it gets as far as asking for an ad.
  ads->ShowAppOpen();
  EXPECT_EQ(am->RequestCount, 0);
}

TEST_F(AdsTest, TestModeUsesThePublicTestUnits) {
  ads->TestAds = true;
  start_admob();
  ads->ShowBanner();
  ads->ShowMREC();
  ASSERT_EQ(admob.banners.size(), 2u);
  EXPECT_EQ(admob.banners[0]->unit, "ca-app-pub-3940256099942544/6300978111");
  EXPECT_EQ(admob.banners[1]->unit, admob.banners[0]->unit);
  // There is no test unit for the rewarded interstitial, and the lookup says so with nullopt,
  // which callers have to handle.
  EXPECT_EQ(AdConstants::GetAdmobTestID(AdFormat::RewardedInt), std::nullopt);
}

// ---- load and retry rules
// ------------------------------------------------------------------------

TEST_F(AdsTest, AdmobInterstitialQueriesLoadOnlyWhenAsked) {
  start_admob();
  ASSERT_EQ(admob.inter_loads.size(), 1u);
  // The argument says whether the question may also start a load: false just asks, true asks the
  // network when there is no ad to show.
  EXPECT_FALSE(am->HasInterstitial(false));
  EXPECT_EQ(admob.inter_loads.size(), 1u);
  auto ad = fill_admob_interstitial();
  EXPECT_TRUE(am->HasInterstitial(true));
  // The adapter still holds the ad, but can_show() is now false. Asking with false leaves it in
  // place; asking with true destroys it and requests another.
  ad->showable = false;
  EXPECT_FALSE(am->HasInterstitial(false));
  EXPECT_EQ(admob.inter_loads.size(), 1u);
  EXPECT_FALSE(am->HasInterstitial(true));
  EXPECT_EQ(admob.inter_loads.size(), 2u) << "an ad that can no longer show is replaced";
  EXPECT_TRUE(ad->destroyed);
  // "npa" set to "1" asks Google for non-personalized ads. With no stored answer the adapter sends
  // "0", that is, personalized.
  EXPECT_EQ(admob.requests.back().extras,
            (std::vector<std::pair<std::string, std::string>>{{"npa", "0"}}));
  // Extras are built with each request, so the one already sent keeps its "0" and the next one
  // carries the new answer.
  prefs->set_int("UMP_isPersonalized", 0);
  am->HasInterstitial(true);
  EXPECT_EQ(admob.requests.back().extras[0].second, "1") << "consent applies from the next load";
}

TEST_F(AdsTest, MaxRetriesFailedInterstitialLoadsWithGrowingWaits) {
  start_max();
  EXPECT_EQ(max.n("load_rewarded"), 0);
  // Counts are taken relative to this value, so the load made at the start does not matter.
  int loads = max.n("load_inter");
  max.interstitial.load_failed.raise("max-inter", {});
  frame();
  run(2.1);
  EXPECT_EQ(max.n("load_inter"), loads + 1) << "the first retry after 2 s";
  max.interstitial.load_failed.raise("max-inter", {});
  frame();
  // 3 s is past the first wait of 2 s but short of 4 s; the further 1.1 s brings the total to 4.1
  // s.
  run(3);
  EXPECT_EQ(max.n("load_inter"), loads + 1) << "the second waits 4 s";
  run(1.1);
  EXPECT_EQ(max.n("load_inter"), loads + 2);
  max.ready["inter"] = true;
  EXPECT_TRUE(al->HasInterstitial(false));
  EXPECT_EQ(al->interstitialFailures, 0) << "a ready ad starts the waits from 2 s again";
  // The load asked for here is number loads + 3. Its failure is the first since the reset, so the
  // retry comes after 2 s and makes loads + 4; without the reset it would not have come within 2.1
  // s.
  max.ready["inter"] = false;
  EXPECT_FALSE(al->HasInterstitial(true));
  EXPECT_EQ(max.n("load_inter"), loads + 3);
  max.interstitial.load_failed.raise("max-inter", {});
  frame();
  run(2.1);
  EXPECT_EQ(max.n("load_inter"), loads + 4);

  EXPECT_EQ(max.n("load_rewarded"), 1) << "the first rewarded load came 5 s after the start";
}

TEST_F(AdsTest, MaxAdapterBeforeReadyAnswersNothing) {
  EXPECT_FALSE(al->HasInterstitial(true));
  EXPECT_FALSE(al->HasRewarded(true));
  EXPECT_EQ(max.n("load_inter"), 0);
  // Set by hand so that the early DestroyBanner() has something it could wrongly clear.
  al->bannerLoaded = true;
  al->DestroyBanner();
  EXPECT_TRUE(al->bannerLoaded) << "DestroyBanner before the network is ready does nothing";
  // Banner width and test mode are set before the start, because the adapter passes them on while
  // it initializes.
  ads->BannerSize = AdsManager::BannerWidth::Half;
  ads->TestAds = true;
  start_max();
  EXPECT_EQ(max.test_ids, std::vector<std::string>{"ad-id-1"}) << "this device as the test device";
  EXPECT_FLOAT_EQ(max.width, 320);
  EXPECT_EQ(max.units, (std::vector<std::string>{"max-inter", "max-rewarded", "max-banner", ""}));
}

// ---- remote settings
// -----------------------------------------------------------------------------

TEST_F(AdsTest, RemoteSettingsDefaultsAndPartialJson) {
  // Turned on so that the settings text is written to the log history checked below.
  set_debug_log_enabled(true);
  const std::string defaults =
      R"({"ShowInternetPopup":false,"ShowMediationOn2GB":false,"NextInterstitialDelay":25,"BannerZeroMeanxMax":0,"InGameAdsboolFalseMeanOn":false})";
  // Reading with nothing stored gives the defaults and writes them to the store as JSON, with the
  // keys in the order of the text above.
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 25);
  EXPECT_EQ(prefs->get_string("RemoteValues"), defaults);
  EXPECT_EQ(debug_log_history().back(), "Local RemoteValues : " + defaults);

  // Parsing begins from the defaults, not from the values in force. That is why the second text,
  // which names the delay alone, puts ShowInternetPopup back to false.
  remote_settings(R"({"ShowInternetPopup":true})");
  remote_settings(R"({"NextInterstitialDelay":40})");
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 40);
  EXPECT_FALSE(AdsManager::RemoteSettings().ShowInternetPopup) << "absent keys take defaults";
  EXPECT_EQ(
      prefs->get_string("RemoteValues"),
      R"({"ShowInternetPopup":false,"ShowMediationOn2GB":false,"NextInterstitialDelay":40,"BannerZeroMeanxMax":0,"InGameAdsboolFalseMeanOn":false})");
  EXPECT_TRUE(AdsManager::RemortValueFatched);

  // None of the texts that follow may touch what is stored: an empty object, no text, cut-off
  // JSON, values that are not objects, and a valid object behind 70,000 spaces.
  auto before = prefs->get_string("RemoteValues");
  for (const std::string& bad :
       std::vector<std::string>{"{}", "", "{", R"({"NextInterstitialDelay":)", "[1,2]", "null",
                                std::string(70000, ' ') + "{}"}) {
    remote_settings(bad);
    EXPECT_EQ(prefs->get_string("RemoteValues"), before) << bad.substr(0, 20);
  }
  // A string, a fraction and a number given for a bool are each skipped for their own key, and the
  // unknown key is ignored. The text as a whole is still applied, so the delay goes from 40 back
  // to 25.
  remote_settings(
      R"({"NextInterstitialDelay":"40","BannerZeroMeanxMax":1.5,"ShowMediationOn2GB":1,"Other":3})");
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 25) << "wrong types keep defaults";
  EXPECT_EQ(AdsManager::RemoteSettings().BannerZeroMeanxMax, 0);
  EXPECT_FALSE(AdsManager::RemoteSettings().ShowMediationOn2GB);
  // The log switch belongs to the process and reset_game_statics() does not touch it, so the test
  // puts it back itself.
  set_debug_log_enabled(false);
}

TEST_F(AdsTest, DamagedStoredRemoteValuesFallBackAndAreRewritten) {
  // The stored text is cut off in the middle. Reading it must give the defaults and also replace
  // the text, so that the next start reads a sound one.
  prefs->set_string("RemoteValues", "{\"NextInterstitialDelay\":");
  EXPECT_EQ(AdsManager::RemoteSettings(), AdsRemoteSettings{});
  EXPECT_EQ(prefs->get_string("RemoteValues"), AdsRemoteSettings{}.ToJson());
  // The parsed settings are cached here. Dropping the cache makes the next call read the store, as
  // a new process would.
  AdsManager::m_Remote.reset();
  prefs->set_string("RemoteValues", R"({"NextInterstitialDelay":7,"BannerZeroMeanxMax":2})");
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 7) << "a good stored text is used";
}

TEST_F(AdsTest, FetchAppliesOnlySuccessfulResponses) {
  GameObject* o = world->create("Remote");
  auto* fetch = o->add_component<FetchAdsRemoteSettings>();
  fetch->Initialize();
  EXPECT_EQ(remote.fetches, 1);
  // The new value is in place before the unsuccessful events, so a handler that ignored the status
  // would apply it and fail the check below.
  remote.has_value = true;
  remote.value = R"({"NextInterstitialDelay":12})";
  using services::remote_settings::ConfigRequestStatus;
  for (auto status :
       {ConfigRequestStatus::Failed, ConfigRequestStatus::Pending, ConfigRequestStatus::None}) {
    remote.fetch_completed.raise({status, {}});
    frame();
  }
  EXPECT_FALSE(AdsManager::RemortValueFatched);
  remote.fetch_completed.raise({ConfigRequestStatus::Success, {}});
  frame();
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 12);
  // The frame completes the destruction. A handler left in the event would be called later for an
  // object that no longer exists.
  world->destroy(o);
  frame();
  EXPECT_TRUE(remote.fetch_completed.empty()) << "the handler goes with its object";
}

// ---- reporting
// -----------------------------------------------------------------------------------

TEST_F(AdsTest, RevenueReportsCarryTheRightValueCurrencyAndPlacement) {
  FirebaseManager::hasInitialized = true;
  AnalyticsManager::PlacementName = "SelectionScreen";
  // AdMob gives values in millionths: 12345 stands for 0.012345 of the currency.
  AnalyticsManager::ReportRevenue_Admob(services::admob::AdValue{12345, "EUR"}, AdFormat::Rewarded,
                                        "unit-r");
  ASSERT_EQ(primary.events.size(), 1u);
  // name and p refer into the events vector. The next report can move its elements, so use neither
  // after that.
  auto& [name, p] = primary.events[0];
  EXPECT_EQ(name, "ad_impression");
  // Comparing the dumped texts checks the order of the keys as well as their values.
  EXPECT_EQ(p.dump(), nlohmann::ordered_json({{"ad_platform", "Admob"},
                                              {"ad_source", "Admob_Native"},
                                              {"ad_unit_name", "Rewarded_unit-r"},
                                              {"ad_format", "Admob_Rewarded"},
                                              {"value", double(12345 / 1000000.0f)},
                                              {"currency", "EUR"}})
                          .dump());
  EXPECT_NE(p["value"].get<double>(), 0.012345) << "single-precision rounding is kept";
  ASSERT_EQ(attribution.revenues.size(), 1u);
  EXPECT_EQ(attribution.revenues[0].source, "admob_sdk");
  EXPECT_EQ(attribution.revenues[0].currency, "USD");
  ASSERT_EQ(secondary.revenues.size(), 1u);
  EXPECT_EQ(secondary.revenues[0].currency, "USD");
  // The placement is sent in lower case: "SelectionScreen" becomes "selectionscreen".
  EXPECT_EQ(secondary.revenues[0].ad_placement_name, "selectionscreen");
  EXPECT_EQ(secondary.revenues[0].ad_type, services::secondary::AdType::Rewarded);

  services::max::AdInfo info;
  info.ad_unit_identifier = "max-banner";
  info.network_name = "Mintegral";
  info.revenue = 0.002;
  AnalyticsManager::ReportRevenue_Applovin(info, AdFormat::Banner);
  EXPECT_EQ(secondary.revenues[1].ad_placement_name, "") << "banners carry no placement";
  EXPECT_EQ(secondary.revenues[1].ad_network, "Mintegral");
  EXPECT_EQ(attribution.revenues[1].revenue_unit, "Banner_max-banner");
  EXPECT_EQ(primary.events[1].second["ad_format"], "Applovin_Banner");
  EXPECT_EQ(primary.events[1].second["currency"], "USD");

  // hasInitialized holds back the primary event alone. The secondary service still receives this
  // report, which is its third.
  FirebaseManager::hasInitialized = false;
  AnalyticsManager::ReportRevenue_Admob(services::admob::AdValue{1, "USD"}, AdFormat::AppOpen, "u");
  EXPECT_EQ(primary.events.size(), 2u) << "no primary event before the service is ready";
  EXPECT_EQ(secondary.revenues.back().ad_type, services::secondary::AdType::Other);
  // Without a value there is nothing to report, so the count stays at three.
  AnalyticsManager::ReportRevenue_Admob(std::nullopt, AdFormat::Banner, "u");
  EXPECT_EQ(secondary.revenues.size(), 3u);
}

TEST_F(AdsTest, NestedJsonAndPlacementEventsAreValidJson) {
  // The strings nest from left to right and the last one is the value: a, b, c gives {a:{b:c}},
  // and a single string stands alone. Quotes, backslashes and line breaks are escaped, and a byte
  // that is not valid UTF-8 becomes the replacement character.
  struct {
    std::vector<std::string> in;
    std::string out;
  } cases[] = {
      {{"Monetization", "InternetPopup", "Show"}, R"({"Monetization":{"InternetPopup":"Show"}})"},
      {{"A"}, R"("A")"},
      {{"Monetization", "PersonalizedAds", "True", "Obtained"},
       R"({"Monetization":{"PersonalizedAds":{"True":"Obtained"}}})"},
      {{"say \"hi\"", "back\\slash\n"}, R"({"say \"hi\"":"back\\slash\n"})"},
      // A broken byte (a cut-off UTF-8 name) would make the report unreadable; "é" stays as it is.
      {{"caf\xc3\xa9", "bad\xff"}, "{\"caf\xc3\xa9\":\"bad\\ufffd\"}"},
  };
  for (auto& c : cases) {
    std::string json = AnalyticsManager::GetJsonFromParams(c.in);
    EXPECT_EQ(json, c.out);
    EXPECT_TRUE(nlohmann::json::accept(json)) << json;
  }
  // An empty list has no value to send, so no event goes out.
  AnalyticsManager::ReportCustomEvent(AnalyticsType::Extras, {});
  EXPECT_TRUE(secondary.events.empty());
  // The fixture's statics set the placement to "none", and that is what this report carries.
  AnalyticsManager::ReportPlacementEvent(AdNetwork::Admob, AdFormat::RewardedInt);
  // A quote in the placement name would end the JSON string early if the report did not escape it.
  AnalyticsManager::PlacementName = "Sel\"ection";
  AnalyticsManager::ReportPlacementEvent(AdNetwork::Admob, AdFormat::Rewarded);
  ASSERT_EQ(secondary.events.size(), 2u);
  EXPECT_EQ(secondary.events[0],
            (std::pair<std::string, std::string>{"Placements", R"({"RewardedInt":"none"})"}));
  EXPECT_TRUE(nlohmann::json::accept(secondary.events[1].second));
}

TEST_F(AdsTest, StartReportAndConsentApplication) {
  // The European flag is stored and the personalization answer is not. A missing answer counts as
  // personalized, which is why the two ad options below read "1".
  prefs->set_int("UMP_isEurArea", 1);
  consent.status = services::consent::ConsentStatus::Obtained;
  AdsManager::ApplyConsentSettings();
  ASSERT_EQ(attribution.sharing.size(), 1u);
  auto& dma = attribution.sharing[0].granular_options.at("google_dma");
  EXPECT_EQ(dma.at("eea"), "1");
  EXPECT_EQ(dma.at("ad_personalization"), "1");
  EXPECT_EQ(dma.at("ad_user_data"), "1");
  EXPECT_FALSE(attribution.sharing[0].enabled.has_value());
  EXPECT_TRUE(max.consent);

  // The first call sends the consent event and the version. The second sends the consent event
  // again, which takes the total from 2 to 3.
  ads->ReportAnalytics();
  ASSERT_EQ(secondary.events.size(), 2u) << "first run of this version also reports it";
  EXPECT_EQ(secondary.events[0].second,
            R"({"Monetization":{"PersonalizedAds":{"True":"Obtained"}}})");
  EXPECT_EQ(secondary.events[1].second, R"({"Monetization":{"Version":"3.0.0"}})");
  ads->ReportAnalytics();
  EXPECT_EQ(secondary.events.size(), 3u) << "the version is reported once";
}

// ---- dispatcher
// ----------------------------------------------------------------------------------

TEST_F(AdsTest, DispatcherRunsActionsFromManyThreadsInQueueOrder) {
  constexpr int kThreads = 4, kEach = 2000;
  // One list for each thread, filled by the queued actions and not by the threads themselves. The
  // actions run inside frame() on the test's thread, so the lists need no lock.
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i)
        ThreadDispatcher::Enqueue([&seen, t, i] { seen[t].push_back(i); });
    });
  go = true;
  // Stops once 4 x 2000 = 8000 actions have run. The limit of 1000 frames turns a lost action into
  // a failed check instead of an endless loop.
  for (int f = 0; f < 1000 && seen[0].size() + seen[1].size() + seen[2].size() + seen[3].size() <
                                  kThreads * kEach;
       ++f)
    frame();  // drain while the threads are still queueing
  // Joining comes before the last frame, so that frame drains whatever was queued after the loop
  // ended.
  for (auto& th : threads) th.join();
  frame();
  // Order is promised within one thread. How the threads' actions mix depends on timing and is not
  // checked.
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_TRUE(ThreadDispatcher::adEventsQueueEmpty);
}

TEST_F(AdsTest, DispatcherSurvivesFailuresReentryAndEmptyActions) {
  std::vector<std::string> order;
  // With logs on, a failing action is written to the vendor's error log; with logs off, further
  // down, it goes to the secondary service.
  prefs->set_int("UseLogs", 1);
  ThreadDispatcher::Enqueue([&] {
    order.push_back("a");
    // Enqueue() takes the queue's lock, so the drain must not hold it while it runs an action. The
    // new action waits for the next frame.
    ThreadDispatcher::Enqueue([&] { order.push_back("queued by a"); });  // must not deadlock
  });
  ThreadDispatcher::Enqueue(nullptr);
  ThreadDispatcher::Enqueue([] { throw std::runtime_error("boom"); });
  ThreadDispatcher::Enqueue([&] { order.push_back("b"); });
  frame();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
  ASSERT_GE(vendor.errors.size(), 2u);
  // A failure writes more than one line, and the one with the message is last but one.
  EXPECT_EQ(vendor.errors[vendor.errors.size() - 2], "Dispatcher : Message = boom");
  frame();
  EXPECT_EQ(order.back(), "queued by a") << "runs in the next drain";

  prefs->set_int("UseLogs", 0);
  ThreadDispatcher::Enqueue([] { throw std::runtime_error("quiet"); });
  frame();
  // Exactly one error here also shows that the earlier failure, with logs on, was not sent to this
  // service.
  ASSERT_EQ(secondary.errors.size(), 1u);
  EXPECT_EQ(secondary.errors[0].first, "Dispatcher");
}

TEST_F(AdsTest, ActionsQueuedBeforeTheDispatcherExistsRunInItsFirstDrain) {
  world.reset();  // the dispatcher object goes with its world
  EXPECT_FALSE(ThreadDispatcher::isInitialized);
  int ran = 0;
  ThreadDispatcher::Enqueue([&] { ran++; });
  // A bare world without the ad framework, so nothing in it creates the dispatcher. The action
  // waits through a step and runs in the first one after Initialize(). The fixture's component
  // pointers are dead from the reset on.
  world = std::make_unique<World>(WorldOptions{});
  world->set_store(prefs.get());
  world->step();
  EXPECT_EQ(ran, 0);
  ThreadDispatcher::Initialize();
  world->step();
  EXPECT_EQ(ran, 1);
}

TEST_F(AdsTest, CallbacksAfterTheirObjectsAreGoneDoNothing) {
  start_admob();
  ads->ShowBanner();
  // The view and the load callback are held by the test, so both can still be used after the
  // adapter that asked for them has been destroyed. The frame after destroy() completes its
  // removal.
  auto banner = admob.banners.at(0);
  auto load = admob.inter_loads.back();
  world->destroy(&am->game_object());
  frame();
  banner->on_loaded.raise();
  load(std::make_shared<fakes::Interstitial>(), std::nullopt);
  frame();  // nothing to touch: no crash
  EXPECT_FALSE(ads->HasInterstitialFixed());
}

// ---- framework start
// -----------------------------------------------------------------------------

TEST_F(AdsTest, StartRunsOnceAndWaitsForConnectionAndConsent) {
  set("internet", "false");
  // The second call must start nothing and leave just a log line; otherwise the networks would be
  // set up twice.
  ads->Initialize_AdNetworks();
  ads->Initialize_AdNetworks();
  EXPECT_EQ(vendor.errors.back(), "Ads v3.0.0 already Initialized");
  run(3);
  EXPECT_FALSE(consent.params) << "waits for a connection";
  set("internet", "true");
  run(1.1);
  ASSERT_TRUE(consent.params);
  consent.update_done(std::nullopt);  // consent information is current, ads can be requested
  consent.can_request = true;
  // The consent answer is taken up by the main thread and not inside update_done(), so frames have
  // to pass before AdMob is started.
  frame();
  frame();
  EXPECT_EQ(prefs->get_int("UMP_initializeAds"), 1);
  EXPECT_TRUE(admob.init_done) << "AdMob starts after consent";
  EXPECT_FALSE(max.started);
  // MAX is given its own second after AdMob, and the start report follows within about another
  // second, so the two waits are run and checked one by one.
  run(1.1);
  EXPECT_TRUE(max.started) << "MAX starts one second later on a 4096 MB device";
  run(1.1);
  EXPECT_FALSE(secondary.events.empty()) << "the start report";
}

// ---- consent
// -------------------------------------------------------------------------------------

TEST_F(AdsTest, PurposeConsentsDecidePersonalization) {
  // Character n of the text is the answer for purpose n, counted from 1, and at least ten
  // characters are needed. "1110111111" has its 0 in fourth place and is refused; "1111011111" has
  // it in fifth place and passes. The European flag is stored apart from this, as the
  // nine-character case shows: in Europe, yet not personalized.
  struct {
    std::string purposes;
    int gdpr;
    bool personalized;
  } cases[] = {
      {"1111111111", 1, true},
      {"1111011111", 1, true},   // purpose 5 is not among the seven compared
      {"1110111111", 0, false},  // purpose 4 refused
      {"11111111111111", 1, true},
      {"111111111", 1, false},  // 9 characters
      {"", 0, false},
  };
  for (auto& c : cases) {
    // Written straight into the device preferences, under the names the IAB consent framework uses
    // there.
    android.prefs.s["IABTCF_PurposeConsents"] = c.purposes;
    android.prefs.i["IABTCF_gdprApplies"] = c.gdpr;
    cc->CheckPurposeConsent();
    EXPECT_EQ(AdmobConsentController::isPersonalized(), c.personalized) << c.purposes;
    EXPECT_EQ(AdmobConsentController::isEurArea(), c.gdpr == 1) << c.purposes;
  }
}

TEST_F(AdsTest, ConsentOutcomesTimeOutsAndLateAnswers) {
  std::vector<std::string> results;
  // Asks for consent and starts the routine that watches the time limit. The outcome lands in
  // results as "ok" or as the error text, so its size shows how often the callback ran.
  auto gather = [&] {
    cc->GatherConsent(false, false, [&](const std::optional<std::string>& e) {
      results.push_back(e.value_or("ok"));
    });
    start_routine(*cc, cc->WaitForConsentForm());
  };

  // No answer within 5 s: not personalized, outside the European area.
  gather();
  // 4.9 s and then 0.2 s bracket the 5 s limit from both sides.
  run(4.9);
  EXPECT_TRUE(results.empty());
  run(0.2);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "Consent Timeout : Failed to get consent info within 5 seconds.");
  EXPECT_FALSE(AdmobConsentController::isPersonalized());
  EXPECT_EQ(prefs->get_int("UMP_initializeAds"), 1);
  // The answer comes after the limit has already reported. The callback runs once more, now
  // without an error, but the refusal stored at the limit stands.
  consent.can_request = true;
  consent.update_done(std::nullopt);  // the late answer
  frame();
  EXPECT_EQ(results.back(), "ok");
  EXPECT_FALSE(AdmobConsentController::isPersonalized()) << "a late 'can request' restores nothing";

  // A form is needed: 10 s, and the late dismissal corrects the answers.
  consent.can_request = false;
  am->ShowAppOpenOnLoad = true;
  results.clear();
  gather();
  // The update succeeds but ads may not be requested yet, so the form is asked for and the limit
  // rises from 5 s to 10 s for the person to answer it.
  consent.update_done(std::nullopt);
  frame();
  EXPECT_FLOAT_EQ(cc->duration, 10);
  EXPECT_TRUE(consent.form_done);
  run(9.5);
  EXPECT_TRUE(results.empty());
  run(0.6);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "Consent Timeout : Failed to get consent info within 10 seconds.");
  // The choices are in the device preferences before the form reports its dismissal, because
  // handling the dismissal reads them.
  android.prefs.s["IABTCF_PurposeConsents"] = "1111111111";
  android.prefs.i["IABTCF_gdprApplies"] = 1;
  consent.form_done(std::nullopt);
  frame();
  EXPECT_TRUE(AdmobConsentController::isPersonalized());
  EXPECT_TRUE(AdmobConsentController::isEurArea());

  // An update error completes at once and keeps the stored answers.
  results.clear();
  // The personalized answer from the form just before is still stored. An update error must report
  // at once and leave it alone, unlike a time-out, which replaces it.
  gather();
  consent.update_done(services::consent::FormError{2, "offline"});
  frame();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], "Consent UpdateError : offline");
  EXPECT_TRUE(AdmobConsentController::isPersonalized());
  EXPECT_FALSE(cc->isLoading);
}

TEST_F(AdsTest, ConsentRequestCarriesAgeTagAndDebugGeography) {
  // The null callback is allowed here, since the test looks at the request and gives no answer.
  cc->GatherConsent(true, true, nullptr);
  ASSERT_TRUE(consent.params);
  EXPECT_TRUE(consent.params->tag_for_under_age_of_consent);
  ASSERT_TRUE(consent.params->debug);
  EXPECT_EQ(consent.params->debug->geography, services::consent::DebugGeography::EEA);
  EXPECT_EQ(consent.params->debug->test_device_hashed_ids,
            std::vector<std::string>{cc->TestDeviceID});
  EXPECT_EQ(cc->TestDeviceID.size(), 33u);
}

// ---- remote flag
// ---------------------------------------------------------------------------------

TEST_F(AdsTest, RemoteLinearFlowReachesTheGameManager) {
  using services::remote_config::FetchFailureReason;
  using services::remote_config::LastFetchStatus;
  auto* gm = world->create("GameManager")->add_component<GameManager>();
  auto* fi = world->create("Reporter")->add_component<FirebaseInitialize>();
  // read is what the reporter holds afterwards, empty when it read nothing, and linear is what
  // reached the game manager. Exactly "false" turns the flow off; "False" leaves it on.
  struct {
    LastFetchStatus status;
    FetchFailureReason reason;
    const char* fetched;
    std::optional<std::string> read;
    bool linear;
  } cases[] = {
      {LastFetchStatus::Success, {}, "false", "false", false},
      {LastFetchStatus::Success, {}, "False", "False", true},
      {LastFetchStatus::Failure, FetchFailureReason::Throttled, "x", "False", true},  // last active
      {LastFetchStatus::Pending, {}, "false", "False", true},
      {LastFetchStatus::Failure, FetchFailureReason::Invalid, "false", std::nullopt, false},
  };
  FirebaseManager::hasInitialized = true;
  for (auto& c : cases) {
    SCOPED_TRACE(c.fetched);
    fi->LinearFlow.reset();
    // Starting from false shows whether a value arrived: in the last case nothing is read and it
    // stays false.
    gm->LinearFlow = false;
    fi->GetFireBaseRemortValue();
    EXPECT_EQ(remote_config.defaults.at("LinearFlow"), "true");
    remote_config.defaults_done();
    frame();
    remote_config.fetched["LinearFlow"] = c.fetched;
    remote_config.result.last_fetch_status = c.status;
    remote_config.result.last_fetch_failure_reason = c.reason;
    ASSERT_TRUE(remote_config.fetch_done);
    remote_config.fetch_done();
    frame();
    // Activation follows a successful fetch only, so there is no callback to answer in the other
    // cases.
    if (c.status == LastFetchStatus::Success) {
      remote_config.activate_done(true);
      frame();
    }
    EXPECT_EQ(fi->LinearFlow, c.read);
    EXPECT_EQ(gm->LinearFlow, c.linear);
  }
  FirebaseManager::hasInitialized = false;
  // Emptied so that a call that went ahead too early would show up as new defaults.
  remote_config.defaults.clear();
  fi->GetFireBaseRemortValue();
  EXPECT_TRUE(remote_config.defaults.empty()) << "nothing before the service is ready";
}

// ---- splash and scene behaviours
// -----------------------------------------------------------------

namespace {
// Pointers to the parts of one splash screen. The world owns them, so they are good only as long
// as it is.
struct SplashFixture {
  SplashLoadingDummy* dummy;
  SplashManager* gate;
  UiImage* bar;
};
SplashFixture make_splash(World& w) {
  GameObject* o = w.create("Splash");
  // Kept inactive while it is put together, so that the components wake up with the bar and the
  // callback already linked.
  o->set_active(false);
  SplashFixture f;
  f.bar = w.create("Bar", o)->add_component<UiImage>();
  f.dummy = o->add_component<SplashLoadingDummy>();
  f.gate = o->add_component<SplashManager>();
  f.bar->set_fill_amount(0);
  f.dummy->LoadingBar = f.bar;
  f.gate->Callback = f.dummy;
  o->set_active(true);
  return f;
}
}  // namespace

TEST_F(AdsTest, SplashGateOnFirstAndLaterLaunches) {
  world->create("GameManager")->add_component<GameManager>();
  ads->PrivacyPolicy = "https://velmarin.example/salon/privacy";
  SplashFixture s = make_splash(*world);
  // No "PrivacyPolicy" key is stored yet, so the gate creates the panel and holds back the start
  // of the framework.
  frame();
  GameObject* panel = world->find_path("PolicyPanel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->active_self());
  EXPECT_FALSE(ads->Initialized);
  EXPECT_NE(world->find_by_name("MonetizationDebugger"), nullptr);
  run(1);
  EXPECT_FLOAT_EQ(s.bar->fill_amount(), 0) << "the bar waits for the gate";

  auto* policy = panel->get_component_in_children<SplashPolicyPanel>();
  policy->m_PolicyBtn->click();
  EXPECT_GT(ads->AppOpenTimer, world->time().time)
      << "visiting the policy pushes the app-open timer";
  EXPECT_TRUE(panel->active_self()) << "the panel stays";
  policy->m_AcceptBtn->click();
  EXPECT_FALSE(panel->active_self());
  EXPECT_EQ(prefs->get_int("PrivacyPolicy"), 1);
  EXPECT_TRUE(ads->Initialized);
  EXPECT_FALSE(am->ShowAppOpenOnLoad) << "the very first launch does not arm the app-open ad";
  // The bar starts after the policy is accepted and is half full 3.5 s later.
  run(3.5);
  EXPECT_NEAR(s.bar->fill_amount(), 0.5f, 0.02f);
  // 1 s, 3.5 s and 6.6 s add up to 11.1 s, past the 10 s after which the debugger object goes.
  run(6.6);
  EXPECT_EQ(world->find_by_name("MonetizationDebugger"), nullptr) << "gone after 10 s";

  // An app-open ad closing moves on at once; the bar finishing later loads nothing more.
  int loads = 0;
  world->scene_loaded.add([&](const std::string&) { loads++; });
  // The same store now holds the accepted policy, so this second splash plays a later launch: the
  // gate opens without asking.
  SplashFixture later = make_splash(*world);
  frame();
  // find_path() still gives the first, now hidden panel; a new panel would have been a different
  // object.
  EXPECT_EQ(world->find_path("PolicyPanel"), panel) << "no second panel on a later launch";
  EXPECT_TRUE(am->ShowAppOpenOnLoad);
  // 3 s leaves the bar less than half full, so it is the app-open event and not the bar that moves
  // on.
  run(3);
  AdNetworkBase::OnAppOpenComplete.raise();
  frame();
  EXPECT_TRUE(later.dummy->OnlyCalledOnce);
}

TEST_F(AdsTest, StandbyOverlayHidesOnTheFirstTouchAfterASecondOncePerRun) {
  GameObject* o = world->create("Standby");
  o->add_component<AppOpenStandby>();
  ads->AppOpenFirstTime = true;
  frame();
  EXPECT_TRUE(o->active_self());
  // The pointer goes down once and stays down. The overlay looks at whether it is pressed, so the
  // same touch counts as soon as the first second is over, at 1.1 s.
  world->input().feed_pointer({100, 100}, true);
  run(0.5);
  EXPECT_TRUE(o->active_self()) << "a touch in the first second does nothing";
  run(0.6);
  EXPECT_FALSE(o->active_self());
  EXPECT_FALSE(AppOpenStandby::flag);
  EXPECT_FALSE(ads->AppOpenFirstTime) << "the next app-open opportunity only re-arms";
  // Released before the second overlay appears, so that one is hidden because of the flag and not
  // by the old touch.
  world->input().feed_pointer({100, 100}, false);
  GameObject* again = world->create("Standby2");
  again->add_component<AppOpenStandby>();
  frame();
  EXPECT_FALSE(again->active_self()) << "not shown again in the same run";
}

TEST_F(AdsTest, ThirteenDropsFillTheLoadingBarAndTheLoopStopsWhenHidden) {
  GameObject* panel = world->create("Loading");
  GameObject* shower = world->create("Shower", panel);
  GameObject* drop = world->create("Drop");
  drop->tag = "drop";
  drop->add_component<CircleCollider2D>();
  drop->add_component<Rigidbody2D>();
  // The drop is a template, kept inactive so that it neither falls nor counts itself.
  drop->set_active(false);
  auto* drops = shower->add_component<LoadingShowerDrops>();
  drops->Drop = drop;
  drops->Time = 0.25f;
  GameObject* container = world->create("Container", panel);
  container->transform.local_position = {0, -3, 0};
  auto* box = container->add_component<BoxCollider2D>();
  box->size = {4, 1};
  box->is_trigger = true;
  auto* body = container->add_component<Rigidbody2D>();
  body->body_type = Rigidbody2D::BodyType::Static;
  auto* fill = world->create("Fill", panel)->add_component<UiImage>();
  fill->set_fill_amount(0);
  container->add_component<LoadingDrop>()->LoadingFill = fill;

  // Every drop counts 0.08: twelve leave the bar at 0.96, the thirteenth fills it.
  auto* counter = container->get_component<LoadingDrop>();
  // Hands the counter a fresh probe directly, without physics. The returned object may be looked
  // at until the next frame, as it is only marked for destruction until then.
  auto enter = [&](const char* tag) {
    auto* probe = world->create("Probe")->add_component<CircleCollider2D>();
    probe->game_object().tag = tag;
    counter->on_trigger_enter(*probe);
    return &probe->game_object();
  };
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(enter("drop")->destroy_pending()) << "removed";
  EXPECT_NEAR(fill->fill_amount(), 0.96f, 1e-4);
  EXPECT_FALSE(enter("Untagged")->destroy_pending()) << "only drops count";
  EXPECT_NEAR(fill->fill_amount(), 0.96f, 1e-4);
  enter("drop");
  EXPECT_FLOAT_EQ(fill->fill_amount(), 1);
  enter("drop");
  EXPECT_FLOAT_EQ(fill->fill_amount(), 1) << "further drops leave it full";
  fill->set_fill_amount(0);
  // Lets the probes marked above disappear before real drops are counted.
  frame();

  // Real drops fall from the shower into the container's trigger and are removed there.
  run(0.25 * 13 + 1.5);
  EXPECT_FLOAT_EQ(fill->fill_amount(), 1);
  // About 19 drops are made in 4.75 s, so no more than four left means that most were removed in
  // the trigger.
  EXPECT_LE(shower->children().size(), 4u) << "drops that fell in are removed";
  panel->set_active(false);
  EXPECT_FLOAT_EQ(fill->fill_amount(), 0) << "every showing starts empty";
  std::size_t children = shower->children().size();
  // A second would bring about four more drops if the loop kept going while the panel is hidden.
  run(1);
  panel->set_active(true);
  frame();
  EXPECT_EQ(shower->children().size(), children) << "no drops while hidden";
}

TEST_F(AdsTest, LoadingPanelRequestsTheInterstitialAndItsRectangleStopsWhenHidden) {
  auto* gm = world->create("GameManager")->add_component<GameManager>();
  start_admob();
  start_max();
  max.ready["inter"] = true;
  GameObject* panel = world->create("Loading");
  // Hidden before the component is added, so that its work begins with the set_active(true) below
  // and not during the setup.
  panel->set_active(false);
  panel->add_component<loading_adCallOnLoading>();
  gm->Loading = panel;

  panel->set_active(true);
  EXPECT_EQ(gm->AfterCallingInterstatialads, 1) << "an ordinary interstitial was asked for";
  // The rectangle is shown within 0.6 s of the panel, as the last part shows. Hiding at 0.3 s and
  // waiting another 0.5 s passes that moment, so a wait that was not cancelled would be noticed.
  run(0.3);
  panel->set_active(false);
  run(0.5);
  EXPECT_FALSE(ads->MrecStatus) << "hidden during the wait: no rectangle after the panel has gone";

  max.ready["inter"] = false;
  panel->set_active(true);
  EXPECT_TRUE(ads->MrecStatus) << "nothing ready: the rectangle at once";
  panel->set_active(false);
  EXPECT_FALSE(ads->MrecStatus);

  max.ready["inter"] = true;
  // Clears the pacing left by the first showing, so that the ready ad may be asked for again.
  ads->ResetInterstitialTime();
  panel->set_active(true);
  run(0.6);
  EXPECT_TRUE(ads->MrecStatus) << "this variant always ends with a rectangle";
}

TEST_F(AdsTest, PlainLoadingAdCallShowsTheRectangleOnlyWithoutAnInterstitial) {
  auto* gm = world->create("GameManager")->add_component<GameManager>();
  start_admob();
  start_max();
  GameObject* panel = world->create("Loading");
  panel->set_active(false);
  panel->add_component<loading_adCall>();
  gm->Loading = panel;
  struct {
    bool fixed, ready;
    int index;
    bool mrec;
  } cases[] = {
      {true, false, 0, true},    // fixed: asked without the ordinary check; none ready -> rectangle
      {false, true, 1, false},   // ordinary interstitial requested, no rectangle
      {false, false, -1, true},  // nothing ready: the rectangle
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.index);
    // -1 marks that nothing was asked for. Reset for each case, it shows in the third that the
    // panel really left the value alone.
    gm->AfterCallingInterstatialads = -1;
    gm->pakkaAdd = c.fixed;
    max.ready["inter"] = c.ready;
    // The case before may have started the interstitial delay, so it is cleared and readiness
    // alone decides.
    ads->ResetInterstitialTime();
    panel->set_active(true);
    run(0.3);
    EXPECT_EQ(gm->AfterCallingInterstatialads, c.index);
    EXPECT_EQ(ads->MrecStatus, c.mrec);
    panel->set_active(false);
    EXPECT_FALSE(ads->MrecStatus) << "hiding the panel hides the rectangle";
  }
}

TEST_F(AdsTest, ConnectivityPanelPollingMode) {
  GameObject* o = world->create("InternetPanel", &ads->game_object());
  auto* ipm = o->add_component<InternetPanelManager>();
  // In this mode the manager checks the connection on a timer; in its default mode, covered by the
  // next test, it waits for a scene change.
  ipm->Visibility = InternetPanelManager::PopupStatus::OnUpdateLoop;
  ads->InternetPanel = ipm;
  remote_settings(R"({"ShowInternetPopup":true})");
  start_admob();
  ads->ShowBanner();
  ads->ShowBanner();
  ads->ShowMREC();
  ipm->Initialize();
  set("internet", "false");
  run(1.9);
  EXPECT_FALSE(ipm->Panel) << "the first check comes after 2 s";
  // 1.9 s and 0.2 s bracket the first check at 2 s.
  run(0.2);
  ASSERT_TRUE(ipm->Panel);
  frame();
  EXPECT_EQ(world->time().time_scale, 0.f);
  EXPECT_FALSE(ads->BannerStatus);
  EXPECT_EQ(secondary.events.back().second, R"({"Monetization":{"InternetPopup":"Show"}})");

  auto* panel = ipm->Panel->get_component<NoInternetPanel>();
  set("language", "English");
  panel->Panel_RetryBtn();
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "No Internet Connection!");
  set("language", "French");
  panel->Panel_RetryBtn();
  EXPECT_EQ(android.pickers, 1) << "other languages get the Wi-Fi picker";
  android.picker_ok = false;
  // Clears the toast, so the next check cannot pass on the text left by the first press. With the
  // picker failing, the toast is what the player gets instead.
  world->subsystem<UiSystem>()->show_toast("", false);
  panel->Panel_RetryBtn();
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "No Internet Connection!");

  set("internet", "true");
  // The time scale is 0 while the panel is up, so the check has to run on unscaled time or the
  // panel could not close by itself.
  run(1.1);
  frame();
  EXPECT_FALSE(ipm->Panel);
  EXPECT_EQ(world->time().time_scale, 1.f);
  EXPECT_TRUE(ads->BannerStatus) << "the banner comes back";
  EXPECT_FALSE(ads->MrecStatus) << "the rectangle does not";
  EXPECT_EQ(secondary.events.back().second, R"({"Monetization":{"InternetPopup":"Hide"}})");

  // Lost and back within one second: nothing is reported.
  auto* check = o->get_component<CheckInternetOverTime>();
  // Lines the test up with the one-second check, so that one has just passed. With the timer at
  // 0.4, for example, it runs 0.65 s. The 0.5 s without a connection then lies between two checks.
  run(1.05 - check->timer);
  set("internet", "false");
  run(0.5);
  set("internet", "true");
  run(1.2);
  EXPECT_FALSE(ipm->Panel);
}

TEST_F(AdsTest, ConnectivityPanelSceneChangeModeAndDisallowed) {
  GameObject* o = world->create("InternetPanel", &ads->game_object());
  auto* ipm = o->add_component<InternetPanelManager>();
  ads->InternetPanel = ipm;
  ipm->Initialize();
  set("internet", "false");
  // Longer than the 2 s after which polling mode would have shown the panel.
  run(3);
  EXPECT_FALSE(ipm->Panel) << "no panel until a scene change";
  ASSERT_TRUE(world->load_scene_now("AdsTest"));
  frame();
  EXPECT_FALSE(ipm->Panel) << "ShowInternetPopup is off by default";
  // Changes the remote switch and nothing else, so the second scene load differs from the first in
  // that alone.
  remote_settings(R"({"ShowInternetPopup":true})");
  ASSERT_TRUE(world->load_scene_now("AdsTest"));
  frame();
  ASSERT_TRUE(ipm->Panel);
  ASSERT_TRUE(world->load_scene_now("AdsTest"));
  frame();
  EXPECT_TRUE(ipm->Panel) << "one panel, kept across scene loads";
  // Counts the panels in the whole world, as the pointer alone would not reveal a second one.
  EXPECT_EQ(world->find_all<NoInternetPanel>().size(), 1u);
  set("internet", "true");
  // With the connection back, pressing retry closes the panel without waiting for another scene
  // change.
  ipm->Panel->get_component<NoInternetPanel>()->Panel_RetryBtn();
  frame();
  EXPECT_FALSE(ipm->Panel);
}

TEST_F(AdsTest, HiddenLogSwitchNeedsExactlyFivePresses) {
  auto* dbg = world->create("MonetizationDebugger")->add_component<MonetizationDebugger>();
  EXPECT_FLOAT_EQ(dbg->bottomRight.x, 0.8f * world->screen_width());
  EXPECT_FLOAT_EQ(dbg->bottomRight.h, 0.25f * world->screen_height());
  // Four presses go through the method and the fifth through the pointer, which covers the
  // corner's hit test as well. On a 540 x 960 screen the corner begins at x = 432 and is 240 high,
  // so the point (530, 950) lies inside it.
  for (int i = 0; i < 4; ++i) dbg->Press();
  EXPECT_EQ(prefs->get_int("UseLogs"), 0);
  world->input().feed_pointer({world->screen_width() - 10.f, world->screen_height() - 10.f}, true);
  frame();
  EXPECT_EQ(prefs->get_int("UseLogs"), 1) << "the fifth press, in the corner";
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "Logs Enabled");
  EXPECT_TRUE(debug_log_enabled());
  // An empty toast makes the sixth press visible if it switched the logs again.
  world->subsystem<UiSystem>()->show_toast("", false);
  dbg->Press();
  EXPECT_EQ(world->subsystem<UiSystem>()->current_toast(), "");
  // A handle can be asked whether its object still exists; dbg itself must not be used once the
  // object is gone.
  Handle<GameObject> h(&dbg->game_object());
  run(10.1);
  EXPECT_FALSE(h.alive());
  // The log switch outlives the world, so it is turned off for the tests that follow.
  set_debug_log_enabled(false);
}

TEST_F(AdsTest, TestSceneCountsRewards) {
  start_max();
  max.ready["rewarded"] = true;
  GameObject* o = world->create("TestAds");
  auto* label = world->create("Label", o)->add_component<Text>();
  auto* t = o->add_component<TestAds>();
  t->RewardCounter = label;
  frame();
  EXPECT_TRUE(ads->BannerStatus) << "the test scene shows the banner";
  // The fake's "rewarded" entry stays true after a show, so the second round needs no new load.
  // Each reward counts once, in the frame after its event.
  for (int i = 0; i < 2; ++i) {
    t->ShowRewarded();
    max.rewarded.received_reward.raise("max-rewarded", {}, {});
    frame();
  }
  EXPECT_EQ(label->text, "Reward Count : 2");
  EXPECT_EQ(AnalyticsManager::PlacementName, "TestAds_Count");
  // This test never calls Initialize_AdNetworks(), so the scene's own component must have done it.
  EXPECT_TRUE(ads->Initialized) << "reached directly, the test scene starts the framework";
}
