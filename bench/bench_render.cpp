// Off-screen software rendering of a hair-strand scene, frame capture and texture uploads. The
// scenes here stay still, so every frame is drawn whole (no layers kept) to measure the drawing;
// BM_RenderTurningStrands turns the strands a little every frame, drawn whole and with the
// unchanged layers kept, side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/render/render_internal.h"
#include "platform/render.h"

using namespace engine;

namespace {

// 400 rotated strands over a full-screen opaque background, at the screen's own pixel density
// (strands are 20x120 px at 540x960 and twice that at 1080x1920). Scaled strands are also
// stretched along their length by 0.6 to 1.4, as grown hair is.
struct StrandScene {
  std::unique_ptr<World> world;
  FrameRenderer* renderer = nullptr;

  std::vector<GameObject*> strand_objects;

  explicit StrandScene(int width, int height, bool scaled = false, bool keep_layers = false) {
    WorldOptions o;
    o.screen_width = width;
    o.screen_height = height;
    world = std::make_unique<World>(o);
    FrameRenderer::Options ro;
    ro.cache_layers = keep_layers;
    world->add_subsystem(std::make_unique<FrameRenderer>(*world, ro));
    renderer = world->subsystem<FrameRenderer>();
    GameObject* cam = world->create("Camera");
    cam->tag = "MainCamera";
    cam->add_component<Camera>()->orthographic_size = 9.6f;
    float ppu = height / 19.2f;

    Image bg = make_image(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = bg.pixel(x, y);
        p[0] = std::uint8_t(200 + 40 * y / height);
        p[1] = std::uint8_t(180 + 50 * x / width);
        p[2] = 160;
        p[3] = 255;
      }
    auto* back = world->create("Background")->add_component<SpriteRenderer>();
    back->sprite = Sprite::from_texture(Texture::from_image(std::move(bg)), {0.5f, 0.5f}, ppu);
    back->sorting_layer = "Background";

    float k = width / 540.0f;
    int sw = int(20 * k), sh = int(120 * k);
    std::vector<std::shared_ptr<Sprite>> strands;
    for (int v = 0; v < 8; ++v) {
      Image s = make_image(sw, sh);
      for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
          std::uint8_t* p = s.pixel(x, y);
          float edge = std::min(x, sw - 1 - x) / (sw * 0.3f);
          p[0] = std::uint8_t(60 + 20 * v);
          p[1] = std::uint8_t(40 + 10 * v + 60 * y / sh);
          p[2] = std::uint8_t(20 + 5 * v);
          p[3] = std::uint8_t(255 * std::min(1.0f, edge));
        }
      strands.push_back(Sprite::from_texture(Texture::from_image(std::move(s)), {0.5f, 1}, ppu));
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ux(-5.4f, 5.4f), uy(-9.6f, 9.6f), ua(-60, 60),
        us(0.6f, 1.4f);
    for (int i = 0; i < 400; ++i) {
      GameObject* o = world->create("Strand");
      o->transform.local_position = {ux(rng), uy(rng), 0};
      o->transform.local_rotation = {0, 0, ua(rng)};
      if (scaled) o->transform.local_scale = {1, us(rng), 1};
      auto* sr = o->add_component<SpriteRenderer>();
      sr->sprite = strands[i % strands.size()];
      sr->sorting_order = i % 7;
      strand_objects.push_back(o);
    }
    renderer->render();  // first uploads happen outside the timing
  }
};

void BM_RenderStrandScene(benchmark::State& state) {
  StrandScene scene(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) scene.renderer->render();
  state.SetLabel("400 rotated strands + background, software renderer");
}
BENCHMARK(BM_RenderStrandScene)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond);

// Every strand turns a little every frame, as brushed hair does: the kept layer can hold only
// the background.
void BM_RenderTurningStrands(benchmark::State& state) {
  const bool keep = state.range(2) != 0;
  StrandScene scene(int(state.range(0)), int(state.range(1)), false, keep);
  const FrameRenderer::Stats before = scene.renderer->stats();
  for (auto _ : state) {
    for (GameObject* o : scene.strand_objects) o->transform.local_rotation.z += 0.5f;
    scene.renderer->render();
  }
  const FrameRenderer::Stats& after = scene.renderer->stats();
  double frames = double(after.frames - before.frames);
  state.counters["px_composed"] = double(after.pixels_composed - before.pixels_composed) / frames;
  state.counters["draws_kept"] = double(after.draws_kept - before.draws_kept) / frames;
  state.SetLabel(keep ? "400 turning strands, layers kept" : "400 turning strands, drawn whole");
}
BENCHMARK(BM_RenderTurningStrands)
    ->ArgsProduct({{540}, {960}, {0, 1}})
    ->Args({1080, 1920, 0})
    ->Args({1080, 1920, 1})
    ->ArgNames({"w", "h", "keep"})
    ->Unit(benchmark::kMillisecond);

