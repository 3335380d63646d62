// A photo save of a 1080x1920 screen in the girl's hair scene: the capture of the drawn frame
// into the photo texture, JPEG quality 75, Base64, the store write and its flush to disk. It has
// to fit in one frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "photo/DialogSavePictureManager.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "shell/register.h"

namespace fs = std::filesystem;

namespace {

void BM_PhotoSave(benchmark::State& state) {
  using namespace engine;
  salon::register_game_classes();
  register_core_classes();
  register_render_classes();
  register_ui_classes();
  register_physics_classes();
  register_anim_classes();
  std::string err;
  services::install_sandbox(*services::Config::parse("{}", &err), {});
  // The process id keeps benchmark processes running at the same time out of each other's store.
  fs::path dir = fs::temp_directory_path() / ("salon_bench_photo_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  {
    // The inner block destroys the world and the store before the sandbox is uninstalled and the
    // directory deleted. The store is declared first, so it outlives the world that is given a raw
    // pointer to it.
    auto prefs = Store::open(dir);
    WorldOptions o;
    o.content_dir = fs::path(SALON_SOURCE_DIR) / "content";
    o.screen_width = 1080;
    o.screen_height = 1920;
    World world(o);
    world.set_store(prefs.get());
    auto renderer = std::make_unique<FrameRenderer>(world, FrameRenderer::Options{});
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards and the
    // world owns the renderer.
    FrameRenderer* r = renderer.get();
    world.add_subsystem(std::move(renderer));
    world.add_subsystem(std::make_unique<UiSystem>(world));
    world.add_subsystem(std::make_unique<PhysicsWorld>(world));
    world.add_subsystem(std::make_unique<AnimationSystem>(world));
    world.add_subsystem(std::make_unique<TweenSystem>(world));
    std::vector<ContentError> errs;
    if (!world.load_scene_now("GirlHair", &errs)) {
      state.SkipWithError(
          ("GirlHair did not load: " + (errs.empty() ? std::string() : errs[0].to_string()))
              .c_str());
      return;
    }
    for (int i = 0; i < 120; ++i) world.step();  // the client has come in and sits
    DialogSavePictureManager* saver = DialogSavePictureManager::instance;
    if (!saver) {
      state.SkipWithError("the scene has no photo dialog");
      return;
    }
    // Draws the frame that the iterations capture; nothing steps or renders again inside the loop,
    // so the drawing cost is not measured.
    r->render();
    std::size_t text_bytes = 0;
    int n = 0;
    for (auto _ : state) {
      saver->capture_screen();
      std::string text = DialogSavePictureManager::encode_photo(*saver->textureToSave);
      // The key uses n before the next line increments it: the first pass writes PhotoSaved0 and
      // then PhotoId 1. Each pass adds a new key, so the store grows as the run goes on.
      prefs->set_string("PhotoSaved" + std::to_string(n), text);
      prefs->set_int("PhotoId", ++n);
      // Flushing inside the loop makes the disk write part of each measured save.
      prefs->flush();
      text_bytes = text.size();
    }
    // This is the length of the encoded text from the last save, about a third more than the JPEG
    // bytes behind it.
    state.counters["photo_kB"] = double(text_bytes) / 1024.0;
  }
  services::uninstall_sandbox();
  fs::remove_all(dir);
}
BENCHMARK(BM_PhotoSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
