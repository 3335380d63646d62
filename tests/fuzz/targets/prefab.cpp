// A prefab file of any bytes, checked as --validate-content checks it (with the shipped prefabs it
// may name).
#include <fstream>

#include "tests/fuzz/fuzz.h"
#include "tests/fuzz/targets/content_world.h"

namespace {

int fuzz_prefab(const std::uint8_t* data, std::size_t size) {
  fuzz::ContentWorld& cw = fuzz::content_world();
  const auto file = cw.root / "prefabs" / "Fuzz.json";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  cw.world->validate_file(file, /*is_prefab=*/true);
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("prefab", fuzz_prefab)
