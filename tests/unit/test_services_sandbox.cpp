// The sandbox outside services: threads, latency on the game clock, fill and failure, the
// overlay's full-screen ads and consent form, consent answers, remote fetches.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "harness.h"
#include "services/control.h"
#include "services/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A thread-safe list of what callbacks saw, in order, with the thread they ran on.
struct Trace {
  // Called from the services' worker threads. A single call on the main thread clears off_main for
  // good.
  void add(std::string s) {
    std::lock_guard lock(mutex);
    if (std::this_thread::get_id() == main) off_main = false;
    items.push_back(std::move(s));
  }
  // Returns a copy made under the lock, so a test can inspect it while workers may still be
  // adding.
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return items;
  }
  std::mutex mutex;
  std::vector<std::string> items;
  // Taken when the trace is built, so a Trace has to be created on the test's own thread.
  std::thread::id main = std::this_thread::get_id();
  // Also true while nothing has been recorded, so it means something only next to a check of the
  // items.
  bool off_main = true;
};

// Tests install a sandbox, start a request, move the clock, then read what the callbacks left
// behind. The results are read straight after advance(), so the tests count on the replies that
// fell due having run by the time it returns.
class SandboxTest : public ::testing::Test {
 protected:
  // Installs a sandbox with `json` settings on the game clock.
  void install(const std::string& json, const fs::path& dir = {}) {
    std::string error;
    auto config = services::Config::parse(json, &error);
    ASSERT_TRUE(config) << error;
    // May be called several times in one test. Each call replaces the sandbox, so references to
    // services taken earlier must be fetched again. Passing the same folder twice plays a second
    // launch of the app; without a folder nothing carries over from the previous sandbox.
    sandbox_.install(std::move(*config), dir);
    services::use_game_clock(true);
  }
  // A new folder for the services' files, kept until the sandbox is gone.
  fs::path fresh_dir(const std::string& name) {
    fs::create_directories(root_ / name);
    return root_ / name;
  }
  void advance(double seconds) { services::advance_clock(seconds); }
  // Needs install() first, since it dereferences the current sandbox. It gives access to what the
  // sandbox recorded, beyond the interfaces the game uses.
  services::Sandbox& box() { return *services::current_sandbox(); }

  // Declared before sandbox_ and so destroyed after it: the services may still use their files
  // while they shut down.
  harness::TempDir root_{"salon_sandbox"};
  harness::Sandbox sandbox_;
};

// ---- clock and threads ----

TEST_F(SandboxTest, LatencyCountsGameTimeAndRepliesComeFromWorkers) {
  install(R"({"admob": {"init_latency_ms": 500}})");
  Trace trace;
  services::admob_network().initialize(
      [&](services::admob::InitializationStatus) { trace.add("ready"); });
  // 0.49 s is just short of the 500 ms latency, and the next step takes the clock to 0.51 s, just
  // past it.
  advance(0.49);
  EXPECT_TRUE(trace.get().empty());
  EXPECT_FALSE(services::admob_network().initialized());
  advance(0.02);
  EXPECT_EQ(trace.get(), std::vector<std::string>{"ready"});
  EXPECT_TRUE(trace.off_main);
  EXPECT_TRUE(services::admob_network().initialized());
}

// ---- AdMob ----

TEST_F(SandboxTest, AdmobLoadsFollowFillFailureAndConnection) {
  // error_part is searched for in the message. An empty one is found in any text, so the cases
  // that fill put no demand on it.
  struct Case {
    const char* settings;
    bool fills;
    const char* error_part;
  };
  // "fail" takes either a flag, which gives a general message, or a text, which becomes the
  // message. Set to false, it leaves the decision to "fill".
  const std::vector<Case> cases = {
      {R"({"admob.interstitial.fill": 1})", true, ""},
      {R"({"admob.interstitial.fill": 0})", false, "No fill"},
      {R"({"admob.interstitial.fail": true})", false, "forced"},
      {R"({"admob.interstitial.fail": "Quota exceeded"})", false, "Quota exceeded"},
      {R"({"admob.interstitial.fail": false, "admob.interstitial.fill": 1})", true, ""},
      {R"({"internet": false})", false, "no connection"},
  };
  for (const auto& c : cases) {
    install(c.settings);
    // Three states: empty means no answer yet, false means answered without an ad, true means an
    // ad arrived.
    std::optional<bool> got;
    std::string error;
    services::admob_network().load_interstitial(
        "unit", {},
        [&](std::shared_ptr<services::admob::InterstitialAd> ad,
            std::optional<services::admob::AdError> e) {
          got = ad != nullptr;
          if (e) error = e->message;
        });
    // The default latency lies between 0.1 s and 0.3 s. Failures wait for it too, even the one for
    // a missing connection.
    advance(0.1);
    EXPECT_FALSE(got) << c.settings << ": answered before its latency";
    advance(0.2);
    ASSERT_TRUE(got) << c.settings;
    EXPECT_EQ(*got, c.fills) << c.settings;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.settings << ": " << error;
  }
}

TEST_F(SandboxTest, AdmobFillRateIsDrawnPerLoad) {
  // The fixed seed makes the draws repeatable from run to run.
  install(R"({"admob.rewarded.fill": 0.5, "admob.rewarded.latency_ms": 0, "seed": 7})");
  // Atomic because the callbacks run on worker threads.
  std::atomic<int> filled{0}, answered{0};
  for (int i = 0; i < 400; ++i) {
    services::admob_network().load_rewarded("u", {}, [&](auto ad, auto) {
      ++answered;
      if (ad) ++filled;
    });
  }
  advance(0.01);
  EXPECT_EQ(answered, 400);
  // Half of 400 is 200, with a standard deviation of 10, so the bounds lie six deviations away on
  // either side. They rule out one draw shared by all loads, which would give 0 or 400.
  EXPECT_GT(filled, 140);
  EXPECT_LT(filled, 260);
}

