/*
 * Turns the command line into one run of the game and an exit code. program_main sets up logging,
 * parses the arguments into a CommandLine and hands it to run_program, which answers the store
 * dump and the content check without creating a Runtime. Otherwise it prepares SDL, builds the
 * Runtime and drives it by a script, by a fixed amount of game time or by the window loop.
 * FrameStats wraps the steps of all three to measure them. A stop signal is passed on through one
 * global flag that the headless loop and the script's hook poll.
 */
#include "app/program.h"

#include <SDL.h>
#include <spdlog/cfg/env.h>
#include <spdlog/fmt/fmt.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include "platform/log.h"

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "app/runtime.h"
#include "app/scenario.h"
#include "app/window_pointer.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"

#ifndef SALON_SOURCE_DIR
// Used when the build does not define the source folder: content is then looked for under the
// working directory.
#define SALON_SOURCE_DIR "."
#endif

namespace app {

namespace fs = std::filesystem;

namespace {
// When the program started, as near as it can tell (static initialisation).
const auto g_program_start = std::chrono::steady_clock::now();
// Uses the steady clock, so a change of the system's time cannot distort the figure.
double program_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - g_program_start).count();
}
}  // namespace

// For /opt/salon/bin/salon this tries /opt/salon/content, then /opt/salon/bin/content. A folder
// counts only if it has scenes inside, and the error_code overloads turn a failed lookup into the
// fallback instead of an exception.
fs::path default_content_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (fs::path dir :
         {exe.parent_path().parent_path() / "content", exe.parent_path() / "content"})
      if (fs::is_directory(dir / "scenes", ec)) return dir;
  }
  return fs::path(SALON_SOURCE_DIR) / "content";
}

// A variable that is set but empty counts as unset. With neither variable the path is empty, which
// means no cache on disk.
fs::path default_cache_dir() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return fs::path(xdg) / "salon";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".cache" / "salon";
  return {};
}

fs::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "salon";
  if (const char* home = std::getenv("HOME"); home && *home)
    return fs::path(home) / ".local" / "share" / "salon";
  // Without a home folder the progress goes into a folder relative to the working directory, so it
  // depends on where the program is started.
  return fs::path(".salon-data");
}

