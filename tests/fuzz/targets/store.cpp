// A progress store of any bytes (and a WAL beside it, when the input holds two parts): opened as
// the game opens it, read, written, flushed and closed, then reopened; and read as --dump-store
// reads it.
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/store.h"
#include "tests/fuzz/fuzz.h"

namespace {

void write(const std::filesystem::path& p, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

int fuzz_store(const std::uint8_t* data, std::size_t size) {
  static const auto dir = fuzz::scratch_dir("store") / "data";
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  // "WAL!" splits the input: the database before it, its WAL after it.
  static const std::uint8_t kSplit[] = {'W', 'A', 'L', '!'};
  const std::uint8_t* split =
      static_cast<const std::uint8_t*>(memmem(data, size, kSplit, sizeof kSplit));
  const std::size_t db_size = split ? std::size_t(split - data) : size;
  write(dir / "progress.db", data, db_size);
  if (split) write(dir / "progress.db-wal", split + 4, size - db_size - 4);

  std::string error;
  if (auto copy = engine::Store::open_copy(dir, &error)) (void)copy->entries();
  // Every key found is written over; each of those writes must be what the next launch reads.
  std::vector<std::string> keys;
  for (int round = 0; round < 2; ++round) {
    auto s = engine::Store::open(dir);
    if (!s) std::abort();  // a fresh store can always be made here
    for (const auto& e : s->entries()) {
      if (keys.size() < 16) keys.push_back(e.key);
    }
    for (const auto& k : keys) s->set_int(k, 7 + round);
    s->set_string("fuzz", "written");
    s->flush();
    if (s->dirty()) std::abort();
  }
  auto s = engine::Store::open(dir);
  if (!s || s->get_string("fuzz") != "written") std::abort();
  for (const auto& k : keys) {
    if (k != "fuzz" && s->get_int(k, -1) != 8) std::abort();
  }
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("store", fuzz_store)
