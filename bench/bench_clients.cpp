// Every client's scene as the player meets it, one after another: how long a scene takes to load
// and start (from the selection screen, its pictures rasterised afresh), a frame of logic with the
// hair dryer held over the head (the tool that works on every strand: the whole head turned, dried
// and mirrored every frame), and the resident memory with the scene loaded and drawn. The goals:
// a load under 300 ms, a frame under 1.5 ms on one core, and below 200 MB resident in any scene.
//
// BM_ClientsOneAfterAnother loads the twelve scenes in the order the game leads through them, each
// from the selection screen and back, twice, and reports how much resident memory the selection
// screen holds after each round on top of what it held before (`retained_*_round_mb`) and how
// much of that the program holds from the allocator (`heap_kept_*`), beside the largest share of
// one scene (`largest_share_mb`: resident memory with that scene loaded minus the selection
// screen's just before). Nothing of a left scene should stay, so a round keeps less than the
// largest share. The allocator's free pages are handed back (malloc_trim) before each reading;
// what it still keeps of its per-thread arenas counts as resident.
//
// Resident memory depends on what the process did before: run BM_ClientResident/<scene> alone
// (--benchmark_filter) for the figure of a fresh start.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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
#include "salon/HairControllManager.h"
#include "services/control.h"

namespace fs = std::filesystem;

namespace {

using Tool = HairControllManager::Controller;

// The clients in the order the album leads from one to the next.
const std::vector<std::string> kClients = {"GirlHair",  "UncleHair", "GirlHair1", "GirlHair2",
                                           "GirlHair3", "GirlHair4", "ManHair",   "GirlHair5",
                                           "CatHair",   "WaxHair",   "DogHair",   "GirlHair6"};

// Bytes the program holds from the allocator, in megabytes (what it keeps, apart from the pages
// the allocator keeps for later).
double heap_mb() {
  struct mallinfo2 mi = mallinfo2();
  return double(mi.uordblks + mi.hblkhd) / 1048576.0;
}

double resident_mb() {
  malloc_trim(0);
  return bench::resident_mb();
}

// The game as the program runs it headless, on the selection screen, every tool unlocked.
struct Game {
  fs::path dir;
  std::unique_ptr<engine::Store> store;
  std::unique_ptr<engine::World> world;
  engine::FrameRenderer* renderer = nullptr;
  std::string error;

  // `as_window`: scenes asked for are read and their pictures made in the background (when
  // `in_background`), and frames are not held for art being made, as in the game's window.
  explicit Game(bool as_window = false, bool in_background = false) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    dir = fs::temp_directory_path() / ("bench_clients_" + std::to_string(::getpid()));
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
    for (const char* key : {"Razer_Unlocked", "Curler_Unlocked", "Machine_Unlocked",
                            "HairDryer_Unlocked", "Straightner_Unlocked"})
      store->set_int(key, 1);
    engine::WorldOptions o;
    o.content_dir = fs::path(SALON_SOURCE_DIR) / "content";
    o.load_scenes_in_background = in_background;
    world = std::make_unique<engine::World>(o);
    world->set_store(store.get());
    engine::FrameRenderer::Options ro;
    ro.wait_for_art = !as_window;
    auto r = std::make_unique<engine::FrameRenderer>(*world, ro);
    renderer = r.get();
    world->add_subsystem(std::move(r));
    world->add_subsystem(std::make_unique<engine::UiSystem>(*world));
    world->add_subsystem(std::make_unique<engine::PhysicsWorld>(*world));
    world->add_subsystem(std::make_unique<engine::AnimationSystem>(*world));
    world->add_subsystem(std::make_unique<engine::TweenSystem>(*world));
    world->add_subsystem(std::make_unique<engine::AudioSystem>(*world));
    // The persistent objects (game manager, sound manager) come from the first scene.
    if (load("Splash")) load("Selection_1");
  }
  ~Game() {
    world.reset();
    services::uninstall_sandbox();
    fs::remove_all(dir);
  }