// Options whose empty value means "not given" are read into local strings first and resolved after
// parsing, since some defaults depend on other options, such as the art cache on --headless.
std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& out) {
  CLI::App cli{"salon: the hair salon game"};
  std::string data_dir, services, content, script, screenshot, window, art_cache;
  cli.add_flag("--headless", out.headless, "run without a window, with the fixed step");
  cli.add_option("--data-dir", data_dir, "folder of the progress store and the event log");
  cli.add_option("--services", services, "sandbox settings file (default <content>/services.json)");
  cli.add_option("--content", content, "content folder (default: the repository's content/)");
  cli.add_option("--scene", out.scene, "scene to play after Splash");
  cli.add_option("--script", script, "scenario script to run");
  cli.add_option("--seed", out.seed, "random seed");
  cli.add_option("--fixed-dt", out.fixed_dt, "frame step in seconds when headless");
  cli.add_option("--window", window,
                 "window size WxH (default 540x960); the 9:16 game is letterboxed in it");
  cli.add_option("--screenshot", screenshot, "PNG file written after the run");
  cli.add_flag("--dump-store", out.dump_store, "print the store as JSON and exit");
  cli.add_flag("--validate-content", out.validate_content,
               "check every scene and prefab, print the problems and exit");
  cli.add_option("--seconds", out.seconds, "game time of a headless run without a script");
  cli.add_flag("--frame-stats", out.frame_stats,
               "print frame times, frames per second and processor use once a second");
  cli.add_option("--art-cache", art_cache,
                 "folder of rasterised art kept between runs, or \"none\" (default: the user's "
                 "cache folder in a window, none headless)");
  cli.add_option("--window-path", out.window_path,
                 "stream: the window shows the engine's own frame; sdl: SDL's renderer draws it")
      ->check(CLI::IsMember({"stream", "sdl"}));
  cli.add_option("--render", out.render,
                 "density: art at the screen's density, unchanged layers kept; reference: art "
                 "for 1080x1920 scaled, every frame drawn whole")
      ->check(CLI::IsMember({"density", "reference"}));
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // CallForHelp derives from ParseError, so it has to be caught first; exit prints the help and
    // returns 0.
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    cli.exit(e);
    return kExitUsage;
  }
  // Written as a negated range so that NaN, for which every comparison is false, is refused too.
  if (!(out.fixed_dt > 0 && out.fixed_dt <= 1)) {
    std::cerr << "salon: --fixed-dt expects seconds in (0, 1], got " << out.fixed_dt << "\n";
    return kExitUsage;
  }
  // The negation also refuses NaN, which would otherwise pass a test for values below 0.
  if (!(out.seconds >= 0)) {
    std::cerr << "salon: --seconds expects a duration of at least 0, got " << out.seconds << "\n";
    return kExitUsage;
  }
  if (!window.empty()) {
    int w = 0, h = 0;
    char tail = 0;
    // The trailing %c detects leftovers: "540x960" converts 2 fields and passes, "540x960px"
    // converts 3 and "540" only 1, so both are refused.
    if (std::sscanf(window.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0 ||
        w > 16384 || h > 16384) {
      std::cerr << "salon: --window expects WxH (e.g. 540x960), got \"" << window << "\"\n";
      return kExitUsage;
    }
    out.width = w;
    out.height = h;
  }
  out.content_dir = content.empty() ? default_content_dir() : fs::path(content);
  out.data_dir = data_dir.empty() ? default_data_dir() : fs::path(data_dir);
  // The word "none" is tested first so that it is not taken for a folder name. An explicit folder
  // works headless too; only the default is kept for runs with a window.
  if (art_cache == "none")
    out.art_cache.clear();
  else if (!art_cache.empty())
    out.art_cache = art_cache;
  else if (!out.headless)
    out.art_cache = default_cache_dir();
  out.services_file = services;
  out.script = script;
  out.screenshot = screenshot;
  return std::nullopt;
}

namespace {

// The signal that asked a headless run to end (0: none yet).
volatile std::sig_atomic_t g_stop_signal = 0;

// Does nothing but store the number, because a signal handler may interrupt any code, and a
// volatile sig_atomic_t is what it may write without locks.
void on_stop_signal(int sig) {
  g_stop_signal = sig;
}

// SIGTERM and SIGINT end a headless run the way a quit does: the frame loop or the script stops,
// the store is flushed and the program exits 0. SDL would otherwise turn them into quit events
// that nobody reads without a window. A second signal ends the program at once.
void catch_stop_signals() {
  // A signal remembered from an earlier run in the same process would stop this one at once.
  g_stop_signal = 0;
  // SDL reads this hint when it initialises, so it must be set before the Runtime is built.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // SA_RESETHAND restores the default action of the signal that arrived, so the same signal sent
  // again kills a run that hangs while stopping.
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

void print_problems(const std::vector<engine::ContentError>& errors) {
  for (auto& e : errors) std::cerr << e.to_string() << "\n";
}

// Pointer, back key, resize, focus and close events of the window. Pointer input is left out
// while a script drives the game.
struct WindowEvents {
  // Must stay declared before pointer, whose initialiser reads it; the Runtime is borrowed and has
  // to outlive this object.
  Runtime& rt;
  bool feed_pointer = true;
  bool closed = false;
  WindowPointer pointer{rt.world().input()};

  // Empties SDL's queue in one go. Closing only sets a flag, so the owner of the loop decides when
  // to stop.
  void pump() {
    SDL_Event ev;
    engine::Input& in = rt.world().input();
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          closed = true;
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            rt.set_window_size(ev.window.data1, ev.window.data2);
          else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            rt.set_focus(false);
          else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            rt.set_focus(true);
          else if (ev.window.event == SDL_WINDOWEVENT_CLOSE)
            closed = true;
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          // The letterbox is asked for at each event, so a click that follows a resize in the same
          // batch is mapped with the new size.
          if (feed_pointer && ev.button.button == SDL_BUTTON_LEFT)
            pointer.button(rt.letterbox(), {float(ev.button.x), float(ev.button.y)},
                           ev.type == SDL_MOUSEBUTTONDOWN);
          break;
        case SDL_MOUSEMOTION:
          if (feed_pointer)
            pointer.motion(rt.letterbox(), {float(ev.motion.x), float(ev.motion.y)});
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          // Repeats are dropped so that holding the key down feeds one press and, on letting go,
          // one release.
          if (!ev.key.repeat &&
              (ev.key.keysym.sym == SDLK_ESCAPE || ev.key.keysym.sym == SDLK_AC_BACK))
            in.feed_key(engine::Key::Back, ev.type == SDL_KEYDOWN);
          break;
        default:
          break;
      }
    }
  }
};

