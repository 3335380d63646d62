// Screen capture plus JPEG quality 75 of a full-size frame: what a photo save costs before the
// store write. The frame is the real selection screen, so the JPEG sees real picture content.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/animation.h"
#include "platform/image.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "app/game_classes.h"

namespace {

// Setup runs once outside the timed loop: a world with just the renderer and UI subsystems loads
// the scene and steps a single time. Each iteration then draws, captures and encodes that same
// unchanging state, so the runs are comparable.
void BM_CaptureAndJpeg(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  engine::WorldOptions o;
  o.content_dir = std::filesystem::path(SALON_SOURCE_DIR) / "content";
  o.screen_width = w;
  o.screen_height = h;
  engine::World world(o);
  engine::register_render_classes();
  engine::register_ui_classes();
  engine::register_anim_classes();
  salon::register_game_classes();
  auto renderer = std::make_unique<engine::FrameRenderer>(world, engine::FrameRenderer::Options{});
  // The raw pointer has to be taken before the move below, which leaves `renderer` null; it stays
  // usable because `world` owns the object from then on and outlives the loop.
  engine::FrameRenderer* r = renderer.get();
  world.add_subsystem(std::move(renderer));
  world.add_subsystem(std::make_unique<engine::UiSystem>(world));
  if (!world.load_scene_now("Selection_1")) {
    state.SkipWithError("Selection_1 did not load");
    return;
  }
  world.step();
  std::size_t bytes = 0;
  for (auto _ : state) {
    r->render();
    engine::Image frame = r->capture();
    auto jpeg = engine::encode_jpeg(frame, 75);
    // A failed encode counts as 0 bytes, so `jpeg_kb` then reads 0 rather than dereferencing an
    // empty result.
    bytes = jpeg ? jpeg->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  // Size from the last iteration only, in units of 1024 bytes: 512000 bytes reads as 500.
  state.counters["jpeg_kb"] = double(bytes) / 1024.0;
}
BENCHMARK(BM_CaptureAndJpeg)->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// Subtracting this time from that of BM_CaptureAndJpeg at the same 1080x1920 size gives roughly
// the cost of drawing.
void BM_CaptureAndJpegOnly(benchmark::State& state) {
  // The capture and encode alone, without drawing the frame again.
  engine::WorldOptions o;
  o.content_dir = std::filesystem::path(SALON_SOURCE_DIR) / "content";
  o.screen_width = 1080;
  o.screen_height = 1920;
  engine::World world(o);
  engine::register_render_classes();
  engine::register_ui_classes();
  engine::register_anim_classes();
  salon::register_game_classes();
  auto renderer = std::make_unique<engine::FrameRenderer>(world, engine::FrameRenderer::Options{});
  engine::FrameRenderer* r = renderer.get();
  world.add_subsystem(std::move(renderer));
  world.add_subsystem(std::make_unique<engine::UiSystem>(world));
  world.load_scene_now("Selection_1");
  world.step();
  // Drawn once before timing starts, so that every capture in the loop has a finished frame to
  // read.
  r->render();
  for (auto _ : state) {
    engine::Image frame = r->capture();
    auto jpeg = engine::encode_jpeg(frame, 75);
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_CaptureAndJpegOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
