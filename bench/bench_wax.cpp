// A frame of the wax scene as the player feels it: the wax chosen and the finger held and moving
// over the client's left leg, so every frame the leg layers query the point under the probe, the
// left wax layer paints a disc and writes back and uploads what changed (the scene's layers are
// drawn by the engine's rasteriser from their pixels, so the upload is the write-back). Each
// iteration is one whole logic frame (input, physics, every behaviour's per-frame step, routines,
// animators, tweens, audio) of the shipped scene content/scenes/WaxHair.json; drawing is not part
// of it. The same frame is measured with the paint layers writing back and uploading their whole
// picture every step. The goal is below 1 ms a frame on one core.
//
// BM_WaxHairResident reports the resident memory of the process with the scene loaded, drawn
// headless and worked for a second (goal: below 200 MB) as the counter rss_mb.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/resident.h"
#include "app/game_classes.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/DrawLines.h"
#include "services/control.h"
#include "wax/WaxControllManager.h"

namespace fs = std::filesystem;

namespace {

// The game as the program runs it headless, with the wax scene loaded, drawn once (so the paint
// layers' textures have copies to upload to) and the wax chosen through its button.
struct Wax {
  fs::path dir;
  std::unique_ptr<engine::Store> store;
  std::unique_ptr<engine::World> world;
  engine::FrameRenderer* renderer = nullptr;
  WaxControllManager* c = nullptr;
  DrawLines* left = nullptr;
  DrawLines* right = nullptr;
  engine::Rect leg;  // the left wax layer's collider, in world units
  long frame = 0;

  explicit Wax(std::string* error) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    dir = fs::temp_directory_path() / ("bench_wax_" + std::to_string(::getpid()));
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
    engine::WorldOptions o;
    o.content_dir = fs::path(SALON_SOURCE_DIR) / "content";
    world = std::make_unique<engine::World>(o);
    world->set_store(store.get());
    auto r = std::make_unique<engine::FrameRenderer>(*world, engine::FrameRenderer::Options{});
    renderer = r.get();
    world->add_subsystem(std::move(r));
    world->add_subsystem(std::make_unique<engine::UiSystem>(*world));
    world->add_subsystem(std::make_unique<engine::PhysicsWorld>(*world));
    world->add_subsystem(std::make_unique<engine::AnimationSystem>(*world));
    world->add_subsystem(std::make_unique<engine::TweenSystem>(*world));
    world->add_subsystem(std::make_unique<engine::AudioSystem>(*world));
    std::vector<engine::ContentError> errs;
    // The persistent objects (game manager, sound manager) come from the first scene.
    for (const char* scene : {"Splash", "WaxHair"}) {
      if (!world->load_scene_now(scene, &errs)) {
        *error = std::string(scene) + ": " + (errs.empty() ? "" : errs[0].to_string());
        return;
      }
      world->step();
    }
    for (int i = 0; i < 60; ++i) world->step();
    c = WaxControllManager::_instance;
    if (!c || !c->WaxLeftLeg || !c->WaxRightLeg) {
      *error = "WaxHair has no wax controller with its wax layers";
      return;
    }
    // The wax button acts in the frame the pointer goes down.
    engine::Input& in = world->input();
    in.feed_pointer({5, 5}, true);
    world->step();
    c->wax_btn();
    in.feed_pointer({5, 5}, false);
    world->step();
    world->step();
    left = c->WaxLeftLeg->get_component<DrawLines>();
    right = c->WaxRightLeg->get_component<DrawLines>();
    if (!left || !right || !left->m_Texture) {
      *error = "the wax layers did not start";
      return;
    }
    leg = c->WaxLeftLeg->get_component<engine::Collider2D>()->bounds();
    renderer->render();
  }
  ~Wax() {
    world.reset();
    services::uninstall_sandbox();
    fs::remove_all(dir);
  }

  // The finger zig-zagging down and up the left leg, a brush radius or so a frame.
  engine::Vec2 finger(long f) const {
    float across = float(f % 24) / 23.f;
    float t = float(f % 480) / 480.f;
    float down = t < 0.5f ? t * 2 : 2 - t * 2;
    engine::Vec3 p{leg.x + leg.w * (0.05f + 0.9f * (f / 24 % 2 ? 1 - across : across)),
                   leg.y + leg.h * (0.02f + 0.96f * down), 0};
    engine::Camera* cam = world->main_camera();
    return cam->world_to_screen(p).xy();
  }
  void step_held() {
    world->input().feed_pointer(finger(++frame), true);
    world->step();
  }
  // A finished leg is hit no more, and a pass over a painted leg paints little: start the leg
  // afresh after either, so that the frames keep painting.
  bool rearm_if_due() {
    if (!left->done() && frame % 240 != 0) return false;
    left->restart();
    c->WaxLeftLeg->get_component<engine::BoxCollider2D>()->set_enabled(true);
    c->waxCompCounter = 0;
    return true;
  }
};

void run_painting(benchmark::State& state, bool partial) {
  std::string error;
  Wax wax(&error);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  wax.left->partial_upload = wax.right->partial_upload = partial;
  wax.step_held();  // the press frame
  long painted = 0;
  int rearmed = 0;
  for (auto _ : state) {
    int before = wax.left->pixelCount;
    wax.step_held();
    painted += wax.left->pixelCount - before;
    if (wax.left->done() || wax.frame % 240 == 0) {
      state.PauseTiming();
      wax.rearm_if_due();
      ++rearmed;
      state.ResumeTiming();
    }
  }
  const double frames = double(state.iterations());
  state.counters["texels_per_frame"] = painted / frames;
  state.counters["layer_texels"] = double(wax.left->width()) * wax.left->height();
  state.counters["restarts"] = rearmed;
  state.SetLabel(partial ? "changed rectangle" : "whole textures");
  wax.world->input().feed_pointer(wax.finger(wax.frame), false);
  wax.world->step();
}

void BM_WaxHairFrame_Painting(benchmark::State& state) {
  run_painting(state, state.range(0) != 0);
}
BENCHMARK(BM_WaxHairFrame_Painting)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("partial")
    ->Unit(benchmark::kMicrosecond);

// Resident memory with the scene loaded, drawn, and the left leg waxed for a second.
void BM_WaxHairResident(benchmark::State& state) {
  double rss = 0;
  for (auto _ : state) {
    std::string error;
    Wax wax(&error);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    for (int i = 0; i < 60; ++i) wax.step_held();
    wax.renderer->render();
    rss = bench::resident_mb();
  }
  state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_WaxHairResident)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
