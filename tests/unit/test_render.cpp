#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif
#include <utility>

#include "harness.h"
#include "platform/bind.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "engine/render/blend16.h"
#include "engine/render/render_internal.h"

using namespace engine;

namespace {

using Rgba = std::array<int, 4>;

Rgba at(const Image& img, int x, int y) {
  const std::uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult near(const Rgba& got, const Rgba& want, int tol = 3) {
  for (int i = 0; i < 4; ++i)
    if (std::abs(got[i] - want[i]) > tol)
      return ::testing::AssertionFailure()
             << "got (" << got[0] << "," << got[1] << "," << got[2] << "," << got[3] << ") want ("
             << want[0] << "," << want[1] << "," << want[2] << "," << want[3] << ")";
  return ::testing::AssertionSuccess();
}

Image solid(int w, int h, Rgba c) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      for (int k = 0; k < 4; ++k) p[k] = std::uint8_t(c[k]);
    }
  return img;
}

std::shared_ptr<Sprite> solid_sprite(int w, int h, Rgba c) {
  return Sprite::from_texture(Texture::from_image(solid(w, h, c)));
}

const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// A 200x200 screen where one world unit is 100 pixels: sprites at 100 ppu map 1:1 to pixels,
// and the world origin is the screen centre (100, 100).
struct RenderTest : ::testing::Test {
  harness::TempDir dir{"render_test"};
  std::unique_ptr<World> world;
  FrameRenderer* renderer = nullptr;
  Camera* camera = nullptr;

  void SetUp() override {
    std::filesystem::create_directories(dir / "art");
    std::filesystem::create_directories(dir / "scenes");
    WorldOptions o;
    o.content_dir = dir;
    o.screen_width = 200;
    o.screen_height = 200;
    world = harness::make_world(o);
    register_render_classes();
    world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
    renderer = world->subsystem<FrameRenderer>();
    camera = harness::add_main_camera(*world, "Camera");
    camera->orthographic_size = 1;
    camera->background = {0, 0, 1, 1};
  }
  // A test may tear its world down and set up another.
  void TearDown() override { world.reset(); }
  SpriteRenderer* add_sprite(std::shared_ptr<Sprite> s, Vec2 pos = {}, int order = 0,
                             GameObject* parent = nullptr) {
    GameObject* o = world->create("S", parent);
    o->transform.local_position = {pos.x, pos.y, 0};
    auto* sr = o->add_component<SpriteRenderer>();
    sr->sprite = std::move(s);
    sr->sorting_order = order;
    return sr;
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
};

}  // namespace

TEST_F(RenderTest, SpriteAppearsAtItsScreenPositionWithItsSize) {
  // The camera looks at (3, -2); a 20x20 red sprite there lands in the middle of the frame.
  camera->transform().local_position = {3, -2, -10};
  add_sprite(solid_sprite(20, 20, kRed), {3, -2});
  Image img = renderer->capture();
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 200);
  EXPECT_TRUE(near(at(img, 100, 100), kRed));
  EXPECT_TRUE(near(at(img, 91, 109), kRed));
  EXPECT_TRUE(near(at(img, 88, 100), kBlue));
  EXPECT_TRUE(near(at(img, 100, 112), kBlue));
  EXPECT_TRUE(near(at(img, 0, 0), kBlue));

  // A sprite 0.5 units right and up of the camera sits 50 px right and 50 px up on screen.
  add_sprite(solid_sprite(10, 10, kGreen), {3.5f, -1.5f});
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 150, 50), kBlue)) << "capture returns the last frame, not a new one";
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 150, 50), kGreen));

  // A half-width viewport letterboxes: black bars, the sprite in the viewport's centre.
  camera->viewport = {0.25f, 0, 0.5f, 1};
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 10, 100), kBlack));
  EXPECT_TRUE(near(at(img, 190, 100), kBlack));
  EXPECT_TRUE(near(at(img, 60, 20), kBlue));
  EXPECT_TRUE(near(at(img, 100, 100), kRed));
}

TEST_F(RenderTest, HeadlessWorldsRenderOnlyWhenAsked) {
  auto sprite = solid_sprite(8, 8, kRed);
  add_sprite(sprite);
  world->step();
  EXPECT_EQ(sprite->texture->uploaded_bytes(), 0u) << "no frame was requested";
  world->request_render();
  world->step();
  EXPECT_EQ(sprite->texture->uploaded_bytes(), 8u * 8 * 4);
}

TEST_F(RenderTest, SortingLayerThenOrderThenCreationDecides) {
  struct Case {
    const char* layer_a;
    int order_a;
    const char* layer_b;
    int order_b;
    Rgba winner;  // a is red and created first, b is green
  } cases[] = {
      {"Default", 1, "Default", 0, kRed},       {"Default", 0, "Default", 1, kGreen},
      {"Default", 0, "Default", 0, kGreen},     {"Foreground", -5, "Default", 9, kRed},
      {"Background", 9, "Default", -9, kGreen}, {"NoSuchLayer", 2, "Default", 1, kRed},
  };
  for (const auto& c : cases) {
    auto* a = add_sprite(solid_sprite(20, 20, kRed));
    auto* b = add_sprite(solid_sprite(20, 20, kGreen), {0.05f, 0});
    a->sorting_layer = c.layer_a;
    a->sorting_order = c.order_a;
    b->sorting_layer = c.layer_b;
    b->sorting_order = c.order_b;
    renderer->render();
    Image img = renderer->capture();
    EXPECT_TRUE(near(at(img, 102, 100), c.winner))
        << c.layer_a << " " << c.order_a << " vs " << c.layer_b << " " << c.order_b;
    world->destroy(&a->game_object());
    world->destroy(&b->game_object());
    world->step();
  }
}

TEST_F(RenderTest, TintFlipRotationAndScaleFollowTheTransform) {
  // Left half red, right half green, 40x10.
  Image two = solid(40, 10, kRed);
  for (int y = 0; y < 10; ++y)
    for (int x = 20; x < 40; ++x) two.pixel(x, y)[0] = 0, two.pixel(x, y)[1] = 255;
  auto halves = Sprite::from_texture(Texture::from_image(two));

  auto* sr = add_sprite(halves);
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 85, 100), kRed));
  EXPECT_TRUE(near(at(img, 115, 100), kGreen));

  sr->flip_x = true;
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 85, 100), kGreen));
  EXPECT_TRUE(near(at(img, 115, 100), kRed));
  sr->flip_x = false;

  // Rotated 90 degrees counter-clockwise: the red (left) half points down on screen.
  sr->transform().local_rotation = {0, 0, 90};
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 115), kRed));
  EXPECT_TRUE(near(at(img, 100, 85), kGreen));
  EXPECT_TRUE(near(at(img, 115, 100), kBlue));

  // Scale 4 in x makes it 160 px wide; a y-rotation of 60 degrees squashes that to 80.
  sr->transform().local_rotation = {0, 0, 0};
  sr->transform().local_scale = {4, 1, 1};
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 25, 100), kRed));
  EXPECT_TRUE(near(at(img, 175, 100), kGreen));
  sr->transform().local_rotation = {0, 60, 0};
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 65, 100), kRed));
  EXPECT_TRUE(near(at(img, 135, 100), kGreen));
  EXPECT_TRUE(near(at(img, 25, 100), kBlue));

  // Tint multiplies the texture; its alpha blends over the background.
  sr->transform().local_rotation = {};
  sr->transform().local_scale = {1, 1, 1};
  sr->sprite = solid_sprite(40, 10, kWhite);
  sr->color = {1, 0.5f, 0, 0.5f};
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), {128, 64, 128, 255}));
}

TEST_F(RenderTest, TurnedSpritesCoverTheirAreaWithCleanEdges) {
  // A white 40x10 bar inside a transparent black border, stretched to 40x20 and turned 45
  // degrees, tinted half-transparent green over the blue background.
  Image bar = solid(44, 14, {0, 0, 0, 0});
  for (int y = 2; y < 12; ++y)
    for (int x = 2; x < 42; ++x)
      for (int k = 0; k < 4; ++k) bar.pixel(x, y)[k] = 255;
  auto* sr = add_sprite(Sprite::from_texture(Texture::from_image(bar)));
  sr->transform().local_rotation = {0, 0, 45};
  sr->transform().local_scale = {1, 2, 1};
  sr->color = {0, 1, 0, 0.5f};
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), {0, 128, 128, 255}));
  int covered = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      Rgba p = at(img, x, y);
      EXPECT_EQ(p[0], 0) << x << "," << y;  // the black border never shows
      EXPECT_GE(p[2], 127) << x << "," << y;
      if (p[1] > 64) ++covered;
    }
  EXPECT_NEAR(covered, 40 * 20, 40);
}

TEST_F(RenderTest, ScaledSpritesFilterWithoutDarkFringes) {
  // A white 20x20 block inside a transparent black border, over the blue background: every
  // pixel the filter touches must be a mix of the tinted white and blue. Black leaking in from
  // the border would darken the mix below what its coverage says.
  Image block = solid(24, 24, {0, 0, 0, 0});
  for (int y = 2; y < 22; ++y)
    for (int x = 2; x < 22; ++x)
      for (int k = 0; k < 4; ++k) block.pixel(x, y)[k] = 255;
  auto sprite = Sprite::from_texture(Texture::from_image(block));
  struct Case {
    const char* name;
    Vec3 scale;
    float turn;
    Color tint;
    Rgba centre;
  };
  const Case cases[] = {
      {"stretched", {3.3f, 2.1f, 1}, 0, {1, 1, 1, 1}, kWhite},
      {"shrunk", {0.45f, 0.6f, 1}, 0, {1, 1, 1, 1}, kWhite},
      {"mirrored and stretched", {-2.5f, 1.7f, 1}, 0, {1, 1, 1, 1}, kWhite},
      {"turned and stretched", {1.4f, 3, 1}, 33, {1, 1, 1, 1}, kWhite},
      {"turned, shrunk, tinted", {0.7f, 0.8f, 1}, -71, {1, 0.5f, 0, 0.5f}, {128, 64, 128, 255}},
      {"stretched, faded", {2, 2, 1}, 0, {1, 1, 1, 0.25f}, {64, 64, 255, 255}},
  };
  auto* sr = add_sprite(sprite);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sr->transform().local_scale = c.scale;
    sr->transform().local_rotation = {0, 0, c.turn};
    sr->color = c.tint;
    renderer->render();
    Image img = renderer->capture();
    EXPECT_TRUE(near(at(img, 100, 100), c.centre));
    int touched = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        Rgba p = at(img, x, y);
        if (p[0] == 0 && p[1] == 0) continue;  // background
        ++touched;
        // White tinted t with coverage a over blue: (a t.r, a t.g, a t.b + 1 - a) * 255.
        float a = p[0] / (255 * c.tint.r);
        ASSERT_NEAR(p[1], a * c.tint.g * 255, 2) << x << "," << y;
        ASSERT_NEAR(p[2], (a * c.tint.b + 1 - a) * 255, 2) << x << "," << y;
        ASSERT_EQ(p[3], 255);
      }
    float area = 20 * 20 * std::fabs(c.scale.x * c.scale.y);
    EXPECT_NEAR(touched, area, 4 * 20 * (std::fabs(c.scale.x) + std::fabs(c.scale.y)) + 8);
  }
}

