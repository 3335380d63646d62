// How the program installs and drives the sandbox services: their settings, the log of everything
// sent to analytics, and the services' clock. Only the program and the tests include this; the
// game reaches the services through platform/services.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/services.h"

namespace services {

// Flat dotted-key settings ("admob.banner.fill", "consent.region", ...) with JSON values.
// Thread-safe; getters never throw and fall back to the default on a missing or mistyped key.
class Config final : public Settings {
 public:
  Config() = default;
  // Copies the values only; subscriptions belong to the original.
  Config(const Config& other);
  Config& operator=(const Config& other);
  // Moves the values and the subscriptions.
  Config(Config&& other) noexcept;
  Config& operator=(Config&& other) noexcept;

  // Reads a JSON settings file; returns nullopt and fills `error` when it is missing or invalid.
  static std::optional<Config> load_file(const std::string& path, std::string* error);

  // Parses JSON settings text (flat or nested object); returns nullopt and fills `error` on
  // failure.
  static std::optional<Config> parse(std::string_view json_text, std::string* error);

  // Sets a key from script text: true/false, a number, a JSON literal, or else plain text.
  // The JSON literal null removes the key.
  void set(std::string_view key, std::string_view value_text);

  // Sets a key to a JSON value; an object under a key not starting "remote." is flattened.
  void set_json(std::string_view key, const nlohmann::json& value);

  // Returns whether the key has a value.
  bool has(std::string_view key) const override;

  // Returns the key as a bool, or `def` when missing or not a bool.
  bool get_bool(std::string_view key, bool def) const override;

  // Returns the key as an integer (integral numbers only), or `def` otherwise.
  long long get_int(std::string_view key, long long def) const override;

  // Returns the key as a number, or `def` when missing or not a number.
  double get_double(std::string_view key, double def) const override;

  // Returns the key as text (non-string values as their JSON text), or `def` when missing.
  std::string get_string(std::string_view key, std::string_view def) const override;

  // Returns the key's JSON value, or nullopt when missing.
  std::optional<nlohmann::json> get_json(std::string_view key) const;

  // Returns all keys in sorted order.
  std::vector<std::string> keys() const;

  // Registers a callback run synchronously by every set() with the changed key; returns its id.
  int subscribe(std::function<void(const std::string& key)> on_change);

  // Removes a callback; once this returns it is not running and is not called again
  // (unless unsubscribe is called from inside that same callback).
  void unsubscribe(int id);

 private:
  struct Subscriber;
  using Values = std::map<std::string, nlohmann::json, std::less<>>;

  void store(const std::string& key, nlohmann::json value, std::vector<std::string>* changed);
  void flatten_into(const std::string& prefix, const nlohmann::ordered_json& value,
                    std::vector<std::string>* changed);
  void notify(const std::vector<std::string>& keys);
  void warn_type(std::string_view key, const char* wanted, const nlohmann::json& value) const;

  mutable std::mutex mutex_;
  Values values_;
  mutable std::set<std::string, std::less<>> warned_;
  std::map<int, std::shared_ptr<Subscriber>> subscribers_;
  int next_id_ = 1;
};

// One event sent to an analytics service.
struct EventRecord {
  double t = 0.0;
  std::string service;
  std::string event;
  nlohmann::ordered_json params;
};

// Append-only log of everything sent to analytics, one JSON object per line. Thread-safe.
class EventLog {
 public:
  // Opens (creating or appending) the file; an empty path keeps the records in memory only. A last
  // line cut short (the program was killed, the disk was full) is dropped first.
  explicit EventLog(std::filesystem::path file);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Installs the game-time clock (seconds) stamped on each event; it is called from any thread.
  void set_clock(std::function<double()> clock);

  // Records an event; `params` must be an object (null counts as empty).
  void append(std::string_view service, std::string_view event,
              const nlohmann::ordered_json& params);

  // Returns how many events with this name were appended.
  std::size_t count(std::string_view event) const;

  // Returns a copy of all records in the order they were appended.
  std::vector<EventRecord> records() const;

  // Returns the file the log writes to (empty when memory only).
  const std::filesystem::path& file() const { return path_; }

  // Formats one log line (without the newline) exactly as it is written to the file.
  static std::string format_line(double t, std::string_view service, std::string_view event,
                                 const nlohmann::ordered_json& params);

 private:
  void drop_cut_last_line();
  bool write_line(const std::string& line);

  std::filesystem::path path_;
  int fd_ = -1;
  bool write_failing_ = false;  // since the last write that failed; logged once per run of them
  mutable std::mutex mutex_;
  std::vector<EventRecord> records_;
  std::map<std::string, std::size_t, std::less<>> counts_;
  mutable std::mutex clock_mutex_;
  std::shared_ptr<const std::function<double()>> clock_;
};

// Owns the config, the event log and every sandbox service (defined in services/sandbox.h).
struct Sandbox;

// Creates every sandbox service from `config`; events go to data_dir/events.jsonl
// (an empty data_dir keeps them in memory). Replaces a sandbox that is already installed.
void install_sandbox(Config config, const std::filesystem::path& data_dir);

// Stops the worker threads (pending callbacks are dropped) and destroys the services.
void uninstall_sandbox();

// Returns the installed config (an inert empty one, with an error log, when none is installed).
Config& config();

// Returns the installed event log (an inert memory-only one when none is installed).
EventLog& events();

// Game clock mode (headless runs): the services' latencies count game time moved by
// advance_clock, so a run answers the same whatever the machine. Wall clock otherwise.
void use_game_clock(bool on);

// Moves the services' game clock forward by `seconds` (the frame's unscaled time) and lets every
// callback due by then run. With the wall clock it does nothing.
void advance_clock(double seconds);

}  // namespace services
