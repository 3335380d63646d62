// The salon program: command line, the window loop, the headless loop and scripted runs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/runtime.h"

namespace app {

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,
  kExitExpectFailed = 1,  // a scenario expect did not hold
  kExitUsage = 2,         // bad command line, bad script, no display
  kExitBadContent = 3,    // content does not load or validate
};

struct CommandLine {
  bool headless = false;
  std::filesystem::path data_dir;       // default: $XDG_DATA_HOME/salon or ~/.local/share/salon
  std::filesystem::path services_file;  // default: <content>/services.json
  std::filesystem::path content_dir;    // default: the repository's content/
  std::string scene;
  std::filesystem::path script;
  std::uint64_t seed = 1;
  double fixed_dt = 1.0 / 60.0;
  int width = 540, height = 960;
  std::filesystem::path screenshot;
  bool dump_store = false;
  bool validate_content = false;
  double seconds = 10;  // game time of a headless run without a script
  // Frame times, frames per second and processor use printed once a second (headless runs
  // then draw every frame), and how long the first frame took.
  bool frame_stats = false;
  // Where rasterised art is kept between runs; empty: nowhere. Default: the user's cache folder
  // in a window, nowhere headless (tests and scripts start from nothing).
  std::filesystem::path art_cache;
  // "stream": the window shows the frame drawn by the engine's own rasteriser; "sdl": SDL's
  // renderer for the window draws every sprite (accelerated where there is a GPU).
  std::string window_path = "stream";
  // "density": art rasterised at the screen's density, unchanged layers kept, art rasterised in
  // the background; "reference": art rasterised for 1080x1920 on the loading thread and scaled,
  // every frame drawn whole (to compare with).
  std::string render = "density";
};

// Parses the arguments and fills in the defaults; an exit code when the program must stop now
// (help printed: 0, bad usage: 2, with the message printed).
std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& out);

// The content folder next to the executable (../content or ./content), else the source tree's.
std::filesystem::path default_content_dir();
// $XDG_DATA_HOME/salon, else ~/.local/share/salon.
std::filesystem::path default_data_dir();
// $XDG_CACHE_HOME/salon, else ~/.cache/salon.
std::filesystem::path default_cache_dir();

// The services config of a run: --services when given (nullopt, with the reason printed, when it
// cannot be read), else <content>/services.json, else the sandbox's defaults, with a warning
// that says why when `warn_on_defaults`.
std::optional<services::Config> load_services(const CommandLine& cmd, bool warn_on_defaults);

// The runtime's options as the command line sets them (all but the art cache, which only the
// desktop keeps), with `config` as the services config.
RuntimeOptions runtime_options(const CommandLine& cmd, services::Config config);

// Runs the program as the command line says; returns the exit code.
int run_program(const CommandLine& cmd);

// parse_command_line followed by run_program.
int program_main(int argc, const char* const* argv);

}  // namespace app
