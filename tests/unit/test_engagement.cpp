// Weekend reminders and the in-app review flow, against the sandbox services.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "ads/AdsManager.h"
#include "ads/FirebaseManager.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/InAppReview.h"
#include "analytics/MobileNotificationScript.h"
#include "platform/engine.h"
#include "platform/notifications.h"
#include "platform/review.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "platform/store.h"
#include "shell/register.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct EngagementTest : ::testing::Test {
  fs::path dir;
  // The tests hand world a raw pointer from prefs.get(), so the store has to outlive any world
  // still using it. Members are destroyed in reverse order, which puts world first.
  std::unique_ptr<Store> prefs;
  std::unique_ptr<World> world;

  void SetUp() override {
    salon::register_game_classes();
    // The process id and the test name together keep parallel test processes out of each other's
    // folders. remove_all then clears leftovers should a process id come round again.
    dir = fs::temp_directory_path() /
          ("engagement_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    install(R"({"review.latency_ms": 5, "analytics.primary.latency_ms": 0})");
    prefs = Store::open_in_memory();
    world = std::make_unique<World>(WorldOptions{});
    world->set_store(prefs.get());
  }
  void TearDown() override {
    world.reset();
    services::uninstall_sandbox();
    fs::remove_all(dir);
  }
  // The JSON must parse, because the result is dereferenced at once and err is not reported.
  // Calling this again in the middle of a test swaps in a sandbox with the new settings but the
  // same folder.
  void install(const char* json) {
    std::string err;
    services::install_sandbox(*services::Config::parse(json, &err), dir);
  }
  // Steps the world about every 2 ms until done() holds or limit seconds of real time pass. It
  // returns nothing on a timeout, so callers must assert the condition afterwards. The steady
  // clock keeps the limit independent of the sandbox's clock.now.
  void run_until(const std::function<bool()>& done, double limit = 3) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
    while (!done() && std::chrono::steady_clock::now() < until) {
      world->step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // The texts are set after add_component returns, so they can only take effect later. Callers
  // therefore step the world before looking at what was scheduled.
  MobileNotificationScript* reminders() {
    GameObject* o = world->create("Reminders");
    auto* m = o->add_component<MobileNotificationScript>();
    m->Notification_Title_01 = "Your salon misses you";
    m->Notification_Text_01 = "Come back for a new look";
    m->Notification_Title_02 = "Weekend makeover";
    m->Notification_Text_02 = "Clients are waiting for you this weekend with new styles";
    return m;
  }
};

std::tm local(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  // localtime_r fills the caller's struct instead of a shared static one, so two results can be
  // held side by side, as ta and tb are below.
  localtime_r(&tt, &tm);
  return tm;
}

}  // namespace

TEST_F(EngagementTest, RemindersFallOnTheNextTwelveWeekendsForEveryWeekday) {
  // 2026-12-21 is a Monday; each row is a first run at 18:00 on another day of that week.
  struct Row {
    const char* now;
    // Weekdays follow tm_wday, 0 for Sunday and 6 for Saturday, and the day counts run from now.
    // From Wednesday the 23rd, 3 and 4 days give Saturday the 26th and Sunday the 27th. The
    // current day is not used: a Saturday start gets Sunday first, then the Saturday 7 days on.
    int first_wday, second_wday, first_days, second_days;
  } rows[] = {
      {"2026-12-21T18:00:00", 6, 0, 5, 6},  // Monday
      {"2026-12-22T18:00:00", 6, 0, 4, 5},  // Tuesday
      {"2026-12-23T18:00:00", 6, 0, 3, 4},  // Wednesday
      {"2026-12-24T18:00:00", 6, 0, 2, 3},  // Thursday
      {"2026-12-25T18:00:00", 6, 0, 1, 2},  // Friday
      {"2026-12-26T18:00:00", 0, 6, 1, 7},  // Saturday
      {"2026-12-27T18:00:00", 6, 0, 6, 7},  // Sunday
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.now);
    // Every row has to look like a first launch. The next test shows that a store kept from an
    // earlier run leads to no new reminders.
    services::uninstall_sandbox();
    prefs = Store::open_in_memory();
    world = std::make_unique<World>(WorldOptions{});
    world->set_store(prefs.get());
    install((std::string(R"({"clock.now": ")") + r.now + "\"}").c_str());
    reminders();
    world->step();

    EXPECT_EQ(prefs->get_int("NotificationBool"), 1);
    auto channels = services::notifications().channels();
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].id, "channel_id");
    EXPECT_EQ(channels[0].name, "Default Channel");
    EXPECT_EQ(int(channels[0].importance), 3);
    EXPECT_EQ(channels[0].description, "Generic notifications");

    auto list = services::notifications().scheduled();
    // Twelve weekends with two reminders each. This must be an ASSERT because the loop below
    // indexes up to list[23].
    ASSERT_EQ(list.size(), 24u);
    // The fire times are compared for exact equality with offsets from this instant, so the
    // sandbox clock must give the same time here as it gave the script.
    auto start = services::wall_clock_now();
    for (int k = 0; k < 12; ++k) {
      // Reminders come in pairs in the order they were registered: k = 11 reads entries 22 and 23.
      const auto& a = list[2 * k];
      const auto& b = list[2 * k + 1];
      EXPECT_EQ(a.notification.title, "Your salon misses you");
      EXPECT_EQ(a.notification.style, services::NotificationStyle::Default);
      EXPECT_EQ(b.notification.title, "Weekend makeover");
      EXPECT_EQ(b.notification.style, services::NotificationStyle::BigText);
      EXPECT_EQ(a.channel, "channel_id");
      EXPECT_EQ(a.notification.small_icon, "small_icon");
      EXPECT_EQ(a.notification.large_icon, "large_icon");
      EXPECT_FLOAT_EQ(a.notification.color.g, 0.67f);
      std::tm ta = local(a.notification.fire_time), tb = local(b.notification.fire_time);
      EXPECT_EQ(ta.tm_wday, r.first_wday);
      EXPECT_EQ(tb.tm_wday, r.second_wday);
      // Offsets must be local calendar days, not multiples of 24 hours. In the Saturday row the
      // last pair starts 1 + 77 = 78 days on, on 14 March 2027, when some zones have already moved
      // their clocks, yet the hour must still be 18.
      EXPECT_EQ(ta.tm_hour, 18);
      EXPECT_EQ(tb.tm_min, 0);
      EXPECT_EQ(a.notification.fire_time, services::add_local_days(start, r.first_days + 7 * k));
      EXPECT_EQ(b.notification.fire_time, services::add_local_days(start, r.second_days + 7 * k));
    }
  }
}