TEST_F(RenderTest, ScaledHalfTransparentPixelsBlendByTheirAlpha) {
  // (200, 100, 50) at alpha 128, stretched and turned, over blue; then faded by half more.
  auto* sr = add_sprite(solid_sprite(9, 9, {200, 100, 50, 128}));
  sr->transform().local_scale = {3, 3, 1};
  sr->transform().local_rotation = {0, 0, 30};
  for (auto [fade, want] :
       {std::pair{1.0f, Rgba{100, 50, 152, 255}}, std::pair{0.5f, Rgba{50, 25, 204, 255}}}) {
    sr->color = {1, 1, 1, fade};
    renderer->render();
    EXPECT_TRUE(near(at(renderer->capture(), 100, 100), want)) << fade;
    EXPECT_TRUE(near(at(renderer->capture(), 100, 90), want)) << fade;
  }
}

TEST_F(RenderTest, StretchedSpritesInterpolateBetweenTexelCentres) {
  // A 16-texel ramp (red 8, 24, ... 248) stretched 7.3x across, alone and turned a half turn:
  // each pixel shows the ramp at its centre's place, clamped at the ends, with no seams where
  // the rows are cut into blocks or meet the edges. The ramp is part of a texture with clear
  // pixels below it, as in an atlas.
  Image ramp = make_image(16, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* p = ramp.pixel(x, y);
      p[0] = std::uint8_t(16 * x + 8), p[1] = 0, p[2] = 0, p[3] = 255;
    }
  auto sprite = Sprite::from_texture(Texture::from_image(ramp));
  sprite->rect = {0, 0, 16, 2};
  auto* sr = add_sprite(sprite);
  const float k = 7.3f, left = 100 - 8 * k;
  for (float turn : {0.0f, 180.0f}) {
    SCOPED_TRACE(turn);
    sr->transform().local_scale = {k, 4, 1};
    sr->transform().local_rotation = {0, 0, turn};
    renderer->render();
    Image img = renderer->capture();
    for (int x = int(std::ceil(left)) + 1; x < int(200 - left) - 1; ++x) {
      float u = (x + 0.5f - left) / k - 0.5f;
      if (turn != 0) u = 15 - u;
      float want = 16 * std::clamp(u, 0.0f, 15.0f) + 8;
      EXPECT_NEAR(at(img, x, 100)[0], want, 2.5) << x;
    }
  }
}

TEST_F(RenderTest, ScaledSpritesShowChangesOfTheirTexture) {
  // A paint layer: a texture changed between frames, drawn stretched and turned. Each change
  // shows whether it reaches the frame by a draw, an explicit upload or the greyscale copy.
  auto tex = Texture::from_image(solid(20, 20, kRed));
  auto* sr = add_sprite(Sprite::from_texture(tex));
  sr->transform().local_scale = {2, 2, 1};
  sr->transform().local_rotation = {0, 0, 90};
  renderer->render();
  auto paint = [&](int x0, int y0, Rgba c) {
    for (int y = y0; y < y0 + 4; ++y)
      for (int x = x0; x < x0 + 4; ++x)
        for (int k = 0; k < 4; ++k) tex->pixels().pixel(x, y)[k] = std::uint8_t(c[k]);
    tex->mark_dirty(x0, y0, 4, 4);
  };
  // Turned a quarter, texel (x, y) lands at screen (80 + 2y, 120 - 2x) and upwards.
  auto screen = [&](int tx, int ty) { return at(renderer->capture(), 80 + 2 * ty, 119 - 2 * tx); };

  paint(2, 2, kGreen);
  renderer->render();
  EXPECT_TRUE(near(screen(3, 3), kGreen));
  EXPECT_TRUE(near(screen(12, 12), kRed));

  paint(12, 12, {0, 0, 0, 0});  // erased to transparent: the background shows through
  tex->upload();                // uploaded before the frame draws it
  renderer->render();
  EXPECT_TRUE(near(screen(13, 13), kBlue));
  EXPECT_TRUE(near(screen(3, 3), kGreen));

  sr->greyscale = true;
  renderer->render();
  paint(2, 12, kWhite);
  renderer->render();
  EXPECT_TRUE(near(screen(3, 13), kWhite));
  EXPECT_TRUE(near(screen(3, 3), {149, 149, 149, 255}));
  sr->greyscale = false;
  renderer->render();
  EXPECT_TRUE(near(screen(3, 13), kWhite));
  EXPECT_TRUE(near(screen(8, 8), kRed));

  // New pixels of another size replace the old ones.
  tex->pixels() = solid(10, 10, kGreen);
  tex->mark_all_dirty();
  sr->sprite = Sprite::from_texture(tex);
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 100, 100), kGreen));
}

TEST_F(RenderTest, ShearedMatrixStillCoversTheRightPixels) {
  // A rotated child of a non-uniformly scaled parent is a parallelogram, not a rotated rectangle.
  GameObject* parent = world->create("P");
  parent->transform.local_scale = {3, 1, 1};
  auto* sr = add_sprite(solid_sprite(20, 20, kRed), {}, 0, parent);
  sr->transform().local_rotation = {0, 0, 45};
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), kRed));
  // The rotated square's corner at local (10, 10) maps to (0, 14.1) then x*3: straight up stays
  // at x = 100, while the right corner (14.1, 0) stretches to x = 142.
  EXPECT_TRUE(near(at(img, 100, 88), kRed));
  EXPECT_TRUE(near(at(img, 136, 100), kRed));
  EXPECT_TRUE(near(at(img, 100, 80), kBlue));
  EXPECT_TRUE(near(at(img, 128, 88), kBlue));
}

TEST_F(RenderTest, GreyscaleDrawsAGreyCopyThatFollowsChanges) {
  auto sprite = solid_sprite(20, 20, kRed);
  auto* sr = add_sprite(sprite);
  sr->greyscale = true;
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), {76, 76, 76, 255}));

  // Paint one green pixel block into the source: the grey copy follows.
  Image& px = sprite->texture->pixels();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) px.pixel(x, y)[0] = 0, px.pixel(x, y)[1] = 255;
  sprite->texture->mark_dirty(0, 0, 4, 4);
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 91, 91), {149, 149, 149, 255}));
  EXPECT_TRUE(near(at(img, 100, 100), {76, 76, 76, 255}));

  sr->greyscale = false;
  renderer->render();
  img = renderer->capture();
  EXPECT_TRUE(near(at(img, 91, 91), kGreen)) << "the colour copy got the change too";
  EXPECT_TRUE(near(at(img, 100, 100), kRed));
}

TEST_F(RenderTest, MaskedSpritesShowOnlyInsideOrOutsideOpaqueMaskPixels) {
  // Mask: 40x40 at the left; its right half is nearly transparent (under the cutoff).
  Image mimg = solid(40, 40, kWhite);
  for (int y = 0; y < 40; ++y)
    for (int x = 20; x < 40; ++x) mimg.pixel(x, y)[3] = 25;
  GameObject* m = world->create("Mask");
  m->transform.local_position = {-0.5f, 0, 0};
  m->add_component<SpriteMask>()->sprite = Sprite::from_texture(Texture::from_image(mimg));

  auto* sr = add_sprite(solid_sprite(160, 20, kRed));
  sr->color = {1, 1, 1, 0.5f};
  add_sprite(solid_sprite(10, 10, kGreen), {0.5f, 0.5f});

  struct Case {
    MaskInteraction mode;
    Rgba inside, semi, outside;  // mask's opaque half, its faint half, no mask
  } cases[] = {
      {MaskInteraction::None, {128, 0, 128, 255}, {128, 0, 128, 255}, {128, 0, 128, 255}},
      {MaskInteraction::VisibleInsideMask, {128, 0, 128, 255}, kBlue, kBlue},
      {MaskInteraction::VisibleOutsideMask, kBlue, {128, 0, 128, 255}, {128, 0, 128, 255}},
  };
  for (const auto& c : cases) {
    sr->mask_interaction = c.mode;
    renderer->render();
    Image img = renderer->capture();
    SCOPED_TRACE(int(c.mode));
    EXPECT_TRUE(near(at(img, 40, 100), c.inside));
    EXPECT_TRUE(near(at(img, 60, 100), c.semi));
    EXPECT_TRUE(near(at(img, 150, 100), c.outside));
    EXPECT_TRUE(near(at(img, 150, 50), kGreen)) << "unmasked sprites are untouched";
  }

  // A mask with a custom range acts only on sorting orders in (back, front].
  auto* mask = m->get_component<SpriteMask>();
  mask->is_custom_range = true;
  mask->back_sorting_order = 4;
  mask->front_sorting_order = 6;
  sr->mask_interaction = MaskInteraction::VisibleInsideMask;
  for (int order : {4, 5, 6, 7}) {
    sr->sorting_order = order;
    renderer->render();
    SCOPED_TRACE(order);
    bool acts = order == 5 || order == 6;
    EXPECT_TRUE(near(at(renderer->capture(), 40, 100), acts ? Rgba{128, 0, 128, 255} : kBlue));
    EXPECT_TRUE(near(at(renderer->capture(), 150, 100), kBlue));
  }
  sr->sorting_order = 0;
  mask->is_custom_range = false;

  // Without any active mask nothing is inside one.
  m->set_active(false);
  sr->mask_interaction = MaskInteraction::VisibleInsideMask;
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 40, 100), kBlue));
  sr->mask_interaction = MaskInteraction::VisibleOutsideMask;
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 40, 100), {128, 0, 128, 255}));
}

