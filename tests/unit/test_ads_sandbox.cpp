// The ad framework started for real against the sandbox services on the game clock: what a player
// hears and sees around full-screen ads and banners, how interstitial fill comes back after
// failures, what consent analytics receives, and why a remote settings text is refused.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/AdsRemoteSettings.h"
#include "ads/FirebaseManager.h"
#include "app/game_classes.h"
#include "harness.h"
#include "platform/analytics.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "services/control.h"
#include "services/sandbox.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

using namespace engine;

namespace {

// A device that reaches the network, with short ads that close themselves.
constexpr const char* kDevice = R"({
  "internet": true, "memory_mb": 4096, "seed": 1, "ads.duration": 1, "ads.autoclose": true,
  "analytics.primary.latency_ms": 30, "consent.region": "other", "consent.answer": "accept_all"
})";

struct AdsSandboxTest : ::testing::Test {
  harness::GameStatics statics;
  harness::TempDir dir{"ads_sandbox"};
  harness::Sandbox sandbox{kDevice, dir};
  std::unique_ptr<Store> prefs = Store::open_in_memory();
  std::unique_ptr<World> world;
  AdsManager* ads = nullptr;
  AdNetworkAdmob* am = nullptr;
  AdNetworkAppLovin* al = nullptr;
  FetchAdsRemoteSettings* fetch = nullptr;

  void SetUp() override {
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    register_audio_classes();
    salon::register_game_classes();
    services::use_game_clock(true);
    world = harness::make_world<UiSystem, AudioSystem>(SALON_SOURCE_DIR "/content", prefs.get());
    GameObject* root = world->create("AdsManager");
    ads = root->add_component<AdsManager>();
    am = world->create("Admob", root)->add_component<AdNetworkAdmob>();
    al = world->create("Applovin", root)->add_component<AdNetworkAppLovin>();
    ads->Admob = am;
    ads->Applovin = al;
    ads->ConsentSettings = world->create("Consent", root)->add_component<AdmobConsentController>();
    fetch = world->create("Remote", root)->add_component<FetchAdsRemoteSettings>();
    ads->RemoteConfig = fetch;
    ads->BannerID = "banner";
    ads->MrecID = "mrec";
    ads->InterstitialID = "inter";
    ads->RewardedID = "rewarded";
    ads->AppOpenID = "appopen";
    ads->MaxSDKKey = "key";
    ads->MaxBanner = "max-banner";
    ads->MaxInterstitial = "max-inter";
    ads->MaxRewarded = "max-rewarded";
    world->step();
  }
  void TearDown() override { world.reset(); }

  // One frame, then the services' clock moves on by the same game time, as the program does.
  void frame() {
    const double before = world->time().unscaled_time;
    world->step();
    services::advance_clock(world->time().unscaled_time - before);
  }
  void run(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += world->options().fixed_dt) frame();
  }
  // Runs frames until `done` holds, for at most `seconds`; returns whether it came to hold.
  template <class F>
  bool run_until(F done, double seconds) {
    for (double t = 0; t < seconds; t += world->options().fixed_dt) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  void set(const char* key, const char* value) { services::config().set(key, value); }
  services::Sandbox& box() { return *services::current_sandbox(); }
  bool ad_on_screen() { return services::overlay().snapshot().full_screen.has_value(); }
  // The framework start as the splash calls it, run until both networks are ready.
  void start_framework() {
    ads->Initialize_AdNetworks();
    run(4);
    ASSERT_TRUE(am->isInitialized);
  }
  // Game times at which each network started an interstitial load, over the next `seconds`.
  struct LoadTimes {
    std::vector<double> admob, max;
  };
  LoadTimes record_interstitial_loads(double seconds) {
    LoadTimes times;
    int admob = box().admob.loads("interstitial"), max = box().max.loads("interstitial");
    for (double t = 0; t < seconds; t += world->options().fixed_dt) {
      frame();
      const double now = world->time().time;
      for (; admob < box().admob.loads("interstitial"); ++admob) times.admob.push_back(now);
      for (; max < box().max.loads("interstitial"); ++max) times.max.push_back(now);
    }
    return times;
  }
  // The AdMob banner on screen, when there is one.
  std::optional<services::OverlayBanner> admob_banner() {
    for (const auto& b : services::overlay().snapshot().banners)
      if (b.network == "AdMob" && b.format == "banner") return b;
    return std::nullopt;
  }
  // Impressions reported to primary analytics with this ad format ("Admob_Banner", ...).
  int impressions(const std::string& format) {
    int n = 0;
    for (const auto& r : services::events().records())
      if (r.event == "ad_impression" && r.params.value("ad_format", "") == format) ++n;
    return n;
  }
};

