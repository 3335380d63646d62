// Store speed on the game's heaviest values: a saved photo is ~500 KB of Base64 JPEG text.
#include "platform/store.h"

#include <benchmark/benchmark.h>
#include "platform/log.h"

#include <filesystem>
#include <random>
#include <unistd.h>

namespace fs = std::filesystem;
using engine::Store;

namespace {

constexpr std::size_t kPhotoSize = 500 * 1024;

std::string base64_like(std::size_t n, unsigned seed) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  std::string s(n, 'A');
  for (char& c : s) c = kAlphabet[rng() % 64];
  return s;
}

// A store folder on the same disk the tests use, removed when the benchmark ends.
class BenchDir {
 public:
  explicit BenchDir(const char* name)
      : path_(fs::temp_directory_path() /
              ("salon-bench-store-" + std::to_string(::getpid()) + "-" + name)) {
    fs::remove_all(path_);
  }
  ~BenchDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Fills the store like a player's save: `photos` photos plus a few hundred small counters.
void fill(Store& s, int photos) {
  for (int i = 0; i < photos; ++i)
    s.set_string(fmt::format("photo/{}", i), base64_like(kPhotoSize, i));
  for (int i = 0; i < 300; ++i) s.set_int(fmt::format("counter/{}", i), i);
  s.flush();
}

void BM_SetStringAndFlush500K(benchmark::State& state) {
  BenchDir dir("write");
  auto s = Store::open(dir.path());
  if (!s) return state.SkipWithError("cannot open the store");
  // Two different photos, so each flush really rewrites the value.
  const std::string photos[2] = {base64_like(kPhotoSize, 1), base64_like(kPhotoSize, 2)};
  std::size_t i = 0;
  for (auto _ : state) {
    s->set_string("photo/current", photos[i++ & 1]);
    s->flush();
  }
  if (s->dirty()) state.SkipWithError("flush failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPhotoSize));
}
BENCHMARK(BM_SetStringAndFlush500K)->Unit(benchmark::kMillisecond);

void BM_SetIntAndFlush(benchmark::State& state) {
  BenchDir dir("int");
  auto s = Store::open(dir.path());
  if (!s) return state.SkipWithError("cannot open the store");
  std::int32_t v = 0;
  for (auto _ : state) {
    s->set_int("coins", ++v);
    s->flush();
  }
  if (s->dirty()) state.SkipWithError("flush failed");
}
BENCHMARK(BM_SetIntAndFlush)->Unit(benchmark::kMicrosecond);

// How the game reads a photo: from the store it keeps open.
void BM_GetString500K(benchmark::State& state) {
  BenchDir dir("read");
  auto s = Store::open(dir.path());
  if (!s) return state.SkipWithError("cannot open the store");
  fill(*s, 1);
  for (auto _ : state) {
    std::string photo = s->get_string("photo/0");
    benchmark::DoNotOptimize(photo.data());
    if (photo.size() != kPhotoSize) return state.SkipWithError("wrong photo size");
  }
}
BENCHMARK(BM_GetString500K)->Unit(benchmark::kMicrosecond);

// Start of a game session: open the file (check, load everything) and read one photo.
void BM_ReopenAndGetString500K(benchmark::State& state) {
  BenchDir dir("reopen");
  const int photos = static_cast<int>(state.range(0));
  {
    auto s = Store::open(dir.path());
    if (!s) return state.SkipWithError("cannot open the store");
    fill(*s, photos);
  }
  for (auto _ : state) {
    auto s = Store::open(dir.path());
    if (!s) return state.SkipWithError("cannot reopen the store");
    std::string photo = s->get_string("photo/0");
    benchmark::DoNotOptimize(photo.data());
    if (photo.size() != kPhotoSize) return state.SkipWithError("wrong photo size");
  }
  state.counters["photos"] = photos;
}
BENCHMARK(BM_ReopenAndGetString500K)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
