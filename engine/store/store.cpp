#include "platform/store.h"

#include <sqlite3.h>
#include "platform/log.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <system_error>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

constexpr const char* kFileName = "progress.db";

// Another process holding the write lock (a second copy of the game) must not freeze the main
// thread for long; a quarter second is far above any commit this store makes.
constexpr int kBusyTimeoutMs = 250;

// On-disk type tags; fixed numbers so the file format does not depend on the enum's layout.
constexpr int kTagInt = 0;
constexpr int kTagString = 1;

// Companion files SQLite may keep beside the database. They belong to the database they sit next
// to: a stale WAL left beside a fresh file would be replayed into it.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

// The file's header names the store it belongs to (the application id, random and fixed at
// creation) and counts its commits (the user version, raised by every commit). Every commit thus
// rewrites the header page, so a WAL of this store holds that page with the same id and a count
// at least the database's: a WAL that does not is another file's and is never replayed into it.
constexpr std::size_t kHeaderSize = 100;
constexpr std::size_t kUserVersionAt = 60;
constexpr std::size_t kApplicationIdAt = 68;

struct Value {
  StoreType type = StoreType::Int;
  std::int32_t int_value = 0;
  std::string string_value;
  bool pending = false;
};

using ValueMap = std::map<std::string, Value, std::less<>>;

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbDeleter>;

enum class Outcome { Ok, Damaged, Failed };

struct OpenResult {
  Outcome outcome = Outcome::Failed;
  std::string reason;
};

// Errors that say nothing about the file's contents: retrying later may work, so a store that hits
// them must not be moved aside.
bool is_transient(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_FULL:
    case SQLITE_INTERRUPT:
    // The file cannot be opened as this user: a question of permissions, not contents. (Files
    // this user may not write are found before SQLite opens them; a file SQLite then still will
    // not write, such as one of a later format, is the file's own doing.)
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return true;
    default:
      return false;
  }
}

OpenResult sqlite_failure(sqlite3* db, int rc, std::string_view what) {
  std::string reason = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  return {is_transient(rc) ? Outcome::Failed : Outcome::Damaged, std::move(reason)};
}

Stmt prepare(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* raw = nullptr;
  *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  return Stmt(raw);
}

int exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

std::string column_string(sqlite3_stmt* s, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  // column_bytes must come after column_text, which may convert the value.
  const int size = sqlite3_column_bytes(s, col);
  return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reads the whole file once through quick_check, or for a file not closed cleanly integrity_check;
// this is where "not a database" and structural damage (a truncated file, broken pages, an index
// that disagrees with its table) surface.
OpenResult check_integrity(sqlite3* db, bool full) {
  const char* check = full ? "integrity_check" : "quick_check";
  int rc = 0;
  Stmt s = prepare(db, full ? "PRAGMA integrity_check" : "PRAGMA quick_check", &rc);
  if (rc != SQLITE_OK) return sqlite_failure(db, rc, check);
  std::string first;
  int rows = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (rows++ == 0) first = column_string(s.get(), 0);
  }
  if (rc != SQLITE_DONE) return sqlite_failure(db, rc, check);
  if (rows != 1 || first != "ok") {
    return {Outcome::Damaged, std::string(check) + " reports: " + first};
  }
  return {Outcome::Ok, {}};
}

// Besides the values, the file keeps (in store_meta) whether it was closed cleanly. A file that
// was not (the game was killed, or the file came from elsewhere) gets SQLite's full integrity
// check, which also compares every index with its table; a clean one the quick check, which reads
// every page. Any doubt (no such table, an unreadable file) counts as not closed cleanly.
bool closed_cleanly(sqlite3* db) {
  int rc = 0;
  Stmt s = prepare(db, "SELECT value FROM store_meta WHERE name = 'clean'", &rc);
  if (rc != SQLITE_OK) return false;
  return sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_type(s.get(), 0) == SQLITE_INTEGER &&
         sqlite3_column_int64(s.get(), 0) == 1;
}

