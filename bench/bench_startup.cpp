// Start-up costs of the program, each run in a fresh process of the real program on the real
// content, timed from starting the process to its first drawn frame (the program says when with
// --frame-stats): with no rasterised art kept (cold: an empty cache folder), with the art kept by
// an earlier run (warm), and as before (art rasterised for 1080x1920 on the loading thread with
// librsvg's filter pool at one thread per core, no cache folder). Each reports the files it read
// and the pictures it rasterised.
//
// BM_WorstFrameOfAVisit plays the scenario of a first visit (splash, selection, the girl, her
// photo, the album, the uncle) with every frame drawn and reports the longest frame: the scene
// loads.
//
// BM_LoadThousandObjectScene loads a large generated scene into a running world.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime.h"
#include "services/control.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& tag) {
  fs::path d =
      fs::temp_directory_path() / ("salon_bench_" + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// One run of the program: what it printed on its error stream, and how long after starting it
// the line containing `until` came (the whole run when empty).
struct Run {
  double seconds = -1;
  std::string err;
  int status = -1;
};

Run run_program(std::vector<std::string> args, const std::string& until,
                const std::vector<std::string>& env_extra) {
  Run r;
  int pipefd[2];
  if (pipe(pipefd) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool replaced = false;
    for (auto& x : env_extra)
      if (v.substr(0, v.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
    if (!replaced) env.push_back(v);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), SALON_PROGRAM);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, SALON_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) {
    r.err.append(buf, std::size_t(n));
    if (r.seconds < 0 && !until.empty() && r.err.find(until) != std::string::npos &&
        r.err.find('\n', r.err.find(until)) != std::string::npos)
      r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  close(pipefd[0]);
  waitpid(pid, &r.status, 0);
  if (until.empty())
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

// The number before `what` in the program's first-frame line.
double counted(const std::string& err, const std::string& what) {
  std::smatch m;
  if (std::regex_search(err, m, std::regex("([0-9.]+) " + what))) return std::stod(m[1]);
  return -1;
}

enum Way { kCold = 0, kWarm = 1, kAsBefore = 2 };

const char* way_name(int way) {
  return way == kCold   ? "cold: no rasterised art kept"
         : way == kWarm ? "warm: art kept by an earlier run"
                        : "as before: art for 1080x1920 on the loading thread, no cache";
}

// The program's arguments and environment for a way of starting.
void way_args(int way, const fs::path& cache, std::vector<std::string>& args,
              std::vector<std::string>& env) {
  if (way == kAsBefore) {
    args.insert(args.end(), {"--render", "reference", "--art-cache", "none"});
    // librsvg's own default: a filter thread per core.
    env.push_back("RAYON_NUM_THREADS=" + std::to_string(std::thread::hardware_concurrency()));
  } else {
    args.insert(args.end(), {"--art-cache", cache.string()});
  }
}

void BM_StartToFirstFrame(benchmark::State& state) {
  const int way = int(state.range(0));
  fs::path data = scratch("start_data"), cache = scratch("start_cache");
  auto once = [&] {
    fs::remove_all(data);
    if (way == kCold) fs::remove_all(cache);
    std::vector<std::string> args = {"--headless",    "--data-dir", data.string(),
                                     "--frame-stats", "--seconds",  "0.02"},
                             env;
    way_args(way, cache, args, env);
    return run_program(args, "frame-stats: first frame", env);
  };
  if (way == kWarm) once();  // fills the cache folder
  Run last;
  for (auto _ : state) {
    last = once();
    if (last.seconds < 0 || !WIFEXITED(last.status) || WEXITSTATUS(last.status) != 0) {
      state.SkipWithError(("the program did not draw a frame: " + last.err).c_str());
      break;
    }
    state.SetIterationTime(last.seconds);
  }
  state.counters["svg_files_read"] = counted(last.err, "SVG files read");
  state.counters["cache_files_read"] = counted(last.err, "rasterisations read from the cache");
  state.counters["rasterised"] = counted(last.err, "made");
  state.counters["librsvg_s"] = counted(last.err, "s in librsvg");
  state.SetLabel(way_name(way));
  fs::remove_all(data);
  fs::remove_all(cache);
}
BENCHMARK(BM_StartToFirstFrame)
    ->DenseRange(0, 2)
    ->ArgName("way")
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

void BM_WorstFrameOfAVisit(benchmark::State& state) {
  const int way = int(state.range(0));
  fs::path data = scratch("visit_data"), cache = scratch("visit_cache");
  const fs::path script = fs::path(SALON_SOURCE_DIR) / "tests" / "scenarios" / "photo_loop.scn";
  auto once = [&] {
    fs::remove_all(data);
    if (way == kCold) fs::remove_all(cache);
    std::vector<std::string> args = {"--headless", "--data-dir",    data.string(),
                                     "--script",   script.string(), "--frame-stats"},
                             env;
    way_args(way, cache, args, env);
    return run_program(args, "", env);
  };
  if (way == kWarm) once();
  double worst = 0;
  for (auto _ : state) {
    Run r = once();
    if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
      state.SkipWithError(("the visit failed: " + r.err).c_str());
      break;
    }
    worst = 0;
    std::regex max_re("max ([0-9.]+) ms");
    for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), max_re);
         it != std::sregex_iterator(); ++it)
      worst = std::max(worst, std::stod((*it)[1]));
    state.SetIterationTime(worst / 1000);
  }
  state.counters["worst_frame_ms"] = worst;
  state.SetLabel(way_name(way));
  fs::remove_all(data);
  fs::remove_all(cache);
}
BENCHMARK(BM_WorstFrameOfAVisit)
    ->DenseRange(0, 2)
    ->ArgName("way")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

app::RuntimeOptions headless_options(const fs::path& content, const fs::path& data) {
  app::RuntimeOptions o;
  o.content_dir = content;
  o.data_dir = data;
  std::string err;
  if (auto c = services::Config::load_file((content / "services.json").string(), &err))
    o.services = *c;
  return o;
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
BENCHMARK(BM_LoadThousandObjectScene)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
