// The services' overlay on screen: banners at their anchors, a full-screen ad with its close
// button once played, the consent form, and taps reaching them through the engine's input.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/image.h"
#include "platform/render.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "services/overlay/overlay_layer.h"
#include "services/sandbox.h"

namespace {

using Rgb = std::array<int, 3>;

Rgb at(const engine::Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tol = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tol) return false;
  return true;
}

std::string show(Rgb c) {
  return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

struct OverlayTest : ::testing::Test {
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
    services::install_sandbox(std::move(*config), {});
    services::use_game_clock(true);
    engine::WorldOptions o;
    o.screen_width = 540;
    o.screen_height = 960;
    world = std::make_unique<engine::World>(o);
    engine::register_render_classes();
    world->add_subsystem(
        std::make_unique<engine::FrameRenderer>(*world, engine::FrameRenderer::Options{}));
    renderer = world->subsystem<engine::FrameRenderer>();
    world->add_subsystem(std::make_unique<services::OverlayLayer>(*world));
  }
  void TearDown() override {
    world.reset();
    services::uninstall_sandbox();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      world->step(1.0 / 60);
      services::advance_clock(1.0 / 60);
    }
  }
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
  const Rgb background = at(img, 270, 400);
  EXPECT_TRUE(near(at(img, 20, 960 - 30), {255, 255, 255})) << show(at(img, 20, 960 - 30));
  EXPECT_FALSE(near(at(img, 20, 960 - 100), {255, 255, 255}));

  std::shared_ptr<services::admob::InterstitialAd> ad;
  net.load_interstitial("ca-app-pub-test/inter", {}, [&](auto a, auto) { ad = a; });
  frames(1);
  ASSERT_TRUE(ad);
  bool closed = false;
  ad->on_full_screen_closed.add([&] { closed = true; });
  ad->show();
  frames(1);
  img = shot("interstitial_playing");
  EXPECT_TRUE(near(at(img, 5, 5), {23, 28, 41})) << show(at(img, 5, 5));
  const auto c = services::Overlay::kCloseButton;
  const int cx = static_cast<int>((c.x + c.w / 2) / 2), cy = static_cast<int>((c.y + c.h / 4) / 2);
  EXPECT_FALSE(near(at(img, cx, cy), {242, 242, 247})) << "no close button while it plays";
  tap(c.x + c.w / 2, c.y + c.h / 2);
  EXPECT_FALSE(closed);
  frames(60);
  img = shot("interstitial_played");
  EXPECT_TRUE(near(at(img, cx, cy), {242, 242, 247})) << show(at(img, cx, cy));
  // The game under the ad does not see the taps meant for the ad.
  int game_presses = 0;
  struct Watch : engine::Component {
    int* presses = nullptr;
    void update() override {
      if (game_object().world().input().pointer_down()) ++*presses;
    }
  };
  world->create("Game")->add_component<Watch>()->presses = &game_presses;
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
  EXPECT_EQ(services::android_bridge().default_shared_preferences().get_string(
                "IABTCF_PurposeConsents", ""),
            "11111111111");
}

}  // namespace
