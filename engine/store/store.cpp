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
#include <limits>
#include <map>
#include <system_error>
#include <thread>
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

// Reads the whole file once through quick_check; this is where "not a database" and structural
// damage (a truncated file, broken pages) surface.
OpenResult check_integrity(sqlite3* db) {
  int rc = 0;
  Stmt s = prepare(db, "PRAGMA quick_check", &rc);
  if (rc != SQLITE_OK) return sqlite_failure(db, rc, "quick_check");
  std::string first;
  int rows = 0;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    if (rows++ == 0) first = column_string(s.get(), 0);
  }
  if (rc != SQLITE_DONE) return sqlite_failure(db, rc, "quick_check");
  if (rows != 1 || first != "ok") return {Outcome::Damaged, "quick_check reports: " + first};
  return {Outcome::Ok, {}};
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

  // Opens `target` (a file path or ":memory:"), checks it and loads it into `values`.
  OpenResult open(const std::string& target, bool file_existed);
  bool write_pending();
};

OpenResult Store::Impl::open(const std::string& target, bool file_existed) {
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
  OpenResult r = check_integrity(db.get());
  if (r.outcome != Outcome::Ok) return fail(r);
  bool fresh = false;
  r = check_schema(db.get(), &fresh);
  if (r.outcome != Outcome::Ok) return fail(r);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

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

  if (fresh) {
    rc = exec(db.get(),
              "CREATE TABLE kv(key TEXT PRIMARY KEY, type INTEGER, ivalue INTEGER, svalue TEXT)");
    if (rc != SQLITE_OK) return fail(sqlite_failure(db.get(), rc, "creating the kv table"));
  }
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

bool Store::Impl::write_pending() {
  if (pending.empty()) return true;
  sqlite3* h = db.get();
  auto give_up = [&](const char* what) {
    spdlog::error("store: flush of {} failed ({}: {}); {} change(s) stay pending",
                  path.empty() ? ":memory:" : path.string(), what, sqlite3_errmsg(h),
                  pending.size());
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
  if (exec(h, "COMMIT") != SQLITE_OK) return give_up("commit");
  for (const auto& it : pending) it->second.pending = false;
  pending.clear();
  return true;
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() {
  if (!impl_->write_pending()) {
    spdlog::error("store: closing {} with {} unsaved change(s)", impl_->path.string(),
                  impl_->pending.size());
  }
  impl_->upsert.reset();
  impl_->db.reset();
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

  OpenResult r = impl->open(file, path_taken(file));
  if (r.outcome == Outcome::Damaged) {
    std::string error;
    impl->moved_aside = move_aside(impl->path, &error);
    if (impl->moved_aside.empty()) {
      spdlog::error("store: {} is not a readable store ({}) and cannot be moved aside: {}", file,
                    r.reason, error);
      return nullptr;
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