// ---- sound under full-screen ads
// -----------------------------------------------------------------

struct MuteCase {
  const char* name;
  const char* failing;  // a sandbox key that makes the other network fail, or ""
  enum Show { Interstitial, Rewarded, AppOpen } show;
  const char* network;  // which network's ad comes
  bool sound_on;        // the player's own setting
};

void PrintTo(const MuteCase& c, std::ostream* os) {
  *os << c.name;
}

struct FullScreenSound : AdsSandboxTest, ::testing::WithParamInterface<MuteCase> {};

TEST_P(FullScreenSound, MutesWhileTheAdShowsAndGivesThePlayersSettingBack) {
  const MuteCase& c = GetParam();
  if (*c.failing) set(c.failing, "true");
  GameManager* gm = world->create("GameManager")->add_component<GameManager>();
  GameObject* sound_root = world->create("Sounds");
  auto* sounds = sound_root->add_component<ToolsSoundsManager>();
  auto* music = world->create("BG", sound_root)->add_component<AudioSource>();
  music->loop = true;
  sounds->BGAudioSource = music;
  sounds->BGSoundPlay(load_audio_clip("audio/MainMenu.wav"));
  if (!c.sound_on) gm->SoundsOnOff();
  const int heard = c.sound_on ? music->channel_volume() : 0;
  ASSERT_EQ(music->channel_volume() > 0, c.sound_on);
  start_framework();

  switch (c.show) {
    case MuteCase::Interstitial:
      ASSERT_TRUE(ads->HasInterstitial());
      ads->ShowInterstitials([] {}, "test");
      break;
    case MuteCase::Rewarded:
      // The first rewarded loads come 5 s (MAX) and 6 s (AdMob) after the networks are ready.
      ASSERT_TRUE(run_until(
          [&] {
            return std::string(c.network) == "MAX" ? al->HasRewarded(false)
                                                   : am->HasRewarded(false);
          },
          8));
      ads->ShowRewarded([] {}, "test");
      break;
    case MuteCase::AppOpen:
      ads->AppOpenFirstTime = true;
      ads->ShowAppOpen();
      break;
  }
  ASSERT_TRUE(run_until([&] { return ad_on_screen(); }, 1)) << "the ad shows";
  EXPECT_EQ(services::overlay().snapshot().full_screen->network, c.network);
  frame();
  frame();
  EXPECT_TRUE(ad_on_screen());
  EXPECT_EQ(music->channel_volume(), 0) << "nothing is heard under the ad";
  EXPECT_TRUE(music->is_playing()) << "the music goes on silently";

  ASSERT_TRUE(run_until([&] { return !ad_on_screen(); }, 3)) << "the ad closes itself";
  frame();
  frame();
  EXPECT_EQ(music->channel_volume(), heard) << "the player's own setting is back";
  EXPECT_EQ(prefs->get_int("SoundOnOff"), c.sound_on ? 1 : 0);
}

