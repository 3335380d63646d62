// A frame of the girl's hair scene with every strand, as the player feels it: the finger held and
// moving over the hair with the brush (strands turned toward the finger) and with the dryer (the
// whole head turned, dried and mirrored every frame). Each iteration is one whole logic frame:
// input, physics, every behaviour's per-frame step, delayed calls, animators, tweens and audio.
// Drawing is measured apart (BM_GirlHairRender). The goal is below 1.5 ms a frame on one core.
//
// BM_GirlHairResident reports the resident memory of the process with the scene loaded and drawn
// headless (goal: below 200 MB) as the counter rss_mb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "shell/register.h"

namespace fs = std::filesystem;

namespace {

using Tool = HairControllManager::Controller;

// Resident set size of this process in megabytes (VmRSS).
double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// The game as the program runs it headless, with the girl's scene loaded and her entrance over.
struct Salon {
  fs::path dir;
  std::unique_ptr<engine::Store> store;
  std::unique_ptr<engine::World> world;
  engine::FrameRenderer* renderer = nullptr;

  explicit Salon(bool with_renderer, std::string* error) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    dir = fs::temp_directory_path() / ("bench_salon_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    engine::register_core_classes();
    engine::register_render_classes();
    engine::register_ui_classes();
    engine::register_physics_classes();
    engine::register_anim_classes();
    engine::register_audio_classes();
    salon::register_game_classes();
    services::install_sandbox(services::Config{}, dir);
    store = engine::Store::open_in_memory();
    store->set_int("HairDryer_Unlocked", 1);
    engine::WorldOptions o;
    o.content_dir = fs::path(SALON_SOURCE_DIR) / "content";
    world = std::make_unique<engine::World>(o);
    world->set_store(store.get());
    if (with_renderer) {
      auto r = std::make_unique<engine::FrameRenderer>(*world, engine::FrameRenderer::Options{});
      renderer = r.get();
      world->add_subsystem(std::move(r));
    }
    world->add_subsystem(std::make_unique<engine::UiSystem>(*world));
    world->add_subsystem(std::make_unique<engine::PhysicsWorld>(*world));
    world->add_subsystem(std::make_unique<engine::AnimationSystem>(*world));
    world->add_subsystem(std::make_unique<engine::TweenSystem>(*world));
    world->add_subsystem(std::make_unique<engine::AudioSystem>(*world));
    std::vector<engine::ContentError> errs;
    // The persistent objects (game manager, sound manager) come from the first scene.
    for (const char* scene : {"Splash", "GirlHair"}) {
      if (!world->load_scene_now(scene, &errs)) {
        *error = std::string(scene) + ": " + (errs.empty() ? "" : errs[0].to_string());
        return;
      }
      world->step();
    }
    for (int i = 0; i < 180; ++i) world->step();  // she comes in and sits down
  }
  ~Salon() {
    world.reset();
    services::uninstall_sandbox();
    fs::remove_all(dir);
  }

  HairControllManager& controller() { return *HairControllManager::_instance; }

  // Chooses a tool as its button would, without the button's pointer test.
  void choose(Tool tool) {
    HairControllManager& c = controller();
    c.NothingSelected_btn();
    c.BeforeAllFunctions();
    c.selectedcontroller = tool;
  }

  // The finger held on the girl's long hair on her left, sweeping down and up over it.
  engine::Vec2 finger(long frame) const {
    float t = float(frame % 120) / 120.f;
    float s = t < 0.5f ? t * 2 : 2 - t * 2;
    float sx = world->screen_width() / 1080.f, sy = world->screen_height() / 1920.f;
    return {(260 + 140 * s) * sx, (820 + 260 * s) * sy};
  }
};

void run_held(benchmark::State& state, Tool tool) {
  std::string error;
  Salon salon(false, &error);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  salon.choose(tool);
  engine::Input& in = salon.world->input();
  long frame = 0;
  in.feed_pointer(salon.finger(frame), true);
  salon.world->step();
  for (auto _ : state) {
    in.feed_pointer(salon.finger(++frame), true);
    salon.world->step();
  }
  // Strands the finger gathered in this press (the brush turns each of them every frame).
  state.counters["touched"] = double(salon.controller().selected.size());
  state.counters["strands"] = double(salon.controller().allHairs.size());
  in.feed_pointer(salon.finger(frame), false);
  salon.world->step();
}

void BM_GirlHairFrame_Idle(benchmark::State& state) {
  run_held(state, Tool::None);
}
BENCHMARK(BM_GirlHairFrame_Idle)->Unit(benchmark::kMillisecond);

void BM_GirlHairFrame_Brush(benchmark::State& state) {
  run_held(state, Tool::brushing);
}
BENCHMARK(BM_GirlHairFrame_Brush)->Unit(benchmark::kMillisecond);

void BM_GirlHairFrame_Dryer(benchmark::State& state) {
  run_held(state, Tool::dryer);
}
BENCHMARK(BM_GirlHairFrame_Dryer)->Unit(benchmark::kMillisecond);

// Drawing one frame of the scene into the off-screen surface (540 x 960), for comparison.
void BM_GirlHairRender(benchmark::State& state) {
  std::string error;
  Salon salon(true, &error);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  for (auto _ : state) salon.renderer->render();
}
BENCHMARK(BM_GirlHairRender)->Unit(benchmark::kMillisecond);

// Resident memory with the scene loaded, drawn once and played for a second.
void BM_GirlHairResident(benchmark::State& state) {
  double rss = 0;
  for (auto _ : state) {
    std::string error;
    Salon salon(true, &error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    salon.renderer->render();
    for (int i = 0; i < 60; ++i) salon.world->step();
    salon.renderer->render();
    rss = resident_mb();
  }
  state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_GirlHairResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