// Loads an ad with the default latency and returns null when there was no fill. The callback
// writes to a local variable by reference, so the clock step here must be long enough for it to
// run before the return.
std::shared_ptr<services::admob::RewardedAd> load_rewarded(SandboxTest& t) {
  std::shared_ptr<services::admob::RewardedAd> out;
  services::admob_network().load_rewarded("rew-unit", {},
                                          [&](auto ad, auto) { out = std::move(ad); });
  services::advance_clock(0.3);
  return out;
}

TEST_F(SandboxTest, RewardedVideoRewardsWhenPlayedAndClosesByItsButton) {
  install(R"({"ads.duration": 2, "ads.autoclose": false, "admob.rewarded.revenue_micros": 12345,
              "admob.currency": "EUR"})");
  auto ad = load_rewarded(*this);
  ASSERT_TRUE(ad);
  Trace trace;
  ad->on_full_screen_opened.add([&] { trace.add("opened"); });
  ad->on_impression_recorded.add([&] { trace.add("impression"); });
  ad->on_paid.add([&](services::admob::AdValue v) {
    trace.add("paid " + std::to_string(v.value_micros) + " " + v.currency_code);
  });
  ad->on_full_screen_closed.add([&] { trace.add("closed"); });
  EXPECT_TRUE(ad->can_show());
  ad->show([&](services::admob::Reward) { trace.add("reward"); });
  // Showing uses the ad up at once, before any event has been delivered.
  EXPECT_FALSE(ad->can_show());
  advance(0.02);
  // Revenue is reported at the impression, not at the end: 12345 micros are 0.012345 EUR, passed
  // on unrounded.
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"opened", "impression", "paid 12345 EUR"}));

  auto& overlay = services::overlay();
  auto shown = overlay.snapshot().full_screen;
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->network, "AdMob");
  EXPECT_EQ(shown->format, "rewarded");
  EXPECT_FALSE(shown->played);
  // Before the end there is no close button: a tap there changes nothing.
  const auto close = services::Overlay::kCloseButton;
  // The tap returns true although nothing happens: a full-screen ad keeps taps from the game
  // wherever they land.
  EXPECT_TRUE(overlay.tap(close.x + 10, close.y + 10));
  EXPECT_TRUE(overlay.snapshot().full_screen);

  // 2.02 s after show(), just past the 2 s length. The reward comes from playing to the end and
  // does not wait for the close.
  advance(2.0);
  EXPECT_EQ(trace.get().back(), "reward");
  EXPECT_TRUE(overlay.snapshot().full_screen->played);
  overlay.tap(close.x + 10, close.y + 10);  // the player, on the main thread
  // The tap is made on the main thread, but the "closed" handler is read after a clock step and
  // must run on a worker; the off_main check below covers it.
  advance(0.01);
  EXPECT_FALSE(overlay.snapshot().full_screen);
  EXPECT_EQ(trace.get().back(), "closed");
  EXPECT_TRUE(trace.off_main);
}

TEST_F(SandboxTest, FullScreenShowFailuresAreReported) {
  install(R"({"ads.duration": 1})");
  auto first = load_rewarded(*this);
  auto second = load_rewarded(*this);
  ASSERT_TRUE(first && second);
  Trace trace;
  // The failure handler goes on the second ad alone, so the trace cannot pick up anything from the
  // first.
  second->on_full_screen_failed.add([&](services::admob::AdError e) { trace.add(e.message); });
  first->show(nullptr);
  second->show(nullptr);  // another ad is on screen
  advance(0.01);
  ASSERT_EQ(trace.get().size(), 1u);
  EXPECT_NE(trace.get()[0].find("Another"), std::string::npos);
  // 1.01 s in total, past the ad's length of 1 s, so the screen is free again. The refusal below
  // is then due to the ad being used, not to a busy screen.
  advance(1.0);  // autoclose by default
  EXPECT_FALSE(services::overlay().snapshot().full_screen);
  first->show(nullptr);  // shown once already
  advance(0.01);
  EXPECT_TRUE(first->can_show() == false);
  EXPECT_FALSE(services::overlay().snapshot().full_screen);
}