std::int64_t pragma_int(sqlite3* db, const char* sql) {
  int rc = 0;
  Stmt s = prepare(db, sql, &rc);
  if (rc != SQLITE_OK || sqlite3_step(s.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(s.get(), 0);
}

std::uint32_t read_be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool read_exactly(int fd, void* buf, std::size_t n) {
  auto* out = static_cast<unsigned char*>(buf);
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// SQLite's WAL checksum: pairs of 32-bit words in the byte order the WAL's magic names.
void wal_checksum(bool big_endian, const unsigned char* data, std::size_t n, std::uint32_t* s0,
                  std::uint32_t* s1) {
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::uint32_t x0, x1;
    if (big_endian) {
      x0 = read_be32(data + i);
      x1 = read_be32(data + i + 4);
    } else {
      std::memcpy(&x0, data + i, 4);
      std::memcpy(&x1, data + i + 4, 4);
    }
    *s0 += x0 + *s1;
    *s1 += x1 + *s0;
  }
}

// Whether the WAL beside `file` may be replayed into it: "" when it may (or when it holds nothing
// SQLite would replay), else why not. It reads the WAL the way SQLite's recovery does (header,
// salts, running checksums, commit frames) and looks at every committed copy of the header page.
std::string foreign_wal(const std::filesystem::path& file) {
  unsigned char header[kHeaderSize];
  {
    FileCloser db{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (db.fd < 0 || !read_exactly(db.fd, header, sizeof header)) return {};
  }
  if (std::memcmp(header, "SQLite format 3", 16) != 0) return {};  // the checks will judge it
  const std::uint32_t store_id = read_be32(header + kApplicationIdAt);
  const std::uint32_t commits = read_be32(header + kUserVersionAt);
  // A store from before the id was kept, or another kind of file: nothing to compare with.
  if (store_id == 0) return {};

  FileCloser wal{::open((file.string() + "-wal").c_str(), O_RDONLY | O_CLOEXEC)};
  if (wal.fd < 0) return {};
  unsigned char wh[32];
  if (!read_exactly(wal.fd, wh, sizeof wh)) return {};
  const std::uint32_t magic = read_be32(wh);
  if (magic != 0x377f0682 && magic != 0x377f0683) return {};
  const bool big_endian = magic & 1;
  const std::uint32_t page_size = read_be32(wh + 8);
  if (read_be32(wh + 4) != 3007000 || page_size < 512 || page_size > 65536 ||
      (page_size & (page_size - 1)) != 0) {
    return {};
  }
  std::uint32_t s0 = 0, s1 = 0;
  wal_checksum(big_endian, wh, 24, &s0, &s1);
  if (s0 != read_be32(wh + 24) || s1 != read_be32(wh + 28)) return {};  // SQLite ignores it
  const std::uint32_t db_page_size = std::uint32_t(header[16]) << 8 | header[17];
  if (page_size != (db_page_size == 1 ? 65536u : db_page_size)) {
    return "its page size differs from the database's";
  }

  struct HeaderCopy {
    std::uint32_t id, commits;
  };
  std::vector<HeaderCopy> pending, committed;
  bool any_commit = false;
  std::vector<unsigned char> frame(24 + page_size);
  while (read_exactly(wal.fd, frame.data(), frame.size())) {
    if (std::memcmp(frame.data() + 8, wh + 16, 8) != 0) break;  // salts of an earlier WAL
    wal_checksum(big_endian, frame.data(), 8, &s0, &s1);
    wal_checksum(big_endian, frame.data() + 24, page_size, &s0, &s1);
    if (s0 != read_be32(frame.data() + 16) || s1 != read_be32(frame.data() + 20)) break;
    if (read_be32(frame.data()) == 1) {
      pending.push_back({read_be32(frame.data() + 24 + kApplicationIdAt),
                         read_be32(frame.data() + 24 + kUserVersionAt)});
    }
    if (read_be32(frame.data() + 4) != 0) {  // a commit: what came before it will be replayed
      any_commit = true;
      committed.insert(committed.end(), pending.begin(), pending.end());
      pending.clear();
    }
  }
  if (!any_commit) return {};
  if (committed.empty()) return "its commits never touch the database header";
  for (const HeaderCopy& h : committed) {
    if (h.id != store_id) return "it was written for another database";
  }
  // Older than the database: replaying it would take back later commits.
  if (committed.back().commits < commits) return "it is older than the database";
  return {};
}

// Returns Ok with `*fresh` set when the file holds no schema at all (a new or empty file), Ok when
// it holds our table, and Damaged for anything else.
OpenResult check_schema(sqlite3* db, bool* fresh) {
  int rc = 0;
  Stmt objects = prepare(db, "SELECT count(*) FROM sqlite_schema", &rc);
  if (rc != SQLITE_OK) return sqlite_failure(db, rc, "reading the schema");
  rc = sqlite3_step(objects.get());
  if (rc != SQLITE_ROW) return sqlite_failure(db, rc, "reading the schema");
  const int object_count = sqlite3_column_int(objects.get(), 0);

  Stmt info = prepare(db, "PRAGMA table_info(kv)", &rc);
  if (rc != SQLITE_OK) return sqlite_failure(db, rc, "reading the kv table");
  // Each column as "name type pk".
  std::vector<std::string> columns;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
    columns.push_back(lower(column_string(info.get(), 1) + " " + column_string(info.get(), 2) +
                            " " + std::to_string(sqlite3_column_int(info.get(), 5))));
  }
  if (rc != SQLITE_DONE) return sqlite_failure(db, rc, "reading the kv table");

  *fresh = false;
  if (columns.empty()) {
    if (object_count == 0) {
      *fresh = true;
      return {Outcome::Ok, {}};
    }
    return {Outcome::Damaged, "the file is a database without a kv table"};
  }
  const std::vector<std::string> expected = {"key text 1", "type integer 0", "ivalue integer 0",
                                             "svalue text 0"};
  if (columns != expected) return {Outcome::Damaged, "the kv table has unexpected columns"};
  return {Outcome::Ok, {}};
}

OpenResult load_values(sqlite3* db, ValueMap* values, const std::filesystem::path& path) {
  int rc = 0;
  Stmt s = prepare(db, "SELECT key, type, ivalue, svalue FROM kv", &rc);
  if (rc != SQLITE_OK) return sqlite_failure(db, rc, "loading values");
  int skipped = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    Value v;
    const int tag = sqlite3_column_int(s.get(), 1);
    if (tag == kTagInt && sqlite3_column_type(s.get(), 2) == SQLITE_INTEGER) {
      const sqlite3_int64 i = sqlite3_column_int64(s.get(), 2);
      if (i < std::numeric_limits<std::int32_t>::min() ||
          i > std::numeric_limits<std::int32_t>::max()) {
        ++skipped;
        continue;
      }
      v.type = StoreType::Int;
      v.int_value = static_cast<std::int32_t>(i);
    } else if (tag == kTagString && sqlite3_column_type(s.get(), 3) != SQLITE_NULL) {
      v.type = StoreType::String;
      v.string_value = column_string(s.get(), 3);
    } else {
      ++skipped;
      continue;
    }
    (*values)[column_string(s.get(), 0)] = std::move(v);
  }
  if (rc != SQLITE_DONE) return sqlite_failure(db, rc, "loading values");
  // A row this code never writes means someone else edited the file; the rest is still good, so
  // keep it rather than discarding the whole store.
  if (skipped > 0) {
    spdlog::warn("store: ignored {} row(s) of {} that hold no valid int or string value", skipped,
                 path.string());
  }
  return {Outcome::Ok, {}};
}

// Refuses to replace an existing file, atomically where the file system allows it, so a moved-aside
// store can never clobber an earlier one.
bool rename_no_replace(const std::string& from, const std::string& to, std::error_code* ec) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) {
    *ec = std::error_code(errno, std::generic_category());
    return false;
  }
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) {
    *ec = std::error_code(errno, std::generic_category());
    return false;
  }
  // Hard links are not everywhere (some file systems, directories): check, then rename.
  std::error_code exists_ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, exists_ec))) {
    *ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  std::filesystem::rename(from, to, *ec);
  return !*ec;
}

