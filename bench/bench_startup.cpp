// Start-up costs of the program: a headless runtime up to its first rendered frame on the real
// content, and loading a large generated scene.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/runtime.h"
#include "services/control.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& tag) {
  fs::path d =
      fs::temp_directory_path() / ("salon_bench_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

app::RuntimeOptions headless_options(const fs::path& content, const fs::path& data) {
  app::RuntimeOptions o;
  o.content_dir = content;
  o.data_dir = data;
  std::string err;
  if (auto c = services::Config::load_file((content / "services.json").string(), &err))
    o.services = *c;
  return o;
}

// Runtime construction, the Splash load and the first rendered frame, from nothing each time.
void BM_HeadlessStartToFirstFrame(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  fs::path content = fs::path(SALON_SOURCE_DIR) / "content";
  fs::path data = scratch("start");
  for (auto _ : state) {
    auto rt = std::make_unique<app::Runtime>(headless_options(content, data));
    std::vector<engine::ContentError> errors;
    if (!rt->start("", &errors)) {
      state.SkipWithError(
          ("Splash does not load: " + (errors.empty() ? std::string("?") : errors[0].to_string()))
              .c_str());
      break;
    }
    rt->world().request_render();
    rt->step();
    benchmark::DoNotOptimize(rt->world().time().frame);
    state.PauseTiming();
    // Tearing down (thread joins, store close) is not start-up.
    rt.reset();
    state.ResumeTiming();
  }
  fs::remove_all(data);
}

// A scene of 1,000 objects, each with a sprite and a box collider, loaded into a running world.
void BM_LoadThousandObjectScene(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  fs::path content = scratch("content");
  fs::path data = scratch("data");
  fs::create_directories(content / "scenes");
  fs::copy(fs::path(SALON_SOURCE_DIR) / "content" / "art", content / "art",
           fs::copy_options::recursive);
  nlohmann::json objects = nlohmann::json::array();
  objects.push_back({{"name", "Main Camera"},
                     {"tag", "MainCamera"},
                     {"position", {0, 0, -10}},
                     {"components", {{{"type", "Camera"}}}}});
  for (int i = 0; i < 1000; ++i)
    objects.push_back({{"name", "Piece" + std::to_string(i)},
                       {"position", {(i % 40) * 0.25 - 5, (i / 40) * 0.4 - 5, 0}},
                       {"components",
                        {{{"type", "SpriteRenderer"}, {"sprite", "art/shell/logo.svg"}},
                         {{"type", "BoxCollider2D"}, {"size", {0.2, 0.3}}}}}});
  std::ofstream(content / "scenes" / "Big.json") << nlohmann::json{{"objects", objects}}.dump();
  std::ofstream(content / "scenes" / "Splash.json") << R"({"objects": []})";

  app::Runtime rt(headless_options(content, data));
  std::vector<engine::ContentError> errors;
  if (!rt.start("", &errors) || !rt.world().load_scene_now("Big", &errors)) {
    state.SkipWithError(errors.empty() ? "load failed" : errors[0].to_string().c_str());
    return;
  }
  for (auto _ : state) {
    bool ok = rt.world().load_scene_now("Big", &errors);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["objects"] = double(rt.world().roots().size());
  fs::remove_all(content);
  fs::remove_all(data);
}

}  // namespace

BENCHMARK(BM_HeadlessStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadThousandObjectScene)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