TEST_F(SandboxTest, AdmobBannerAppearsAtItsAnchorAndDestroyDropsLateEvents) {
  install(R"({"admob.banner.latency_ms": 100})");
  auto& net = services::admob_network();
  auto size = services::admob::anchored_adaptive_banner_size(services::admob::AdSize::FullWidth);
  EXPECT_EQ(size.width, services::admob::kScreenWidthDp);
  // The height follows from the width: 320 dp gives a banner of 50 dp.
  EXPECT_EQ(services::admob::anchored_adaptive_banner_size(320).height, 50);
  auto banner = net.create_banner("b", size, services::admob::AdPosition::Bottom);
  Trace trace;
  banner->on_loaded.add([&] { trace.add("loaded"); });
  banner->on_paid.add([&](services::admob::AdValue) { trace.add("paid"); });
  // The extra parameter is checked near the end, in the recorded requests.
  banner->load({{{"npa", "1"}}});
  advance(0.2);
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"loaded", "paid"}));
  auto banners = services::overlay().snapshot().banners;
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_TRUE(banners[0].visible);
  // The overlay works in reference units of 1080 x 1920, so a bottom banner ends at exactly 1920
  // and spans 1080.
  EXPECT_FLOAT_EQ(banners[0].rect().y + banners[0].rect().h, 1920);
  EXPECT_FLOAT_EQ(banners[0].rect().w, 1080);
  banner->on_clicked.add([&] { trace.add("clicked"); });
  // The result of tap() says whether the overlay keeps the tap: 1900 is on the banner, 1000 is
  // above it and belongs to the game.
  EXPECT_TRUE(services::overlay().tap(540, 1900));
  EXPECT_FALSE(services::overlay().tap(540, 1000));
  advance(0.01);
  EXPECT_EQ(trace.get().back(), "clicked");
  banner->hide();
  // A hidden banner stays in the snapshot, but it takes no taps.
  EXPECT_FALSE(services::overlay().snapshot().banners[0].visible);
  EXPECT_FALSE(services::overlay().tap(540, 1900));

  // Destroyed before its 100 ms are over, so the second load's reply comes too late. The trace
  // stays at 3 entries: loaded, paid and clicked.
  banner->load({});
  banner->destroy();
  advance(0.2);
  EXPECT_EQ(trace.get().size(), 3u);
  EXPECT_TRUE(services::overlay().snapshot().banners.empty());

  auto rect = net.create_banner("m", services::admob::kMediumRectangle,
                                services::admob::AdPosition::Center);
  rect->load({});
  advance(0.2);
  banners = services::overlay().snapshot().banners;
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_EQ(banners[0].format, "mrec");
  // The standard 300 x 250 rectangle at 2.5 reference units per dp gives 750 x 625.
  EXPECT_FLOAT_EQ(banners[0].rect().w, 750);
  EXPECT_FLOAT_EQ(banners[0].rect().h, 625);
  auto* admob = &box().admob;
  // Requests are recorded when made, not when answered, so the load cut off by destroy() counts:
  // two for the banner and one for the rectangle.
  ASSERT_EQ(admob->requests().size(), 3u);
  EXPECT_EQ(admob->requests()[0].extras.at(0).second, "1");
  EXPECT_EQ(admob->loads("banner"), 2);
  EXPECT_EQ(admob->loads("mrec"), 1);
}

TEST_F(SandboxTest, FocusChangesReachTheAppStateEvent) {
  install("{}");
  Trace trace;
  services::admob_network().on_app_state_changed.add([&](services::admob::AppState s) {
    trace.add(s == services::admob::AppState::Background ? "background" : "foreground");
  });
  // Both changes are made before the clock moves. Each must still give its own event, in order,
  // rather than cancel out.
  services::config().set("focus", "false");
  services::config().set("focus", "true");
  advance(0.01);
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"background", "foreground"}));
}

// ---- MAX ----

TEST_F(SandboxTest, MaxStartsOnlyWithAnSdkKey) {
  install("{}");
  auto& max = services::max_network();
  Trace trace;
  max.sdk_initialized.add([&](services::max::SdkConfiguration) { trace.add("ready"); });
  max.initialize({"i", "r", "b", "a"});
  // Far longer than a start takes: without a key the call never answers, and it raises no error
  // either. Calling again once the key is set works, so the first attempt does not block later
  // ones.
  advance(5);
  EXPECT_TRUE(trace.get().empty());
  max.set_sdk_key("key");
  max.initialize({"i", "r", "b", "a"});
  advance(0.5);
  EXPECT_EQ(trace.get(), std::vector<std::string>{"ready"});
  EXPECT_TRUE(max.is_initialized());
}

TEST_F(SandboxTest, MaxFullScreenCycleAndRetryableFailures) {
  // One sandbox serves both halves: interstitials never fill here, while rewarded ads keep their
  // default fill and get a short latency.
  install(R"({"max.interstitial.fill": 0, "max.rewarded.latency_ms": 100, "ads.duration": 1})");
  auto& max = services::max_network();
  max.set_sdk_key("k");
  max.initialize({});
  advance(0.5);
  Trace trace;
  max.interstitial.load_failed.add(
      [&](std::string unit, services::max::ErrorInfo e) { trace.add("fail " + unit); });
  max.load_interstitial("i");
  advance(0.3);
  // The failure names its ad unit, because these events are shared by every unit of a format
  // rather than attached to one ad object.
  EXPECT_EQ(trace.get(), std::vector<std::string>{"fail i"});
  EXPECT_FALSE(max.is_interstitial_ready("i"));

  auto& ev = max.rewarded;
  ev.loaded.add([&](std::string, services::max::AdInfo) { trace.add("loaded"); });
  ev.displayed.add([&](std::string, services::max::AdInfo) { trace.add("displayed"); });
  ev.revenue_paid.add([&](std::string, services::max::AdInfo i) {
    trace.add("paid " + i.network_name + " " + i.format);
  });
  ev.received_reward.add(
      [&](std::string, services::max::Reward, services::max::AdInfo) { trace.add("reward"); });
  ev.hidden.add([&](std::string, services::max::AdInfo) { trace.add("hidden"); });
  // Raises no event: the trace below has nothing between the failed load and "loaded".
  max.show_rewarded("r");  // nothing loaded
  max.load_rewarded("r");
  // Exactly the 100 ms latency: a reply due at the very moment the clock reaches is delivered.
  advance(0.1);
  EXPECT_TRUE(max.is_rewarded_ready("r"));
  max.show_rewarded("r");
  EXPECT_FALSE(max.is_rewarded_ready("r"));
  // Again exactly the ad's length. It closes by itself, as autoclose is on by default, so the
  // reward and then "hidden" arrive in the same step.
  advance(1.0);
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"fail i", "loaded", "displayed",
                                                   "paid AppLovin REWARDED", "reward", "hidden"}));
}