// The renderer opens a fixed-size window; the game window follows the user's resizing.
void make_window_resizable() {
  // SDL numbers windows from 1 and returns null for an id that is not in use, so trying the low
  // ids finds the window without a handle from the renderer.
  for (Uint32 id = 1; id < 32; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) SDL_SetWindowResizable(w, SDL_TRUE);
}

double seconds_since(Uint64 begin) {
  return double(SDL_GetPerformanceCounter() - begin) / double(SDL_GetPerformanceFrequency());
}

// Processor time of the whole process (every thread) so far, in seconds.
double process_cpu_seconds() {
  // Adds user and system time. With several threads this can grow faster than real time: 2 s of it
  // within 1 s of wall time is reported as 2.00 cores busy.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// --frame-stats: what each frame of the loop cost, printed once a second of real time.
class FrameStats {
 public:
  // Headless runs report every `period_frames` frames (a second of game time), windows every
  // second of real time.
  FrameStats(Runtime& rt, bool on, int period_frames = 0)
      : rt_(rt), on_(on), period_frames_(period_frames) {
    period_begin_ = SDL_GetPerformanceCounter();
    cpu_begin_ = process_cpu_seconds();
  }
  // Wraps one step of the loop.
  template <class F>
  void frame(F&& step) {
    // With measuring off the step still has to run; only the bookkeeping is skipped.
    if (!on_) {
      step();
      return;
    }
    // Only the step is timed. The sleep in pace comes afterwards, so it lowers the frames per
    // second but not the work times.
    Uint64 begin = SDL_GetPerformanceCounter();
    step();
    work_ms_.push_back(seconds_since(begin) * 1000);
    if (!first_reported_) report_first();
    // A positive period counts frames, because headless frames are not tied to real time; 0
    // selects the clock.
    if (period_frames_ > 0 ? int(work_ms_.size()) >= period_frames_
                           : seconds_since(period_begin_) >= 1.0)
      report();
  }

 private:
  const engine::FrameRenderer::Stats* renderer_stats() {
    // The world may have no frame renderer, in which case the reports leave out the drawing
    // figures.
    auto* r = rt_.world().subsystem<engine::FrameRenderer>();
    return r ? &r->stats() : nullptr;
  }
  void report_first() {
    first_reported_ = true;
    engine::ArtStats a = engine::art_stats();
    std::fprintf(stderr,
                 "frame-stats: first frame %.0f ms after start; art: %llu SVG files read, %llu "
                 "rasterisations read from the cache, %llu made (%.1f Mpx, %.2f s in librsvg)\n",
                 program_seconds() * 1000, static_cast<unsigned long long>(a.svg_files_read),
                 static_cast<unsigned long long>(a.cache_files_read),
                 static_cast<unsigned long long>(a.rasterised), double(a.pixels_rasterised) / 1e6,
                 a.rasterise_seconds);
    // Later reports subtract this snapshot, so what the first frame drew is not counted in them.
    if (const auto* s = renderer_stats()) last_ = *s;
  }
  void report() {
    double wall = seconds_since(period_begin_), cpu = process_cpu_seconds() - cpu_begin_;
    std::vector<double> ms = work_ms_;
    std::sort(ms.begin(), ms.end());
    // For 60 samples the median is index 30 and q = 0.99 gives 59.4, cut to 59. The min keeps the
    // index inside the list, which is never empty because frame adds a sample before it reports.
    auto pick = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    std::string drawn;
    if (const auto* s = renderer_stats()) {
      // The renderer's counters only run on, so the difference from the last snapshot gives this
      // period. With 60 frames, 45 of them unchanged, 25% were drawn again; the test for 0 frames
      // avoids a division by zero.
      std::uint64_t frames = s->frames - last_.frames;
      if (frames > 0)
        drawn = fmt::format(
            "; {:.0f}% of frames drawn again, {:.2f} Mpx composed a frame",
            100.0 * double(frames - (s->frames_unchanged - last_.frames_unchanged)) / frames,
            double(s->pixels_composed - last_.pixels_composed) / 1e6 / frames);
      last_ = *s;
    }
    std::fprintf(stderr,
                 "frame-stats: %zu frames in %.2f s (%.1f fps), work median %.2f ms, 99%% %.2f "
                 "ms, max %.2f ms; %.2f cores busy%s\n",
                 ms.size(), wall, ms.size() / wall, pick(0.5), pick(0.99), ms.back(), cpu / wall,
                 drawn.c_str());
    work_ms_.clear();
    // Restarted after printing, so the cost of the report itself falls in neither period.
    period_begin_ = SDL_GetPerformanceCounter();
    cpu_begin_ = process_cpu_seconds();
  }

  Runtime& rt_;
  bool on_;
  int period_frames_;
  bool first_reported_ = false;
  Uint64 period_begin_;
  double cpu_begin_;
  std::vector<double> work_ms_;
  engine::FrameRenderer::Stats last_;
};

// Sleeps off what is left of a frame of `frame_seconds` begun at `begin` (performance counter).
void pace(Uint64 begin, double frame_seconds) {
  double spent =
      double(SDL_GetPerformanceCounter() - begin) / double(SDL_GetPerformanceFrequency());
  // The rest is cut to whole milliseconds: 16.67 ms with 5.2 ms spent sleeps 11 ms. A frame that
  // ran over does not sleep, and the lost time is not made up later.
  if (spent < frame_seconds) SDL_Delay(static_cast<Uint32>((frame_seconds - spent) * 1000.0));
}

int run_window_loop(Runtime& rt, FrameStats& stats) {
  WindowEvents events{rt};
  make_window_resizable();
  Uint64 last = SDL_GetPerformanceCounter();
  const double freq = double(SDL_GetPerformanceFrequency());
  while (!events.closed && !rt.world().quit_requested()) {
    Uint64 begin = SDL_GetPerformanceCounter();
    events.pump();
    // Leaves before stepping, so the game does not run another frame after its window was closed.
    if (events.closed) break;
    // Caps the step so that a stall, such as a 3 s pause while the window is dragged, advances the
    // game by 0.1 s and not by 3 s.
    double dt = std::min(0.1, double(begin - last) / freq);
    last = begin;
    // Two equal counter readings would give a step of 0, so a tiny positive one takes its place.
    stats.frame([&] { rt.step(dt > 0 ? dt : 1e-4); });
    // Sixty frames a second is what the screen shows; more would only burn the processor.
    pace(begin, 1.0 / 60.0);
  }
  return kExitOk;
}

}  // namespace

