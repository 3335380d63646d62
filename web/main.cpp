// The game in a browser page: the desktop's runtime, stepped by the browser once per animation
// frame (emscripten_set_main_loop) rather than by a loop of its own, since a page that never
// returns to the browser never shows anything.
//
// The page (web/shell.html, web/pre.js) hands over the command line from its address, keeps the
// data folder in IndexedDB and writes it back after every frame that changed it, as the desktop
// flushes the store. With --script, the scenario runs one command per animation frame, headless
// in its timing (the fixed step, like build/salon --headless) but drawn into the page, and each
// screenshot is handed to the page together with what the page's canvas shows.
#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/runtime.h"
#include "app/scenario.h"
#include "platform/log.h"
#include "services/control.h"

namespace {

namespace fs = std::filesystem;

// The data folder's files as last written back: a frame that changed any of them is written back
// again (the store commits at the end of each frame that wrote; the event log grows from worker
// threads).
class DataSync {
 public:
  explicit DataSync(fs::path dir) : dir_(std::move(dir)) { seen_ = scan(); }
  // Writes the folder back to IndexedDB when anything in it changed since the last time.
  void after_frame() {
    auto now = scan();
    if (now == seen_) return;
    seen_ = std::move(now);
    EM_ASM({ Module.salonSync(); });
  }

 private:
  std::map<std::string, std::pair<long long, long long>> scan() const {
    std::map<std::string, std::pair<long long, long long>> out;
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir_, ec)) {
      struct stat st {};
      if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
        out[e.path().string()] = {
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
  }
  fs::path dir_;
  std::map<std::string, std::pair<long long, long long>> seen_;
};

// Pointer (mouse) and touch are both the one finger: the first touch down is followed until it
// lifts, other touches and the mouse meanwhile are ignored, and the mouse events SDL makes up
// from touches are dropped. Touch positions come normalised to the canvas.
struct PageEvents {
  explicit PageEvents(app::Runtime& runtime) : rt(runtime) {}
  app::Runtime& rt;
  bool feed_input = true;
  bool mouse_down = false;
  std::optional<SDL_FingerID> finger;

  void pump() {
    SDL_Event ev;
    engine::Input& in = rt.world().input();
    const float w = float(rt.options().width), h = float(rt.options().height);
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_WINDOWEVENT:
          if (!feed_input) break;
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
              ev.window.event == SDL_WINDOWEVENT_HIDDEN)
            rt.set_focus(false);
          else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                   ev.window.event == SDL_WINDOWEVENT_SHOWN)
            rt.set_focus(true);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (feed_input && ev.button.which != SDL_TOUCH_MOUSEID &&
              ev.button.button == SDL_BUTTON_LEFT && !finger) {
            mouse_down = ev.type == SDL_MOUSEBUTTONDOWN;
            in.feed_pointer({float(ev.button.x), float(ev.button.y)}, mouse_down);
          }
          break;
        case SDL_MOUSEMOTION:
          if (feed_input && ev.motion.which != SDL_TOUCH_MOUSEID && !finger)
            in.feed_pointer({float(ev.motion.x), float(ev.motion.y)}, mouse_down);
          break;
        case SDL_FINGERDOWN:
          // A finger takes over from a mouse button still held.
          if (feed_input && !finger) {
            finger = ev.tfinger.fingerId;
            mouse_down = false;
            in.feed_pointer({ev.tfinger.x * w, ev.tfinger.y * h}, true);
          }
          break;
        case SDL_FINGERMOTION:
          if (feed_input && finger && *finger == ev.tfinger.fingerId)
            in.feed_pointer({ev.tfinger.x * w, ev.tfinger.y * h}, true);
          break;
        case SDL_FINGERUP:
          if (feed_input && finger && *finger == ev.tfinger.fingerId) {
            finger.reset();
            in.feed_pointer({ev.tfinger.x * w, ev.tfinger.y * h}, false);
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          if (feed_input && !ev.key.repeat &&
              (ev.key.keysym.sym == SDLK_ESCAPE || ev.key.keysym.sym == SDLK_AC_BACK))
            in.feed_key(engine::Key::Back, ev.type == SDL_KEYDOWN);
          break;
        default:
          break;
      }
    }
  }
};