TEST_F(RenderTest, DrawingUploadsOnlyTheDirtyRectangle) {
  // An opaque texture goes to the renderer's copy; a blended one drawn one texel a pixel is
  // blended straight from its own pixels and uploads nothing.
  auto clear = Texture::create(64, 64);
  add_sprite(Sprite::from_texture(clear), {0.5f, 0.5f});
  auto tex = Texture::create(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) tex->pixels().pixel(x, y)[2] = tex->pixels().pixel(x, y)[3] = 255;
  auto sprite = Sprite::from_texture(tex);
  add_sprite(sprite);
  EXPECT_EQ(tex->dirty_rect().w, 0);
  renderer->render();
  const std::size_t full = 64 * 64 * 4;
  EXPECT_EQ(tex->uploaded_bytes(), full);
  EXPECT_EQ(clear->uploaded_bytes(), 0u);
  EXPECT_NE(tex->gpu_handle(), nullptr);

  // Two changes merge into their union; the part outside the texture is dropped.
  for (auto [x, y] : {std::pair{10, 10}, std::pair{21, 21}}) {
    std::uint8_t* p = tex->pixels().pixel(x, y);
    p[0] = 255, p[2] = 0;
  }
  tex->mark_dirty(10, 10, 4, 4);
  tex->mark_dirty(20, 20, 2, 2);
  EXPECT_EQ(tex->dirty_rect(), (Rect{10, 10, 12, 12}));
  renderer->render();
  EXPECT_EQ(tex->uploaded_bytes(), full + 12 * 12 * 4);
  EXPECT_EQ(tex->dirty_rect().w, 0);
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100 - 32 + 21, 100 - 32 + 21), kRed)) << "the change reached the frame";
  EXPECT_TRUE(near(at(img, 100 - 32 + 15, 100 - 32 + 15), kBlue));

  renderer->render();
  EXPECT_EQ(tex->uploaded_bytes(), full + 12 * 12 * 4) << "nothing changed, nothing uploaded";
  tex->mark_dirty(60, 60, 10, 10);
  EXPECT_EQ(tex->dirty_rect(), (Rect{60, 60, 4, 4}));
  tex->upload();
  EXPECT_EQ(tex->uploaded_bytes(), full + 12 * 12 * 4 + 4 * 4 * 4);
  tex->mark_dirty(-10, -10, 5, 5);
  EXPECT_EQ(tex->dirty_rect().w, 0);
}

TEST_F(RenderTest, TexturesOutliveRenderersAndRenderersOutliveTextures) {
  auto shared = solid_sprite(10, 10, kRed);
  add_sprite(shared);
  renderer->render();
  EXPECT_NE(shared->texture->gpu_handle(), nullptr);
  // The world and its renderer go; the texture stays usable in the next world.
  TearDown();
  EXPECT_EQ(shared->texture->gpu_handle(), nullptr);
  SetUp();
  add_sprite(shared);
  auto doomed = solid_sprite(10, 10, kGreen);
  add_sprite(doomed, {0.5f, 0});
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 100, 100), kRed));
  EXPECT_EQ(shared->texture->uploaded_bytes(), 2u * 10 * 10 * 4) << "uploaded again once";
  // A texture dying first frees its GPU copy; the renderer carries on.
  world->find_all<SpriteRenderer>().back()->sprite.reset();
  doomed.reset();
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 150, 100), kBlue));
  // A second renderer takes the texture over.
  World other(world->options());
  other.add_subsystem(std::make_unique<FrameRenderer>(other, FrameRenderer::Options{}));
  other.create("C")->add_component<Camera>()->orthographic_size = 1;
  other.create("S")->add_component<SpriteRenderer>()->sprite = shared;
  EXPECT_TRUE(near(at(other.subsystem<FrameRenderer>()->capture(), 100, 100), kRed));
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 100, 100), kRed));
}

TEST_F(RenderTest, SpritesLoadFromSvgAndPngWithFillScaleAndCache) {
  write("art/box.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                       R"(<rect width="30" height="20" fill="{{COLOR}}"/></svg>)");
  write("art/plain.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">)"
                         R"(<rect width="30" height="20" fill="#00ff00"/></svg>)");
  ASSERT_TRUE(save_png(solid(6, 4, {10, 20, 30, 255}), (dir / "art/p.png").string()));

  std::string err;
  auto plain = load_sprite(std::string("art/plain.svg"), &err);
  ASSERT_TRUE(plain) << err;
  EXPECT_EQ(plain->texture->width(), 30);
  EXPECT_EQ(plain->texture->height(), 20);
  EXPECT_TRUE(near(at(plain->texture->pixels(), 15, 10), kGreen));
  EXPECT_EQ(plain, load_sprite(std::string("art/plain.svg"))) << "cached";

  nlohmann::json desc = {{"svg", "art/box.svg"},
                         {"fill", {{"{{COLOR}}", "#aa5500"}}},
                         {"pivot", {0.5, 0}},
                         {"ppu", 50}};
  auto filled = load_sprite(desc, &err);
  ASSERT_TRUE(filled) << err;
  EXPECT_TRUE(near(at(filled->texture->pixels(), 15, 10), {170, 85, 0, 255}));
  EXPECT_EQ(filled->pivot, (Vec2{0.5f, 0}));
  EXPECT_EQ(filled->world_size(), (Vec2{0.6f, 0.4f}));
  EXPECT_EQ(filled, load_sprite(nlohmann::json::parse(desc.dump())));
  desc["fill"]["{{COLOR}}"] = "#0000ff";
  auto blue = load_sprite(desc);
  ASSERT_TRUE(blue);
  EXPECT_NE(blue, filled);
  EXPECT_TRUE(near(at(blue->texture->pixels(), 15, 10), kBlue));

  auto big = load_sprite({{"svg", "art/plain.svg"}, {"scale", 2}});
  ASSERT_TRUE(big);
  EXPECT_EQ(big->texture->width(), 60);
  EXPECT_EQ(big->world_size(), plain->world_size()) << "more pixels, same size in the world";

  auto png = load_sprite(std::string("art/p.png"), &err);
  ASSERT_TRUE(png) << err;
  EXPECT_TRUE(near(at(png->texture->pixels(), 2, 2), {10, 20, 30, 255}));
  auto tex = load_asset(typeid(Texture), "art/p.png", &err);
  EXPECT_EQ(tex, png->texture) << "the texture loader shares the sprite's texture";

  struct Bad {
    nlohmann::json desc;
    std::string mentions;
  } bad[] = {
      {"art/missing.svg", (dir / "art/missing.svg").string()},
      {{{"image", "art/nope.png"}}, "art/nope.png"},
      {{{"svg", "art/box.svg"}, {"colour", "#fff"}}, "colour"},
      {{{"image", "art/p.png"}, {"fill", {{"a", "b"}}}}, "SVG"},
      {{{"svg", "art/box.svg"}, {"ppu", -1}}, "ppu"},
      {42, "expected"},
  };
  for (const auto& b : bad) {
    err.clear();
    EXPECT_EQ(load_sprite(b.desc, &err), nullptr) << b.desc.dump();
    EXPECT_NE(err.find(b.mentions), std::string::npos) << err;
  }
  write("art/broken.svg", "<svg");
  err.clear();
  EXPECT_EQ(load_sprite(std::string("art/broken.svg"), &err), nullptr);
  EXPECT_NE(err.find("broken.svg"), std::string::npos) << err;
}

// Four vertical bands 10 SVG pixels wide, and a thin pale line across the middle: what is lost
// first when a picture is scaled instead of rasterised at the size it is drawn.
const char* kBands =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">)"
    R"(<rect width="10" height="40" fill="#ff0000"/><rect x="10" width="10" height="40" fill="#00ff00"/>)"
    R"(<rect x="20" width="10" height="40" fill="#0000ff"/><rect x="30" width="10" height="40" fill="#ffff00"/>)"
    R"(<rect y="19" width="40" height="2" fill="#ffffff"/></svg>)";

// Whether `img` holds `want` with its top-left corner at (x0, y0), exactly.
::testing::AssertionResult holds(const Image& img, const Image& want, int x0, int y0) {
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      if (at(img, x0 + x, y0 + y) != at(want, x, y))
        return ::testing::AssertionFailure() << "differs at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

TEST_F(RenderTest, ArtIsRasterisedAtTheDensityItIsDrawnAt) {
  write("art/bands.svg", kBands);
  // 50 screen pixels a world unit: half the density of the 100 pixels a unit art is made for.
  camera->orthographic_size = 2;
  auto sprite = load_sprite(std::string("art/bands.svg"));
  ASSERT_TRUE(sprite);
  add_sprite(sprite);
  EXPECT_FLOAT_EQ(renderer->art_density(), 0.5f);
  Image img = renderer->capture();
  // Drawn 1:1 from a rasterisation at half size: the very pixels librsvg makes at that size.
  EXPECT_TRUE(holds(img, *rasterize_svg(kBands, 0.5f), 90, 90));
  EXPECT_TRUE(sprite->texture->drawn_from_art());
  // The texture keeps its own size, and its pixels are the picture at that size.
  EXPECT_EQ(sprite->texture->width(), 40);
  EXPECT_EQ(sprite->world_size(), (Vec2{0.4f, 0.4f}));
  EXPECT_EQ(std::as_const(*sprite->texture).pixels().rgba, rasterize_svg(kBands, 1.0f)->rgba);

  // Drawn at the reference density (as before), the same sprite is the full picture scaled.
  World old(world->options());
  FrameRenderer::Options o;
  o.art_at_density = false;
  old.add_subsystem(std::make_unique<FrameRenderer>(old, o));
  auto* cam = old.create("C")->add_component<Camera>();
  cam->orthographic_size = 2;
  cam->background = {0, 0, 1, 1};
  old.create("S")->add_component<SpriteRenderer>()->sprite = sprite;
  EXPECT_EQ(old.subsystem<FrameRenderer>()->art_density(), 1.0f);
  EXPECT_FALSE(
      holds(old.subsystem<FrameRenderer>()->capture(), *rasterize_svg(kBands, 0.5f), 90, 90));

  // A larger screen re-rasterises; nothing finer than the texture's own size is made.
  world->set_screen_size(400, 400);
  EXPECT_FLOAT_EQ(renderer->art_density(), 1.0f);
  EXPECT_TRUE(holds(renderer->capture(), *rasterize_svg(kBands, 1.0f), 180, 180));
  world->set_screen_size(800, 800);
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 400 - 40 + 2, 390), kRed)) << "stretched, as before";
}

TEST_F(RenderTest, ArtDrawnMagnifiedOrCappedIsRasterisedForIt) {
  write("art/bands.svg", kBands);
  camera->orthographic_size = 2;
  // Stretched to twice its height, the sprite asks for its full size: the pale line stays two
  // pixels of white instead of a smear.
  auto tall = load_sprite(std::string("art/bands.svg"));
  auto* sr = add_sprite(tall);
  sr->transform().local_scale = {1, 2, 1};
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 92, 100), kWhite, 0)) << "line";
  EXPECT_TRUE(near(at(img, 92, 99), kWhite, 0)) << "line";
  EXPECT_TRUE(near(at(img, 92, 95), kRed, 0));

  // A cap holds a full-screen picture to fewer texels than the density would give it.
  sr->transform().local_scale = {1, 1, 1};
  wait_for_art_workers();
  std::uint64_t before = art_stats().pixels_rasterised;
  auto capped = load_sprite({{"svg", "art/bands.svg"}, {"max_scale", 0.25}});
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->texture->width(), 40);
  sr->sprite = capped;
  renderer->render();
  wait_for_art_workers();
  EXPECT_EQ(art_stats().pixels_rasterised - before, 10u * 10) << "a quarter of 40 x 40";
  EXPECT_TRUE(near(at(renderer->capture(), 92, 95), kRed));
  std::string err;
  EXPECT_EQ(load_sprite({{"image", "art/p.png"}, {"max_scale", 0.5}}, &err), nullptr);
  EXPECT_NE(err.find("max_scale"), std::string::npos) << err;
}

