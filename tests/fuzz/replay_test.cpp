// Every saved input of every fuzz target goes through the target again here, in the ordinary
// build: the inputs that once made the game crash or misbehave (regressions/<target>/), the seeds
// (seeds/<target>/) and the shipped files each target starts from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fuzz/fuzz.h"

namespace fs = std::filesystem;

namespace {

// Where each target's inputs are, below the source tree.
std::vector<fs::path> input_places(const std::string& target) {
  const fs::path src(SALON_SOURCE_DIR);
  std::vector<fs::path> places = {src / "tests/fuzz/regressions" / target,
                                  src / "tests/fuzz/seeds" / target};
  if (target == "scene") places.push_back(src / "content/scenes");
  if (target == "prefab") places.push_back(src / "content/prefabs");
  if (target == "script") places.push_back(src / "tests/scenarios");
  if (target == "services") places.push_back(src / "content/services.json");
  return places;
}

std::vector<fs::path> inputs(const std::string& target) {
  std::vector<fs::path> out;
  for (const fs::path& place : input_places(target)) {
    std::error_code ec;
    if (fs::is_regular_file(place, ec)) out.push_back(place);
    for (const auto& e : fs::directory_iterator(place, ec))
      if (e.is_regular_file()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

class FuzzInputs : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzInputs, ReplayWithoutACrash) {
  const auto entry = fuzz::targets().at(GetParam());
  const auto files = inputs(GetParam());
  ASSERT_FALSE(files.empty()) << "no inputs for " << GetParam();
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.string());
    std::ifstream in(f, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    EXPECT_EQ(entry(bytes.data(), bytes.size()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs,
                         ::testing::Values("scene", "prefab", "script", "services", "remote",
                                           "photo", "store"),
                         [](const auto& info) { return info.param; });

}  // namespace
