#include "platform/store.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include "platform/log.h"
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <map>
#include <functional>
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

// Files may grow only to `bytes` while this lives: writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

int count_lines_with(const std::vector<std::string>& lines, std::string_view needle) {
  return int(std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(needle) != l.npos; }));
}

// A full disk fails every flush until space returns: that is one error, no retry until something
// new is written, and one line when it works again, with nothing lost.
TEST_F(StoreTest, FlushesFailingInARowAreLoggedOnceAndRecover) {
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  s->set_int("before", 1);
  s->flush();
  const std::string photo = random_bytes(300 * 1024, 9);
  LogCapture log;
  {
    FileSizeLimit full(64 * 1024);
    s->set_string("photo", photo);
    for (int i = 0; i < 5; ++i) s->flush();
    EXPECT_TRUE(s->dirty());
    EXPECT_FALSE(s->written_since_failed_flush()) << "nothing new to write: no retry yet";
    s->set_int("later", 2);
    EXPECT_TRUE(s->written_since_failed_flush());
    s->flush();
    EXPECT_FALSE(s->written_since_failed_flush());
  }
  EXPECT_EQ(count_lines_with(log.lines(), "flush of"), 1) << "one error for the whole run";
  s->flush();
  EXPECT_FALSE(s->dirty());
  EXPECT_TRUE(s->written_since_failed_flush());
  EXPECT_EQ(count_lines_with(log.lines(), "works again after 6 failed attempt(s)"), 1);
  s.reset();
  s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->moved_aside_path(), "");
  EXPECT_TRUE(same_bytes(s->get_string("photo"), photo));
  EXPECT_EQ(s->get_int("before"), 1);
  EXPECT_EQ(s->get_int("later"), 2);
}

// Runs `fn` as another user when this is root (who may read anything), else as this user; returns
// its exit status.
int as_unprivileged_user(const std::function<int()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(fn());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A store this user may not read is not damaged: it stays exactly where and as it is.
TEST_F(StoreTest, AStoreThisUserMayNotReadIsLeftAlone) {
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    s->set_int("coins", 12);
  }
  const std::string original = read_file(db_file());
  fs::permissions(dir_, fs::perms::all);  // the folder stays open to anyone, the file does not
  fs::permissions(db_file(), fs::perms::owner_read | fs::perms::owner_write);
  if (::geteuid() != 0) fs::permissions(db_file(), fs::perms::none);
  const int status = as_unprivileged_user([&] {
    auto s = Store::open(dir_);
    std::string error;
    auto copy = Store::open_copy(dir_, &error);
    return (s ? 1 : 0) + (copy ? 2 : 0) +
           (error.find("cannot be read") == std::string::npos ? 4 : 0);
  });
  EXPECT_EQ(status, 0) << "1: opened, 2: read, 4: no reason given";
  fs::permissions(db_file(), fs::perms::owner_read | fs::perms::owner_write);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"progress.db", "progress.db.closed"}));
  EXPECT_TRUE(same_bytes(read_file(db_file()), original));
}

// Every file of a folder: name, size and bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    out[e.path().filename()] = read_file(e.path());
  return out;
}