TEST_F(RenderTest, ArtPixelsTakenToBeChangedAreDrawnFromThen) {
  write("art/bands.svg", kBands);
  camera->orthographic_size = 2;
  auto sprite = load_sprite(std::string("art/bands.svg"));
  add_sprite(sprite);
  renderer->render();
  // A paint layer takes the picture's pixels (at its own size, the game's texel count) and
  // paints into them: the frame shows them, scaled to the density, from then on.
  Image& px = sprite->texture->pixels();
  ASSERT_EQ(px.width, 40);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 10; ++x) px.pixel(x, y)[2] = 255;
  sprite->texture->mark_dirty(0, 0, 10, 40);
  EXPECT_FALSE(sprite->texture->drawn_from_art());
  renderer->render();
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 92, 95), {255, 0, 255, 255}));
  EXPECT_TRUE(near(at(img, 97, 95), kGreen));
}

TEST_F(RenderTest, RasterisedArtIsKeptInTheCacheFolder) {
  write("art/bands.svg", kBands);
  camera->orthographic_size = 2;
  const auto folder = dir / "cache";
  set_art_cache_dir(folder);
  auto files = [&] {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder / "art", ec)) out.push_back(e.path());
    return out;
  };
  auto draw = [&] {
    auto sprite = load_sprite(std::string("art/bands.svg"));
    auto* sr = add_sprite(sprite);
    renderer->render();
    Image img = renderer->capture();
    world->destroy(&sr->game_object());
    world->step();  // the sprite goes, and with it the art: the next load starts afresh
    return img;
  };
  ArtStats before = art_stats();
  Image first = draw();
  wait_for_art_workers();
  ArtStats made = art_stats();
  EXPECT_EQ(made.rasterised - before.rasterised, 1u);
  EXPECT_EQ(made.cache_files_written - before.cache_files_written, 1u);
  ASSERT_EQ(files().size(), 2u) << "the rasterisation and the picture's size";

  Image again = draw();
  ArtStats read = art_stats();
  EXPECT_EQ(read.rasterised, made.rasterised) << "read back instead";
  EXPECT_EQ(read.cache_files_read - made.cache_files_read, 1u);
  EXPECT_EQ(read.svgs_parsed, made.svgs_parsed) << "its size is known too";
  EXPECT_EQ(read.svg_files_read - made.svg_files_read, 1u);
  EXPECT_EQ(again.rgba, first.rgba);

  // A damaged entry is rasterised again; another picture or density has an entry of its own.
  for (auto& f : files())
    if (f.extension() == ".px") std::filesystem::resize_file(f, 100);
  EXPECT_EQ(draw().rgba, first.rgba);
  EXPECT_EQ(art_stats().rasterised - read.rasterised, 1u);
  write("art/bands.svg",
        std::string(kBands).replace(std::string(kBands).find("#ff0000"), 7, "#000000"));
  EXPECT_TRUE(near(at(draw(), 92, 95), kBlack));
  world->set_screen_size(400, 400);
  draw();
  wait_for_art_workers();
  EXPECT_EQ(files().size(), 5u) << "two pictures, three rasterisations";
  set_art_cache_dir({});
}

TEST_F(RenderTest, AFrameThatWouldLackArtKeepsTheLastOneOnScreen) {
  // A window's renderer: frames keep their pace while a scene's art is being rasterised.
  World w(world->options());
  FrameRenderer::Options o;
  o.wait_for_art = false;
  w.add_subsystem(std::make_unique<FrameRenderer>(w, o));
  auto* r = w.subsystem<FrameRenderer>();
  auto* cam = w.create("C")->add_component<Camera>();
  cam->orthographic_size = 1;
  cam->background = {0, 0, 1, 1};
  r->render();
  // A large blurred picture takes librsvg a good while.
  write("art/slow.svg",
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="1600">)svg"
        R"svg(<filter id="f"><feGaussianBlur stdDeviation="40"/></filter>)svg"
        R"svg(<circle cx="800" cy="800" r="600" fill="#ff0000" filter="url(#f)"/></svg>)svg");
  auto slow = load_sprite(std::string("art/slow.svg"));
  ASSERT_TRUE(slow);
  w.create("S")->add_component<SpriteRenderer>()->sprite = slow;
  const FrameRenderer::Stats before = r->stats();
  r->render();
  EXPECT_EQ(r->stats().frames_held, before.frames_held + 1);
  EXPECT_EQ(r->stats().frames, before.frames) << "not drawn";
  wait_for_art_workers();
  r->render();
  EXPECT_EQ(r->stats().frames, before.frames + 1);
  EXPECT_TRUE(near(at(r->capture(), 100, 100), kRed));
}

// A second world like the fixture's whose renderer draws every frame whole, to hold the frames of
// a renderer that keeps layers against.
struct WholeFrames {
  World world;
  FrameRenderer* renderer = nullptr;
  Camera* camera = nullptr;
  explicit WholeFrames(const WorldOptions& o, bool strips_in_bands = true,
                       bool cache_layers = false)
      : world(o) {
    FrameRenderer::Options ro;
    ro.cache_layers = cache_layers;
    ro.strips_in_bands = strips_in_bands;
    world.add_subsystem(std::make_unique<FrameRenderer>(world, ro));
    renderer = world.subsystem<FrameRenderer>();
    camera = world.create("C")->add_component<Camera>();
    camera->orthographic_size = 1;
    camera->background = {0, 0, 1, 1};
  }
};

TEST_F(RenderTest, KeptLayersGiveTheFramesDrawingEverythingGives) {
  // The same scene in a second world whose renderer draws every frame whole.
  WholeFrames whole(world->options());
  auto paint = Texture::from_image(solid(20, 20, kGreen));
  struct Scene {
    SpriteRenderer *back, *mid, *top;
    Camera* camera;
  };
  auto build = [&](World& w, Camera* c) {
    Scene s;
    s.camera = c;
    auto make = [&](std::shared_ptr<Sprite> sp, Vec2 at, int order) {
      GameObject* obj = w.create("S");
      obj->transform.local_position = {at.x, at.y, 0};
      auto* sr = obj->add_component<SpriteRenderer>();
      sr->sprite = std::move(sp);
      sr->sorting_order = order;
      return sr;
    };
    s.back = make(solid_sprite(120, 120, kWhite), {0, 0}, 0);
    s.mid = make(Sprite::from_texture(paint), {0.1f, 0.1f}, 1);
    s.mid->transform().local_rotation = {0, 0, 30};
    s.top = make(solid_sprite(30, 10, kRed), {-0.3f, -0.2f}, 2);
    return s;
  };
  Scene kept = build(*world, camera), every = build(whole.world, whole.camera);
  // An overlay whose rectangle moves, as a panel sliding in does.
  float panel_x = 150;
  for (FrameRenderer* r : {renderer, whole.renderer})
    r->add_overlay(1, [&](Painter& p) { p.fill_rect({panel_x, 20.5f, 30, 12}, {0, 0, 0, 0.5f}); });
  std::vector<std::function<void(Scene&)>> steps = {
      [](Scene&) {},
      [](Scene&) {},
      [](Scene&) {},
      [](Scene&) {},
      [](Scene& s) { s.top->transform().local_position.x += 0.05f; },
      [](Scene& s) {
        s.top->color = {1, 1, 1, 0.5f};
      },
      [](Scene& s) { s.back->transform().local_position.y -= 0.1f; },
      [](Scene&) {},
      [](Scene&) {},
      [](Scene&) {},
      [](Scene&) {},
      [&](Scene& s) {
        if (&s != &kept) return;  // one texture for both scenes
        for (int y = 0; y < 6; ++y)
          for (int x = 0; x < 6; ++x) paint->pixels().pixel(x, y)[2] = 255;
        paint->mark_dirty(0, 0, 6, 6);
      },
      [](Scene& s) { s.mid->greyscale = true; },
      [](Scene& s) { s.mid->transform().local_position.x += 0.03f; },
      [&](Scene& s) {
        if (&s == &kept) panel_x -= 7;
      },
      [](Scene& s) { s.top->transform().local_rotation.z += 10; },
      [](Scene& s) { s.mid->game_object().set_active(false); },
      [](Scene& s) {
        s.camera->viewport = {0.1f, 0, 0.8f, 1};
      },
      [](Scene&) {},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i](kept);
    steps[i](every);
    const FrameRenderer::Stats before = renderer->stats();
    renderer->render();
    whole.renderer->render();
    ASSERT_EQ(renderer->capture().rgba, whole.renderer->capture().rgba) << "step " << i;
    const FrameRenderer::Stats& after = renderer->stats();
    if (i == 3) {
      EXPECT_EQ(after.frames_unchanged, before.frames_unchanged + 1);
      EXPECT_EQ(after.draws, before.draws) << "the same frame is not drawn again";
    }
    // The first change draws the frame whole and keeps what stayed the same; the next change
    // above it draws only itself.
    if (i == 4) {
      EXPECT_EQ(after.draws, before.draws + 3);
    }
    if (i == 5) {
      EXPECT_EQ(after.draws, before.draws + 1) << "only the sprite that changed is drawn";
      EXPECT_EQ(after.draws_kept, before.draws_kept + 3) << "the clear and two sprites";
    }
    if (i == 6) {
      EXPECT_EQ(after.draws, before.draws + 3) << "a change at the bottom: all again";
    }
  }
  EXPECT_GT(renderer->stats().frames_partial, 3u) << "small changes are drawn where they are";
}

// A sprite that comes or goes among others (a particle born, a button shown) is drawn again
// where it is or was; the sprites after it in the drawing order stay as they were drawn.
TEST_F(RenderTest, ASpriteThatComesOrGoesIsDrawnAgainOnlyWhereItIs) {
  WholeFrames whole(world->options());
  auto build = [&](World& w) {
    auto make = [&](Vec2 at, int order, Rgba c, int side) {
      GameObject* obj = w.create("S");
      obj->transform.local_position = {at.x, at.y, 0};
      auto* sr = obj->add_component<SpriteRenderer>();
      sr->sprite = solid_sprite(side, side, c);
      sr->sorting_order = order;
      return obj;
    };
    for (int k = 0; k < 6; ++k) make({-0.8f + 0.3f * float(k), 0.6f}, k * 2, kRed, 20);
    GameObject* extra = make({0, -0.5f}, 5, kGreen, 10);
    extra->set_active(false);
    return extra;
  };
  GameObject* mine = build(*world);
  GameObject* theirs = build(whole.world);
  for (int on : {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1}) {
    mine->set_active(on != 0);
    theirs->set_active(on != 0);
    const FrameRenderer::Stats before = renderer->stats();
    renderer->render();
    whole.renderer->render();
    ASSERT_EQ(renderer->capture().rgba, whole.renderer->capture().rgba);
    const FrameRenderer::Stats& after = renderer->stats();
    if (after.frames_partial > before.frames_partial) {
      EXPECT_LE(after.draws - before.draws, 1u) << "only the sprite that came or went";
      EXPECT_LE(after.pixels_composed - before.pixels_composed, 2u * 10 * 10);
    }
  }
  EXPECT_EQ(renderer->stats().frames_partial, 2u) << "it went and came again";
}