bool path_taken(const std::string& p) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Moves the store file and its companions to `<file>.damaged-YYYYmmdd-HHMMSS[-N]`. Returns the new
// path of the main file, or "" when nothing could be moved.
std::string move_aside(const std::filesystem::path& file, std::string* error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string from = file.string();
  const std::string base = from + ".damaged-" + stamp;

  for (int n = 0; n < 1000; ++n) {
    const std::string to = n == 0 ? base : base + "-" + std::to_string(n);
    bool taken = path_taken(to);
    for (const char* c : kCompanions) taken = taken || path_taken(to + c);
    if (taken) continue;
    std::error_code ec;
    if (!rename_no_replace(from, to, &ec)) {
      if (ec == std::errc::file_exists) continue;
      *error = "cannot move " + from + " to " + to + ": " + ec.message();
      return {};
    }
    for (const char* c : kCompanions) {
      if (!path_taken(from + c)) continue;
      if (!rename_no_replace(from + c, to + c, &ec)) {
        *error =
            "moved " + from + " to " + to + " but cannot move its " + c + " file: " + ec.message();
        return {};
      }
    }
    return to;
  }
  *error = "no free name left for " + base;
  return {};
}

// Moves the WAL and the index SQLite derives from it to `<file>-wal.foreign-YYYYmmdd-HHMMSS[-N]`
// (and -shm likewise), leaving the database itself in place. Returns the WAL's new path, or "".
std::string move_wal_aside(const std::filesystem::path& file, std::string* error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string wal = file.string() + "-wal", shm = file.string() + "-shm";
  for (int n = 0; n < 1000; ++n) {
    const std::string suffix =
        std::string(".foreign-") + stamp + (n == 0 ? "" : "-" + std::to_string(n));
    if (path_taken(wal + suffix) || path_taken(shm + suffix)) continue;
    std::error_code ec;
    if (!rename_no_replace(wal, wal + suffix, &ec)) {
      if (ec == std::errc::file_exists) continue;
      *error = "cannot move " + wal + ": " + ec.message();
      return {};
    }
    if (path_taken(shm) && !rename_no_replace(shm, shm + suffix, &ec)) {
      *error = "moved " + wal + " but cannot move " + shm + ": " + ec.message();
      return {};
    }
    return wal + suffix;
  }
  *error = "no free name left for " + wal;
  return {};
}

