// One razor step on a 1024x256 hairline overlay followed by the frame that shows it, as the salon
// runs it: writing back and refreshing only the rectangle the step changed, against writing back
// and refreshing the whole picture. The layer is drawn at half size in the default 540x960 window,
// so the renderer draws it from its premultiplied copy, which it refreshes where the texture
// changed; both that and any upload to a GPU copy are counted as bytes refreshed. Both ways must
// leave the same texels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "platform/physics.h"
#include "platform/render.h"
#include "salon/DrawLines.h"
#include "app/game_classes.h"

namespace {

using namespace engine;

constexpr int kWidth = 1024, kHeight = 256, kBrush = 24;

// A drawn overlay (so the renderer holds a GPU copy) rubbed along a sweeping stroke.
struct Overlay {
  std::unique_ptr<World> world;
  DrawLines* layer = nullptr;
  Collider2D* collider = nullptr;
  int steps = 0;

  explicit Overlay(bool partial) {
    salon::register_game_classes();
    WorldOptions o;
    world = std::make_unique<World>(o);
    world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
    GameObject* cam = world->create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform.local_position = {0, 0, -10};
    cam->add_component<Camera>();

    // A hairline: opaque over the upper part, with a wavy lower edge.
    Image img = make_image(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = img.pixel(x, y);
        float edge = 150 + 40 * std::sin(x * 0.02f);
        p[0] = 35;
        p[1] = 25;
        p[2] = 20;
        p[3] = y < edge ? 230 : 0;
      }
    GameObject* obj = world->create("HairBlackLine");
    obj->tag = "shave";
    auto* sr = obj->add_component<SpriteRenderer>();
    sr->sprite = Sprite::from_texture(Texture::from_image(std::move(img)), {0.5f, 0.5f}, 100);
    auto* box = obj->add_component<BoxCollider2D>();
    box->size = sr->sprite->world_size();
    collider = box;
    layer = obj->add_component<DrawLines>();
    layer->erSize = kBrush;
    layer->partial_upload = partial;
    world->step();  // set-up
    world->subsystem<FrameRenderer>()->render();
  }

  // One paint step a little further along the stroke, and the frame after it.
  void step_and_draw() {
    step();
    world->subsystem<FrameRenderer>()->render();
  }

  // One paint step a little further along the stroke.
  void step() {
    int i = steps++;
    float x = float((i * 7) % (2 * kWidth));
    if (x >= kWidth) x = 2 * kWidth - 1 - x;
    float y = kHeight * 0.5f + 90 * std::sin(i * 0.013f);
    Rect b = collider->bounds();
    layer->hit = {collider, {b.x + (x + 0.5f) / 100, b.y + (y + 0.5f) / 100}};
    layer->UpdateTexture();
  }
};

// Whether both ways give the same layer after the same strokes.
bool same_result() {
  Overlay partial(true), whole(false);
  for (int i = 0; i < 600; ++i) {
    partial.step();
    whole.step();
  }
  return partial.layer->pixelCount == whole.layer->pixelCount &&
         partial.layer->m_Colors == whole.layer->m_Colors &&
         partial.layer->m_Texture->pixels().rgba == whole.layer->m_Texture->pixels().rgba;
}

void BM_PaintStep(benchmark::State& state) {
  static const bool same = same_result();
  if (!same) {
    state.SkipWithError("partial and whole uploads left different layers");
    return;
  }
  bool partial = state.range(0) != 0;
  Overlay overlay(partial);
  Texture& tex = *overlay.layer->m_Texture;
  const FrameRenderer::Stats& stats = overlay.world->subsystem<FrameRenderer>()->stats();
  std::size_t uploaded = tex.uploaded_bytes();
  std::uint64_t refreshed = stats.bytes_refreshed;
  for (auto _ : state) overlay.step_and_draw();
  const double steps = double(state.iterations());
  state.counters["refreshed_bytes_per_step"] =
      benchmark::Counter(double(stats.bytes_refreshed - refreshed) / steps);
  state.counters["upload_bytes_per_step"] =
      benchmark::Counter(double(tex.uploaded_bytes() - uploaded) / steps);
  state.SetLabel(partial ? "changed rectangle, then the frame"
                         : "whole 1024x256 texture, then the frame");
}
BENCHMARK(BM_PaintStep)->Arg(1)->Arg(0)->ArgName("partial")->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