TEST_F(RenderTest, SceneFilesConfigureRenderComponents) {
  write("art/dot.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20">)"
                       R"(<rect width="20" height="20" fill="#ff0000"/></svg>)");
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "Cam", "position": [0, 0, -10],
     "components": [{"type": "Camera", "orthographic_size": 1, "background": "#000000"}]},
    {"name": "Dot", "components": [{"type": "SpriteRenderer", "sprite": "art/dot.svg",
      "color": "#ffffff", "flip_x": true, "sorting_layer": "Foreground", "sorting_order": 3,
      "mask_interaction": 2, "greyscale": false}]},
    {"name": "Mask", "components": [{"type": "SpriteMask", "sprite": "art/dot.svg", "alpha_cutoff": 0.5}]},
    {"name": "Fx", "components": [{"type": "ParticleSystem", "start_lifetime": [0.5, 1],
      "start_speed": 2, "burst_count": 4, "emission_rate": 0, "play_on_awake": false}]}
  ]})");
  world->destroy(&camera->game_object());
  world->step();
  std::vector<ContentError> errors;
  ASSERT_TRUE(world->load_scene_json("S", doc, "scenes/S.json", &errors));
  auto* sr = world->find_path("Dot")->get_component<SpriteRenderer>();
  ASSERT_TRUE(sr && sr->sprite);
  EXPECT_EQ(sr->mask_interaction, MaskInteraction::VisibleOutsideMask);
  EXPECT_EQ(sr->sorting_order, 3);
  EXPECT_TRUE(sr->flip_x);
  EXPECT_EQ(read_field(*sr, "sprite").str, "art/dot.svg");
  auto* ps = world->find_path("Fx")->get_component<ParticleSystem>();
  EXPECT_EQ(ps->start_lifetime, (FloatRange{0.5f, 1}));
  EXPECT_EQ(ps->start_speed, (FloatRange{2, 2}));
  // The dot lies inside its own mask and is visible only outside masks: nothing shows.
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), kBlack));

  auto bad = nlohmann::json::parse(R"({"objects": [{"name": "X", "components": [
    {"type": "SpriteRenderer", "sprite": "art/gone.svg"}]}]})");
  errors.clear();
  world->load_scene_json("Bad", bad, "scenes/Bad.json", &errors);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].to_string().find("art/gone.svg"), std::string::npos) << errors[0].to_string();
}

// A scene's pictures are rasterised ahead of its build, those of the prefabs it instances too, each
// once; the build then takes the very textures the prefetch made.
TEST_F(RenderTest, ScenePicturesAreRasterisedAheadOfTheBuild) {
  std::filesystem::create_directories(dir / "prefabs");
  for (int i = 0; i < 6; ++i)
    write("art/p" + std::to_string(i) + ".svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
          R"(<rect width="8" height="8" fill="{{COLOR}}"/></svg>)");
  write("prefabs/Piece.json", R"({"name": "Piece", "components": [{"type": "SpriteRenderer",
    "sprite": {"svg": "art/p5.svg", "fill": {"{{COLOR}}": "#00ff00"}}}]})");
  auto doc = nlohmann::json::parse(R"({"objects": [
    {"name": "A", "components": [{"type": "SpriteRenderer", "sprite": "art/p0.svg"}]},
    {"name": "B", "components": [{"type": "SpriteRenderer", "sprite": "art/p0.svg"}]},
    {"name": "C", "components": [{"type": "SpriteRenderer",
      "sprite": {"svg": "art/p1.svg", "pivot": [0.5, 1], "fill": {"{{COLOR}}": "#ff0000"}}}]},
    {"name": "D", "components": [{"type": "SpriteRenderer", "sprite": "art/p2.svg"}],
     "children": [{"name": "E", "components": [{"type": "SpriteRenderer", "sprite": "art/p3.svg"}]}]},
    {"prefab": "Piece", "name": "F"},
    {"prefab": "Piece", "name": "G"}
  ]})");
  auto keep = std::static_pointer_cast<std::vector<std::shared_ptr<Texture>>>(prefetch_assets(doc));
  ASSERT_TRUE(keep);
  ASSERT_EQ(keep->size(), 5u) << "p0 (twice), p1, p2, p3 and the prefab's p5; p4 is not named";
  for (auto& t : *keep) {
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 8);
  }
  std::vector<ContentError> errors;
  ASSERT_TRUE(world->load_scene_json("S", doc, "scenes/S.json", &errors));
  for (const char* path : {"A", "C", "D/E", "F"}) {
    auto* sr = world->find_path(path)->get_component<SpriteRenderer>();
    ASSERT_TRUE(sr && sr->sprite) << path;
    EXPECT_NE(std::find(keep->begin(), keep->end(), sr->sprite->texture), keep->end()) << path;
  }
  EXPECT_TRUE(near(
      at(world->find_path("C")->get_component<SpriteRenderer>()->sprite->texture->pixels(), 4, 4),
      kRed));
  EXPECT_EQ(prefetch_assets(nlohmann::json::parse(R"({"objects": []})")), nullptr);
}

namespace {
// Reads its sprite's pixels at their own size when it starts, as a paint layer does.
class PixelReader : public Component {
 public:
  std::uint64_t rasterised_by_start = 0;
  int width = 0;
  void start() override {
    const std::uint64_t before = art_stats().rasterised;
    width = get_component<SpriteRenderer>()->sprite->texture->pixels().width;
    rasterised_by_start = art_stats().rasterised - before;
  }
  static void bind(ClassBuilder<PixelReader>& b) { b.takes_sprite_pixels(); }
};
}  // namespace

// A scene asked for in a world that loads in the background is read and its pictures made while
// the frames go on, and built at the end of the first frame after; the picture an object reads
// the pixels of is made at its own size ahead, so its first step rasterises nothing. A newer
// request, or a scene loaded at once, overtakes one still being read; a scene that is not there
// fails as it does when loaded at the end of the frame.
TEST_F(RenderTest, ScenesAskedForAreReadInTheBackgroundAndBuiltOnceTheirPicturesAreMade) {
  register_class<PixelReader>("PixelReader");
  write("art/big.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">)"
                       R"(<rect width="400" height="300" fill="#00ff00"/></svg>)");
  write("scenes/Old.json", R"({"objects": [{"name": "Stays"}]})");
  write("scenes/New.json", R"({"objects": [{"name": "Layer", "components": [
    {"type": "SpriteRenderer", "sprite": "art/big.svg"}, {"type": "PixelReader"}]}]})");
  write("scenes/Other.json", R"({"objects": [{"name": "Else"}]})");
  world.reset();
  WorldOptions o;
  o.content_dir = dir;
  o.screen_width = 200;
  o.screen_height = 200;
  o.load_scenes_in_background = true;
  world = harness::make_world(o);
  world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
  std::vector<std::string> loaded, failed;
  world->scene_loaded.add([&](const std::string& n) { loaded.push_back(n); });
  world->scene_failed.add([&](const std::string& n, const std::string&) { failed.push_back(n); });
  ASSERT_TRUE(world->load_scene_now("Old"));

  world->load_scene("New");
  world->step();
  EXPECT_EQ(world->scene_name(), "Old") << "the frame that asks is not held";
  EXPECT_TRUE(world->scene_loading());
  world->wait_for_background_loads();
  EXPECT_NE(world->find_path("Stays"), nullptr);
  world->step();
  EXPECT_EQ(world->scene_name(), "New");
  EXPECT_FALSE(world->scene_loading());
  EXPECT_EQ(world->find_path("Stays"), nullptr);
  wait_for_art_workers();
  world->step();
  auto* reader = world->find_path("Layer")->get_component<PixelReader>();
  EXPECT_EQ(reader->width, 400);
  EXPECT_EQ(reader->rasterised_by_start, 0u) << "made at its own size while the scene was read";

  // A newer request overtakes; the same one asked for again is read once; a scene loaded at
  // once overtakes too.
  world->load_scene("Old");
  world->step();
  world->load_scene("Other");
  world->step();
  world->load_scene("Other");
  world->step();
  world->wait_for_background_loads();
  world->step();
  EXPECT_EQ(world->scene_name(), "Other");
  world->load_scene("New");
  world->step();
  ASSERT_TRUE(world->load_scene_now("Old"));
  world->wait_for_background_loads();
  world->step();
  world->step();
  EXPECT_EQ(world->scene_name(), "Old");
  EXPECT_EQ(loaded, (std::vector<std::string>{"Old", "New", "Other", "Old"}));

  world->load_scene("Nowhere");
  world->step();
  world->wait_for_background_loads();
  world->step();
  EXPECT_EQ(failed, std::vector<std::string>{"Nowhere"});
  EXPECT_EQ(world->scene_name(), "Old");
}

TEST_F(RenderTest, OverlaysDrawAboveTheWorldInOrder) {
  add_sprite(solid_sprite(200, 200, kRed));
  auto tex = Texture::from_image(solid(2, 1, kGreen));
  tex->pixels().pixel(1, 0)[0] = 255;  // right pixel yellow
  std::vector<int> calls;
  int late = renderer->add_overlay(5, [&](Painter& p) {
    calls.push_back(5);
    p.fill_rect({0, 0, 50, 50}, {1, 1, 1, 1});
  });
  renderer->add_overlay(1, [&](Painter& p) {
    calls.push_back(1);
    EXPECT_EQ(p.width(), 200);
    p.fill_rect({0, 0, 100, 100}, {0, 0, 0, 0.5f});
    // The unit square onto (100,100)-(180,120), mirrored: yellow left, green right.
    p.draw_texture(*tex, {0, 0, 2, 1}, Affine{80, 0, 0, 20, 100, 100}, {1, 1, 1, 1}, true);
    p.set_clip({0, 150, 200, 10});
    p.fill_rect({0, 140, 200, 40}, {0, 1, 0, 1});
  });
  Image img = renderer->capture();
  EXPECT_EQ(calls, (std::vector<int>{1, 5}));
  EXPECT_TRUE(near(at(img, 10, 10), kWhite));
  EXPECT_TRUE(near(at(img, 75, 75), {128, 0, 0, 255}));
  EXPECT_TRUE(near(at(img, 110, 110), {255, 255, 0, 255}));
  EXPECT_TRUE(near(at(img, 170, 110), kGreen));
  EXPECT_TRUE(near(at(img, 100, 145), kRed)) << "clipped away";
  EXPECT_TRUE(near(at(img, 100, 155), kGreen));
  EXPECT_TRUE(near(at(img, 100, 165), kRed)) << "clipped away";
  renderer->remove_overlay(late);
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 10, 10), {128, 0, 0, 255}));

  // A native overlay (the device's own view, an ad) is on screen but not in the game's picture.
  renderer->add_overlay(
      9,
      [](Painter& p) {
        p.fill_rect({150, 0, 50, 50}, {0, 0, 1, 1});
      },
      /*native=*/true);
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 175, 25), kBlue));
  EXPECT_TRUE(near(at(renderer->capture(false), 175, 25), kRed));
  EXPECT_TRUE(near(at(renderer->capture(), 175, 25), kBlue)) << "and back on screen";
}