TEST_F(SandboxTest, MaxBannerRefreshRepeatsItsResultAndDestroyStopsIt) {
  install(R"({"max.banner.refresh_s": 10, "max.banner.latency_ms": 100})");
  auto& max = services::max_network();
  max.set_sdk_key("k");
  max.initialize({});
  advance(0.5);
  Trace trace;
  max.banner_loaded.add([&](std::string, services::max::AdInfo) { trace.add("loaded"); });
  max.banner_load_failed.add([&](std::string, services::max::ErrorInfo) { trace.add("failed"); });
  max.create_banner("b", services::max::BannerPosition::BottomCenter);
  max.start_banner_auto_refresh("b");
  max.set_banner_extra_parameter("b", "adaptive_banner", "true");
  max.set_banner_width("b", 320);
  // The load takes 100 ms. Its result is reported although the banner has not been shown yet.
  advance(0.2);
  EXPECT_EQ(trace.get(), std::vector<std::string>{"loaded"});
  EXPECT_FALSE(services::overlay().snapshot().banners.at(0).visible);  // not shown yet
  max.show_banner("b");
  EXPECT_TRUE(services::overlay().snapshot().banners.at(0).visible);
  // The new fill rate touches the next load only; the banner already on screen stays until then.
  services::config().set("max.banner.fill", "0");
  // The clock now stands 10.4 s after the creation: one 10 s refresh has come due, and its 100 ms
  // load has answered.
  advance(10.2);
  EXPECT_EQ(trace.get(), (std::vector<std::string>{"loaded", "failed"}));
  // The failed refresh takes the banner off the screen even though show_banner() was called and
  // never undone.
  EXPECT_FALSE(services::overlay().snapshot().banners.at(0).visible);
  auto info = box().max.banner_info("b");
  EXPECT_EQ(info.extras.at("adaptive_banner"), "true");
  EXPECT_FLOAT_EQ(info.width_dp, 320);
  max.destroy_banner("b");
  // Time enough for three refreshes, so a timer that outlived the banner would add entries to the
  // trace.
  advance(30);
  EXPECT_EQ(trace.get().size(), 2u);
  EXPECT_TRUE(services::overlay().snapshot().banners.empty());
}

// ---- consent ----

struct ConsentOutcome {
  // Empty when the update succeeded; "no answer" when its callback never came.
  std::optional<std::string> update_error;
  bool can_request = false;
  std::string status;
  // Empty when the form was not needed or was dismissed without an error; "open" when it was still
  // waiting for the player.
  std::optional<std::string> form_error;
  std::string purposes;
  // -1 stands for a value that was never stored, as opposed to 0 for "does not apply".
  int gdpr = -1;
};

// Runs the start-up order of a game: update, look at the status, then the form if one is required.
// can_request and status are read before the form, so they describe the moment between the two.
// The stored values are read last and include the form's answer.
ConsentOutcome run_consent(SandboxTest& t, bool debug_eea = false) {
  ConsentOutcome out;
  auto& consent = services::consent_service();
  services::consent::RequestParameters params;
  if (debug_eea)
    params.debug =
        services::consent::DebugSettings{services::consent::DebugGeography::EEA, {"ABC_"}};
  bool updated = false;
  consent.update(params, [&](std::optional<services::consent::FormError> e) {
    updated = true;
    if (e) out.update_error = e->message;
  });
  services::advance_clock(0.5);
  if (!updated) out.update_error = "no answer";
  out.can_request = consent.can_request_ads();
  out.status = services::consent::to_string(consent.consent_status());
  // After a failed or missing update no form is asked for, so form_error stays empty in those
  // cases.
  if (updated && !out.update_error) {
    // A form left open answers after this function has returned: its answer has a home of its own.
    auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
    consent.load_and_show_consent_form_if_required(
        [answer](auto e) { *answer = e ? std::optional<std::string>(e->message) : std::nullopt; });
    services::advance_clock(1.0);
    // The outer optional tells whether the form answered, the inner one whether it reported an
    // error. A clean dismissal is an outer value holding an empty inner one, and so leaves
    // form_error empty.
    out.form_error = *answer ? **answer : std::optional<std::string>("open");
  }
  auto& prefs = services::android_bridge().default_shared_preferences();
  out.purposes = prefs.get_string("IABTCF_PurposeConsents", "");
  out.gdpr = prefs.get_int("IABTCF_gdprApplies", -1);
  return out;
}

