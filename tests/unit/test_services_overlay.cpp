// The services' overlay on screen: banners at their anchors, a full-screen ad with its close
// button once played, the consent form, the store's review card, and taps reaching them through
// the engine's input.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "harness.h"
#include "platform/review.h"
#include "platform/image.h"
#include "platform/render.h"
#include "services/control.h"
#include "services/overlay/overlay_layer.h"
#include "services/sandbox.h"

namespace {

using Rgb = std::array<int, 3>;

// The result is held as ints, not bytes, so that near() can subtract channels and get a negative
// difference. Coordinates are pixels of the 540 x 960 capture, half the reference coordinates that
// tap() takes.
Rgb at(const engine::Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

// The tolerance is per channel and inclusive: against white with the default of 12, a channel of
// 243 passes and 242 fails.
bool near(Rgb a, Rgb b, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

std::string show(Rgb c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// Counts the presses the game itself sees (those an overlay does not keep).
struct PressCounter : engine::Component {
  // Points at a counter the test owns. It has to be set before the first frame with a press, since
  // update() writes through it without a check.
  int* presses = nullptr;
  void update() override {
    if (game_object().world().input().pointer_down()) ++*presses;
  }
};

// The sandbox is declared before the world, so the world and its overlay layer are destroyed
// first, while the services are still installed.
struct OverlayTest : ::testing::Test {
  harness::Sandbox sandbox;
  std::unique_ptr<engine::World> world;
  engine::FrameRenderer* renderer = nullptr;

  void SetUp() override {
    std::string error;
    auto config = services::Config::parse(
        R"({"ads.duration": 1, "ads.autoclose": false, "admob.banner.latency_ms": 0,
            "admob.interstitial.latency_ms": 0, "consent.region": "eea",
            "consent.answer": "interactive"})",
        &error);
    ASSERT_TRUE(config) << error;
    sandbox.install(std::move(*config));
    // From here the services' time moves through advance_clock(), so latencies and ad lengths are
    // counted in frames rather than in real time.
    services::use_game_clock(true);
    engine::WorldOptions o;
    // Half the 1080 x 1920 reference size on both axes, which is why tests divide reference
    // coordinates by 2 to find a pixel.
    o.screen_width = 540;
    o.screen_height = 960;
    world = harness::make_world(o);
    engine::register_render_classes();
    world->add_subsystem(
        std::make_unique<engine::FrameRenderer>(*world, engine::FrameRenderer::Options{}));
    // A borrowed pointer: the world owns the subsystem.
    renderer = world->subsystem<engine::FrameRenderer>();
    world->add_subsystem(std::make_unique<services::OverlayLayer>(*world));
  }
  // The engine and the services' clock move by the same step, the engine first. A reply that falls
  // due in one frame is therefore seen by the engine in the next. 60 frames make one second for
  // both.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      world->step(1.0 / 60);
      services::advance_clock(1.0 / 60);
    }
  }
  // Renders the current state without moving time, so a check on the image belongs to the frame
  // just run. The PNG in the temporary folder is for looking at; the checks use the returned
  // image.
  engine::Image shot(const char* name) {
    renderer->render();
    auto img = renderer->capture();
    engine::save_png(img, (std::filesystem::temp_directory_path() /
                           ("salon_overlay_" + std::string(name) + ".png"))
                              .string());
    return img;
  }
  // A tap at reference coordinates (1080 x 1920), through the engine's input.
  void tap(float x, float y) {
    // Press and release get a frame each, so a component that polls the pointer in update() has a
    // frame in which to see the press.
    world->input().feed_pointer({x / 2, y / 2}, true);
    frames(1);
    world->input().feed_pointer({x / 2, y / 2}, false);
    frames(1);
  }
};