// Why this user may not use the store's files as they are ("" when it may): such a store is left
// exactly where it is rather than taken for damaged.
std::string permission_problem(const std::filesystem::path& dir,
                               const std::filesystem::path& file) {
  for (const std::string& f : {file.string(), file.string() + "-wal", file.string() + "-shm"}) {
    if (!path_taken(f)) continue;
    const int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      return f + ": " + std::error_code(errno, std::generic_category()).message();
    }
  }
  // SQLite keeps its WAL beside the file, so the folder must take new files.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return dir.string() + ": " + std::error_code(errno, std::generic_category()).message();
  }
  return {};
}

// A file closed cleanly is described beside it, in `<file>.closed`, by what the file system says
// of it right after the close: any change since (a copy put in its place, an edit by another
// program) makes the description wrong, and the file then gets the full check too.
std::string file_description(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::filesystem::path closed_marker(const std::filesystem::path& file) {
  return file.string() + ".closed";
}

bool described_as_closed(const std::filesystem::path& file) {
  std::ifstream in(closed_marker(file));
  std::string line;
  return std::getline(in, line) && !line.empty() && line == file_description(file);
}

std::uint32_t random_store_id() {
  std::random_device rd;
  std::uint32_t id = 0;
  while (id == 0) id = rd();
  return id;
}

}  // namespace

struct Store::Impl {
  Db db;
  Stmt upsert;
  std::filesystem::path path;
  std::string moved_aside;
  ValueMap values;
  std::vector<ValueMap::iterator> pending;
  std::thread::id owner = std::this_thread::get_id();
  mutable std::atomic<bool> warned_thread{false};
  // The file's commit count (its user version), raised by every commit this store makes.
  std::uint32_t commits = 0;
  // Writes since the store opened, and how many there were at the last flush that failed: a frame
  // that wrote nothing new does not try again.
  std::uint64_t writes = 0, writes_at_failure = 0;
  bool failing = false;
  int failed_flushes = 0;
  // Whether this store's commits have marked the file as not closed cleanly yet: the first one
  // does, in the same transaction, so a file that was only read stays marked as it was.
  bool marked_open = false;

  // Opens `target` (a file path or ":memory:"), checks it and loads it into `values`; a file
  // `described_clean` (see described_as_closed) whose contents also say so gets the quick check.
  OpenResult open(const std::string& target, bool file_existed, bool described_clean = false);
  // Runs `sql` and raises the commit count in one transaction; SQLite's result code.
  int commit(const std::string& sql, std::string* error);
  // Writes the pending changes in one transaction; a file found damaged on the way is replaced
  // by a fresh one holding everything known.
  bool write_pending();
  bool write_pending_once();
  void mark_closed_cleanly(bool clean);
  int last_failure = SQLITE_OK;
};

