// What an album page of four photos keeps in memory, for photos of the screen's size and for
// 8000x8000 ones: the pixels of the four slots' pictures, and the process's resident memory
// after the page has filled, counted from just before the album opened. Run one size per process
// (--benchmark_filter) for a clean resident figure.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "bench/resident.h"
#include "app/game_classes.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/PhotoDecoder.h"
#include "photo/SSRetrive.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "services/control.h"

using namespace engine;

namespace {

// A photo of soft gradients, as a Base64 JPEG.
std::string photo_text(int w, int h) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = std::uint8_t(120 + 100 * x / w), p[1] = std::uint8_t(90 + 120 * y / h), p[2] = 160;
      p[3] = 255;
    }
  return base64_encode(*encode_jpeg(img, 75));
}

void BM_AlbumPageOfFourPhotos(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  static bool registered = [] {
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    register_physics_classes();
    register_anim_classes();
    salon::register_game_classes();
    return true;
  }();
  (void)registered;
  std::string err;
  services::install_sandbox(*services::Config::parse("{}", &err), {});
  const std::string text = photo_text(w, h);
  double pixels_mb = 0, resident_growth = 0;
  for (auto _ : state) {
    auto prefs = Store::open_in_memory();
    for (int i = 0; i < 4; ++i) prefs->set_string("PhotoSaved" + std::to_string(i), text);
    prefs->set_int("PhotoId", 4);
    WorldOptions o;
    o.content_dir = std::filesystem::path(SALON_SOURCE_DIR) / "content";
    World world(o);
    world.set_store(prefs.get());
    world.add_subsystem(std::make_unique<FrameRenderer>(world, FrameRenderer::Options{}));
    world.add_subsystem(std::make_unique<UiSystem>(world));
    world.add_subsystem(std::make_unique<PhysicsWorld>(world));
    world.add_subsystem(std::make_unique<AnimationSystem>(world));
    world.add_subsystem(std::make_unique<TweenSystem>(world));
    malloc_trim(0);
    const double before = bench::resident_mb();
    if (!world.load_scene_now("Album")) return state.SkipWithError("the album does not load");
    for (int f = 0; f < 120; ++f) world.step(1.0 / 60);
    photo::wait_for_decodes();
    world.step(1.0 / 60);
    world.subsystem<FrameRenderer>()->render();
    malloc_trim(0);
    resident_growth = bench::resident_mb() - before;
    pixels_mb = 0;
    for (SSRetrive* s : world.find_all<SSRetrive>())
      if (s->sp) pixels_mb += double(s->sp->texture->width()) * s->sp->texture->height() * 4 / 1e6;
    photo::wait_for_decodes();
  }
  services::uninstall_sandbox();
  state.counters["slot_pixels_MB"] = pixels_mb;
  state.counters["resident_growth_MB"] = resident_growth;
}
BENCHMARK(BM_AlbumPageOfFourPhotos)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Args({8000, 8000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