void BM_RenderScaledStrandScene(benchmark::State& state) {
  StrandScene scene(int(state.range(0)), int(state.range(1)), true);
  for (auto _ : state) scene.renderer->render();
  state.SetLabel("400 rotated strands scaled 0.6-1.4 + background, software renderer");
}
BENCHMARK(BM_RenderScaledStrandScene)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond);

// Axis-aligned scaling as the scenes use it: a half-resolution backdrop stretched 2x to fill the
// screen (mode 0; mode 2 with its corners cut away, so not opaque), or 60 soft-edged 160x160
// icons drawn at half size over a plain backdrop (mode 1).
struct ScaledScene {
  std::unique_ptr<World> world;
  FrameRenderer* renderer = nullptr;

  ScaledScene(int width, int height, int mode) {
    WorldOptions o;
    o.screen_width = width;
    o.screen_height = height;
    world = std::make_unique<World>(o);
    FrameRenderer::Options ro;
    ro.cache_layers = false;
    world->add_subsystem(std::make_unique<FrameRenderer>(*world, ro));
    renderer = world->subsystem<FrameRenderer>();
    GameObject* cam = world->create("Camera");
    cam->tag = "MainCamera";
    cam->add_component<Camera>()->orthographic_size = 9.6f;
    float ppu = height / 19.2f;
    bool half = mode != 1;
    int bw = half ? width / 2 : width, bh = half ? height / 2 : height;
    Image bg = make_image(bw, bh);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        std::uint8_t* p = bg.pixel(x, y);
        p[0] = std::uint8_t(200 + 40 * y / bh);
        p[1] = std::uint8_t(180 + 50 * x / bw);
        p[2] = std::uint8_t((x * 7 + y * 3) & 63);
        p[3] = mode == 2 && std::min(x, bw - 1 - x) + std::min(y, bh - 1 - y) < 16 ? 0 : 255;
      }
    auto* back = world->create("Background")->add_component<SpriteRenderer>();
    back->sprite = Sprite::from_texture(Texture::from_image(std::move(bg)), {0.5f, 0.5f},
                                        half ? ppu / 2 : ppu);
    back->sorting_layer = "Background";
    if (mode != 1) return;
    int n = 160;
    Image icon = make_image(n, n);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        std::uint8_t* p = icon.pixel(x, y);
        float dx = (x + 0.5f) / n * 2 - 1, dy = (y + 0.5f) / n * 2 - 1;
        float a = std::clamp((1 - std::sqrt(dx * dx + dy * dy)) * 8, 0.0f, 1.0f);
        p[0] = std::uint8_t(x * 255 / n);
        p[1] = std::uint8_t(y * 255 / n);
        p[2] = 90;
        p[3] = std::uint8_t(255 * a);
      }
    auto sprite = Sprite::from_texture(Texture::from_image(std::move(icon)), {0.5f, 0.5f}, ppu);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> ux(-5.4f, 5.4f), uy(-9.6f, 9.6f);
    for (int i = 0; i < 60; ++i) {
      GameObject* g = world->create("Icon");
      g->transform.local_position = {ux(rng), uy(rng), 0};
      g->transform.local_scale = {0.5f, 0.5f, 1};
      g->add_component<SpriteRenderer>()->sprite = sprite;
    }
  }
};

void BM_RenderScaledSprites(benchmark::State& state) {
  ScaledScene scene(int(state.range(0)), int(state.range(1)), int(state.range(2)));
  scene.renderer->render();
  for (auto _ : state) scene.renderer->render();
  const char* label[] = {"full-screen backdrop stretched 2x",
                         "60 icons at half size over a backdrop",
                         "full-screen backdrop with clear corners stretched 2x"};
  state.SetLabel(label[state.range(2)]);
}
BENCHMARK(BM_RenderScaledSprites)
    ->Args({540, 960, 0})
    ->Args({1080, 1920, 0})
    ->Args({540, 960, 1})
    ->Args({1080, 1920, 1})
    ->Args({540, 960, 2})
    ->Args({1080, 1920, 2})
    ->Unit(benchmark::kMillisecond);