TEST_F(OverlayTest, BannerInterstitialAndConsentFormAreDrawnAndAnswerTaps) {
  auto& net = services::admob_network();
  auto banner = net.create_banner(
      "ca-app-pub-test/banner",
      services::admob::anchored_adaptive_banner_size(services::admob::AdSize::FullWidth),
      services::admob::AdPosition::Bottom);
  banner->load({});
  frames(2);
  auto img = shot("banner");
  // Sampled well above the banner, and compared again after the ad closes to show that the game's
  // picture is back.
  const Rgb background = at(img, 270, 400);
  // The banner touches the bottom edge: 30 pixels up is inside it and 100 pixels up is already
  // above it.
  EXPECT_TRUE(near(at(img, 20, 960 - 30), {255, 255, 255})) << show(at(img, 20, 960 - 30));
  EXPECT_FALSE(near(at(img, 20, 960 - 100), {255, 255, 255}));

  std::shared_ptr<services::admob::InterstitialAd> ad;
  net.load_interstitial("ca-app-pub-test/inter", {}, [&](auto a, auto) { ad = a; });
  // With a latency of 0 the reply is due on the next clock step, so one frame is enough for it.
  frames(1);
  ASSERT_TRUE(ad);
  bool closed = false;
  ad->on_full_screen_closed.add([&] { closed = true; });
  ad->show();
  frames(1);
  img = shot("interstitial_playing");
  EXPECT_TRUE(near(at(img, 5, 5), {23, 28, 41})) << show(at(img, 5, 5));
  const auto c = services::Overlay::kCloseButton;
  // The sample lies a quarter of the way down the button, off its centre, and is halved from
  // reference units to pixels. The tap below goes to the centre.
  const int cx = static_cast<int>((c.x + c.w / 2) / 2), cy = static_cast<int>((c.y + c.h / 4) / 2);
  EXPECT_FALSE(near(at(img, cx, cy), {242, 242, 247})) << "no close button while it plays";
  tap(c.x + c.w / 2, c.y + c.h / 2);
  EXPECT_FALSE(closed);
  // Together with the 3 frames since show() this makes 63 frames, or 1.05 s, past the ad's length
  // of 1 s. With autoclose off, the ad then waits for its button.
  frames(60);
  img = shot("interstitial_played");
  EXPECT_TRUE(near(at(img, cx, cy), {242, 242, 247})) << show(at(img, cx, cy));
  // The game under the ad does not see the taps meant for the ad.
  int game_presses = 0;
  // Added only now, so that the count starts with the tap on the close button.
  world->create("Game")->add_component<PressCounter>()->presses = &game_presses;
  tap(c.x + c.w / 2, c.y + c.h / 2);
  frames(1);
  EXPECT_TRUE(closed);
  EXPECT_EQ(game_presses, 0) << "the close tap stays with the ad";
  tap(100, 100);
  EXPECT_EQ(game_presses, 1) << "once the ad is gone the game has the pointer again";
  img = shot("after_close");
  EXPECT_TRUE(near(at(img, 270, 400), background));

  bool updated = false, dismissed = false;
  services::consent_service().update({}, [&](auto) { updated = true; });
  // Half a second for the update to answer; the settings above leave the consent latency at its
  // default.
  frames(30);
  ASSERT_TRUE(updated);
  services::consent_service().load_and_show_consent_form_if_required(
      [&](auto) { dismissed = true; });
  frames(1);
  img = shot("consent_form");
  const auto a = services::Overlay::kAcceptButton;
  EXPECT_TRUE(
      near(at(img, static_cast<int>(a.x / 2 + 10), static_cast<int>(a.y / 2 + 5)), {26, 115, 230}));
  tap(a.x + 20, a.y + 20);
  frames(1);
  EXPECT_TRUE(dismissed);
  // Accepting writes the choice to the app's default shared preferences, one digit for each
  // purpose.
  EXPECT_EQ(services::android_bridge().default_shared_preferences().get_string(
                "IABTCF_PurposeConsents", ""),
            "11111111111");
}

