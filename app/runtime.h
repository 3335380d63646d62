// The running game: a world with every engine facility, the progress store in the data folder,
// the sandbox services, and the per-frame work around the world's own frame (store flushes, the
// event clock, focus handling).
#pragma once
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/image.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"

namespace app {

struct RuntimeOptions {
  std::filesystem::path content_dir;  // content/ root
  std::filesystem::path data_dir;     // progress.db and events.jsonl
  services::Config services;          // sandbox settings
  bool headless = true;
  // The window's size; the game is the largest 9:16 picture in it, letterboxed.
  int width = 540, height = 960;
  double fixed_dt = 1.0 / 60.0;
  std::uint64_t seed = 1;
  std::string first_scene = "Splash";
  // How frames are drawn (see engine::FrameRenderer::Options); `window` follows `headless`.
  engine::FrameRenderer::Options render;
  // Where rasterised art is kept between runs (empty: nowhere).
  std::filesystem::path art_cache;
};

// Registers every engine class of this build and the game's (safe to call repeatedly).
void register_all_classes();

class Runtime {
 public:
  // Builds the world with every subsystem, opens the store and installs the sandbox services.
  // Loads no scene yet.
  explicit Runtime(RuntimeOptions options);
  // Flushes the store and uninstalls the services.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Loads the first scene; with `scene` set, runs one frame (so persistent objects exist) and
  // then loads that scene directly. False with the problems when a scene cannot be loaded.
  bool start(const std::string& scene, std::vector<engine::ContentError>* errors);
  // Runs one frame of the fixed step.
  void step() { step(options_.fixed_dt); }
  // Runs one frame of `dt` seconds, then flushes the store when the frame wrote to it.
  void step(double dt);
  // Applies an app focus change: losing it flushes the store and holds the audio.
  void set_focus(bool focused);
  // Whether the app has focus (the "focus" service key).
  bool focused() const { return focused_; }
  // The window changed size: the game takes the largest 9:16 picture in it, with bars around.
  void set_window_size(int width, int height);
  // Where the game sits in the window.
  engine::Letterbox letterbox() const;
  // Renders a frame now and returns the game's pixels (empty without a renderer).
  engine::Image capture();
  // Renders a frame and writes the window's picture (the game and its bars) as PNG; false with
  // a reason on failure.
  bool save_screenshot(const std::filesystem::path& file, std::string* error);
  // Makes the pending store writes durable.
  void flush_store();

  engine::World& world() { return *world_; }
  engine::Store& store() { return *store_; }
  const RuntimeOptions& options() const { return options_; }

 private:
  void on_service_change(const std::string& key);

  RuntimeOptions options_;
  std::unique_ptr<engine::Store> store_;
  std::unique_ptr<engine::World> world_;
  std::shared_ptr<std::atomic<double>> clock_;
  int config_subscription_ = 0;
  bool focused_ = true;
};

// The whole store as one JSON object, keys sorted:
// {"KEY": {"type": "int", "value": 3}, "NAME": {"type": "string", "value": "x"}}.
std::string dump_store_json(const engine::Store& store);

// Validates every scene in content/scenes and every prefab in content/prefabs; returns the
// problems, one line each.
std::vector<std::string> validate_content(const std::filesystem::path& content_dir);

}  // namespace app
