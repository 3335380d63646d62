// The world the scene and prefab targets load into: the engine's own classes and subsystems,
// headless, over a content folder of this process's own whose art, animations, audio and prefabs
// are the shipped ones.
#pragma once
#include <filesystem>
#include <memory>

#include "platform/engine.h"
#include "platform/store.h"

namespace fuzz {

struct ContentWorld {
  std::filesystem::path root;
  std::unique_ptr<engine::Store> store;
  std::unique_ptr<engine::World> world;
};

// Made on first use and kept: building a world per input would cost more than the input.
ContentWorld& content_world();

}  // namespace fuzz