TEST_F(RenderTest, TextDrawsInsideItsBoxAndMeasuresByLength) {
  Vec2 short_size = measure_text("Hi", 24);
  Vec2 long_size = measure_text("Hi there, salon", 24);
  EXPECT_GT(short_size.x, 5);
  EXPECT_GT(long_size.x, short_size.x * 3);
  EXPECT_EQ(long_size.y, short_size.y);
  EXPECT_GT(measure_text("Hi there, salon", 48).x, long_size.x * 1.8f);
  EXPECT_GT(measure_text("Hi", 24, 0, true).x, short_size.x) << "bold is wider";
  Vec2 wrapped = measure_text("Hi there, salon", 24, long_size.x * 0.6f);
  EXPECT_GE(wrapped.y, short_size.y * 2) << "wrapping adds lines";
  EXPECT_LE(wrapped.x, long_size.x * 0.6f);
  EXPECT_EQ(measure_text("", 24).x, 0);

  camera->background = {0, 0, 0, 1};
  // The same string in white and in half-transparent red: each keeps its own colour.
  Rect box{20, 40, 160, 40}, red_box{20, 120, 160, 40};
  renderer->add_overlay(0, [&](Painter& p) {
    p.draw_text("Salon", 24, box, {1, 1, 1, 1}, 0);
    p.draw_text("Salon", 24, red_box, {1, 0, 0, 0.5f}, 2);
  });
  Image img = renderer->capture();
  int lit = 0, lit_outside = 0, min_x = 200, red_min_x = 200, max_red = 0, max_green_in_red = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      Rgba p = at(img, x, y);
      Vec2 v{float(x), float(y)};
      if (red_box.contains(v)) {
        max_red = std::max(max_red, p[0]);
        max_green_in_red = std::max(max_green_in_red, p[1]);
        if (p[0] > 64) red_min_x = std::min(red_min_x, x);
      } else if (p[0] > 128) {
        bool in = box.contains(v);
        (in ? lit : lit_outside)++;
        if (in) min_x = std::min(min_x, x);
      }
    }
  EXPECT_GT(lit, 40);
  EXPECT_EQ(lit_outside, 0);
  EXPECT_LT(min_x, 30) << "left aligned";
  EXPECT_NEAR(max_red, 128, 4) << "half-transparent red over black";
  EXPECT_EQ(max_green_in_red, 0);
  float salon_w = measure_text("Salon", 24).x;
  EXPECT_GE(red_min_x, red_box.x + red_box.w - salon_w - 2) << "right aligned";
  EXPECT_LE(red_min_x, red_box.x + red_box.w - salon_w + 6);
}

TEST_F(RenderTest, ParticlesEmitMoveFadeAndStop) {
  GameObject* o = world->create("Fx");
  auto* ps = o->add_component<ParticleSystem>();
  ps->play_on_awake = false;
  ps->emission_rate = 0;
  ps->burst_count = 5;
  ps->start_lifetime = {0.5f, 0.5f};
  ps->start_speed = {1, 1};
  ps->spread_angle = 0;
  ps->start_color = {1, 0, 0, 1};
  ps->end_color = {1, 0, 0, 0};
  world->step();
  EXPECT_FALSE(ps->is_playing());
  EXPECT_EQ(ps->particle_count(), 0);

  ASSERT_TRUE(call_method(*ps, "Play"));
  EXPECT_EQ(ps->particle_count(), 5);
  for (int i = 0; i < 15; ++i) world->step(0.02);  // 0.3 s
  ASSERT_EQ(ps->particle_count(), 5);
  EXPECT_NEAR(ps->particles()[0].position.y, 0.3f, 1e-3f) << "straight up at 1 unit/s";
  EXPECT_NEAR(ps->color_of(ps->particles()[0]).a, 0.4f, 1e-3f);
  world->set_time_scale(0);
  world->step(1.0);
  EXPECT_EQ(ps->particle_count(), 5) << "paused time does not age particles";
  world->set_time_scale(1);
  for (int i = 0; i < 11; ++i) world->step(0.02);
  EXPECT_EQ(ps->particle_count(), 0) << "lifetime over";

  // Continuous emission, then stop: the live ones finish, no new ones come.
  ps->burst_count = 0;
  ps->emission_rate = 20;
  ps->start_lifetime = {10, 10};
  ps->gravity = {0, -1};
  ps->play();
  for (int i = 0; i < 50; ++i) world->step(0.02);
  EXPECT_NEAR(ps->particle_count(), 20, 1);
  int emitted = ps->particle_count();
  EXPECT_LT(ps->particles()[0].velocity.y, 0.1f) << "gravity pulls down";
  ASSERT_TRUE(call_method(*ps, "Stop"));
  EXPECT_FALSE(ps->is_playing());
  for (int i = 0; i < 20; ++i) world->step(0.02);
  EXPECT_EQ(ps->particle_count(), emitted);
  ps->clear();
  EXPECT_EQ(ps->particle_count(), 0);

  // A non-looping cycle ends by itself; max_particles caps emission.
  ps->looping = false;
  ps->duration = 0.5f;
  ps->max_particles = 3;
  ps->play();
  for (int i = 0; i < 30; ++i) world->step(0.02);
  EXPECT_FALSE(ps->is_playing());
  EXPECT_EQ(ps->particle_count(), 3);
}

TEST_F(RenderTest, ParticlesDrawAtTheirSortingPosition) {
  auto* back = add_sprite(solid_sprite(60, 60, kGreen));
  back->sorting_order = 0;
  GameObject* o = world->create("Fx");
  auto* ps = o->add_component<ParticleSystem>();
  ps->play_on_awake = true;
  ps->emission_rate = 0;
  ps->burst_count = 1;
  ps->start_speed = {0, 0};
  ps->start_size = {0.4f, 0.4f};
  ps->start_color = ps->end_color = {1, 0, 0, 1};
  ps->sprite = solid_sprite(8, 8, kWhite);
  ps->sorting_order = 1;
  world->step();
  ASSERT_EQ(ps->particle_count(), 1) << "played on its first frame";
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 100, 100), kRed));
  EXPECT_TRUE(near(at(img, 118, 100), kRed)) << "0.4 units = 40 px across";
  EXPECT_TRUE(near(at(img, 125, 100), kGreen));
  ps->sorting_order = -1;
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 100, 100), kGreen));
}

TEST(RenderWindow, WindowModeOpensAWindowAndCaptures) {
  WorldOptions o;
  o.screen_width = 120;
  o.screen_height = 80;
  o.headless = false;
  World w(o);
  w.add_subsystem(std::make_unique<FrameRenderer>(w, FrameRenderer::Options{true, "test"}));
  auto* r = w.subsystem<FrameRenderer>();
  ASSERT_TRUE(r->has_window());
  auto* cam = w.create("C")->add_component<Camera>();
  cam->background = {1, 0, 0, 1};
  w.step();
  Image img = r->capture();
  ASSERT_EQ(img.width, 120);
  ASSERT_EQ(img.height, 80);
  EXPECT_TRUE(near(at(img, 60, 40), kRed));
  w.set_screen_size(60, 40);
  img = r->capture();
  EXPECT_EQ(img.width, 60);
}

TEST(Letterbox, TheLargestPortraitPictureSitsCentredInAnyWindow) {
  struct Case {
    int ww, wh, x, y, w, h;
  } cases[] = {
      {540, 960, 0, 0, 540, 960},       // the default window: no bars
      {1080, 1920, 0, 0, 1080, 1920},   // the same shape, larger
      {900, 700, 253, 0, 394, 700},     // wider: bars left and right (393.75 rounds up)
      {540, 1200, 0, 120, 540, 960},    // taller: bars above and below
      {541, 960, 0, 0, 540, 960},       // one pixel too wide: a one-pixel bar on the right
      {1920, 1080, 656, 0, 608, 1080},  // a landscape screen
      {1, 1, 0, 0, 1, 1},               // never an empty game
  };
  for (const Case& c : cases) {
    Letterbox lb = Letterbox::fit(c.ww, c.wh);
    EXPECT_EQ(lb, (Letterbox{c.ww, c.wh, c.x, c.y, c.w, c.h})) << c.ww << "x" << c.wh;
    EXPECT_EQ(lb.fills_window(), c.x == 0 && c.y == 0 && c.w == c.ww && c.h == c.wh);
  }
  Letterbox lb = Letterbox::fit(900, 700);
  EXPECT_FALSE(lb.contains({252.5f, 350}));
  EXPECT_TRUE(lb.contains({253, 350}));
  EXPECT_TRUE(lb.contains({646.5f, 699}));
  EXPECT_FALSE(lb.contains({647, 350}));
  EXPECT_EQ(lb.to_game({450, 350}), (Vec2{197, 350}));
  EXPECT_EQ(lb.to_window({197, 350}), (Vec2{450, 350}));
  // On a bar a point is held to the game's edge.
  EXPECT_EQ(lb.to_game({10, -5}), (Vec2{0, 0}));
  EXPECT_EQ(lb.to_game({880, 800}), (Vec2{393, 699}));
}

TEST_F(RenderTest, AWindowOfAnotherShapeShowsTheFrameBetweenBlackBars) {
  add_sprite(solid_sprite(20, 20, kRed));
  Image frame = renderer->capture();
  EXPECT_EQ(renderer->capture_window().rgba, frame.rgba) << "no window size: the screen's";

  renderer->set_window_size(300, 260);
  EXPECT_EQ(renderer->letterbox(), (Letterbox{300, 260, 50, 30, 200, 200}));
  Image win = renderer->capture_window();
  ASSERT_EQ(win.width, 300);
  ASSERT_EQ(win.height, 260);
  for (auto [x, y] : {std::pair{0, 0}, {49, 130}, {250, 130}, {299, 259}, {150, 29}, {150, 230}})
    EXPECT_TRUE(near(at(win, x, y), kBlack, 0)) << x << "," << y;
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 200; x += 7)
      ASSERT_EQ(at(win, 50 + x, 30 + y), at(frame, x, y)) << x << "," << y;
  EXPECT_TRUE(near(at(win, 150, 130), kRed));
  EXPECT_EQ(renderer->capture().width, 200) << "the game's own picture keeps its size";
}

