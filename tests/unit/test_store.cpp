#include "platform/store.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include "platform/log.h"
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "harness.h"

namespace fs = std::filesystem;
using engine::Store;
using engine::StoreEntry;
using engine::StoreType;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Arbitrary bytes, NULs and bytes >= 0x80 included, so length and byte handling are both exercised.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xff);
  return s;
}

// Compares without printing hundreds of KB when they differ.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  return ::testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size()
         << ", first difference at offset " << (diff.first - got.begin());
}

void exec_sql(const fs::path& db_path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
  const std::string msg = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Collects what the store logs while it is alive.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

class StoreTest : public ::testing::Test {
 protected:
  fs::path db_file() const { return dir_ / "progress.db"; }

  harness::TempDir root_{"salon-store"};
  fs::path dir_ = root_ / "store";  // not made yet: opening the store makes it
};

// ---------------------------------------------------------------------------------------------
// Values

void write_sample(Store& s) {
  s.set_int("coins", -5);
  s.set_int("min", std::numeric_limits<std::int32_t>::min());
  s.set_int("max", std::numeric_limits<std::int32_t>::max());
  s.set_string("name", "Ava");
  s.set_string("empty", "");
  s.set_string("switch", "was a string");
  s.set_int("switch", 42);
  s.set_int("back", 1);
  s.set_string("back", "now a string");
}

void expect_sample(const Store& s) {
  EXPECT_EQ(s.get_int("coins", 9), -5);
  EXPECT_EQ(s.get_int("min"), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(s.get_int("max"), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(s.get_string("name", "d"), "Ava");
  // An empty string is a value, not an absent key.
  EXPECT_TRUE(s.has_key("empty"));
  EXPECT_EQ(s.get_string("empty", "d"), "");
  // Reading a key as the other type gives the default.
  EXPECT_EQ(s.get_string("coins", "d"), "d");
  EXPECT_EQ(s.get_int("name", 7), 7);
  // The last write decides the type.
  EXPECT_EQ(s.get_int("switch", 0), 42);
  EXPECT_EQ(s.get_string("switch", "d"), "d");
  EXPECT_EQ(s.get_string("back", "d"), "now a string");
  EXPECT_EQ(s.get_int("back", 7), 7);
  // Absent keys.
  EXPECT_FALSE(s.has_key("missing"));
  EXPECT_EQ(s.get_int("missing", 3), 3);
  EXPECT_EQ(s.get_int("missing"), 0);
  EXPECT_EQ(s.get_string("missing", "fallback"), "fallback");
  EXPECT_EQ(s.get_string("missing"), "");
}

TEST_F(StoreTest, ValuesRoundTripBeforeAndAfterFlushAndReopen) {
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->path(), db_file());
    EXPECT_EQ(s->moved_aside_path(), "");
    EXPECT_FALSE(s->dirty());
    write_sample(*s);
    EXPECT_TRUE(s->dirty());
    expect_sample(*s);
    s->flush();
    EXPECT_FALSE(s->dirty());
    expect_sample(*s);
  }
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->dirty());
  expect_sample(*s);
}

TEST_F(StoreTest, InMemoryStoreBehavesTheSame) {
  auto s = Store::open_in_memory();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->path().empty());
  write_sample(*s);
  s->flush();
  EXPECT_FALSE(s->dirty());
  expect_sample(*s);
}

TEST_F(StoreTest, EntriesAreSortedByBytesAndIncludePendingWrites) {
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  const std::string nul_key("a\0b", 3);
  s->set_string("b", "flushed then retyped");
  s->set_int("\xc3\xa9t\xc3\xa9", 3);  // UTF-8 bytes >= 0x80 sort after ASCII.
  s->flush();
  s->set_int("b", 2);
  s->set_string("B", "upper");
  s->set_string(nul_key, "nul");
  s->set_int("a", 1);

  const std::vector<StoreEntry> got = s->entries();
  const std::vector<std::pair<std::string, std::string>> expected = {{"B", "s:upper"},
                                                                     {"a", "i:1"},
                                                                     {nul_key, "s:nul"},
                                                                     {"b", "i:2"},
                                                                     {"\xc3\xa9t\xc3\xa9", "i:3"}};
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    const auto& e = got[i];
    const std::string v =
        e.type == StoreType::Int ? "i:" + std::to_string(e.int_value) : "s:" + e.string_value;
    EXPECT_EQ(e.key, expected[i].first) << "entry " << i;
    EXPECT_EQ(v, expected[i].second) << "entry " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Persistence

TEST_F(StoreTest, LongStringsAndUnflushedWritesSurviveReopen) {
  const std::string photo = random_bytes(600 * 1024, 1);
  const std::string retake = random_bytes(300 * 1024, 2);
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    s->set_string("photo/1", photo);
    s->set_string("photo/2", photo);
    s->set_int("level", 4);
    s->flush();
    // Never flushed: the destructor must write these.
    s->set_string("photo/2", retake);
    s->set_string("level", "retyped");
    s->set_int("late", 11);
    EXPECT_TRUE(s->dirty());
  }
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(same_bytes(s->get_string("photo/1"), photo));
  EXPECT_TRUE(same_bytes(s->get_string("photo/2"), retake));
  EXPECT_EQ(s->get_string("level"), "retyped");
  EXPECT_EQ(s->get_int("level", -1), -1);
  EXPECT_EQ(s->get_int("late"), 11);
  EXPECT_EQ(s->entries().size(), 4u);
}