TEST_F(SandboxTest, ConsentAnswersByRegionAndSetting) {
  struct Case {
    const char* settings;
    bool debug_eea;
    std::optional<std::string> update_error;
    bool can_request;
    const char* status;
    std::optional<std::string> form_error;
    const char* purposes;
    int gdpr;
  };
  // In the rows that accept or reject, can_request is false because it was read before the form
  // was answered. The row with debug_eea shows that the debug geography overrides a region of
  // "other". A "purposes:" answer is stored digit for digit, and an unanswered or failed form
  // stores nothing.
  const std::vector<Case> cases = {
      {R"({"consent.region": "other"})", false, {}, true, "NotRequired", {}, "", 0},
      {R"({"consent.region": "eea", "consent.answer": "accept_all"})",
       false,
       {},
       false,
       "Required",
       {},
       "11111111111",
       1},
      {R"({"consent.region": "eea", "consent.answer": "reject_all"})",
       false,
       {},
       false,
       "Required",
       {},
       "00000000000",
       1},
      {R"({"consent.region": "eea", "consent.answer": "purposes:1111011111"})",
       false,
       {},
       false,
       "Required",
       {},
       "1111011111",
       1},
      {R"({"consent.region": "other", "consent.answer": "accept_all"})",
       true,
       {},
       false,
       "Required",
       {},
       "11111111111",
       1},
      {R"({"consent.region": "eea", "consent.answer": "error"})",
       false,
       "Sandbox consent update failed (consent.answer error)",
       false,
       "Unknown",
       {},
       "",
       -1},
      {R"({"consent.region": "eea", "consent.answer": "none"})",
       false,
       "no answer",
       false,
       "Unknown",
       {},
       "",
       -1},
      {R"({"consent.region": "eea", "consent.answer": "form_error"})",
       false,
       {},
       false,
       "Required",
       "Sandbox consent form failed to load",
       "",
       -1},
      {R"({"consent.region": "eea", "consent.answer": "interactive"})",
       false,
       {},
       false,
       "Required",
       "open",
       "",
       -1},
      {R"({"consent.region": "eea", "internet": false})",
       false,
       "Error making request: no connection",
       false,
       "Unknown",
       {},
       "",
       -1},
  };
  for (const auto& c : cases) {
    // A new sandbox without a folder, so that preferences stored by one case cannot reach the
    // next.
    install(c.settings);
    const auto got = run_consent(*this, c.debug_eea);
    EXPECT_EQ(got.update_error, c.update_error) << c.settings;
    EXPECT_EQ(got.can_request, c.can_request) << c.settings;
    EXPECT_EQ(got.status, c.status) << c.settings;
    EXPECT_EQ(got.form_error, c.form_error) << c.settings;
    EXPECT_EQ(got.purposes, c.purposes) << c.settings;
    EXPECT_EQ(got.gdpr, c.gdpr) << c.settings;
  }
}

TEST_F(SandboxTest, InteractiveFormWaitsForThePlayerAndIsRememberedByTheNextLaunch) {
  const auto dir = fresh_dir("consent");
  install(R"({"consent.region": "eea", "consent.answer": "interactive"})", dir);
  auto got = run_consent(*this);
  // "open" here is the helper's word for a form that had not answered within its one second.
  ASSERT_EQ(got.form_error, "open");
  auto form = services::overlay().snapshot().form;
  ASSERT_TRUE(form);
  EXPECT_TRUE(form->interactive);
  advance(60);  // nobody answers for it
  EXPECT_TRUE(services::overlay().snapshot().form);
  std::optional<std::string> second;
  // A second form is refused while one is up, with an error to its own callback; the first form
  // stays and can still be answered.
  services::consent_service().show_privacy_options_form(
      [&](auto e) { second = e ? e->message : "none"; });
  advance(0.01);
  EXPECT_EQ(second, "Another consent form is on screen");
  const auto reject = services::Overlay::kRejectButton;
  EXPECT_TRUE(services::overlay().tap(reject.x + 5, reject.y + 5));
  advance(0.01);
  EXPECT_FALSE(services::overlay().snapshot().form);
  auto& prefs = services::android_bridge().default_shared_preferences();
  // A rejection is stored as zeros, not left out, so it differs from a form that was never
  // answered.
  EXPECT_EQ(prefs.get_string("IABTCF_PurposeConsents", ""), "00000000000");
  // True even after a rejection: what counts is that the player has answered, not what the answer
  // was.
  EXPECT_TRUE(services::consent_service().can_request_ads());
  EXPECT_EQ(services::consent_service().privacy_options_requirement_status(),
            services::consent::PrivacyOptionsRequirementStatus::Required);

  // A script answers the privacy options form through the setting.
  std::optional<bool> dismissed;
  services::consent_service().show_privacy_options_form(
      [&](auto e) { dismissed = !e.has_value(); });
  // The form has to be open first, as this setting answers the one on screen.
  services::config().set("consent.choose", "accept_all");
  advance(0.01);
  // The comparison also fails if the callback never came, since an empty optional is not equal to
  // true.
  EXPECT_EQ(dismissed, true);
  EXPECT_EQ(prefs.get_string("IABTCF_PurposeConsents", ""), "11111111111");

  // The same folder again, so this sandbox starts from the choice stored by the last one. The
  // references taken above belong to the old sandbox and must not be used from here on.
  install(R"({"consent.region": "eea", "consent.answer": "interactive"})", dir);
  got = run_consent(*this);
  // Already obtained before any form was asked for. Although the answer is set to "interactive",
  // no form opens, otherwise form_error would be "open".
  EXPECT_EQ(got.status, "Obtained");
  EXPECT_TRUE(got.can_request);
  EXPECT_FALSE(got.form_error);
  EXPECT_EQ(got.purposes, "11111111111");
}

TEST_F(SandboxTest, LateConsentAnswerStillArrives) {
  install(R"({"consent.region": "eea", "consent.latency_ms": 12000})");
  bool updated = false;
  services::consent_service().update({}, [&](auto) { updated = true; });
  // Short of the 12 s latency; the next step reaches 12.5 s. No time limit in between may swallow
  // the answer.
  advance(10.5);
  EXPECT_FALSE(updated);
  advance(2);
  EXPECT_TRUE(updated);
}

// ---- remote settings and remote config ----