TEST_F(OverlayTest, TheReviewFlowDrawsTheStoresCardOverTheGameUntilItIsAnswered) {
  // Settings can change while the sandbox runs; the review flow picks these up at its next launch.
  services::config().set("review.answer", "interactive");
  services::config().set("review.latency_ms", "0");
  int game_presses = 0;
  world->create("Game")->add_component<PressCounter>()->presses = &game_presses;
  // A light background, about 230 of 255 per channel, leaves room to measure the dimming under the
  // card.
  harness::add_main_camera(*world, "Camera")->background = {0.9f, 0.9f, 0.9f, 1};
  const Rgb background = at(shot("before_review"), 270, 200);

  // Requests a flow and launches it; the returned flag turns true when the launch completes.
  std::vector<std::shared_ptr<services::ReviewClient>> clients;
  auto launch = [&] {
    // Shared with the callback because the flow may end long after launch() has returned. It stays
    // without a value while the card is open.
    auto done = std::make_shared<std::optional<services::ReviewError>>();
    auto client = std::shared_ptr<services::ReviewClient>(services::review().create_client());
    clients.push_back(client);
    client->request_review_flow([client, done](services::ReviewError e, services::ReviewInfo info) {
      EXPECT_EQ(e, services::ReviewError::NoError);
      client->launch_review_flow(info, [done](services::ReviewError e) { *done = e; });
    });
    // Both steps have no latency, but the launch starts from the request's reply, so there is a
    // frame for each.
    frames(2);
    return done;
  };
  auto card = [] { return services::overlay().snapshot().review; };
  auto centre = [](services::OverlayRect r) { return std::pair{r.x + r.w / 2, r.y + r.h / 2}; };
  // Counts from 0: star(2) is the third star and gives a rating of 3.
  auto star = [](int i) {
    auto r = services::Overlay::kReviewStar;
    r.x += services::Overlay::kStarStep * float(i);
    return r;
  };

  auto first = launch();
  ASSERT_TRUE(card());
  EXPECT_TRUE(card()->interactive);
  frames(30);
  EXPECT_FALSE(first->has_value()) << "the flow waits for the player";
  auto img = shot("review_card");
  EXPECT_TRUE(near(at(img, 20, 950), {255, 255, 255})) << "the sheet";
  // This point is above the sheet, so it shows the game itself, darker by more than 40 levels in
  // red.
  EXPECT_LT(at(img, 270, 200)[0], background[0] - 40) << "the game dimmed under it";
  // The game gets no taps while the card is up; "Submit" waits for a star.
  tap(100, 200);
  auto [sx, sy] = centre(services::Overlay::kReviewSubmit);
  tap(sx, sy);
  EXPECT_EQ(game_presses, 0);
  ASSERT_TRUE(card());
  auto [x3, y3] = centre(star(2));
  tap(x3, y3);
  ASSERT_TRUE(card());
  EXPECT_EQ(card()->stars, 3);
  img = shot("review_three_stars");
  EXPECT_TRUE(near(at(img, int(x3 / 2), int(y3 / 2)), {250, 179, 13}, 30))
      << show(at(img, int(x3 / 2), int(y3 / 2)));
  auto [x4, y4] = centre(star(3));
  EXPECT_TRUE(near(at(img, int(x4 / 2), int(y4 / 2)), {255, 255, 255})) << "an empty star";

  // A flow launched while the card is up ends without a second card.
  auto second = launch();
  frames(1);
  // The second flow reports the same result as an answered one, so a caller cannot tell from it
  // whether a card was shown.
  EXPECT_EQ(*second, services::ReviewError::NoError);
  EXPECT_EQ(card()->stars, 3) << "the first card stays";

  // The same tap that did nothing earlier now closes the card, because a rating has been chosen.
  tap(sx, sy);
  frames(1);
  EXPECT_FALSE(card());
  EXPECT_EQ(*first, services::ReviewError::NoError);
  tap(100, 200);
  EXPECT_EQ(game_presses, 1) << "the game has the pointer again";

  // A script answers as the player would; "ok" answers by itself after its delay.
  auto third = launch();
  services::config().set("review.choose", "submit:9");
  EXPECT_TRUE(card()) << "not an answer";
  services::config().set("review.choose", "not_now");
  frames(1);
  EXPECT_FALSE(card());
  // Declining is not an error: the flow ends as it does after a submitted rating.
  EXPECT_EQ(*third, services::ReviewError::NoError);
  services::config().set("review.answer", "ok");
  services::config().set("review.answer_delay_ms", "500");
  auto fourth = launch();
  ASSERT_TRUE(card());
  EXPECT_FALSE(card()->interactive);
  // With the 2 frames in launch() this is at most 22 frames, about 0.37 s, short of the 500 ms
  // delay. The next 20 bring it to about 0.7 s.
  frames(20);
  EXPECT_TRUE(card());
  frames(20);
  EXPECT_FALSE(card());
  EXPECT_EQ(*fourth, services::ReviewError::NoError);

  // A flow that fails to launch shows nothing.
  services::config().set("review.answer", "launch_error");
  // The request itself still succeeds, as the check inside launch() demands; the error arrives
  // from the launch step.
  auto failed = launch();
  frames(1);
  EXPECT_FALSE(card());
  EXPECT_EQ(*failed, services::ReviewError::ErrorLaunchingFlow);
}

}  // namespace