std::optional<services::Config> load_services(const CommandLine& cmd, bool warn_on_defaults) {
  std::string err;
  // A file named by the user never falls back to the defaults: the empty result makes run_program
  // stop with kExitUsage.
  if (!cmd.services_file.empty()) {
    auto c = services::Config::load_file(cmd.services_file.string(), &err);
    if (!c)
      std::cerr << "salon: cannot read --services " << cmd.services_file << ": " << err << "\n";
    return c;
  }
  fs::path def = cmd.content_dir / "services.json";
  if (auto c = services::Config::load_file(def.string(), &err)) return c;
  if (warn_on_defaults)
    spdlog::warn("salon: {}: {}; the sandbox runs with its defaults", def.string(), err);
  return services::Config{};
}

RuntimeOptions runtime_options(const CommandLine& cmd, services::Config config) {
  RuntimeOptions ro;
  ro.content_dir = cmd.content_dir;
  ro.data_dir = cmd.data_dir;
  ro.services = std::move(config);
  ro.headless = cmd.headless;
  ro.width = cmd.width;
  ro.height = cmd.height;
  ro.fixed_dt = cmd.fixed_dt;
  ro.seed = cmd.seed;
  // One switch governs three settings that belong together; any value other than "reference"
  // behaves as "density".
  const bool reference = cmd.render == "reference";
  ro.render.art_at_density = !reference;
  ro.render.cache_layers = !reference;
  ro.render.art_in_background = !reference;
  ro.render.stream_to_window = cmd.window_path == "stream";
  return ro;
}

