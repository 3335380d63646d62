/*
 * Builds the one headless world that fuzz inputs are loaded into. The first call lays out a
 * scratch content folder, registers the engine's classes, attaches an in-memory store and the
 * subsystems, and loads a small Base scene; later calls return the same world, so whatever one
 * input leaves behind is there for the next.
 */
#include "tests/fuzz/targets/content_world.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "tests/fuzz/fuzz.h"

namespace fuzz {

namespace fs = std::filesystem;

ContentWorld& content_world() {
  // Held by a pointer that is never deleted, so no world is torn down during static destruction at
  // exit.
  static ContentWorld* const cw = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto* w = new ContentWorld;
    const fs::path shipped = fs::path(SALON_SOURCE_DIR) / "content";
    w->root = scratch_dir("content");
    std::error_code ec;
    fs::create_directories(w->root / "scenes", ec);
    fs::create_directories(w->root / "prefabs", ec);
    for (const char* sub : {"art", "animations", "audio"})
      fs::create_directory_symlink(shipped / sub, w->root / sub, ec);
    // Linked file by file, because the prefab target writes Fuzz.json into this folder: were the
    // folder itself a link, that file would land among the shipped prefabs.
    for (const auto& e : fs::directory_iterator(shipped / "prefabs", ec))
      fs::create_symlink(e.path(), w->root / "prefabs" / e.path().filename(), ec);
    std::ofstream(w->root / "scenes" / "Base.json")
        << R"({"objects": [{"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
              "components": [{"type": "Camera", "orthographic_size": 9.6}]}]})";

    // Comes before the scene load below, since Base names its Camera component by a type string.
    engine::register_core_classes();
    engine::register_render_classes();
    engine::register_ui_classes();
    engine::register_physics_classes();
    engine::register_anim_classes();
    engine::register_audio_classes();
    w->store = engine::Store::open_in_memory();
    engine::WorldOptions options;
    options.headless = true;
    options.content_dir = w->root;
    w->world = std::make_unique<engine::World>(options);
    // The world gets a bare pointer; ContentWorld owns the store and must keep it as long as the
    // world uses it.
    w->world->set_store(w->store.get());
    engine::FrameRenderer::Options ro;
    ro.window = false;
    w->world->add_subsystem(std::make_unique<engine::FrameRenderer>(*w->world, ro));
    w->world->add_subsystem(std::make_unique<engine::UiSystem>(*w->world));
    w->world->add_subsystem(std::make_unique<engine::PhysicsWorld>(*w->world));
    w->world->add_subsystem(std::make_unique<engine::AnimationSystem>(*w->world));
    w->world->add_subsystem(std::make_unique<engine::TweenSystem>(*w->world));
    w->world->add_subsystem(std::make_unique<engine::AudioSystem>(*w->world));
    w->world->load_scene_now("Base");
    return w;
  }();
  return *cw;
}

}  // namespace fuzz