// A loopback HTTP server on a free port for the length of a test.
struct Loopback {
  // The port is bound before the thread starts, so url() is valid at once. The wait for
  // is_running() makes sure that requests, and the stop() in the destructor, meet a running
  // server.
  Loopback() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();
  }
  ~Loopback() {
    // stop() has to come first: it makes listen_after_bind() return, and without it the join would
    // wait forever.
    server.stop();
    thread.join();
  }
  // The "url:" prefix is part of the setting's value: it marks an address to fetch instead of
  // inline text.
  std::string url(const std::string& path) const {
    return "url:http://127.0.0.1:" + std::to_string(port) + path;
  }
  httplib::Server server;
  int port = 0;
  std::thread thread;
};

// A port that accepts connections and never answers.
struct Silent {
  Silent() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the system picks a free one, which getsockname() then reads back.
    // Nothing ever calls accept(): the system completes the connection from the listen queue, so a
    // client connects and then waits for a reply that does not come.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The address holds the port in network byte order, so it is converted before being used in a
    // URL.
    port = ntohs(addr.sin_port);
  }
  ~Silent() { ::close(fd); }
  int fd = -1;
  int port = 0;
};

// Runs one fetch to its end and returns the status it reported. The handler is added before the
// fetch starts, so even an immediate answer is caught.
services::remote_settings::ConfigRequestStatus fetch_settings(SandboxTest& t) {
  auto& rs = services::remote_settings_service();
  std::promise<services::remote_settings::ConfigRequestStatus> done;
  int id = rs.fetch_completed.add(
      [&](services::remote_settings::ConfigResponse r) { done.set_value(r.request_status); });
  rs.fetch_configs({}, {});
  auto future = done.get_future();
  services::advance_clock(0.2);  // the latency; file and URL reads then run on the wall clock
  // A limit in real time. When it is missed the check fails first, then get() below keeps waiting.
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
  auto status = future.get();
  // The handler refers to the local promise, which ends with this function. A promise can also be
  // set only once, so the handler must not see a later fetch.
  rs.fetch_completed.remove(id);
  return status;
}

TEST_F(SandboxTest, RemoteSettingsComeInlineFromAFileOrALoopbackUrl) {
  using services::remote_settings::ConfigRequestStatus;
  Loopback http;
  http.server.Get("/ads.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"NextInterstitialDelay":40})", "application/json");
  });
  http.server.Get("/missing",
                  [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // Ten bytes over 1 MiB (1,048,586 in all), expected to be refused for its size although the
  // server answers normally.
  http.server.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string((1 << 20) + 10, ' '), "application/json");
  });
  // The file is written in a block of its own below, so that the stream is closed and the text is
  // on disk before any fetch reads it.
  const auto dir = fresh_dir("remote");
  { std::ofstream(dir / "ads.json") << R"({"ShowInternetPopup":true})"; }
  struct Case {
    std::string value;
    ConfigRequestStatus status;
    std::string delivered;
  };
  // Inline text is passed on unparsed, so cut-off JSON and even an empty string count as a
  // success. In the failed cases nothing is stored, and "{}" is just the default given to
  // get_json().
  const std::vector<Case> cases = {
      {R"({"BannerZeroMeanxMax":1})", ConfigRequestStatus::Success, R"({"BannerZeroMeanxMax":1})"},
      {"{\"Truncated\":", ConfigRequestStatus::Success, "{\"Truncated\":"},
      {"", ConfigRequestStatus::Success, ""},
      {"file:" + (dir / "ads.json").string(), ConfigRequestStatus::Success,
       R"({"ShowInternetPopup":true})"},
      {"file:" + (dir / "none.json").string(), ConfigRequestStatus::Failed, "{}"},
      {http.url("/ads.json"), ConfigRequestStatus::Success, R"({"NextInterstitialDelay":40})"},
      {http.url("/missing"), ConfigRequestStatus::Failed, "{}"},
      {http.url("/huge"), ConfigRequestStatus::Failed, "{}"},
      {"url:ftp://127.0.0.1/x", ConfigRequestStatus::Failed, "{}"},
  };
  for (const auto& c : cases) {
    install("{}");
    // Set on the running configuration as a plain string, so quotes, braces and paths need no
    // escaping inside settings text.
    services::config().set_json("remote.AdsSettings", c.value);
    EXPECT_EQ(fetch_settings(*this), c.status) << c.value;
    EXPECT_EQ(services::remote_settings_service().get_json("AdsSettings", "{}"), c.delivered)
        << c.value;
  }
}

TEST_F(SandboxTest, SilentUrlTimesOutAndKeepsTheValuesFetchedBefore) {
  using services::remote_settings::ConfigRequestStatus;
  Silent silent;
  // The first fetch stores a good inline value, so the check at the end can tell a kept value from
  // the "{}" default.
  install(R"({"remote.AdsSettings": "{\"A\":1}", "http.timeout_ms": 300})");
  ASSERT_EQ(fetch_settings(*this), ConfigRequestStatus::Success);
  services::config().set_json("remote.AdsSettings",
                              "url:http://127.0.0.1:" + std::to_string(silent.port) + "/slow");
  // Measured on the real clock, since the time-out of a network read does not follow the game
  // clock. The 5 s bound is generous for 300 ms, yet shorter than the 10 s the helper would wait.
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(fetch_settings(*this), ConfigRequestStatus::Failed);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
  EXPECT_EQ(services::remote_settings_service().get_json("AdsSettings", "{}"), R"({"A":1})");
}