TEST(RenderWindow, BothWindowPathsDrawTheGameInsideItsRectangle) {
  for (bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "stream" : "sdl");
    // Whether SDL finds an OpenGL driver beside the dummy video driver varies from machine to
    // machine and run to run, and GL rounds a copy's edges its own way: the rectangle is what is
    // tested, so SDL draws in software here.
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    WorldOptions o;
    o.screen_width = 60;
    o.screen_height = 80;
    o.headless = false;
    World w(o);
    FrameRenderer::Options ro{true, "test"};
    ro.stream_to_window = stream;
    ro.window_width = 100;
    ro.window_height = 90;
    w.add_subsystem(std::make_unique<FrameRenderer>(w, ro));
    auto* r = w.subsystem<FrameRenderer>();
    ASSERT_TRUE(r->has_window());
    auto* cam = w.create("C")->add_component<Camera>();
    cam->background = {1, 0, 0, 1};
    w.step();
    Image game = r->capture();
    ASSERT_EQ(game.width, 60);
    ASSERT_EQ(game.height, 80);
    EXPECT_TRUE(near(at(game, 0, 0), kRed));
    EXPECT_TRUE(near(at(game, 59, 79), kRed));
    Image win = r->capture_window();
    ASSERT_EQ(win.width, 100);
    EXPECT_TRUE(near(at(win, 19, 40), kBlack, 0));
    EXPECT_TRUE(near(at(win, 20, 40), kRed));
    EXPECT_TRUE(near(at(win, 79, 84), kRed));
    EXPECT_TRUE(near(at(win, 80, 40), kBlack, 0));
    EXPECT_TRUE(near(at(win, 50, 89), kBlack, 0));
    // The window grows wider: the game stays its size, between wider bars.
    r->set_window_size(160, 90);
    w.step();
    win = r->capture_window();
    ASSERT_EQ(win.width, 160);
    EXPECT_TRUE(near(at(win, 49, 40), kBlack, 0));
    EXPECT_TRUE(near(at(win, 50, 40), kRed));
    EXPECT_TRUE(near(at(win, 109, 40), kRed));
    EXPECT_TRUE(near(at(win, 110, 40), kBlack, 0));
  }
}

namespace {

// A strip along `points` (world units), all of one colour and half width.
std::shared_ptr<Strip> strip_along(std::vector<Vec2> points, float half_width, Color c,
                                   std::shared_ptr<Texture> texture = nullptr) {
  auto s = std::make_shared<Strip>();
  s->texture = std::move(texture);
  for (std::size_t i = 0; i < points.size(); ++i) {
    StripPoint p;
    p.position = points[i];
    p.half_width = half_width;
    p.color = c;
    p.v = points.size() > 1 ? float(i) / float(points.size() - 1) : 0;
    s->points.push_back(p);
  }
  return s;
}

// The strip drawn in place of a (green) sprite on an object at `pos`.
SpriteRenderer* strip_object(World& w, std::shared_ptr<Strip> strip, Vec2 pos = {}) {
  GameObject* o = w.create("Strip");
  o->transform.local_position = {pos.x, pos.y, 0};
  auto* sr = o->add_component<SpriteRenderer>();
  sr->sprite = solid_sprite(4, 4, kGreen);
  sr->strip = std::move(strip);
  return sr;
}

}  // namespace

TEST_F(RenderTest, StripsDrawABentTaperedRibbonWithSoftEdges) {
  // An L: from the left across to the centre, then down; 10 px either side of its centre line.
  std::vector<Vec2> pts;
  for (int i = 0; i <= 8; ++i) pts.push_back({-0.8f + 0.1f * float(i), 0});
  for (int i = 1; i <= 8; ++i) pts.push_back({0, -0.1f * float(i)});
  SpriteRenderer* sr = strip_object(*world, strip_along(pts, 0.095f, {1, 0, 0, 1}));
  Image img = renderer->capture();
  EXPECT_TRUE(near(at(img, 50, 100), kRed)) << "on the first leg";
  EXPECT_TRUE(near(at(img, 50, 92), kRed)) << "inside its width";
  EXPECT_TRUE(near(at(img, 50, 112), kBlue)) << "past its edge";
  EXPECT_TRUE(near(at(img, 100, 160), kRed)) << "on the leg bent downwards";
  EXPECT_TRUE(near(at(img, 150, 150), kBlue));
  EXPECT_TRUE(near(at(img, 0, 0), kBlue)) << "the strip, not the sprite, is drawn";
  // The edge is anti-aliased: the pixel the edge runs through (9.5 px out) is part red, part blue.
  Rgba edge = at(img, 50, 90);
  EXPECT_GT(edge[0], 40);
  EXPECT_GT(edge[2], 40);

  // Tapered to nothing and faded out at the far end; a texture across it shows on either side.
  Image across = make_image(2, 1);
  std::uint8_t* l = across.pixel(0, 0);
  std::uint8_t* r = across.pixel(1, 0);
  l[0] = 255, l[1] = 255, l[2] = 0, l[3] = 255;  // yellow on the left of the direction of travel
  r[0] = 0, r[1] = 255, r[2] = 255, r[3] = 255;  // cyan on the right
  auto s = strip_along({{-0.8f, 0.5f}, {0.8f, 0.5f}}, 0.2f, {1, 1, 1, 1},
                       Texture::from_image(std::move(across)));
  s->points[1].half_width = 0;
  sr->strip = s;
  renderer->render();
  img = renderer->capture();
  // Travelling right (+x) on a y-down screen, the left side is the upper one.
  EXPECT_TRUE(near(at(img, 40, 35), {255, 255, 0, 255}, 12)) << "left of the strip";
  EXPECT_TRUE(near(at(img, 40, 64), {0, 255, 255, 255}, 12)) << "right of the strip";
  EXPECT_TRUE(near(at(img, 40, 80), kBlue)) << "20 px is the root's half width";
  EXPECT_TRUE(near(at(img, 170, 35), kBlue)) << "narrowed towards the end";
  EXPECT_TRUE(near(at(img, 170, 50), {0, 255, 255, 255}, 60)) << "the centre line still shows";
}

TEST_F(RenderTest, TranslucentStripsBlendEveryPixelOnceAlongTheirLength) {
  // A half-transparent arc of many sections: seams between sections would blend twice and
  // gaps not at all, so the centre line would change colour along the arc.
  std::vector<Vec2> pts;
  for (int i = 0; i <= 40; ++i) {
    float t = float(i) / 40 * 3.0f;
    pts.push_back({0.6f * std::cos(t), 0.6f * std::sin(t) - 0.3f});
  }
  strip_object(*world, strip_along(pts, 0.08f, {1, 0, 0, 0.5f}));
  Image img = renderer->capture();
  Rgba first = at(img, 159, 127);  // a little way along the arc from its start
  EXPECT_TRUE(near(first, {128, 0, 127, 255}, 4));
  for (int i = 2; i < 58; ++i) {
    float t = float(i) / 60 * 2.9f;
    int x = int(std::lround(100 + 60 * std::cos(t) - 0.5f));
    int y = int(std::lround(100 - (60 * std::sin(t) - 30) - 0.5f));
    EXPECT_TRUE(near(at(img, x, y), first, 3)) << "at " << x << "," << y;
  }
}

TEST_F(RenderTest, StripsArePlacedAndTurnedWithTheirObjectButNotStretched) {
  SpriteRenderer* sr =
      strip_object(*world, strip_along({{0, 0}, {0, -0.5f}}, 0.05f, {1, 0, 0, 1}), {0.3f, 0.4f});
  GameObject& o = sr->game_object();
  o.transform.local_rotation.z = 90;  // down turns to the right
  o.transform.local_scale = {3, 2, 1};
  Image img = renderer->capture();
  // Root at (130, 60) on the screen, 50 px long to the right, 5 px either side.
  EXPECT_TRUE(near(at(img, 150, 60), kRed));
  EXPECT_TRUE(near(at(img, 176, 60), kRed));
  EXPECT_TRUE(near(at(img, 186, 60), kBlue)) << "not stretched by the object's scale";
  EXPECT_TRUE(near(at(img, 150, 68), kBlue)) << "nor widened";
  EXPECT_TRUE(near(at(img, 130, 90), kBlue));

  // Changed in place, it shows the change once its version says so.
  sr->strip->points[1].position = {0, -0.2f};
  sr->strip->version++;
  renderer->render();
  EXPECT_TRUE(near(at(renderer->capture(), 176, 60), kBlue));
}

TEST(RenderWindow, StripsDrawThroughSdlsOwnRendererToo) {
  ::setenv("SDL_RENDER_DRIVER", "software", 1);  // as above: the same renderer on every machine
  WorldOptions o;
  o.screen_width = 200;
  o.screen_height = 200;
  o.headless = false;
  World w(o);
  FrameRenderer::Options ro{true, "test"};
  ro.stream_to_window = false;
  w.add_subsystem(std::make_unique<FrameRenderer>(w, ro));
  auto* r = w.subsystem<FrameRenderer>();
  ASSERT_TRUE(r->has_window());
  auto* cam = harness::add_main_camera(w, "Camera");
  cam->orthographic_size = 1;
  cam->background = {0, 0, 1, 1};
  strip_object(w, strip_along({{-0.8f, 0}, {0, 0}, {0, -0.8f}}, 0.1f, {1, 0, 0, 1}));
  w.step();
  Image img = r->capture();
  ASSERT_EQ(img.width, 200);
  EXPECT_TRUE(near(at(img, 50, 100), kRed, 8));
  EXPECT_TRUE(near(at(img, 100, 160), kRed, 8));
  EXPECT_TRUE(near(at(img, 50, 115), kBlue, 8));
  EXPECT_TRUE(near(at(img, 150, 150), kBlue, 8));
}

// The wide strip shader (eight pixels at a time) writes the very bytes the four-pixel one does,
// over a target of noise: textured and plain, opaque and translucent, magnified and minified
// textures (filtered and not), soft and hard edges, bent, clipped, narrower than a pixel.
#if defined(__SSE2__)
// The blend's x * m / 255: the desktop's multiply-high and the browser's adds and shifts both
// give the quotient rounded down, for every pair of 8-bit values.
TEST(Blend16, EveryProductOverTwoFiftyFiveRoundsDown) {
  for (int x = 0; x < 256; ++x)
    for (int m = 0; m < 256; m += 8) {
      alignas(16) std::uint16_t got[8];
      __m128i mv = _mm_setr_epi16(short(m), short(m + 1), short(m + 2), short(m + 3), short(m + 4),
                                  short(m + 5), short(m + 6), short(m + 7));
      _mm_store_si128(reinterpret_cast<__m128i*>(got),
                      blend16::mul255(_mm_set1_epi16(short(x)), mv));
      for (int k = 0; k < 8; ++k) {
        const int p = x * (m + k);
        ASSERT_EQ(got[k], p / 255) << x << " * " << m + k;
        ASSERT_EQ((p + 1 + (p >> 8)) >> 8, p / 255) << "the browser's way, " << x << " * " << m + k;
      }
    }
}
#endif