// Reading a copy changes nothing on disk, whatever the store's state: healthy, killed with its WAL
// beside it, damaged, or not there at all.
TEST_F(StoreTest, ACopyIsReadWithoutTouchingTheFiles) {
  std::string error;
  auto none = Store::open_copy(dir_, &error);
  ASSERT_NE(none, nullptr) << error;
  EXPECT_TRUE(none->entries().empty());
  EXPECT_FALSE(fs::exists(dir_)) << "nothing is created";

  fs::create_directories(dir_);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    auto s = Store::open(dir_);
    s->set_int("coins", 3);
    s->set_string("name", "Ava");
    s->flush();
    const char done = 1;
    if (::write(fds[1], &done, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char done = 0;
  ASSERT_EQ(::read(fds[0], &done, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(fs::exists(db_file().string() + "-wal"));

  auto before = snapshot(dir_);
  auto copy = Store::open_copy(dir_, &error);
  ASSERT_NE(copy, nullptr) << error;
  EXPECT_EQ(copy->get_int("coins"), 3);
  EXPECT_EQ(copy->get_string("name"), "Ava");
  EXPECT_EQ(snapshot(dir_), before);

  for (const char* c : {"-wal", "-shm"}) fs::remove(db_file().string() + c);
  write_file(db_file(), "not a database at all, but keep it" + random_bytes(4000, 5));
  before = snapshot(dir_);
  EXPECT_EQ(Store::open_copy(dir_, &error), nullptr);
  EXPECT_NE(error.find("not a readable store"), std::string::npos) << error;
  EXPECT_EQ(snapshot(dir_), before);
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

// A player's session, step by step, each step flushed as the game flushes at the end of a frame
// that wrote: every fifth step saves a photo (300 to 600 KB, six slots taken in turn), the others
// toggle a setting. Step k's writes depend on k alone, so the state after any step is known.
namespace session {

const char* const kSettings[] = {"Sound", "Music", "Vibration", "Notification"};

std::string photo(int step) {
  std::string text(std::size_t(300 * 1024 + (step * 7919) % (300 * 1024)), char('A' + step % 26));
  const std::string tag = "photo of step " + std::to_string(step);
  text.replace(0, tag.size(), tag);
  return text;
}

void write_step(Store& s, int step) {
  if (step % 5 == 0) {
    s.set_string("PhotoSaved" + std::to_string((step / 5) % 6), photo(step));
    s.set_int("PhotoId", step / 5 + 1);
  } else {
    s.set_int(kSettings[step % 4], (step / 4) % 2);
  }
  s.set_int("step", step);
}

// What the store holds after steps 0..last: key -> int value, or the step whose photo it holds.
struct State {
  std::map<std::string, int> ints;
  std::map<std::string, int> photos;
};

State after(int last) {
  State st;
  for (int step = 0; step <= last; ++step) {
    if (step % 5 == 0) {
      st.photos["PhotoSaved" + std::to_string((step / 5) % 6)] = step;
      st.ints["PhotoId"] = step / 5 + 1;
    } else {
      st.ints[kSettings[step % 4]] = (step / 4) % 2;
    }
    st.ints["step"] = step;
  }
  return st;
}

::testing::AssertionResult holds(const Store& s, int last) {
  const State want = after(last);
  const auto entries = s.entries();
  if (entries.size() != want.ints.size() + want.photos.size())
    return ::testing::AssertionFailure() << entries.size() << " keys after step " << last;
  for (const auto& [key, value] : want.ints)
    if (s.get_int(key, -1) != value)
      return ::testing::AssertionFailure()
             << key << " is " << s.get_int(key, -1) << ", want " << value << " after step " << last;
  for (const auto& [key, step] : want.photos)
    if (s.get_string(key) != photo(step))
      return ::testing::AssertionFailure() << key << " is not the photo of step " << step;
  return ::testing::AssertionSuccess();
}

}  // namespace session

// The scripted session in a child process, killed at a random moment (between flushes, inside
// one, inside the open after the last kill) again and again on the same store: after every kill
// the store opens in place, holds every step the child had reported flushed and at most the one
// step after it, whole. SALON_STORE_KILLS sets the number of kills (default 200).
TEST_F(StoreTest, AScriptedSessionKilledAtRandomMomentsLosesNoFlushedWrite) {
  const char* env = std::getenv("SALON_STORE_KILLS");
  const int kills = env ? std::max(1, std::atoi(env)) : 200;
  fs::create_directories(dir_);
  std::mt19937 rng(20261225);
  int flushed = -1;  // the last step known to be flushed
  int killed_inside = 0;
  for (int kill = 0; kill < kills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      auto s = Store::open(dir_);
      if (!s || !s->moved_aside_path().empty()) ::_exit(2);
      for (int step = s->get_int("step", -1) + 1;; ++step) {
        session::write_step(*s, step);
        s->flush();
        if (s->dirty() || ::write(fds[1], &step, sizeof step) != sizeof step) ::_exit(3);
      }
    }
    ::close(fds[1]);
    // Let a random number of steps through, then kill after a random fraction of a step.
    const int steps = int(rng() % 12);
    for (int i = 0; i < steps; ++i) {
      int step = 0;
      if (::read(fds[0], &step, sizeof step) != sizeof step) break;
      flushed = step;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Reports already in the pipe came from flushes that returned.
    int step = 0;
    while (::read(fds[0], &step, sizeof step) == sizeof step) flushed = step;
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child stopped by itself, status " << status;

    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->moved_aside_path(), "") << "the store was taken for damaged";
    const int last = s->get_int("step", -1);
    ASSERT_GE(last, flushed) << "a flushed step was lost";
    ASSERT_LE(last, flushed + 1);
    if (last == flushed + 1) ++killed_inside;
    ASSERT_TRUE(session::holds(*s, last));
    flushed = last;
  }
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
  std::printf("%d kills, %d steps flushed, %d kills after a commit but before its report\n", kills,
              flushed + 1, killed_inside);
}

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

// A database of a later file format: SQLite reads it but will not write it.
void make_later_format(const fs::path& f) {
  exec_sql(f, "CREATE TABLE kv(key TEXT PRIMARY KEY, type INTEGER, ivalue INTEGER, svalue TEXT);");
  std::string bytes = read_file(f);
  bytes[18] = 3;  // the file format's write version
  write_file(f, bytes);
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
                                           DamageCase{"empty_file", make_empty, false},
                                           DamageCase{"later_format", make_later_format, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An index that points the wrong way passes SQLite's quick check, and every later write of a key it
// misplaces lands on another key's row. A file not known to be closed cleanly gets the full check,
// so such a file is moved aside instead of losing writes.
TEST_F(StoreTest, AnIndexThatDisagreesWithItsTableIsDamage) {
  fs::create_directories(dir_);
  exec_sql(
      db_file(),
      "CREATE TABLE kv(key TEXT PRIMARY KEY, type INTEGER, ivalue INTEGER, svalue TEXT);"
      "CREATE TABLE other(key TEXT PRIMARY KEY);"
      "INSERT INTO kv VALUES('coins', 0, 1, NULL), ('gems', 0, 2, NULL);"
      "INSERT INTO other VALUES('gems');"
      // The two key indexes trade places: the store's now says "gems" is row 1 ("coins").
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET rootpage = (SELECT sum(rootpage) FROM sqlite_schema "
      "WHERE name LIKE 'sqlite_autoindex_%') - rootpage WHERE name LIKE 'sqlite_autoindex_%';");
  const std::string original = read_file(db_file());
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    const std::string aside = s->moved_aside_path();
    ASSERT_FALSE(aside.empty()) << "the index damage went unnoticed";
    EXPECT_TRUE(same_bytes(read_file(aside), original));
    EXPECT_TRUE(s->entries().empty());
    s->set_int("gems", 7);
  }
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->get_int("gems"), 7);
  EXPECT_FALSE(s->has_key("coins"));
}

// A store closed cleanly gets the quick check only while its file is as the close left it: edited
// since by another program (here, its key index turned the wrong way), it gets the full one.
TEST_F(StoreTest, AFileChangedSinceItsCleanCloseGetsTheFullCheck) {
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    s->set_int("coins", 1);
    s->set_int("gems", 2);
  }
  ASSERT_TRUE(fs::exists(db_file().string() + ".closed"));
  exec_sql(db_file(),
           "CREATE TABLE other(key TEXT PRIMARY KEY); INSERT INTO other VALUES('zz'), ('gems');"
           "PRAGMA writable_schema = ON;"
           "UPDATE sqlite_schema SET rootpage = (SELECT sum(rootpage) FROM sqlite_schema "
           "WHERE name IN ('sqlite_autoindex_kv_1', 'sqlite_autoindex_other_1')) - rootpage "
           "WHERE name IN ('sqlite_autoindex_kv_1', 'sqlite_autoindex_other_1');");
  auto s = Store::open(dir_);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->moved_aside_path(), "") << "the edited file passed as clean";
}

// What a store has flushed stays: a store opened after a crash keeps its own WAL, and is never
// given another database's WAL, nor an older one of its own.
TEST_F(StoreTest, AWalThatIsNotTheStoresOwnIsSetAsideAndTheFileKept) {
  const fs::path other_dir = root_ / "other";
  fs::create_directories(dir_);
  const std::string wal = db_file().string() + "-wal";
  // A WAL with commits in it, as a running store leaves it: copied while the store is open.
  auto copy_live_wal = [](Store& s, const fs::path& to) {
    s.flush();
    ASSERT_TRUE(fs::exists(s.path().string() + "-wal"));
    fs::copy_file(s.path().string() + "-wal", to, fs::copy_options::overwrite_existing);
  };
  const fs::path foreign = root_ / "foreign-wal", stale = root_ / "stale-wal";
  {
    auto b = Store::open(other_dir);
    ASSERT_NE(b, nullptr);
    b->set_string("who", "the other store");
    b->set_int("coins", 999);
    copy_live_wal(*b, foreign);
  }
  {
    auto a = Store::open(dir_);
    ASSERT_NE(a, nullptr);
    a->set_string("who", "this store");
    a->set_int("coins", 1);
    copy_live_wal(*a, stale);
    a->set_int("coins", 2);
  }
  // A plain SQLite database's WAL, with no idea of stores at all.
  const fs::path plain = root_ / "plain.db", plain_wal = root_ / "plain-wal";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(plain.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; CREATE TABLE kv(key TEXT PRIMARY KEY, type "
                           "INTEGER, ivalue INTEGER, svalue TEXT); INSERT INTO kv VALUES('coins', "
                           "0, 5, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    fs::copy_file(plain.string() + "-wal", plain_wal);
    sqlite3_close(db);
  }
  for (const fs::path& found : {foreign, stale, plain_wal}) {
    SCOPED_TRACE(found.filename().string());
    fs::copy_file(found, wal, fs::copy_options::overwrite_existing);
    const std::string wal_bytes = read_file(wal);
    LogCapture log;
    {
      auto s = Store::open(dir_);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->moved_aside_path(), "");
      EXPECT_EQ(s->get_string("who"), "this store");
      EXPECT_EQ(s->get_int("coins"), 2);
      EXPECT_EQ(s->entries().size(), 2u);
    }
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("warn") != l.npos && l.find("is not its own") != l.npos;
    }));
    // The WAL found is kept beside, under a name of its own.
    int kept = 0;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("progress.db-wal.foreign-", 0) == 0 && read_file(e.path()) == wal_bytes)
        ++kept;
    }
    EXPECT_EQ(kept, 1);
  }
}

// A store from before stores were named and counted their commits still keeps the writes its WAL
// holds after a crash, and is named from then on.
TEST_F(StoreTest, AnUnnamedStoreKeepsItsWalAndIsNamed) {
  fs::create_directories(dir_);
  const fs::path saved = root_ / "saved";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode=WAL; CREATE TABLE kv(key TEXT PRIMARY KEY, type "
                           "INTEGER, ivalue INTEGER, svalue TEXT); INSERT INTO kv VALUES('coins', "
                           "0, 5, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // A crash: the files as they are while the connection is open.
    fs::copy_file(db_file(), saved);
    fs::copy_file(db_file().string() + "-wal", saved.string() + "-wal");
    sqlite3_close(db);
  }
  fs::remove(db_file());
  fs::rename(saved, db_file());
  fs::rename(saved.string() + "-wal", db_file().string() + "-wal");
  {
    auto s = Store::open(dir_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->moved_aside_path(), "");
    EXPECT_EQ(s->get_int("coins"), 5);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_NE(sqlite3_column_int(st, 0), 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
}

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