// Frames a second and the work each frame costs, printed once a second of the page's time.
class FrameStats {
 public:
  void frame(double work_ms) {
    work_.push_back(work_ms);
    const double now = emscripten_get_now();
    if (begin_ == 0) begin_ = now;
    if (now - begin_ < 1000) return;
    std::vector<double> ms = work_;
    std::sort(ms.begin(), ms.end());
    std::fprintf(stderr,
                 "frame-stats: %zu frames in %.2f s (%.1f fps), work median %.2f ms, 99%% %.2f "
                 "ms, max %.2f ms\n",
                 ms.size(), (now - begin_) / 1000, ms.size() * 1000.0 / (now - begin_),
                 ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
    work_.clear();
    begin_ = now;
  }

 private:
  std::vector<double> work_;
  double begin_ = 0;
};

struct Game {
  app::CommandLine cmd;
  std::unique_ptr<app::Runtime> rt;
  std::unique_ptr<DataSync> sync;
  std::unique_ptr<PageEvents> events;
  std::optional<app::Script> script;
  std::unique_ptr<app::ScenarioRunner> runner;
  std::size_t next_command = 0;
  bool script_done = false;
  bool first_frame_told = false;
  double last_frame = 0;
  FrameStats stats;
};

Game* g_game = nullptr;

void tell_first_frame(Game& g) {
  if (g.first_frame_told) return;
  if (auto* r = g.rt->world().subsystem<engine::FrameRenderer>(); !r || r->stats().frames == 0)
    return;
  g.first_frame_told = true;
  EM_ASM({ Module.salonFirstFrame(); });
}

void finish_script(Game& g, const app::RunResult& r) {
  g.script_done = true;
  g.rt->flush_store();
  g.sync->after_frame();
  if (r.exit_code != 0) std::cerr << g.cmd.script.string() << ": " << r.message << "\n";
  // The page's own input drives the game from here on (a measurement may hold a tool).
  g.events->feed_input = true;
  g.events->mouse_down = g.rt->world().input().pointer_held();
  g.last_frame = emscripten_get_now();
  EM_ASM({ Module.salonScriptDone($0, UTF8ToString($1)); }, r.exit_code, r.message.c_str());
}

void frame() {
  Game& g = *g_game;
  const double begin = emscripten_get_now();
  if (g.script && !g.script_done) {
    // One command each animation frame: a "wait" runs its frames at the fixed step, and the
    // page shows where the script has got to.
    g.events->pump();
    app::RunResult r;
    if (g.next_command < g.script->commands.size())
      r = g.runner->run_command(g.script->commands[g.next_command++]);
    g.sync->after_frame();
    tell_first_frame(g);
    if (r.exit_code != 0 || g.next_command >= g.script->commands.size()) finish_script(g, r);
    return;
  }
  g.events->pump();
  const double dt = std::clamp((begin - g.last_frame) / 1000.0, 1e-4, 0.1);
  g.last_frame = begin;
  if (g.cmd.frame_stats) g.rt->world().request_render();
  g.rt->step(g.cmd.headless ? g.cmd.fixed_dt : dt);
  g.sync->after_frame();
  tell_first_frame(g);
  if (g.cmd.frame_stats) g.stats.frame(emscripten_get_now() - begin);
}

int start(int argc, char** argv) {
  spdlog::set_pattern("[%H:%M:%S.%e] [%l] %v");
  auto game = std::make_unique<Game>();
  if (auto code = app::parse_command_line(argc, argv, game->cmd)) return *code;
  app::CommandLine& cmd = game->cmd;
  // The page packs the content at /content; the data folder is IndexedDB's, mounted at /data.
  cmd.content_dir = "/content";
  if (cmd.data_dir.empty() || cmd.data_dir == app::default_data_dir()) cmd.data_dir = "/data";
  if (!cmd.script.empty()) {
    app::ScriptError err;
    game->script = app::load_script(cmd.script, &err);
    if (!game->script) {
      std::cerr << cmd.script.string() << ": " << err.to_string() << "\n";
      return app::kExitUsage;
    }
    // A script plays the way build/salon --headless does: the fixed step and deterministic
    // services, so that its screenshots are the desktop's.
    cmd.headless = true;
  }
  auto config = app::load_services(cmd, /*warn_on_defaults=*/false);
  if (!config) return app::kExitUsage;

  app::RuntimeOptions ro = app::runtime_options(cmd, std::move(*config));
  // Even a headless run shows itself in the page.
  ro.render.window = true;
  game->rt = std::make_unique<app::Runtime>(std::move(ro));
  game->sync = std::make_unique<DataSync>(cmd.data_dir);
  game->events = std::make_unique<PageEvents>(*game->rt);

  std::vector<engine::ContentError> errors;
  if (!game->rt->start(cmd.scene, &errors)) {
    std::cerr << "salon: the first scene does not load:\n";
    for (auto& e : errors) std::cerr << e.to_string() << "\n";
    return app::kExitBadContent;
  }
  if (game->script) {
    game->events->feed_input = false;
    app::ScenarioRunner::Hooks hooks;
    Game* gp = game.get();
    hooks.step = [gp] {
      // A headless run draws only frames that something reads; the page reads every one.
      gp->rt->world().request_render();
      gp->rt->step();
    };
    hooks.screenshot = [gp](const fs::path& f, std::string* err) {
      fs::path file = f.is_absolute() ? f : fs::path("/shots") / f;
      if (!gp->rt->save_screenshot(file, err)) return false;
      EM_ASM({ Module.salonScreenshot(UTF8ToString($0), UTF8ToString($1)); },
             f.filename().string().c_str(), file.string().c_str());
      return true;
    };
    game->runner = std::make_unique<app::ScenarioRunner>(game->rt->world(), std::move(hooks));
  }
  game->last_frame = emscripten_get_now();
  g_game = game.release();
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  spdlog::set_default_logger(spdlog::default_logger());
  const int code = start(argc, argv);
  if (code >= 0) {
    EM_ASM({ Module.salonScriptDone($0, "the game did not start"); }, code);
    return code;
  }
  // The browser calls frame() before each repaint; main returns to it now and the game lives on.
  emscripten_set_main_loop(frame, 0, 0);
  return 0;
}