TEST(StripShader, EightPixelsAtATimeWriteWhatFourDo) {
  if (!use_wide_strip_shader(true)) GTEST_SKIP() << "this processor has no AVX2";
  auto noise = [](int w, int h, std::uint32_t seed, bool opaque) {
    Image img = make_image(w, h);
    for (std::size_t i = 0; i < img.rgba.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      img.rgba[i] = std::uint8_t(seed >> 16);
      if (i % 4 == 3 && (opaque || (i / 48) % 3 == 0)) img.rgba[i] = 255;
    }
    // Premultiplied, as strips take their textures.
    for (std::size_t i = 0; i < img.rgba.size(); i += 4)
      for (int c = 0; c < 3; ++c)
        img.rgba[i + c] = std::uint8_t(img.rgba[i + c] * img.rgba[i + 3] / 255);
    return img;
  };
  const Image textures[] = {noise(32, 64, 7, false), noise(32, 16, 9, true), noise(1, 8, 3, true)};
  struct Case {
    float half_width, softness, alpha;
    int texture;  // -1: plain colour
    bool bent, clip;
  } cases[] = {
      {6, 1.1f, 1, 0, true, false},   {6, 1.1f, 1, 0, true, true},
      {20, 1.1f, 1, 1, false, false}, {20, 0.25f, 0.6f, 1, true, true},
      {9, 3, 1, -1, true, false},     {0.3f, 1, 1, 0, true, false},
      {40, 1.1f, 1, 0, true, true},   {3, 1.1f, 0.35f, 2, true, false},
      {13, 2, 1, 1, false, true},
  };
  for (const Case& c : cases) {
    Strip strip;
    for (int i = 0; i <= 16; ++i) {
      float t = float(i) / 16;
      StripPoint p;
      p.position =
          c.bent ? Vec2{30 + 70 * std::sin(t * 2.4f), 10 + 100 * t} : Vec2{8 + 90 * t, 20 + 60 * t};
      p.half_width = c.half_width * (1 - 0.6f * t);
      p.color = {1, 0.9f - 0.4f * t, 0.6f + 0.3f * t, c.alpha};
      p.v = t;
      strip.points.push_back(p);
    }
    std::vector<StripSection> sections;
    strip_sections(strip, {1, 0, 0, 1, 0, 0}, sections);
    const Image* tex = c.texture >= 0 ? &textures[c.texture] : nullptr;
    Image out[2];
    for (int wide = 0; wide < 2; ++wide) {
      use_wide_strip_shader(wide != 0);
      out[wide] = noise(131, 133, 77, false);
      RasterTarget t{out[wide].rgba.data(), out[wide].width * 4, 0, 0,
                     out[wide].width,       out[wide].height};
      if (c.clip) t = {out[wide].rgba.data(), out[wide].width * 4, 23, 17, 77, 101};
      raster_strip(t, tex, sections, c.softness);
    }
    EXPECT_EQ(out[0].rgba, out[1].rgba)
        << "half width " << c.half_width << ", texture " << c.texture;
  }
  use_wide_strip_shader(true);
}

// Sprites drawn one texel a pixel are blended by the game's own copy, not SDL's blitter: both
// give the same picture (SDL's blend divides by 256, so within a step or two) for plain and
// tinted sprites, placed partly outside the target and cut by a clip; nothing outside the clip
// changes. The source has wholly clear and wholly opaque runs, which the copy takes short cuts
// over.
TEST(RasterCopy, BlendsWhatTheRenderersBlitterBlends) {
  auto noise = [](int w, int h, std::uint32_t seed) {
    Image img = make_image(w, h);
    for (std::size_t i = 0; i < img.rgba.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      img.rgba[i] = std::uint8_t(seed >> 16);
      const std::size_t run = i / 16 % 5;
      if (i % 4 == 3 && run == 1) img.rgba[i] = 0;
      if (i % 4 == 3 && run == 2) img.rgba[i] = 255;
    }
    return img;
  };
  const Image src = noise(37, 29, 5);
  struct Case {
    std::uint8_t mod[4];
    int x, y;
    SDL_Rect clip;
  } cases[] = {
      {{255, 255, 255, 255}, 5, 7, {0, 0, 60, 50}},
      {{200, 120, 40, 170}, 11, 3, {0, 0, 60, 50}},
      {{255, 255, 255, 255}, -9, -6, {0, 0, 60, 50}},
      {{90, 255, 255, 255}, 20, 18, {13, 9, 31, 27}},
  };
  for (const Case& c : cases) {
    const Image before = noise(60, 50, 11);
    Image ours = before, sdls = before;
    RasterTarget t{ours.rgba.data(), ours.width * 4,      c.clip.x,
                   c.clip.y,         c.clip.x + c.clip.w, c.clip.y + c.clip.h};
    const SDL_Rect part{2, 1, 33, 27};
    raster_copy(t, src, part, c.x, c.y, c.mod);

    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(src.rgba.data()), src.width,
                                           src.height, 32, src.width * 4, SDL_PIXELFORMAT_RGBA32);
    SDL_Surface* d = SDL_CreateRGBSurfaceWithFormatFrom(sdls.rgba.data(), sdls.width, sdls.height,
                                                        32, sdls.width * 4, SDL_PIXELFORMAT_RGBA32);
    ASSERT_TRUE(s && d) << SDL_GetError();
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceColorMod(s, c.mod[0], c.mod[1], c.mod[2]);
    SDL_SetSurfaceAlphaMod(s, c.mod[3]);
    SDL_SetClipRect(d, &c.clip);
    SDL_Rect at_rect{c.x, c.y, part.w, part.h};
    SDL_Rect from = part;
    SDL_BlitSurface(s, &from, d, &at_rect);
    SDL_FreeSurface(s);
    SDL_FreeSurface(d);

    int worst = 0, changed = 0;
    for (int y = 0; y < before.height; ++y)
      for (int x = 0; x < before.width; ++x) {
        const bool inside =
            x >= c.clip.x && x < c.clip.x + c.clip.w && y >= c.clip.y && y < c.clip.y + c.clip.h;
        for (int k = 0; k < 4; ++k) {
          const int o = ours.pixel(x, y)[k], b = before.pixel(x, y)[k];
          if (!inside) {
            ASSERT_EQ(o, b) << "outside the clip at " << x << ", " << y;
          }
          worst = std::max(worst, std::abs(o - sdls.pixel(x, y)[k]));
          changed += o != b;
        }
      }
    EXPECT_LE(worst, 2) << "at " << c.x << ", " << c.y;
    EXPECT_GT(changed, 500) << "the copy drew something";
  }
}

// A head's locks, many strips in a row, are drawn in bands of rows that the engine's workers
// share: each frame, drawn whole or again only where a lock moved, is the one that drawing each
// lock in turn on this thread gives.
TEST_F(RenderTest, LocksDrawnInBandsGiveTheFrameDrawingThemInTurnGives) {
  int cores = int(std::thread::hardware_concurrency());
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
#endif
  if (cores < 2) GTEST_SKIP() << "one core: nothing to share";
  // A screen big enough that the run is worth sharing out.
  WorldOptions big = world->options();
  big.screen_width = big.screen_height = 480;
  WholeFrames banded(big, /*strips_in_bands=*/true, /*cache_layers=*/true);
  WholeFrames in_turn(big, /*strips_in_bands=*/false);
  Image across = make_image(8, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = across.pixel(x, y);
      const int a = x == 0 || x == 7 ? 90 : 255;
      p[0] = std::uint8_t((200 - y * 5) * a / 255), p[1] = std::uint8_t((x * 30) * a / 255);
      p[2] = std::uint8_t(120 * a / 255), p[3] = std::uint8_t(a);
    }
  auto texture = Texture::from_image(std::move(across));
  std::vector<Strip*> locks[2];
  World* worlds[2] = {&banded.world, &in_turn.world};
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 14; ++k) {
      const float x = -0.45f + 0.06f * float(k);
      auto strip =
          strip_along({{x, 0.9f}, {x + 0.1f, 0.3f}, {x - 0.05f, -0.3f}, {x + 0.08f, -0.9f}}, 0.07f,
                      {1, 0.8f, 0.7f, k % 3 ? 1.0f : 0.6f}, texture);
      locks[w].push_back(strip.get());
      strip_object(*worlds[w], strip)->sorting_order = k;
    }
  for (int f = 0; f < 10; ++f) {
    // From the fifth frame, one lock moves a little each frame.
    for (int w = 0; f >= 4 && w < 2; ++w) {
      Strip& moved = *locks[w][6];
      moved.points[3].position.x += 0.03f;
      moved.version++;
    }
    banded.renderer->render();
    in_turn.renderer->render();
    ASSERT_EQ(banded.renderer->capture().rgba, in_turn.renderer->capture().rgba) << "frame " << f;
  }
  const FrameRenderer::Stats& st = banded.renderer->stats();
  EXPECT_GT(st.frames_partial, 3u) << "drawn where a lock moved";
  EXPECT_GE(st.strip_runs_banded, st.frames_partial + 1) << "whole frames and redrawn parts alike";
  EXPECT_EQ(in_turn.renderer->stats().strip_runs_banded, 0u);
}

TEST_F(RenderTest, AStripCutByAChangedRectangleKeepsItsPixels) {
  // A slanted strip whose colour and texture change along it, and a small sprite moving over
  // one side of it: each frame draws again only around the sprite, cutting the strip's rows.
  // Those rows must come out as the frame drawn whole draws them.
  WholeFrames whole(world->options());
  Image along = make_image(2, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 2; ++x) {
      std::uint8_t* p = along.pixel(x, y);
      p[0] = std::uint8_t(255 - y * 12), p[1] = std::uint8_t(y * 16), p[2] = 90, p[3] = 255;
    }
  auto texture = Texture::from_image(std::move(along));
  std::vector<SpriteRenderer*> movers;
  for (World* w : {world.get(), &whole.world}) {
    auto strip = strip_along({{-0.7f, 0.7f}, {-0.2f, 0.1f}, {0.3f, -0.3f}, {0.7f, -0.8f}}, 0.25f,
                             {1, 1, 1, 1}, texture);
    for (std::size_t i = 0; i < strip->points.size(); ++i)
      strip->points[i].color = {1, 1 - 0.3f * float(i), 0.5f + 0.15f * float(i), 1};
    strip_object(*w, strip)->sorting_order = 0;
    GameObject* dot = w->create("Dot");
    dot->transform.local_position = {-0.35f, 0.15f, 0};
    auto* sr = dot->add_component<SpriteRenderer>();
    sr->sprite = solid_sprite(8, 8, kGreen);
    sr->sorting_order = 1;
    movers.push_back(sr);
  }
  const std::uint64_t partial_before = renderer->stats().frames_partial;
  for (int i = 0; i < 12; ++i) {
    for (SpriteRenderer* sr : movers) sr->transform().local_position.x += 0.013f;
    renderer->render();
    whole.renderer->render();
    ASSERT_EQ(renderer->capture().rgba, whole.renderer->capture().rgba) << "frame " << i;
  }
  EXPECT_GT(renderer->stats().frames_partial, partial_before + 4) << "drawn where they changed";
}