// libcurl takes a time-out of 0 for none at all: such a setting is refused, not waited out.
TEST_F(SandboxTest, ATimeOutOfZeroOrLessIsRefused) {
  using services::remote_settings::ConfigRequestStatus;
  Silent silent;
  for (const char* ms : {"0", "-5"}) {
    SCOPED_TRACE(ms);
    install(std::string(R"({"http.timeout_ms": )") + ms + "}");
    // The address is one that never answers, so a time-out taken as "none" would leave the helper
    // without a result for its full 10 s.
    services::config().set_json("remote.AdsSettings",
                                "url:http://127.0.0.1:" + std::to_string(silent.port) + "/slow");
    EXPECT_EQ(fetch_settings(*this), ConfigRequestStatus::Failed);
    // Inline text needs no time-out and still arrives.
    services::config().set_json("remote.AdsSettings", "{\"A\":2}");
    EXPECT_EQ(fetch_settings(*this), ConfigRequestStatus::Success);
  }
}

TEST_F(SandboxTest, RemoteSettingsStatusesAndConnection) {
  using services::remote_settings::ConfigRequestStatus;
  const std::vector<std::pair<const char*, ConfigRequestStatus>> cases = {
      {R"({"remote_settings.status": "failed"})", ConfigRequestStatus::Failed},
      {R"({"remote_settings.status": "pending"})", ConfigRequestStatus::Pending},
      {R"({"remote_settings.status": "none"})", ConfigRequestStatus::None},
      {R"({"internet": false})", ConfigRequestStatus::Failed},
  };
  for (const auto& [settings, status] : cases) {
    install(settings);
    // A good value is on offer in every case, so the "{}" below shows that it was held back by the
    // status or the missing connection.
    services::config().set_json("remote.AdsSettings", "{\"A\":1}");
    EXPECT_EQ(fetch_settings(*this), status) << settings;
    EXPECT_EQ(services::remote_settings_service().get_json("AdsSettings", "{}"), "{}");
  }
}

// The callback says that the fetch has ended, not that it worked: it must come for throttled,
// failed and pending fetches too. Callers read the result from info().
void fetch_config() {
  bool done = false;
  services::remote_config_service().fetch(0s, [&] { done = true; });
  services::advance_clock(0.2);
  EXPECT_TRUE(done);
}

TEST_F(SandboxTest, RemoteConfigFetchActivateAndLaterLaunches) {
  using services::remote_config::FetchFailureReason;
  using services::remote_config::LastFetchStatus;
  const auto dir = fresh_dir("remote_config");
  install(R"({"remote.LinearFlow": "false"})", dir);
  auto& rc = services::remote_config_service();
  // The default and the remote value differ, so each check below can tell which of the two is in
  // force.
  rc.set_defaults({{"LinearFlow", "true"}}, nullptr);
  EXPECT_EQ(rc.get_string("LinearFlow"), "true");
  fetch_config();
  EXPECT_EQ(rc.info().last_fetch_status, LastFetchStatus::Success);
  EXPECT_GT(rc.info().fetch_time_ms, 0);
  EXPECT_EQ(rc.get_string("LinearFlow"), "true");  // fetched, not yet active
  std::optional<bool> changed;
  rc.activate([&](bool c) { changed = c; });
  advance(0.01);
  // The callback reports whether activation changed anything. It answers on the clock, hence the
  // short step before this check.
  EXPECT_EQ(changed, true);
  EXPECT_EQ(rc.get_string("LinearFlow"), "false");

  struct Case {
    const char* status;
    LastFetchStatus last;
    FetchFailureReason reason;
  };
  // The first three fail for different reasons. For "pending" the reason is not compared, as the
  // status is not a failure.
  for (const Case& c : {Case{"throttled", LastFetchStatus::Failure, FetchFailureReason::Throttled},
                        Case{"error", LastFetchStatus::Failure, FetchFailureReason::Error},
                        Case{"invalid", LastFetchStatus::Failure, FetchFailureReason::Invalid},
                        Case{"pending", LastFetchStatus::Pending, FetchFailureReason::Invalid}}) {
    // A later launch: the last activated value is there before any fetch.
    install(std::string(R"({"remote.LinearFlow": "true", "remote_config.status": ")") + c.status +
                "\"}",
            dir);
    auto& later = services::remote_config_service();
    later.set_defaults({{"LinearFlow", "true"}}, nullptr);
    // The stored value is "false", while the default and the remote value of this launch are both
    // "true". Reading "false" therefore proves that the value activated earlier was kept, here and
    // again after the fetch.
    EXPECT_EQ(later.get_string("LinearFlow"), "false") << c.status;
    fetch_config();
    EXPECT_EQ(later.info().last_fetch_status, c.last) << c.status;
    if (c.last == LastFetchStatus::Failure) {
      EXPECT_EQ(later.info().last_fetch_failure_reason, c.reason) << c.status;
    }
    if (c.reason == FetchFailureReason::Throttled) {
      // Throttling also tells the game when it may try again, a time later than that of the fetch.
      EXPECT_GT(later.info().throttled_end_time_ms, later.info().fetch_time_ms);
    }
    // There is nothing new to activate after a fetch without success, and the call must leave the
    // old value in place. No callback is needed for it.
    later.activate(nullptr);
    advance(0.01);
    EXPECT_EQ(later.get_string("LinearFlow"), "false") << c.status;
  }
}

TEST_F(SandboxTest, DamagedStoredFilesAreSetAsideNotFatal) {
  const auto dir = fresh_dir("damaged");
  // Written before install(), so that the new sandbox finds them: one JSON text that breaks off,
  // and one file that is not text at all.
  std::ofstream(dir / "remote_config.json") << "{\"values\": [1, 2";
  std::ofstream(dir / "shared_prefs.json") << "\x01\x02 not json";
  install("{}", dir);
  EXPECT_EQ(services::remote_config_service().get_string("LinearFlow"), "");
  auto& prefs = services::android_bridge().default_shared_preferences();
  // Unreadable preferences behave like empty ones, so the caller's default of -1 comes back.
  EXPECT_EQ(prefs.get_int("IABTCF_gdprApplies", -1), -1);
  // A write after the damage is the dangerous moment, as it could replace the old file. The
  // damaged one must still be there afterwards, under its new name.
  prefs.put_int("IABTCF_gdprApplies", 1);
  EXPECT_TRUE(fs::exists(dir / "shared_prefs.json.damaged"));
}

