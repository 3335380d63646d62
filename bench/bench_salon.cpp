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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/resident.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "salon/StrandPicture.h"
#include "app/game_classes.h"

namespace fs = std::filesystem;

namespace {

using Tool = HairControllManager::Controller;

// The game as the program runs it headless, with the girl's scene loaded and her entrance over.
struct Salon {
  fs::path dir;
  std::unique_ptr<engine::Store> store;
  std::unique_ptr<engine::World> world;
  engine::FrameRenderer* renderer = nullptr;

  explicit Salon(bool with_renderer, std::string* error, engine::FrameRenderer::Options ro = {},
                 int width = 540) {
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
    o.screen_width = width;
    o.screen_height = width * 16 / 9;
    world = std::make_unique<engine::World>(o);
    world->set_store(store.get());
    if (with_renderer) {
      auto r = std::make_unique<engine::FrameRenderer>(*world, ro);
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

engine::FrameRenderer::Options draw_path(int path) {
  engine::FrameRenderer::Options o;
  o.art_at_density = path >= 1;
  o.cache_layers = path >= 2;
  return o;
}

const char* path_name(int path) {
  return path == 0 ? "as before" : path == 1 ? "art at density" : "art at density, layers kept";
}

// The frames a player sees in a few seconds: the finger held on the hair and moving (or not).
constexpr int kFrames = 240;

// Draws one frame; returns how long that took, in milliseconds.
double timed_render(Salon& salon) {
  auto t0 = std::chrono::steady_clock::now();
  salon.renderer->render();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Draws kFrames frames of the scene at `width` along `path`, with `tool` held and moving (none:
// nobody touches the screen); fills `frames` with what each drew when asked.
void draw_frames(Salon& salon, Tool tool, std::vector<double>* ms,
                 std::vector<engine::Image>* frames) {
  const bool held = tool != Tool::None;
  salon.choose(tool);
  engine::Input& in = salon.world->input();
  for (int f = 0; f < kFrames; ++f) {
    if (held) in.feed_pointer(salon.finger(f), true);
    salon.world->step();
    const double took = timed_render(salon);
    if (ms) ms->push_back(took);
    if (frames && f % 40 == 39) frames->push_back(salon.renderer->capture());
  }
  if (held) {
    in.feed_pointer(salon.finger(kFrames), false);
    salon.world->step();
  }
}

// Whether keeping layers changes no frame of the brushed scene at this size.
bool kept_layers_change_nothing(int width) {
  std::string error;
  std::vector<engine::Image> whole, kept;
  {
    Salon a(true, &error, draw_path(1), width);
    if (!error.empty()) return false;
    draw_frames(a, Tool::brushing, nullptr, &whole);
  }
  {
    Salon b(true, &error, draw_path(2), width);
    if (!error.empty()) return false;
    draw_frames(b, Tool::brushing, nullptr, &kept);
  }
  if (whole.size() != kept.size()) return false;
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (whole[i].rgba != kept[i].rgba) return false;
  return true;
}

// Times the benchmark's iterations, each kFrames frames drawn (one frame's drawing is the
// reported time), and reports the median and 99th percentile frame; returns the frame times,
// sorted.
std::vector<double> time_frames(benchmark::State& state, Salon& salon, Tool tool) {
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<double> run;
    draw_frames(salon, tool, &run, nullptr);
    double sum = 0;
    for (double v : run) sum += v;
    state.SetIterationTime(sum / 1000 / kFrames);
    ms.insert(ms.end(), run.begin(), run.end());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.99))];
  return ms;
}

void BM_GirlHairDraw(benchmark::State& state) {
  const int path = int(state.range(0)), width = int(state.range(1));
  // What the finger holds: nothing, the brush or the dryer.
  static const Tool kTools[] = {Tool::None, Tool::brushing, Tool::dryer};
  static const char* const kDoing[] = {", idle", ", brushing", ", drying"};
  const int held = int(state.range(2));
  const Tool tool = kTools[held];
  static std::map<int, bool> same;
  if (path == 2 && !same.count(width)) same[width] = kept_layers_change_nothing(width);
  if (path == 2 && !same[width]) return state.SkipWithError("kept layers changed a frame");
  std::string error;
  Salon salon(true, &error, draw_path(path), width);
  if (!error.empty()) return state.SkipWithError(error.c_str());
  salon.renderer->render();  // the art of the first frame is rasterised outside the timing
  // The next few frames are still drawn whole, until they show what stays the same and that is
  // kept as a layer: they finish the scene's load, so they are timed apart from the frames of
  // a player brushing or watching.
  double settling = 0;
  for (int f = 0; f < 4; ++f) {
    salon.world->step();
    settling = std::max(settling, timed_render(salon));
  }
  state.counters["settling_max_ms"] = settling;
  const engine::FrameRenderer::Stats before = salon.renderer->stats();
  const std::vector<double> ms = time_frames(state, salon, tool);
  const engine::FrameRenderer::Stats& after = salon.renderer->stats();
  const double n = double(ms.size());
  auto frames = double(after.frames - before.frames);
  state.counters["over_16.7ms_pct"] =
      100.0 * double(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 16.7; })) / n;
  state.counters["px_composed"] = double(after.pixels_composed - before.pixels_composed) / frames;
  state.counters["draws"] = double(after.draws - before.draws) / frames;
  state.counters["draws_kept"] = double(after.draws_kept - before.draws_kept) / frames;
  // Frames that were the last again, and those drawn again only where they changed.
  state.counters["unchanged_pct"] =
      100.0 * double(after.frames_unchanged - before.frames_unchanged) / frames;
  state.counters["partial_pct"] =
      100.0 * double(after.frames_partial - before.frames_partial) / frames;
  state.SetLabel(std::string(path_name(path)) + kDoing[held]);
}
BENCHMARK(BM_GirlHairDraw)
    ->ArgsProduct({{0, 1, 2}, {540, 1080}, {0, 1, 2}})
    ->ArgNames({"path", "width", "tool"})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// The same scene drawn whole every frame, its strands bent into locks (they sway, so every
// frame draws them again) or rigid as before, side by side: what bending costs.
void BM_GirlHairStrands(benchmark::State& state) {
  const bool bent = state.range(0) != 0;
  const int width = int(state.range(1));
  const bool brush = state.range(2) != 0;
  salon::set_bent_strands(bent);
  std::string error;
  Salon salon(true, &error, draw_path(1), width);
  if (!error.empty()) {
    salon::set_bent_strands(true);
    return state.SkipWithError(error.c_str());
  }
  salon.renderer->render();
  const engine::FrameRenderer::Stats before = salon.renderer->stats();
  time_frames(state, salon, brush ? Tool::brushing : Tool::None);
  const engine::FrameRenderer::Stats& after = salon.renderer->stats();
  state.counters["px_composed"] =
      double(after.pixels_composed - before.pixels_composed) / double(after.frames - before.frames);
  state.SetLabel(std::string(bent ? "bent locks" : "rigid strands") +
                 (brush ? ", brushing" : ", idle"));
  salon::set_bent_strands(true);
}
BENCHMARK(BM_GirlHairStrands)
    ->ArgsProduct({{0, 1}, {540, 1080}, {0, 1}})
    ->ArgNames({"bent", "width", "brush"})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Resident memory with the scene loaded, drawn once and played for a second.
void BM_GirlHairResident(benchmark::State& state) {
  const int path = int(state.range(0));
  double rss = 0;
  for (auto _ : state) {
    std::string error;
    Salon salon(true, &error, draw_path(path));
    if (!error.empty()) return state.SkipWithError(error.c_str());
    salon.renderer->render();
    for (int i = 0; i < 60; ++i) salon.world->step();
    salon.renderer->render();
    rss = bench::resident_mb();
  }
  state.counters["rss_mb"] = rss;
  state.SetLabel(path_name(path));
}
// Each way in a process of its own gives the honest figure: run with
// --benchmark_filter=Resident/path:0 and /path:2 separately.
BENCHMARK(BM_GirlHairResident)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("path")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