OpenResult Store::Impl::open(const std::string& target, bool file_existed, bool described_clean) {
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(target.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  db.reset(raw);
  auto fail = [&](OpenResult r) {
    // A file that did not exist before cannot be damaged: whatever went wrong is about making it.
    if (!file_existed) r.outcome = Outcome::Failed;
    upsert.reset();
    db.reset();
    values.clear();
    return r;
  };
  if (rc != SQLITE_OK) return fail(sqlite_failure(raw, rc, "open"));
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  // Closing the last connection normally checkpoints the WAL into the main file and deletes it;
  // for a file that turns out damaged that would alter (or lose) the bytes we are about to move
  // aside. Switched back on once the file has passed the checks.
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

  // Checks run before anything is written, so a damaged file is moved aside as it was found.
  OpenResult r = check_integrity(db.get(), /*full=*/!(described_clean && closed_cleanly(db.get())));
  if (r.outcome != Outcome::Ok) return fail(r);
  bool fresh = false;
  r = check_schema(db.get(), &fresh);
  if (r.outcome != Outcome::Ok) return fail(r);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

  // The id goes into the main file before there is any WAL, so the file names its store from the
  // start (see foreign_wal).
  std::uint32_t id = static_cast<std::uint32_t>(pragma_int(db.get(), "PRAGMA application_id"));
  const bool new_id = id == 0;
  if (new_id && fresh) {
    id = random_store_id();
    // A new file holds nothing yet that a power cut could take: no need to wait for the disk.
    exec(db.get(), "PRAGMA synchronous=OFF");
    rc = exec(db.get(), ("PRAGMA application_id = " + std::to_string(std::int32_t(id))).c_str());
    if (rc != SQLITE_OK) return fail(sqlite_failure(db.get(), rc, "naming the store"));
  }

  // WAL keeps the main file untouched until a checkpoint, and a commit is a single append to the
  // log, so a process killed at any instant leaves either the old or the new state. With
  // synchronous=NORMAL a commit is complete once it is in the OS page cache, which survives the
  // process: that is all a crash of the game needs. Only a power cut can lose the last commits
  // (never corrupt the file), and skipping the fsync keeps flush() within a frame's budget.
  Stmt mode = prepare(db.get(), "PRAGMA journal_mode=WAL", &rc);
  if (rc != SQLITE_OK) return fail(sqlite_failure(db.get(), rc, "journal_mode"));
  rc = sqlite3_step(mode.get());
  if (rc != SQLITE_ROW) return fail(sqlite_failure(db.get(), rc, "journal_mode"));
  const std::string journal = column_string(mode.get(), 0);
  mode.reset();
  if (journal != "wal" && target != ":memory:") {
    spdlog::warn("store: {} runs in journal mode '{}' instead of WAL", target, journal);
  }
  rc = exec(db.get(), "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) return fail(sqlite_failure(db.get(), rc, "synchronous"));

  commits = static_cast<std::uint32_t>(pragma_int(db.get(), "PRAGMA user_version"));
  const bool has_meta =
      pragma_int(db.get(), "SELECT count(*) FROM sqlite_schema WHERE name = 'store_meta'") > 0;
  std::string setup;
  if (fresh) {
    setup = "CREATE TABLE kv(key TEXT PRIMARY KEY, type INTEGER, ivalue INTEGER, svalue TEXT); ";
  } else if (new_id) {
    // A store from before stores were named gets its name now.
    id = random_store_id();
    setup = "PRAGMA application_id = " + std::to_string(std::int32_t(id)) + "; ";
  }
  if (!has_meta) {
    setup +=
        "CREATE TABLE store_meta(name TEXT PRIMARY KEY, value INTEGER); "
        "INSERT INTO store_meta(name, value) VALUES('clean', 0);";
    marked_open = true;
  }
  if (!setup.empty()) {
    std::string error;
    if (const int rc_setup = commit(setup, &error); rc_setup != SQLITE_OK) {
      return fail({is_transient(rc_setup) ? Outcome::Failed : Outcome::Damaged,
                   "preparing the store: " + error});
    }
  }
  // ... and the name straight into the main file, where a WAL is compared with it.
  if (new_id && !fresh) exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");

  r = load_values(db.get(), &values, target);
  if (r.outcome != Outcome::Ok) return fail(r);

  upsert = prepare(db.get(),
                   "INSERT INTO kv(key, type, ivalue, svalue) VALUES(?1, ?2, ?3, ?4) "
                   "ON CONFLICT(key) DO UPDATE SET type = excluded.type, "
                   "ivalue = excluded.ivalue, svalue = excluded.svalue",
                   &rc);
  if (rc != SQLITE_OK) return fail(sqlite_failure(db.get(), rc, "preparing the upsert"));
  return {Outcome::Ok, {}};
}

int Store::Impl::commit(const std::string& sql, std::string* error) {
  sqlite3* h = db.get();
  const std::string all = "BEGIN IMMEDIATE; " + sql +
                          " PRAGMA user_version = " + std::to_string(std::int32_t(commits + 1)) +
                          "; COMMIT;";
  if (const int rc = exec(h, all.c_str()); rc != SQLITE_OK) {
    *error = sqlite3_errmsg(h);
    if (!sqlite3_get_autocommit(h)) exec(h, "ROLLBACK");
    return rc;
  }
  ++commits;
  return SQLITE_OK;
}

bool Store::Impl::write_pending() {
  if (write_pending_once()) return true;
  const int rc = last_failure & 0xff;
  if (path.empty() || (rc != SQLITE_CORRUPT && rc != SQLITE_NOTADB)) return false;
  // The checks at open passed, yet writing found damage (the quick check cannot see everything,
  // and a file can be changed while the game runs). Everything this run knows is in memory: it
  // goes into a fresh file, and the damaged one is moved aside as found.
  ValueMap known = std::move(values);
  values.clear();
  pending.clear();
  upsert.reset();
  db.reset();
  std::string error;
  const std::string aside = move_aside(path, &error);
  if (aside.empty()) {
    spdlog::error("store: {} turned out damaged while writing and cannot be moved aside: {}",
                  path.string(), error);
  } else {
    moved_aside = aside;
    spdlog::warn(
        "store: {} turned out damaged while writing; moved it to {} and wrote what this "
        "run holds into a fresh store",
        path.string(), aside);
  }
  const OpenResult r = open(path.string(), false);
  if (r.outcome != Outcome::Ok) {
    spdlog::error("store: cannot start a fresh store in {}: {}", path.string(), r.reason);
    // Keep the values readable and pending on a store in memory rather than lose them.
    open(":memory:", false);
  }
  values = std::move(known);
  for (auto it = values.begin(); it != values.end(); ++it) {
    it->second.pending = true;
    pending.push_back(it);
  }
  return write_pending_once();
}

bool Store::Impl::write_pending_once() {
  if (pending.empty()) return true;
  sqlite3* h = db.get();
  auto give_up = [&](const char* what) {
    last_failure = sqlite3_extended_errcode(h);
    // Once per run of failures: a full disk fails every attempt until space returns.
    if (!failing) {
      spdlog::error(
          "store: flush of {} failed ({}: {}); {} change(s) stay pending and are "
          "written again with the next change",
          path.empty() ? ":memory:" : path.string(), what, sqlite3_errmsg(h), pending.size());
    }
    failing = true;
    ++failed_flushes;
    writes_at_failure = writes;
    if (!sqlite3_get_autocommit(h)) exec(h, "ROLLBACK");
    return false;
  };
  if (exec(h, "BEGIN IMMEDIATE") != SQLITE_OK) return give_up("begin");
  sqlite3_stmt* s = upsert.get();
  for (const auto& it : pending) {
    const std::string& key = it->first;
    const Value& v = it->second;
    sqlite3_reset(s);
    // The map is not touched until the commit, so the statement can point into it without copies.
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (v.type == StoreType::Int) {
      sqlite3_bind_int(s, 2, kTagInt);
      sqlite3_bind_int(s, 3, v.int_value);
      sqlite3_bind_null(s, 4);
    } else {
      sqlite3_bind_int(s, 2, kTagString);
      sqlite3_bind_null(s, 3);
      sqlite3_bind_text(s, 4, v.string_value.data(), static_cast<int>(v.string_value.size()),
                        SQLITE_STATIC);
    }
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) {
      sqlite3_reset(s);
      return give_up("write");
    }
  }
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  // Every commit rewrites the header page with a higher count (see foreign_wal).
  const std::string count = "PRAGMA user_version = " + std::to_string(std::int32_t(commits + 1));
  if (exec(h, count.c_str()) != SQLITE_OK) return give_up("count");
  if (!marked_open &&
      exec(h, "UPDATE store_meta SET value = 0 WHERE name = 'clean'") != SQLITE_OK) {
    return give_up("mark");
  }
  if (exec(h, "COMMIT") != SQLITE_OK) return give_up("commit");
  ++commits;
  marked_open = true;
  for (const auto& it : pending) it->second.pending = false;
  pending.clear();
  if (failing) {
    spdlog::info("store: flush of {} works again after {} failed attempt(s); nothing was lost",
                 path.empty() ? ":memory:" : path.string(), failed_flushes);
    failing = false;
    failed_flushes = 0;
  }
  return true;
}

void Store::Impl::mark_closed_cleanly(bool clean) {
  if (!db || !marked_open) return;
  std::string error;
  if (SQLITE_OK != commit(std::string("UPDATE store_meta SET value = ") + (clean ? "1" : "0") +
                              " WHERE name = 'clean';",
                          &error)) {
    spdlog::warn("store: cannot mark {} as closed: {}", path.string(), error);
  }
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() {
  const bool saved = impl_->write_pending();
  if (!saved) {
    spdlog::error("store: closing {} with {} unsaved change(s)", impl_->path.string(),
                  impl_->pending.size());
  }
  impl_->upsert.reset();
  impl_->mark_closed_cleanly(saved);
  impl_->db.reset();
  if (saved && !impl_->path.empty()) {
    std::ofstream(closed_marker(impl_->path)) << file_description(impl_->path) << "\n";
  }
}

std::unique_ptr<Store> Store::open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) {
    spdlog::error("store: cannot use {} as the store folder: {}", dir.string(),
                  ec ? ec.message() : "not a directory");
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->path = dir / kFileName;
  const std::string file = impl->path.string();

  if (std::string why = permission_problem(dir, impl->path); !why.empty()) {
    spdlog::error("store: {} cannot be used by this user ({}); it is left as it is", file, why);
    return nullptr;
  }
  std::string wal_aside;
  if (std::string why = foreign_wal(impl->path); !why.empty()) {
    std::string error;
    const std::string moved = move_wal_aside(impl->path, &error);
    wal_aside = moved;
    if (moved.empty()) {
      spdlog::error("store: the WAL beside {} is not its own ({}) and cannot be moved aside: {}",
                    file, why, error);
      return nullptr;
    }
    spdlog::warn(
        "store: the WAL beside {} is not its own ({}); moved it to {} and kept the "
        "database as it is",
        file, why, moved);
  }

  // The description is used up now: from here on the file may change.
  const bool described_clean = described_as_closed(impl->path);
  std::error_code marker_ec;
  std::filesystem::remove(closed_marker(impl->path), marker_ec);
  OpenResult r = impl->open(file, path_taken(file), described_clean);
  if (r.outcome == Outcome::Damaged) {
    std::string error;
    impl->moved_aside = move_aside(impl->path, &error);
    if (impl->moved_aside.empty()) {
      spdlog::error("store: {} is not a readable store ({}) and cannot be moved aside: {}", file,
                    r.reason, error);
      return nullptr;
    }
    // A WAL set aside a moment ago joins the damaged file: the two are what was found.
    for (const char* c : {"-wal", "-shm"}) {
      const std::string from = wal_aside.empty()
                                   ? std::string()
                                   : file + c + wal_aside.substr(file.size() + std::strlen("-wal"));
      std::error_code ec;
      if (from.empty() || !path_taken(from)) continue;
      // What the open just made in its place went aside with the file; the WAL found replaces it.
      std::filesystem::remove(impl->moved_aside + c, ec);
      rename_no_replace(from, impl->moved_aside + c, &ec);
    }
    spdlog::warn("store: {} is not a readable store ({}); moved it to {} and started a fresh store",
                 file, r.reason, impl->moved_aside);
    r = impl->open(file, false);
  }
  if (r.outcome != Outcome::Ok) {
    spdlog::error("store: cannot open {}: {}", file, r.reason);
    return nullptr;
  }
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

std::unique_ptr<Store> Store::open_copy(const std::filesystem::path& dir, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Store> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  auto copy = open_in_memory();
  if (!copy) return fail("cannot make an in-memory store");
  const std::filesystem::path file = dir / kFileName;
  if (!path_taken(file.string())) return copy;
  if (std::string why = permission_problem(dir, file); !why.empty()) {
    // Reading needs no write access; only a file that cannot be read at all is a problem.
    if (::access(file.c_str(), R_OK) != 0) return fail(file.string() + " cannot be read: " + why);
  }

  // SQLite writes beside any file it opens (its WAL index, a checkpoint when it closes), so the
  // files are read from a private copy and the originals are not touched at all.
  char pattern[] = "/tmp/salon-store-copy-XXXXXX";
  const char* tmp = ::mkdtemp(pattern);
  if (!tmp) return fail("cannot make a folder for the copy: " + std::string(std::strerror(errno)));
  const std::filesystem::path tmp_dir(tmp);
  struct Cleanup {
    std::filesystem::path p;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(p, ec);
    }
  } cleanup{tmp_dir};
  std::error_code ec;
  std::filesystem::copy_file(file, tmp_dir / kFileName, ec);
  if (ec) return fail("cannot copy " + file.string() + ": " + ec.message());
  const std::string wal = file.string() + "-wal";
  if (path_taken(wal)) {
    std::filesystem::copy_file(wal, tmp_dir / (std::string(kFileName) + "-wal"), ec);
    if (ec) return fail("cannot copy " + wal + ": " + ec.message());
  }
  const std::filesystem::path copied = tmp_dir / kFileName;
  std::string wal_problem = foreign_wal(copied);
  if (!wal_problem.empty()) {
    std::filesystem::remove(copied.string() + "-wal", ec);
    spdlog::warn("store: the WAL beside {} is not its own ({}); read the database without it",
                 file.string(), wal_problem);
  }
  Impl reader;
  reader.path = copied;
  OpenResult r = reader.open(copied.string(), true, /*described_clean=*/false);
  if (r.outcome != Outcome::Ok)
    return fail(file.string() + " is not a readable store: " + r.reason);
  for (const auto& [key, v] : reader.values) {
    if (v.type == StoreType::Int)
      copy->set_int(key, v.int_value);
    else
      copy->set_string(key, v.string_value);
  }
  copy->flush();
  reader.upsert.reset();
  reader.db.reset();
  return copy;
}

std::unique_ptr<Store> Store::open_in_memory() {
  auto impl = std::make_unique<Impl>();
  const OpenResult r = impl->open(":memory:", false);
  if (r.outcome != Outcome::Ok) {
    spdlog::error("store: cannot open an in-memory store: {}", r.reason);
    return nullptr;
  }
  return std::unique_ptr<Store>(new Store(std::move(impl)));
}

bool Store::on_owner_thread(const char* call) const {
  if (std::this_thread::get_id() == impl_->owner) return true;
  // Once per store: a misplaced call in a loop would otherwise flood the log.
  if (!impl_->warned_thread.exchange(true)) {
    spdlog::error("store: {}() called from a thread that did not open {}; such calls are ignored",
                  call, impl_->path.empty() ? ":memory:" : impl_->path.string());
  }
  return false;
}

std::int32_t Store::get_int(std::string_view key, std::int32_t def) const {
  if (!on_owner_thread("get_int")) return def;
  const auto it = impl_->values.find(key);
  if (it == impl_->values.end() || it->second.type != StoreType::Int) return def;
  return it->second.int_value;
}

std::string Store::get_string(std::string_view key, std::string_view def) const {
  if (!on_owner_thread("get_string")) return std::string(def);
  const auto it = impl_->values.find(key);
  if (it == impl_->values.end() || it->second.type != StoreType::String) return std::string(def);
  return it->second.string_value;
}

bool Store::has_key(std::string_view key) const {
  if (!on_owner_thread("has_key")) return false;
  return impl_->values.find(key) != impl_->values.end();
}

void Store::set_int(std::string_view key, std::int32_t value) {
  if (!on_owner_thread("set_int")) return;
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) it = impl_->values.emplace(std::string(key), Value{}).first;
  Value& v = it->second;
  v.type = StoreType::Int;
  v.int_value = value;
  ++impl_->writes;
  // Release a replaced photo's memory now rather than at the next string write.
  std::string().swap(v.string_value);
  if (!v.pending) {
    v.pending = true;
    impl_->pending.push_back(it);
  }
}