  // Loads a scene and runs its first frame; false (with `error`) when it cannot be loaded.
  bool load(const std::string& scene) {
    std::vector<engine::ContentError> errs;
    if (!world->load_scene_now(scene, &errs)) {
      error = scene + ": " + (errs.empty() ? "does not load" : errs[0].to_string());
      return false;
    }
    world->step();
    return true;
  }
  // Asks for a scene as the game does and plays frames at sixty a second of real time, each
  // drawn, until the scene's first frame is drawn; the whole wait and its longest frame.
  bool load_in_frames(const std::string& scene, double& total_ms, double& longest_ms) {
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::duration d) {
      return std::chrono::duration<double, std::milli>(d).count();
    };
    const auto start = Clock::now();
    auto next = start;
    longest_ms = 0;
    world->load_scene(scene);
    for (int f = 0; f < 600; ++f) {
      const auto t0 = Clock::now();
      const auto held = renderer->stats().frames_held;
      world->step();
      renderer->render();
      longest_ms = std::max(longest_ms, ms(Clock::now() - t0));
      if (world->scene_name() == scene && renderer->stats().frames_held == held) {
        total_ms = ms(Clock::now() - start);
        return true;
      }
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
    error = scene + ": not drawn after ten seconds";
    return false;
  }
  // Plays `frames` frames (the client comes in and sits down in two seconds) and draws one.
  void settle(int frames) {
    for (int i = 0; i < frames; ++i) world->step();
    renderer->render();
  }

  // The finger held over the head, sweeping across the hair from one side to the other and back.
  engine::Vec2 finger(long frame) const {
    float t = float(frame % 120) / 120.f;
    float s = t < 0.5f ? t * 2 : 2 - t * 2;
    float sx = world->screen_width() / 1080.f, sy = world->screen_height() / 1920.f;
    return {(300 + 480 * s) * sx, (700 + 200 * s) * sy};
  }
};