// ---- attribution, secondary analytics, Android bridge, plug-in ----

TEST_F(SandboxTest, ReportsGoToTheEventLogUnderTheirServices) {
  install("{}");
  services::attribution::AdRevenue revenue("applovin_max_sdk");
  revenue.set_revenue(0.25, "USD");
  revenue.revenue_network = "AppLovin";
  revenue.revenue_unit = "Banner_b";
  services::attribution_service().track_ad_revenue(revenue);
  services::attribution::ThirdPartySharing sharing;
  sharing.add_granular_option("google_dma", "eea", "1");
  services::attribution_service().track_third_party_sharing(sharing);
  services::secondary_analytics().report_event("Placements", R"({"RewardedInt":"none"})");
  // The payload is not valid JSON. It must be logged all the same, as a string under "raw", rather
  // than dropped.
  services::secondary_analytics().report_event("Extras", R"({"broken":)");
  services::secondary::AdRevenue sr;
  sr.amount = 0.012345f;
  sr.currency = "USD";
  sr.ad_type = services::secondary::AdType::Other;
  services::secondary_analytics().report_ad_revenue(sr);

  auto lines = services::events().records();
  // One record for each call above, in the order of the calls: two for attribution, then three for
  // the secondary service.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].service, "attribution");
  // Compared as text, so the order of the fields counts: they stay as inserted, with "source"
  // before "revenue", and are not sorted by name.
  EXPECT_EQ(
      lines[0].params.dump(),
      R"({"source":"applovin_max_sdk","revenue":0.25,"currency":"USD","revenue_network":"AppLovin","revenue_unit":"Banner_b"})");
  // The options nest by partner first and then by key.
  EXPECT_EQ(lines[1].params.dump(), R"({"google_dma":{"eea":"1"}})");
  EXPECT_EQ(lines[2].service, "secondary");
  EXPECT_EQ(lines[2].params.dump(), R"({"RewardedInt":"none"})");
  EXPECT_EQ(lines[3].params.dump(), R"({"raw":"{\"broken\":"})");
  EXPECT_EQ(lines[4].params["ad_type"], "other");
}

TEST_F(SandboxTest, BridgeAndPluginFollowTheirSettings) {
  install(R"({"android.activity": false})");
  // This reference is good until the next install(), which replaces the sandbox that owns it.
  auto& bridge = services::android_bridge();
  EXPECT_FALSE(bridge.current_activity());
  // With no activity running, a made-up handle is refused and the call reports failure; the
  // plug-in likewise returns no identifier.
  EXPECT_FALSE(bridge.show_toast({1}, "x", services::android::ToastLength::Short));
  EXPECT_FALSE(services::vendor_plugin().get_advertising_id({}));

  install(R"({"android.wifi_picker": "fail", "plugin.advertising_id": "abc"})");
  // A new sandbox: the bridge above went with the old one.
  auto activity = services::android_bridge().current_activity();
  ASSERT_TRUE(activity);
  EXPECT_TRUE(services::android_bridge().show_toast(*activity, "No Internet Connection!",
                                                    services::android::ToastLength::Short));
  EXPECT_EQ(box().android.take_pending_toasts().at(0).text, "No Internet Connection!");
  EXPECT_FALSE(services::android_bridge().open_wifi_picker(*activity));
  EXPECT_EQ(services::vendor_plugin().get_advertising_id(*activity), "abc");
  // Takes effect on the next call with the same activity, as the setting is not fixed when the
  // sandbox is installed.
  services::config().set("android.wifi_picker", "ok");
  EXPECT_TRUE(services::android_bridge().open_wifi_picker(*activity));
  services::vendor_plugin().log_error("Dispatcher : Message = boom");
  EXPECT_TRUE(box().vendor.lines().back().error);
}

// ---- events ----

TEST(ServiceEvent, RemoveWaitsForARunningHandlerAndHandlersMayRemoveThemselves) {
  engine::Signal<int> event;
  // inside tells the test that the handler has started, release lets it go on, and finished is set
  // as its last act. They are atomic because three threads share them.
  std::atomic<bool> inside{false}, release{false}, finished{false};
  const int id = event.add([&](int) {
    inside = true;
    while (!release) std::this_thread::yield();
    finished = true;
  });
  std::thread raiser([&] { event.raise(1); });
  while (!inside) std::this_thread::yield();
  // Started while the handler is known to be running. remove() must not return before that handler
  // is done, or an owner could free what the handler still uses.
  std::thread remover([&] {
    event.remove(id);
    EXPECT_TRUE(finished);
  });
  // It does not matter whether the remover has reached remove() by now: finished must be true in
  // either order once that call returns.
  release = true;
  raiser.join();
  remover.join();
  event.raise(2);  // gone

  int calls = 0;
  int self = 0;
  // The handler reads self when it runs, and the first raise comes after the assignment. Removing
  // itself must not wait for the running handler, which here is the caller, or it would hang.
  self = event.add([&](int) {
    ++calls;
    event.remove(self);
  });
  event.raise(1);
  event.raise(1);
  // The second raise finds no handler, so the count stays at 1.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(event.empty());
}

}  // namespace
