// The game played headless for a long time: random taps and drags on every scene the content
// holds, a scene change every half minute of game time, a relaunch when the game quits. Each game
// minute it prints the resident memory and the open descriptors; it fails on a logged error, on
// memory that grows past the first lap through the scenes by more than the bound, or on
// descriptors that keep growing. A crash ends it with the signal's status.
//
//   soak MINUTES [--data-dir DIR] [--seed N] [--growth-mb MB]
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/runtime.h"

namespace fs = std::filesystem;

namespace {

// Counts the error lines of the engine and the services and keeps the first few. The game's own
// diagnostics are left out: its ad code writes ordinary news at error level, to its debug log
// ("[game] ") and to the maker's plug-in ("VLMonetization: "), as the game always has.
// Clients whose scenes this content does not ship yet are asked for by the selection screen: those
// requests are counted apart, as the content's state rather than a fault.
class ErrorCounter : public spdlog::sinks::base_sink<std::mutex> {
 public:
  int count = 0, unshipped_scenes = 0;
  std::vector<std::string> first;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::err) return;
    const std::string_view text(msg.payload.data(), msg.payload.size());
    if (text.starts_with("[game] ") || text.starts_with("VLMonetization: ")) return;
    if (text.find("\" not loaded: ") != text.npos &&
        text.find(": no scene named \"") != text.npos) {
      ++unshipped_scenes;
      return;
    }
    ++count;
    if (first.size() < 5) first.emplace_back(text);
  }
  void flush_() override {}
};

double resident_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int open_descriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: soak MINUTES [--data-dir DIR] [--seed N] [--growth-mb MB]\n");
    return 2;
  }
  const double minutes = std::atof(argv[1]);
  fs::path data_dir = fs::temp_directory_path() / ("salon-soak-" + std::to_string(::getpid()));
  unsigned seed = 1;
  double growth_mb = 64;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--data-dir") data_dir = argv[i + 1];
    if (opt == "--seed") seed = unsigned(std::atoi(argv[i + 1]));
    if (opt == "--growth-mb") growth_mb = std::atof(argv[i + 1]);
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto errors = std::make_shared<ErrorCounter>();
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  console->set_level(spdlog::level::err);
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("salon", spdlog::sinks_init_list{console, errors}));

  const fs::path content = app::default_content_dir();
  std::vector<std::string> scenes;
  for (const auto& e : fs::directory_iterator(content / "scenes"))
    if (e.path().extension() == ".json") scenes.push_back(e.path().stem().string());
  std::sort(scenes.begin(), scenes.end());

  std::mt19937 rng(seed);
  std::string error;
  auto config = services::Config::load_file((content / "services.json").string(), &error);
  if (!config) {
    std::fprintf(stderr, "soak: %s\n", error.c_str());
    return 2;
  }

  constexpr double kDt = 1.0 / 60.0;
  const long frames_total = long(minutes * 60 / kDt);
  const long frames_per_minute = long(60 / kDt);
  const long frames_per_visit = long(30 / kDt);
  // The first lap visits every scene once, in a random order; what memory it reaches is the
  // baseline every later minute is held to.
  std::vector<std::string> lap = scenes;
  std::shuffle(lap.begin(), lap.end(), rng);
  const long baseline_frames = long(lap.size()) * frames_per_visit;
  double baseline_mb = 0, peak_mb = 0;
  int first_fds = -1, launches = 0;
  bool failed = false;
  std::printf("minute  scene            resident_mb  descriptors\n");

  long frame = 0;
  while (frame < frames_total && !failed) {
    app::RuntimeOptions ro;
    ro.content_dir = content;
    ro.data_dir = data_dir;
    ro.services = *config;
    ro.seed = seed + unsigned(launches);
    app::Runtime rt(std::move(ro));
    ++launches;
    std::vector<engine::ContentError> problems;
    if (!rt.start("", &problems)) {
      std::fprintf(stderr, "soak: the first scene does not load\n");
      return 3;
    }
    engine::World& w = rt.world();
    std::uniform_real_distribution<float> ux(0, float(w.screen_width())),
        uy(0, float(w.screen_height()));
    engine::Vec2 from{}, to{};
    int gesture = 0;  // frames left of the current tap or drag
    int gesture_length = 0;
    while (frame < frames_total && !w.quit_requested()) {
      if (frame % frames_per_visit == 0) {
        const std::string next = frame < baseline_frames
                                     ? lap[std::size_t(frame / frames_per_visit)]
                                     : scenes[rng() % scenes.size()];
        w.load_scene(next);
      }
      engine::Input& in = w.input();
      if (gesture == 0 && rng() % 20 == 0) {
        // A tap (two frames) or a drag of up to a second.
        from = {ux(rng), uy(rng)};
        to = rng() % 2 ? from : engine::Vec2{ux(rng), uy(rng)};
        gesture_length = gesture = to.x == from.x ? 2 : 2 + int(rng() % 60);
      }
      if (gesture > 0) {
        const float f = float(gesture_length - gesture) / float(std::max(1, gesture_length - 1));
        in.feed_pointer(from + (to - from) * f, gesture > 1);
        --gesture;
      }
      rt.step(kDt);
      ++frame;
      if (frame % frames_per_minute == 0) {
        const double mb = resident_mb();
        const int fds = open_descriptors();
        peak_mb = std::max(peak_mb, mb);
        if (frame <= baseline_frames) baseline_mb = std::max(baseline_mb, mb);
        if (first_fds < 0) first_fds = fds;
        std::printf("%6ld  %-16s %11.1f  %11d\n", frame / frames_per_minute, w.scene_name().c_str(),
                    mb, fds);
        std::fflush(stdout);
        if (errors->count > 0) {
          std::fprintf(stderr, "soak: %d error(s) logged, the first: %s\n", errors->count,
                       errors->first[0].c_str());
          failed = true;
          break;
        }
        if (frame > baseline_frames && mb > baseline_mb + growth_mb) {
          std::fprintf(stderr,
                       "soak: %.1f MB resident, more than the first lap's %.1f MB + %.0f MB\n", mb,
                       baseline_mb, growth_mb);
          failed = true;
          break;
        }
        if (fds > first_fds + 16) {
          std::fprintf(stderr, "soak: %d descriptors open, %d at the first minute\n", fds,
                       first_fds);
          failed = true;
          break;
        }
      }
    }
  }
  std::printf(
      "soak: %.1f game minutes, %d launch(es), first lap peak %.1f MB, peak %.1f MB, %d request(s) "
      "for scenes not shipped, %s\n",
      double(frame) / double(frames_per_minute), launches, baseline_mb, peak_mb,
      errors->unshipped_scenes, failed ? "FAILED" : "ok");
  std::error_code ec;
  if (!failed && data_dir.filename().string().rfind("salon-soak-", 0) == 0)
    fs::remove_all(data_dir, ec);
  return failed ? 1 : 0;
}