TEST_F(AdsSandboxTest, AShowThatFailsUnderAnotherAdLeavesTheGameSilent) {
  GameObject* sound_root = world->create("Sounds");
  sound_root->add_component<ToolsSoundsManager>();
  AudioSystem* audio = engine::audio();
  ASSERT_TRUE(audio);
  start_framework();
  ads->ShowInterstitials([] {}, "test");
  ASSERT_TRUE(run_until([&] { return audio->listener_volume() == 0; }, 1));
  // The app comes back from the background under the interstitial: the app-open ad cannot show.
  ads->AppOpenFirstTime = true;
  am->ShowAppOpen();
  run(0.2);
  EXPECT_TRUE(ad_on_screen());
  EXPECT_EQ(audio->listener_volume(), 0) << "the interstitial still covers the game";
  ASSERT_TRUE(run_until([&] { return !ad_on_screen(); }, 3));
  run(0.1);
  EXPECT_EQ(audio->listener_volume(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ads, FullScreenSound,
    ::testing::Values(
        MuteCase{"MaxInterstitial", "", MuteCase::Interstitial, "MAX", true},
        MuteCase{"AdmobInterstitial", "max.interstitial.fail", MuteCase::Interstitial, "AdMob",
                 true},
        MuteCase{"MaxRewarded", "", MuteCase::Rewarded, "MAX", true},
        MuteCase{"AdmobRewarded", "max.rewarded.fail", MuteCase::Rewarded, "AdMob", true},
        MuteCase{"AdmobAppOpen", "", MuteCase::AppOpen, "AdMob", true},
        MuteCase{"InterstitialWithSoundOff", "", MuteCase::Interstitial, "MAX", false},
        MuteCase{"AppOpenWithSoundOff", "", MuteCase::AppOpen, "AdMob", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- banners
// ------------------------------------------------------------------------------------

TEST_F(AdsSandboxTest, ABannerMeantToStayHiddenIsNeitherSeenNorPaidUntilShown) {
  set("memory_mb", "1024");  // MAX never starts: AdMob serves the banner
  start_framework();
  ads->ShowBanner();
  int frames_seen = 0;
  for (int i = 0; i < 120; ++i) {
    frame();
    if (auto b = admob_banner(); b && b->visible) ++frames_seen;
  }
  ASSERT_TRUE(am->BannerStatusAdombIsloaded) << "the first ShowBanner has loaded a banner";
  EXPECT_EQ(frames_seen, 0) << "it is kept hidden from its creation";
  EXPECT_EQ(impressions("Admob_Banner"), 0) << "a banner nobody saw is not paid";

  ads->ShowBanner();
  run(0.5);
  ASSERT_TRUE(admob_banner());
  EXPECT_TRUE(admob_banner()->visible) << "the second ShowBanner shows it";
  EXPECT_EQ(impressions("Admob_Banner"), 1);
}

// ---- remote settings
// -----------------------------------------------------------------------------

// A valid settings object of exactly `size` characters: a delay and a key nobody reads.
std::string settings_text(int delay, std::size_t size) {
  std::string head = "{\"NextInterstitialDelay\":" + std::to_string(delay) + ",\"pad\":\"";
  return head + std::string(size - head.size() - 2, 'x') + "\"}";
}

TEST_F(AdsSandboxTest, RemoteSettingsTextsAreAppliedOrRefusedWithTheirReason) {
  constexpr std::size_t cap = AdsRemoteSettings::kMaxTextLength;
  auto last_line = [] { return services::current_sandbox()->vendor.lines().back(); };

  // The launch's own fetch delivers a valid object over the cap.
  services::config().set("remote.AdsSettings", settings_text(40, cap + 1));
  start_framework();
  bool refused = false;
  for (const auto& line : box().vendor.lines())
    if (line.error && line.text.find("Cloud RemoteValues ignored") != std::string::npos) {
      refused = true;
      EXPECT_NE(line.text.find("too large"), std::string::npos) << line.text;
      EXPECT_EQ(line.text.find("not a JSON object"), std::string::npos) << line.text;
    }
  EXPECT_TRUE(refused);
  EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, 25) << "the values stay";

  struct Case {
    const char* name;
    std::string text;
    int delay;           // NextInterstitialDelay afterwards
    const char* logged;  // what the last log line holds
  };
  const Case cases[] = {
      {"at the cap", settings_text(30, cap), 30, "Cloud RemoteValues : "},
      {"one over the cap", settings_text(45, cap + 1), 30, "too large (65537 characters"},
      {"far over the cap", settings_text(45, 4 * cap), 30, "too large (262144 characters"},
      {"an array", "[1,2,3]", 30, "not a JSON object"},
      {"cut short", R"({"NextInterstitialDelay":)", 30, "not a JSON object"},
      {"a small object", R"({"NextInterstitialDelay":35})", 35, "Cloud RemoteValues : "},
  };
  for (const Case& c : cases) {
    fetch->ParseData(c.text);
    EXPECT_EQ(AdsManager::RemoteSettings().NextInterstitialDelay, c.delay) << c.name;
    EXPECT_NE(last_line().text.find(c.logged), std::string::npos)
        << c.name << ": " << last_line().text;
  }
}

// ---- interstitial fill coming back
// ---------------------------------------------------------------

std::vector<double> gaps(const std::vector<double>& times) {
  std::vector<double> out;
  for (std::size_t i = 1; i < times.size(); ++i) out.push_back(times[i] - times[i - 1]);
  return out;
}

// Each gap is the wanted wait, give or take the frames the failure takes to reach the adapter.
void expect_backoff(const std::vector<double>& got, const std::vector<double>& wanted,
                    const char* network) {
  ASSERT_GE(got.size(), wanted.size()) << network << " retries";
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_GE(got[i], wanted[i] - 1e-3) << network << " retry " << i + 1;
    EXPECT_LE(got[i], wanted[i] + 0.1) << network << " retry " << i + 1;
  }
}

TEST_F(AdsSandboxTest, FailedInterstitialLoadsAreRetriedWithBackoffUntilFillComesBack) {
  for (const char* network : {"admob", "max"}) {
    set((std::string(network) + ".interstitial.fail").c_str(), "true");
    set((std::string(network) + ".interstitial.latency_ms").c_str(), "0");
  }
  ads->Initialize_AdNetworks();
  LoadTimes failing = record_interstitial_loads(200);
  const std::vector<double> backoff{2, 4, 8, 16, 32, 64, 64};
  expect_backoff(gaps(failing.admob), backoff, "AdMob");
  expect_backoff(gaps(failing.max), backoff, "MAX");
  EXPECT_FALSE(ads->HasInterstitialFixed());

  set("admob.interstitial.fail", "false");
  set("max.interstitial.fail", "false");
  ASSERT_TRUE(run_until([&] { return ads->HasInterstitial(); }, 65))
      << "the returning fill is used";
  ASSERT_TRUE(
      run_until([&] { return al->HasInterstitial(false) && am->HasInterstitial(false); }, 65))
      << "each network at its own next try";
  LoadTimes ready = record_interstitial_loads(130);
  EXPECT_TRUE(ready.admob.empty() && ready.max.empty()) << "no retries while an ad is ready";

  // A failure after a success starts again from 2 s; pacing is as before.
  set("max.interstitial.fail", "true");
  ads->ShowInterstitials([] {}, "test");
  ASSERT_TRUE(run_until([&] { return ad_on_screen(); }, 1));
  ASSERT_TRUE(run_until([&] { return !ad_on_screen(); }, 3));
  EXPECT_FALSE(ads->HasInterstitial()) << "the next interstitial waits its delay";
  LoadTimes after = record_interstitial_loads(7);
  ASSERT_GE(after.max.size(), 3u) << "the reload after the close, then two retries";
  expect_backoff(gaps(after.max), {2, 4}, "MAX after a shown ad");
  EXPECT_TRUE(after.admob.empty()) << "AdMob's ad is still ready";
}

// ---- consent reaching analytics
// ------------------------------------------------------------------

struct ConsentCase {
  const char* name;
  bool later_launch;  // an earlier launch completed the consent flow and stored its answer
  bool personalized;  // that stored answer
  const char* region;
  const char* answer;  // how the consent service answers this launch
  bool granted;        // what primary analytics is told in the end
};

void PrintTo(const ConsentCase& c, std::ostream* os) {
  *os << c.name;
}

struct AnalyticsConsent : AdsSandboxTest, ::testing::WithParamInterface<ConsentCase> {};

TEST_P(AnalyticsConsent, ReachesPrimaryAnalyticsOnceItIsReady) {
  const ConsentCase& c = GetParam();
  set("consent.region", c.region);
  set("consent.answer", c.answer);
  if (c.later_launch) {
    prefs->set_int("UMP_initializeAds", 1);
    prefs->set_int("UMP_isPersonalized", c.personalized ? 1 : 0);
  }
  ads->Initialize_AdNetworks();
  run(0.2);
  ASSERT_TRUE(FirebaseManager::hasInitialized) << "primary analytics reports ready within 30 ms";
  using C = services::PrimaryAnalytics::ConsentType;
  auto& primary = box().primary_analytics;
  if (!c.later_launch) {
    EXPECT_FALSE(primary.consent(C::AdStorage)) << "nothing is passed before the player answers";
  }
  run(4);
  for (C type : {C::AdStorage, C::AnalyticsStorage, C::AdUserData, C::AdPersonalization})
    EXPECT_EQ(primary.consent(type), std::optional<bool>(c.granted)) << services::to_string(type);
}

INSTANTIATE_TEST_SUITE_P(
    Ads, AnalyticsConsent,
    ::testing::Values(ConsentCase{"LaterLaunchRefused", true, false, "other", "accept_all", false},
                      ConsentCase{"LaterLaunchAccepted", true, true, "other", "accept_all", true},
                      ConsentCase{"FirstLaunchRefused", false, true, "eea", "reject_all", false},
                      ConsentCase{"FirstLaunchAccepted", false, true, "eea", "accept_all", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