// The strip shader alone: 200 bent, tapered locks with a hair texture (soft edges, so most
// pixels blend) over a 1080x1920 target, shaded four pixels at a time (SSE2, what the browser
// runs) or eight (AVX2, where the processor has it), side by side. Counts the pixels shaded.
void BM_StripShader(benchmark::State& state) {
  const bool wide = state.range(0) != 0;
  if (use_wide_strip_shader(wide) != wide) return state.SkipWithError("no AVX2 here");
  Image tex = make_image(32, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 32; ++x) {
      std::uint8_t* p = tex.pixel(x, y);
      float u = (float(x) + 0.5f) / 32, edge = std::min(1.0f, std::min(u, 1 - u) / 0.24f);
      std::uint8_t a = std::uint8_t(255 * edge);
      p[0] = std::uint8_t((120 + (x * 37) % 60) * a / 255), p[1] = std::uint8_t(70 * a / 255);
      p[2] = std::uint8_t(40 * a / 255), p[3] = a;
    }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> r01(0, 1);
  std::vector<std::vector<StripSection>> locks(200);
  for (auto& sections : locks) {
    Strip strip;
    float x0 = 200 + 680 * r01(rng), y0 = 300 + 900 * r01(rng), bend = 2 * r01(rng) - 1;
    float half = 8 + 8 * r01(rng);
    for (int i = 0; i <= 16; ++i) {
      float t = float(i) / 16;
      StripPoint p;
      p.position = {x0 + 120 * bend * t * t, y0 + 320 * t};
      p.half_width = half * (1 - 0.8f * t);
      p.color = {1, 0.95f, 0.9f, 1};
      p.v = t;
      strip.points.push_back(p);
    }
    strip_sections(strip, {1, 0, 0, 1, 0, 0}, sections);
  }
  Image target = make_image(1080, 1920);
  std::fill(target.rgba.begin(), target.rgba.end(), std::uint8_t(128));
  RasterTarget t{target.rgba.data(), target.width * 4, 0, 0, target.width, target.height};
  std::int64_t shaded = 0;
  for (auto _ : state)
    for (const auto& sections : locks) shaded += raster_strip(t, &tex, sections, 1.1f);
  state.counters["Mpx_shaded"] = double(shaded) / 1e6 / double(state.iterations());
  state.SetLabel(wide ? "eight pixels at a time (AVX2)" : "four pixels at a time (SSE2)");
  use_wide_strip_shader(true);
}
BENCHMARK(BM_StripShader)->Arg(0)->Arg(1)->ArgName("wide")->Unit(benchmark::kMillisecond);

void BM_CaptureFrame(benchmark::State& state) {
  StrandScene scene(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) {
    Image img = scene.renderer->capture();
    benchmark::DoNotOptimize(img.rgba.data());
  }
}
BENCHMARK(BM_CaptureFrame)->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// Uploading a 64x64 brush stroke of a full-screen paint layer against re-uploading the layer.
void BM_PaintLayerUpload(benchmark::State& state) {
  StrandScene scene(1080, 1920);
  auto layer = Texture::create(1080, 1920);
  auto* sr = scene.world->create("Paint")->add_component<SpriteRenderer>();
  sr->sprite = Sprite::from_texture(layer, {0.5f, 0.5f}, 100);
  scene.renderer->render();
  bool partial = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    int x = (i * 37) % (1080 - 64), y = (i * 53) % (1920 - 64);
    ++i;
    if (partial)
      layer->mark_dirty(x, y, 64, 64);
    else
      layer->mark_all_dirty();
    layer->upload();
  }
  state.SetBytesProcessed(std::int64_t(layer->uploaded_bytes()));
  state.SetLabel(partial ? "64x64 dirty rectangle" : "whole 1080x1920 layer");
}
BENCHMARK(BM_PaintLayerUpload)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A frame with a full-screen paint layer drawn scaled (so through the rasteriser's premultiplied
// copy), after a 64x64 brush stroke or with the whole layer changed.
void BM_ScaledPaintLayerFrame(benchmark::State& state) {
  StrandScene scene(540, 960);
  auto layer = Texture::create(1080, 1920);
  auto* sr = scene.world->create("Paint")->add_component<SpriteRenderer>();
  sr->sprite = Sprite::from_texture(layer, {0.5f, 0.5f}, 1920 / 19.2f);
  sr->sorting_layer = "Foreground";
  scene.renderer->render();
  bool partial = state.range(0) != 0;
  int i = 0;
  for (auto _ : state) {
    int x = (i * 37) % (1080 - 64), y = (i * 53) % (1920 - 64);
    ++i;
    std::uint8_t* p = layer->pixels().pixel(x, y);
    p[0] = 255, p[3] = 128;
    if (partial)
      layer->mark_dirty(x, y, 64, 64);
    else
      layer->mark_all_dirty();
    scene.renderer->render();
  }
  state.SetLabel(partial ? "64x64 stroke, 1080x1920 layer at half size"
                         : "whole 1080x1920 layer changed, at half size");
}
BENCHMARK(BM_ScaledPaintLayerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