TEST_F(StoreTest, FailedFlushKeepsChangesPendingUntilALaterFlushSucceeds) {
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  s->set_int("kept", 1);

  // A second connection holding the write lock makes the store's transaction fail.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    LogCapture log;
    s->flush();
    EXPECT_TRUE(s->dirty());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("flush") != l.npos; }));
  }
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);

  s->flush();
  EXPECT_FALSE(s->dirty());
  s.reset();
  s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->get_int("kept"), 1);
}

// The child writes one batch per round and reports each round after its flush returns; the parent
// kills it after reading round `kill_after`, so the kill lands while later rounds are being
// written.
class StoreCrashTest : public StoreTest, public ::testing::WithParamInterface<int> {};

constexpr std::size_t kCrashPhotoSize = 200 * 1024;

std::string round_key(int round) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "round/%06d", round);
  return buf;
}

[[noreturn]] void crash_child(const fs::path& dir, int report_fd) {
  auto s = Store::open(dir);
  if (!s) ::_exit(2);
  for (int round = 0; round < 1000000; ++round) {
    s->set_int(round_key(round), round);
    // Every fifth round rewrites a large value, so some kills land in the middle of writing it.
    if (round % 5 == 0) s->set_string("photo", std::string(kCrashPhotoSize, 'a' + round % 26));
    s->set_int("last", round);
    s->flush();
    if (s->dirty()) ::_exit(3);
    if (::write(report_fd, &round, sizeof round) != sizeof round) ::_exit(4);
  }
  ::_exit(5);
}

TEST_P(StoreCrashTest, KillAtAnyMomentKeepsEveryFlushedWrite) {
  const int kill_after = GetParam();
  fs::create_directories(dir_);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    crash_child(dir_, fds[1]);
  }
  ::close(fds[1]);
  int reported = -1;
  while (reported < kill_after) {
    int round = 0;
    const ssize_t n = ::read(fds[0], &round, sizeof round);
    if (n != sizeof round) break;
    reported = round;
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(fds[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "the child stopped by itself, status " << status;
  ASSERT_EQ(reported, kill_after);

  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->moved_aside_path(), "");
  // Rounds after the report may also have committed, but only whole: `last` and the round keys
  // must describe the same prefix of rounds.
  const int last = s->get_int("last", -1);
  ASSERT_GE(last, reported);
  for (int round = 0; round <= last; ++round) {
    ASSERT_EQ(s->get_int(round_key(round), -1), round) << "round " << round;
  }
  EXPECT_FALSE(s->has_key(round_key(last + 1)));
  const int photo_round = last - last % 5;
  EXPECT_TRUE(
      same_bytes(s->get_string("photo"), std::string(kCrashPhotoSize, 'a' + photo_round % 26)));
}

INSTANTIATE_TEST_SUITE_P(Moments, StoreCrashTest, ::testing::Values(0, 3, 29, 150));

// ---------------------------------------------------------------------------------------------
// Damaged files

struct DamageCase {
  const char* name;
  // Fills `file` with what the store will find at open.
  void (*make)(const fs::path& file);
  bool expect_moved;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

void make_random(const fs::path& f) {
  write_file(f, random_bytes(8192, 3));
  // The WAL of a damaged store goes with it.
  write_file(f.string() + "-wal", random_bytes(4096, 4));
}

void make_text(const fs::path& f) {
  write_file(f, "player=Ava\ncoins=12\n");
}

void make_truncated(const fs::path& f) {
  {
    auto s = Store::open(f.parent_path());
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 200; ++i) s->set_string(fmt::format("k{}", i), random_bytes(1500, i));
  }
  const std::string full = read_file(f);
  ASSERT_GT(full.size(), 100000u);
  fs::remove(f);
  write_file(f, std::string_view(full).substr(0, full.size() / 2));
}

// What a crash leaves behind: committed writes still in the WAL, here beside a main file that has
// since lost its second half. Closing such a file the usual way would copy the WAL into it.
void make_truncated_with_wal(const fs::path& f) {
  const fs::path dir = f.parent_path();
  const fs::path saved = dir / "saved";
  {
    auto s = Store::open(dir);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 200; ++i) s->set_string(fmt::format("k{}", i), random_bytes(1500, i));
  }
  {
    auto s = Store::open(dir);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 20; ++i) s->set_int(fmt::format("late{}", i), i);
    s->flush();
    ASSERT_TRUE(fs::exists(f.string() + "-wal"));
    fs::copy_file(f.string() + "-wal", saved);
  }
  const std::string full = read_file(f);
  fs::remove(f);
  write_file(f, std::string_view(full).substr(0, full.size() / 2));
  fs::rename(saved, f.string() + "-wal");
  fs::remove(f.string() + "-shm");
}