// The order matters: the two answer-only modes return first, then the script is parsed, then the
// display is checked, and only after that is the Runtime built.
int run_program(const CommandLine& cmd) {
  if (cmd.dump_store) {
    // Only reads: a damaged store is reported, not moved aside, and nothing is created.
    std::string error;
    auto store = engine::Store::open_copy(cmd.data_dir, &error);
    if (!store) {
      std::cerr << "salon: cannot read the store in " << cmd.data_dir << ": " << error << "\n";
      return kExitUsage;
    }
    std::cout << dump_store_json(*store) << std::endl;
    return kExitOk;
  }
  if (cmd.validate_content) {
    // Checking content shows and plays nothing.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto problems = validate_content(cmd.content_dir);
    for (auto& p : problems) std::cout << p << "\n";
    std::cout.flush();
    // The exit code alone tells a calling script whether the content passed, without reading the
    // list.
    return problems.empty() ? kExitOk : kExitBadContent;
  }

  // Parse the script before anything starts, so a broken script costs nothing.
  std::optional<Script> script;
  if (!cmd.script.empty()) {
    ScriptError err;
    script = load_script(cmd.script, &err);
    if (!script) {
      std::cerr << cmd.script.string() << ": " << err.to_string() << "\n";
      return kExitUsage;
    }
  }

  if (cmd.headless) {
    // SDL picks its drivers from these variables when it initialises, so they are set before the
    // Runtime exists, and they replace any value from the user's environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    catch_stop_signals();
  } else {
    // Either display system will do, and an empty variable counts as unset.
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wl || !*wl)) {
      std::cerr << "salon: no display available; use --headless to run without a window\n";
      return kExitUsage;
    }
    // Starting video here turns a display that cannot be opened into a plain message and
    // kExitUsage, before any progress or content is touched.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::cerr << "salon: no display available; use --headless to run without a window ("
                << SDL_GetError() << ")\n";
      return kExitUsage;
    }
  }

  auto config = load_services(cmd, /*warn_on_defaults=*/true);
  if (!config) return kExitUsage;

  int code = kExitOk;
  {
    RuntimeOptions ro = runtime_options(cmd, std::move(*config));
    ro.art_cache = cmd.art_cache;
    Runtime rt(std::move(ro));
    // The reporting period in frames, about a second of game time: a step of 1/60 gives 60. It
    // must be at least 1, since 0 would switch FrameStats to real time.
    FrameStats stats(rt, cmd.frame_stats,
                     cmd.headless ? std::max(1, int(std::lround(1.0 / cmd.fixed_dt))) : 0);
    // Headless runs draw a frame only when something reads it; measuring draws every one.
    auto step = [&] {
      // Asked for before each step, so that the step includes the drawing that is to be measured.
      if (cmd.frame_stats && cmd.headless) rt.world().request_render();
      rt.step();
    };

    std::vector<engine::ContentError> errors;
    if (!rt.start(cmd.scene, &errors)) {
      std::cerr << "salon: the first scene does not load:\n";
      print_problems(errors);
      code = kExitBadContent;
    } else if (script) {
      // The window's pointer is cut off so that the player's mouse cannot mix with the script's
      // input; closing and resizing still work.
      WindowEvents events{rt, /*feed_pointer=*/false};
      ScenarioRunner::Hooks hooks;
      // The hooks capture locals by reference, so the runner must not outlive this branch.
      hooks.step = [&] {
        Uint64 begin = cmd.headless ? 0 : SDL_GetPerformanceCounter();
        if (!cmd.headless) events.pump();
        stats.frame(step);
        // A window shows the script at the game's own pace.
        if (!cmd.headless) pace(begin, cmd.fixed_dt);
      };
      hooks.screenshot = [&](const fs::path& f, std::string* err) {
        return rt.save_screenshot(f, err);
      };
      // Lets a closed window or a stop signal end the script early.
      hooks.interrupted = [&] { return events.closed || g_stop_signal != 0; };
      ScenarioRunner runner(rt.world(), std::move(hooks));
      RunResult r = runner.run(*script);
      if (g_stop_signal != 0) {
        // A script cut short by a signal is not a failed script, so its result is discarded and
        // its message is not printed.
        r = {};
      } else if (r.exit_code != 0) {
        std::cerr << cmd.script.string() << ": " << r.message << "\n";
      }
      code = r.exit_code;
    } else if (cmd.headless) {
      // The small tolerance absorbs rounding in the summed time: 600 steps of 1/60 may add up to
      // just under 10, and a 601st would follow. With --seconds 0 no frame is run.
      double until = rt.world().time().unscaled_time + cmd.seconds - 1e-9;
      while (rt.world().time().unscaled_time < until && !rt.world().quit_requested() &&
             g_stop_signal == 0)
        stats.frame(step);
    } else {
      code = run_window_loop(rt, stats);
    }

    // Skipped when the first scene did not load. A failed write changes the exit code only if the
    // run was otherwise good, so an earlier failure is not hidden.
    if (code != kExitBadContent && !cmd.screenshot.empty()) {
      std::string err;
      if (!rt.save_screenshot(cmd.screenshot, &err)) {
        std::cerr << "salon: cannot write the screenshot " << cmd.screenshot << ": " << err << "\n";
        if (code == kExitOk) code = kExitUsage;
      }
    }
    // Reached on every path through this block, after a failed script or a stop signal as well.
    rt.flush_store();
    if (g_stop_signal != 0)
      spdlog::info("salon: stopped by signal {}; progress saved", int(g_stop_signal));
  }
  // Comes after the block has destroyed the Runtime, which may still hold SDL objects until then.
  SDL_Quit();
  return code;
}

int program_main(int argc, const char* const* argv) {
  // Logs go to stderr: stdout carries the program's answers (--dump-store, --validate-content).
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "salon", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  // Reads the levels from the environment, after the logger is installed so that they apply to it.
  spdlog::cfg::load_env_levels();
  CommandLine cmd;
  // A value means stop now with that code, as after help or bad usage; an empty one means go on.
  if (auto code = parse_command_line(argc, argv, cmd)) return *code;
  return run_program(cmd);
}

}  // namespace app