TEST_F(EngagementTest, LaterRunsOnlyRegisterTheChannelAndTheFileRecordsEverything) {
  install(R"({"clock.now": "2026-12-23T09:30:00"})");
  reminders();
  world->step();
  ASSERT_EQ(services::notifications().scheduled().size(), 24u);

  // The next launch: a new scene with the same store.
  world = std::make_unique<World>(WorldOptions{});
  world->set_store(prefs.get());
  reminders();
  world->step();
  EXPECT_EQ(services::notifications().scheduled().size(), 24u);

  // The sandbox is shut down before its log is read, so nothing is still writing to the file.
  // TearDown uninstalls once more, which therefore has to be harmless.
  services::uninstall_sandbox();
  std::ifstream in(dir / "notifications.jsonl");
  int channels = 0, notes = 0;
  std::string first_note;
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    if (j["kind"] == "channel") ++channels;
    // The increment sits behind the kind check, so notes counts notification lines only, and just
    // the first of them is kept.
    if (j["kind"] == "notification" && notes++ == 0) first_note = line;
  }
  // One channel line per launch, but notifications from the first launch alone.
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(notes, 24);
  auto j = nlohmann::json::parse(first_note);
  // Wednesday the 23rd plus 3 days, at the same 09:30 as the launch.
  EXPECT_EQ(j["fire_time"], "2026-12-26T09:30:00");
  EXPECT_EQ(j["style"], "default");
  EXPECT_EQ(j["text"], "Come back for a new look");
}

namespace {
// Does nothing except count cool-down restarts, so the test can tell whether a press reached the
// ads manager.
struct CountingAds : AdsManager {
  int extended = 0;
  bool HasInterstitial() override { return false; }
  bool HasInterstitialFixed() override { return false; }
  void ShowInterstitials(std::function<void()>, const std::string&) override {}
  void ShowRewarded(std::function<void()>, const std::string&) override {}
  void ShowBanner() override {}
  void ShowMREC() override {}
  void HideMREC() override {}
  void ExtendAppOpenTime() override { ++extended; }
};
}  // namespace

TEST_F(EngagementTest, ReviewReportsOnlyFlowsThatCompleteAndEachPressHasItsOwnClient) {
  world->create("Analytics")->add_component<FirebaseInitialize>();
  // This flag and AdsManager::Instance are static and outlive the fixture, so the test puts both
  // back before it ends.
  FirebaseManager::hasInitialized = true;
  services::primary_analytics().set_collection_enabled(true);
  auto* review = world->create("Rate")->add_component<InAppReview>();
  EXPECT_EQ(InAppReview::Instance, review);

  // Without an ads manager the cool-down step is skipped; two presses, two flows.
  review->ShowInGameRating();
  auto first = review->_reviewManager;
  review->ShowInGameRating();
  EXPECT_NE(review->_reviewManager, first);
  // Waiting for at least two and then asserting exactly two also catches a surplus event.
  run_until([] { return services::events().count("InAppReview") >= 2; });
  EXPECT_EQ(services::events().count("InAppReview"), 2u);

  // With an ads manager, the cool-down restarts before the request.
  auto* ads = world->create("Ads")->add_component<CountingAds>();
  AdsManager::Instance = ads;
  review->ShowInGameRating();
  EXPECT_EQ(ads->extended, 1);
  run_until([] { return services::events().count("InAppReview") >= 3; });
  EXPECT_EQ(services::events().count("InAppReview"), 3u);
  AdsManager::Instance = nullptr;
  EXPECT_EQ(services::events().records().back().service, "primary");

  // No store, or a flow that fails to launch: nothing is reported.
  for (const char* cfg : {R"({"review.store": false, "review.latency_ms": 5})",
                          R"({"review.answer": "launch_error", "review.latency_ms": 5})",
                          R"({"review.answer": "request_error", "review.latency_ms": 5})"}) {
    SCOPED_TRACE(cfg);
    // A new sandbox starts with an empty event list, which is why zero is expected after the three
    // events above. Collection has to be switched on again for the same reason.
    install(cfg);
    services::primary_analytics().set_collection_enabled(true);
    review->ShowInGameRating();
    auto t0 = std::chrono::steady_clock::now();
    // A missing event cannot be waited for, so the world runs for 200 ms, forty times the
    // configured 5 ms latency.
    run_until(
        [&] { return std::chrono::steady_clock::now() - t0 > std::chrono::milliseconds(200); });
    EXPECT_EQ(services::events().count("InAppReview"), 0u);
  }
  FirebaseManager::hasInitialized = false;
}