void make_foreign_schema(const fs::path& f) {
  exec_sql(f,
           "CREATE TABLE players(id INTEGER PRIMARY KEY, name TEXT); "
           "INSERT INTO players(name) VALUES('Ava');");
}

void make_wrong_kv(const fs::path& f) {
  exec_sql(f, "CREATE TABLE kv(k TEXT, v BLOB); INSERT INTO kv VALUES('coins', x'00');");
}

void make_empty(const fs::path& f) {
  write_file(f, "");
}

class StoreDamageTest : public StoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(StoreDamageTest, UnreadableFileIsMovedAsideAndAFreshStoreStarts) {
  fs::create_directories(dir_);
  GetParam().make(db_file());
  if (HasFatalFailure()) return;
  const std::string original = read_file(db_file());
  const std::string original_wal = read_file(db_file().string() + "-wal");

  LogCapture log;
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->entries().empty());

  if (!GetParam().expect_moved) {
    EXPECT_EQ(s->moved_aside_path(), "");
    return;
  }
  const fs::path aside = s->moved_aside_path();
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(aside.parent_path(), dir_);
  EXPECT_EQ(aside.filename().string().rfind("progress.db.damaged-", 0), 0u) << aside;
  EXPECT_TRUE(same_bytes(read_file(aside), original));
  if (!original_wal.empty()) {
    EXPECT_TRUE(same_bytes(read_file(aside.string() + "-wal"), original_wal));
  }

  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find("warn") != l.npos && l.find(db_file().string()) != l.npos &&
           l.find(aside.string()) != l.npos;
  })) << "no warning names both paths";

  // The fresh store is a working one, and is not taken for damaged next time.
  s->set_int("coins", 5);
  s.reset();
  s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->moved_aside_path(), "");
  EXPECT_EQ(s->get_int("coins"), 5);
  EXPECT_TRUE(same_bytes(read_file(aside), original));
}

INSTANTIATE_TEST_SUITE_P(Files, StoreDamageTest,
                         ::testing::Values(DamageCase{"random_bytes", make_random, true},
                                           DamageCase{"text", make_text, true},
                                           DamageCase{"truncated_db", make_truncated, true},
                                           DamageCase{"truncated_db_with_wal",
                                                      make_truncated_with_wal, true},
                                           DamageCase{"foreign_schema", make_foreign_schema, true},
                                           DamageCase{"wrong_kv_columns", make_wrong_kv, true},
                                           DamageCase{"empty_file", make_empty, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, RepeatedDamageNeverOverwritesEarlierCopies) {
  fs::create_directories(dir_);
  // Occupy the names the next few seconds would produce, so the store must pick other ones.
  std::set<std::string> decoys;
  const std::time_t now = std::time(nullptr);
  for (int sec = 0; sec < 5; ++sec) {
    const std::time_t t = now + sec;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string name = db_file().string() + ".damaged-" + stamp;
    write_file(name, "decoy " + name);
    decoys.insert(name);
  }

  std::set<std::string> moved;
  for (int i = 0; i < 3; ++i) {
    const std::string garbage = "damaged copy #" + std::to_string(i) + random_bytes(512, 10 + i);
    write_file(db_file(), garbage);
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    const std::string aside = s->moved_aside_path();
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(decoys.count(aside), 0u) << aside;
    EXPECT_TRUE(moved.insert(aside).second) << "name reused: " << aside;
    EXPECT_TRUE(same_bytes(read_file(aside), garbage));
  }
  for (const auto& d : decoys) EXPECT_EQ(read_file(d), "decoy " + d);
}

// ---------------------------------------------------------------------------------------------
// Misuse

TEST_F(StoreTest, UnusableFolderGivesNullptr) {
  fs::create_directories(dir_);
  write_file(dir_ / "not-a-folder", "x");
  LogCapture log;
  EXPECT_EQ(Store::open(dir_ / "not-a-folder"), nullptr);
  EXPECT_EQ(Store::open(dir_ / "not-a-folder" / "deeper"), nullptr);
  EXPECT_FALSE(log.lines().empty());
  EXPECT_EQ(read_file(dir_ / "not-a-folder"), "x");
}

TEST_F(StoreTest, CallsFromAnotherThreadAreRefused) {
  auto s = Store::open_in_memory();
  ASSERT_NE(s, nullptr);
  s->set_int("coins", 1);
  int seen = 0;
  bool has = true;
  std::size_t listed = 99;
  LogCapture log;
  std::thread t([&] {
    s->set_int("coins", 2);
    s->set_string("intruder", "x");
    s->flush();
    seen = s->get_int("coins", -1);
    has = s->has_key("coins");
    listed = s->entries().size();
  });
  t.join();
  EXPECT_EQ(seen, -1);
  EXPECT_FALSE(has);
  EXPECT_EQ(listed, 0u);
  EXPECT_EQ(s->get_int("coins"), 1);
  EXPECT_FALSE(s->has_key("intruder"));
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
