// A scene file of any bytes: loaded as the next scene (a scene change during play), played for two
// frames when it loads, and checked as --validate-content checks it.
#include <fstream>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/targets/content_world.h"

namespace {

int fuzz_scene(const std::uint8_t* data, std::size_t size) {
  fuzz::ContentWorld& cw = fuzz::content_world();
  const auto file = cw.root / "scenes" / "Fuzz.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  engine::World& w = *cw.world;
  std::vector<engine::ContentError> errors;
  if (w.load_scene_now("Fuzz", &errors)) {
    w.step();
    w.step();
    w.load_scene_now("Base");
  }
  w.validate_file(file, /*is_prefab=*/false);
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("scene", fuzz_scene)