// Loading from the selection screen, whose own pictures are not the client's: every picture of the
// client's scene is rasterised in the timed load.
void BM_ClientLoad(benchmark::State& state, const std::string& scene) {
  Game game;
  if (!game.error.empty()) return state.SkipWithError(game.error.c_str());
  double worst = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (!game.load(scene)) return state.SkipWithError(game.error.c_str());
    worst = std::max(
        worst,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    game.load("Selection_1");
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst;
}

// The same load as the game's window plays it: asked for from the selection screen, frames at
// sixty a second, each drawn once its art is there. The longest frame of the load (what the
// player sees stop) and the time until the client's scene is drawn, the worst of the runs:
// with the scene built in the frame that asks for it, its paint layers' pictures rasterised as
// they start (as before), against read and made in the background and built once ready.
void BM_ClientLoadFrames(benchmark::State& state, const std::string& scene) {
  const bool background = state.range(0) != 0;
  Game game(/*as_window=*/true, background);
  if (!game.error.empty()) return state.SkipWithError(game.error.c_str());
  game.settle(30);  // the selection screen drawn, as the player sees it before choosing
  double longest = 0, until_drawn = 0;
  const engine::AudioConversions sound_before = engine::audio_conversions();
  for (auto _ : state) {
    double total = 0, frame = 0;
    if (!game.load_in_frames(scene, total, frame)) return state.SkipWithError(game.error.c_str());
    longest = std::max(longest, frame);
    until_drawn = std::max(until_drawn, total);
    state.SetIterationTime(frame / 1000);
    double unused = 0;
    if (!game.load_in_frames("Selection_1", unused, unused))
      return state.SkipWithError(game.error.c_str());
  }
  state.counters["longest_frame_ms"] = longest;
  state.counters["until_drawn_ms"] = until_drawn;
  // Music converted for the device in a frame, or waited for there, while the loads played.
  const engine::AudioConversions sound = engine::audio_conversions();
  state.counters["clips_converted_in_frame"] = double(sound.elsewhere - sound_before.elsewhere);
  state.counters["clip_waits"] = double(sound.waits - sound_before.waits);
  state.SetLabel(background ? "read and made in the background" : "built in the frame asked");
}

void BM_ClientDryerFrame(benchmark::State& state, const std::string& scene) {
  Game game;
  if (!game.error.empty() || !game.load(scene)) return state.SkipWithError(game.error.c_str());
  game.settle(150);
  HairControllManager* c = HairControllManager::_instance;
  if (!c) return state.SkipWithError("no hair controller");
  // The dryer chosen as its button would, without the button's pointer test.
  c->NothingSelected_btn();
  c->BeforeAllFunctions();
  c->selectedcontroller = Tool::dryer;
  engine::Input& in = game.world->input();
  long frame = 0;
  in.feed_pointer(game.finger(frame), true);
  game.world->step();
  for (auto _ : state) {
    in.feed_pointer(game.finger(++frame), true);
    game.world->step();
  }
  state.counters["strands"] = double(c->allHairs.size());
  in.feed_pointer(game.finger(frame), false);
  game.world->step();
}

void BM_ClientResident(benchmark::State& state, const std::string& scene) {
  double rss = 0;
  for (auto _ : state) {
    Game game;
    if (!game.error.empty() || !game.load(scene)) return state.SkipWithError(game.error.c_str());
    game.settle(60);
    rss = resident_mb();
  }
  state.counters["rss_mb"] = rss;
}

void BM_ClientsOneAfterAnother(benchmark::State& state) {
  double kept[2] = {0, 0}, heap_kept[2] = {0, 0}, largest = 0, peak = 0, selection = 0;
  std::string largest_scene;
  for (auto _ : state) {
    Game game;
    if (!game.error.empty()) return state.SkipWithError(game.error.c_str());
    game.settle(60);
    selection = resident_mb();
    // Two rounds: the first also fills what the game keeps for good once it has been used (the
    // persistent sound manager's music, converted for the device when it first plays), the second
    // shows what a round leaves.
    double start = selection, heap_start = heap_mb();
    for (int round = 0; round < 2; ++round) {
      for (const std::string& scene : kClients) {
        double before = resident_mb();
        if (!game.load(scene)) return state.SkipWithError(game.error.c_str());
        game.settle(60);
        double with_scene = resident_mb();
        peak = std::max(peak, with_scene);
        if (with_scene - before > largest) {
          largest = with_scene - before;
          largest_scene = scene;
        }
        if (!game.load("Selection_1")) return state.SkipWithError(game.error.c_str());
        game.settle(60);
      }
      double end = resident_mb(), heap_end = heap_mb();
      kept[round] = end - start;
      heap_kept[round] = heap_end - heap_start;
      start = end;
      heap_start = heap_end;
    }
  }
  state.counters["selection_mb"] = selection;
  state.counters["peak_mb"] = peak;
  state.counters["largest_share_mb"] = largest;
  state.counters["retained_first_round_mb"] = kept[0];
  state.counters["retained_second_round_mb"] = kept[1];
  state.counters["heap_kept_first_round_mb"] = heap_kept[0];
  state.counters["heap_kept_second_round_mb"] = heap_kept[1];
  state.SetLabel("largest: " + largest_scene);
}
BENCHMARK(BM_ClientsOneAfterAnother)->Iterations(1)->Unit(benchmark::kMillisecond);

// One of each benchmark per client; the wax scene has no dryer (bench_wax measures its frame).
const bool kRegistered = [] {
  for (const std::string& scene : kClients) {
    benchmark::RegisterBenchmark(("BM_ClientLoad/" + scene).c_str(), BM_ClientLoad, scene)
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ClientLoadFrames/" + scene).c_str(), BM_ClientLoadFrames,
                                 scene)
        ->DenseRange(0, 1)
        ->ArgName("background")
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    if (scene != "WaxHair")
      benchmark::RegisterBenchmark(("BM_ClientDryerFrame/" + scene).c_str(), BM_ClientDryerFrame,
                                   scene)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_ClientResident/" + scene).c_str(), BM_ClientResident, scene)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