void Store::set_string(std::string_view key, std::string_view value) {
  if (!on_owner_thread("set_string")) return;
  // SQLite refuses values over its length limit; catching that here keeps one oversized value from
  // failing every later flush.
  const int limit = sqlite3_limit(impl_->db.get(), SQLITE_LIMIT_LENGTH, -1);
  if (value.size() >= static_cast<std::size_t>(limit) ||
      key.size() >= static_cast<std::size_t>(limit)) {
    spdlog::error("store: refused to store {} bytes under key '{}': over the {}-byte limit",
                  value.size(), key.substr(0, 64), limit);
    return;
  }
  auto it = impl_->values.find(key);
  if (it == impl_->values.end()) it = impl_->values.emplace(std::string(key), Value{}).first;
  Value& v = it->second;
  v.type = StoreType::String;
  v.int_value = 0;
  v.string_value.assign(value);
  ++impl_->writes;
  if (!v.pending) {
    v.pending = true;
    impl_->pending.push_back(it);
  }
}

void Store::flush() {
  if (!on_owner_thread("flush")) return;
  impl_->write_pending();
}

bool Store::dirty() const {
  if (!on_owner_thread("dirty")) return false;
  return !impl_->pending.empty();
}

bool Store::written_since_failed_flush() const {
  if (!on_owner_thread("written_since_failed_flush")) return false;
  return !impl_->failing || impl_->writes != impl_->writes_at_failure;
}

std::vector<StoreEntry> Store::entries() const {
  std::vector<StoreEntry> out;
  if (!on_owner_thread("entries")) return out;
  out.reserve(impl_->values.size());
  // std::map<std::string> orders by char_traits<char>::compare, which compares like memcmp: bytes.
  for (const auto& [key, v] : impl_->values) {
    out.push_back({key, v.type, v.type == StoreType::Int ? v.int_value : 0,
                   v.type == StoreType::String ? v.string_value : std::string()});
  }
  return out;
}

const std::filesystem::path& Store::path() const {
  return impl_->path;
}

std::string Store::moved_aside_path() const {
  return impl_->moved_aside;
}

}  // namespace engine
