// The game's persistent memory: a key/value store of 32-bit integers and strings kept in one
// SQLite file. Reads and writes work on memory; flush() makes the pending writes durable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The kind of value a key holds; it is the kind of the key's last write.
enum class StoreType { Int, String };

// One key and its value, as listed by Store::entries(). Only the field matching `type` is
// meaningful.
struct StoreEntry {
  std::string key;
  StoreType type;
  std::int32_t int_value;
  std::string string_value;
};

// A key/value store backed by `<dir>/progress.db`. Use it from the thread that opened it: calls
// from any other thread are refused (reads give the default, writes are dropped) and logged.
class Store {
 public:
  // Opens (or creates) `<dir>/progress.db`, creating `dir` if needed. A file that is not a readable
  // store is moved aside under a new name and a fresh store is started; a WAL beside it that is
  // not its own is moved aside and the file kept. Returns nullptr when even a fresh store cannot be
  // made, or when the files are there but this user may not read or write them (they are then
  // left as they are).
  static std::unique_ptr<Store> open(const std::filesystem::path& dir);

  // Opens a store that lives only in memory and is gone when destroyed (for tests of other
  // modules).
  static std::unique_ptr<Store> open_in_memory();

  // Reads `<dir>/progress.db` into an in-memory store without creating, changing or moving any file
  // or folder: a missing store reads as empty; a damaged or unreadable one gives nullptr and says
  // why in `error`.
  static std::unique_ptr<Store> open_copy(const std::filesystem::path& dir, std::string* error);

  // Flushes pending writes, then closes the file.
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Returns the integer stored under `key`, or `def` when the key is absent or holds a string.
  std::int32_t get_int(std::string_view key, std::int32_t def = 0) const;

  // Stores an integer under `key` (in memory until the next flush); the key becomes an integer key.
  void set_int(std::string_view key, std::int32_t value);

  // Returns the string stored under `key`, or `def` when the key is absent or holds an integer.
  std::string get_string(std::string_view key, std::string_view def = "") const;

  // Stores a string under `key` (in memory until the next flush); the key becomes a string key.
  void set_string(std::string_view key, std::string_view value);

  // Tells whether `key` holds a value of either type.
  bool has_key(std::string_view key) const;

  // Writes every pending change to the file in one transaction; on failure the changes stay
  // pending.
  void flush();

  // Tells whether there are writes not yet made durable by flush().
  bool dirty() const;

  // False after a flush failed until something is written again: retrying before that would fail
  // the same way.
  bool written_since_failed_flush() const;

  // Lists every key with its value, sorted by key in byte order, pending writes included.
  std::vector<StoreEntry> entries() const;

  // Returns the store file's path (empty for an in-memory store).
  const std::filesystem::path& path() const;

  // Returns where a damaged store file was moved when this store was opened, or "" if none was.
  std::string moved_aside_path() const;

  struct Impl;

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  bool on_owner_thread(const char* call) const;

  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
