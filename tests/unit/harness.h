// What the unit tests share: a data folder per test, a headless world over a store, the sandbox
// services, and putting the game's static state back between tests.
//
// A fixture declares its pieces in the order they are needed, so that they go in reverse: the
// world before the store it reads, the services and the folder after both, the game's statics
// last of all:
//
//   harness::GameStatics statics;
//   harness::TempDir dir{"shell"};
//   harness::Sandbox sandbox{R"({"internet": true})", dir};
//   std::unique_ptr<engine::Store> prefs = engine::Store::open_in_memory();
//   std::unique_ptr<engine::World> world = harness::make_world<engine::UiSystem>(dir, prefs.get());
//
// Everything here but reset_game_statics() lives in this header, so tests of the engine and of
// the services use it without linking the game; tests that reset the game's statics add
// harness.cpp to their sources.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/engine.h"
#include "services/control.h"
#include "platform/store.h"

namespace harness {

// A new empty folder under the system's temporary folder, removed with everything in it when this
// object goes. Its name holds the process id, the running test's name and a count, so tests run
// side by side (ctest -j) or one after another never share a folder.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "salon") {
    static int made = 0;
    std::string name(tag);
    name.append("_").append(std::to_string(::getpid()));
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
      name.append("_").append(info->test_suite_name()).append(".").append(info->name());
    name.append("_").append(std::to_string(made++));
    // Parameterised tests have slashes in their names; a folder name may not.
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { remove(); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempDir& operator=(TempDir&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }

  // The folder.
  const std::filesystem::path& path() const { return path_; }
  operator std::filesystem::path() const { return path_; }
  // A path inside the folder.
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }
  // The path of `name` inside the folder, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string string() const { return path_.string(); }

 private:
  void remove() {
    if (path_.empty()) return;
    std::error_code ec;  // a folder already gone is no failure of the test
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path path_;
};

// The sandbox outside services, installed for as long as this object lives. Installing again
// replaces them; uninstalling when nothing is installed does nothing.
class Sandbox {
 public:
  // Nothing installed yet.
  Sandbox() = default;
  // Installs from JSON settings, keeping the services' files in `data_dir` (none: no files).
  explicit Sandbox(std::string_view settings, const std::filesystem::path& data_dir = {}) {
    install(settings, data_dir);
  }
  explicit Sandbox(services::Config config, const std::filesystem::path& data_dir = {}) {
    install(std::move(config), data_dir);
  }
  ~Sandbox() { uninstall(); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Installs from JSON settings; settings that do not parse fail the running test and install
  // nothing.
  void install(std::string_view settings, const std::filesystem::path& data_dir = {}) {
    std::string error;
    auto config = services::Config::parse(settings, &error);
    if (!config) {
      ADD_FAILURE() << "sandbox settings: " << error;
      return;
    }
    install(std::move(*config), data_dir);
  }
  void install(services::Config config, const std::filesystem::path& data_dir = {}) {
    services::install_sandbox(std::move(config), data_dir);
  }
  void uninstall() { services::uninstall_sandbox(); }
};

// A headless world (540 x 960 unless `options` says otherwise, the fixed step) keeping progress in
// `store` (none: an in-memory store of its own), with the listed subsystems added in order, each
// made from the world alone.
template <class... Subsystems>
std::unique_ptr<engine::World> make_world(engine::WorldOptions options = {},
                                          engine::Store* store = nullptr) {
  auto world = std::make_unique<engine::World>(std::move(options));
  if (store) world->set_store(store);
  (world->add_subsystem(std::make_unique<Subsystems>(*world)), ...);
  return world;
}
// The same, reading scenes, prefabs and art from `content_dir`.
template <class... Subsystems>
std::unique_ptr<engine::World> make_world(const std::filesystem::path& content_dir,
                                          engine::Store* store = nullptr) {
  engine::WorldOptions options;
  options.content_dir = content_dir;
  return make_world<Subsystems...>(std::move(options), store);
}

// A camera tagged MainCamera ten units in front of the scene, looking at the world origin.
inline engine::Camera* add_main_camera(engine::World& world,
                                       const std::string& name = "Main Camera") {
  engine::GameObject* o = world.create(name);
  o->tag = "MainCamera";
  o->transform.local_position = {0, 0, -10};
  return o->add_component<engine::Camera>();
}

// Runs as many frames of the fixed step as fit in `seconds`.
inline void run(engine::World& world, double seconds) {
  for (double t = 0; t < seconds - 1e-9; t += world.options().fixed_dt) world.step();
}
// Runs `n` frames of the fixed step.
inline void frames(engine::World& world, int n) {
  for (int i = 0; i < n; ++i) world.step();
}

// Puts every static of the game back as a fresh process has it: no manager, controller or
// dialog instance, no remote settings, an empty main-thread queue, the first-run flags. Call it
// with no world alive. Defined in harness.cpp.
void reset_game_statics();

// Resets the game's statics when made and again when gone. Declared before the fixture's world,
// it goes after the world, so nothing the world destroys can set a static again behind it.
struct GameStatics {
  GameStatics() { reset_game_statics(); }
  ~GameStatics() { reset_game_statics(); }
  GameStatics(const GameStatics&) = delete;
  GameStatics& operator=(const GameStatics&) = delete;
};

}  // namespace harness
