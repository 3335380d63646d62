/*
 * Keeps settings as one flat map from dotted keys to JSON values and tells subscribers which keys
 * changed. Parsed settings and set_json go through flatten_into, which splits nested objects into
 * dotted keys and hands each leaf to store; set does the same, except for text it stores directly.
 * store collects the names it touched, and the setters pass that list to notify. Values, warned
 * keys and subscribers share mutex_, which is released before callbacks run, so a callback may
 * read or set the same Config.
 */
#include "services/control.h"

#include <climits>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/log.h"

namespace services {

namespace {

bool is_remote_key(std::string_view key) {
  return key.rfind("remote.", 0) == 0;
}

// The result points into `s` and lives only as long as its text. Blank input returns early because
// substr with npos as its start would throw.
std::string_view trim(std::string_view s) {
  const auto* ws = " \t\r\n";
  const auto first = s.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(ws);
  return s.substr(first, last - first + 1);
}

// The getters promise never to throw, and a value set from a script may hold any bytes: text that
// is not UTF-8 is shown with U+FFFD rather than refused by the JSON writer.
std::string dump_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

struct Config::Subscriber {
  std::function<void(const std::string&)> on_change;
  // Recursive so a callback may unsubscribe itself or trigger a nested set().
  std::recursive_mutex call_mutex;
  // Guarded by call_mutex. notify works from a snapshot, so erasing the table entry is not enough;
  // this flag stops the calls still ahead in that snapshot.
  bool active = true;
};

Config::Config(const Config& other) {
  std::lock_guard lock(other.mutex_);
  values_ = other.values_;
}

Config& Config::operator=(const Config& other) {
  if (this == &other) return *this;
  // Copying through a local means the two mutexes are never held together, so `a = b` and `b = a`
  // on two threads cannot deadlock. Subscriptions of this object stay, and they are not told about
  // the new values.
  Values copy;
  {
    std::lock_guard lock(other.mutex_);
    copy = other.values_;
  }
  std::lock_guard lock(mutex_);
  values_ = std::move(copy);
  warned_.clear();
  return *this;
}

Config::Config(Config&& other) noexcept {
  std::lock_guard lock(other.mutex_);
  values_ = std::move(other.values_);
  subscribers_ = std::move(other.subscribers_);
  // The counter travels with the subscriptions, so ids already handed out stay valid here and new
  // ones cannot collide with them.
  next_id_ = other.next_id_;
  other.values_.clear();
  other.subscribers_.clear();
}

Config& Config::operator=(Config&& other) noexcept {
  if (this == &other) return *this;
  // Takes both locks with deadlock avoidance, because both objects change here and another thread
  // may be moving the opposite way.
  std::scoped_lock lock(mutex_, other.mutex_);
  values_ = std::move(other.values_);
  subscribers_ = std::move(other.subscribers_);
  next_id_ = other.next_id_;
  warned_.clear();
  other.values_.clear();
  other.subscribers_.clear();
  return *this;
}

std::optional<Config> Config::load_file(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const std::string message = "cannot open services config '" + path + "'";
    spdlog::error("services: {}", message);
    if (error) *error = message;
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit on `text`, not on `in`; the empty string
  // then reaches parse and is refused as invalid JSON.
  text << in.rdbuf();
  if (in.bad()) {
    const std::string message = "cannot read services config '" + path + "'";
    spdlog::error("services: {}", message);
    if (error) *error = message;
    return std::nullopt;
  }
  std::string parse_error;
  auto config = parse(text.str(), &parse_error);
  if (!config && error) *error = path + ": " + parse_error;
  return config;
}

std::optional<Config> Config::parse(std::string_view json_text, std::string* error) {
  auto fail = [&](std::string message) -> std::optional<Config> {
    spdlog::error("services: config: {}", message);
    if (error) *error = std::move(message);
    return std::nullopt;
  };
  // Ordered, so that when a flat key and a nested one name the same setting the later one wins.
  nlohmann::ordered_json root;
  try {
    root = nlohmann::ordered_json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("invalid JSON: ") + e.what());
  }
  if (!root.is_object()) return fail("the top level must be a JSON object");
  Config config;
  std::vector<std::string> changed;
  config.flatten_into("", root, &changed);
  // Holds views into `changed`, which must not be modified while this set is in use. For
  // {"a":{"b":1},"a.b":2} the list has a.b twice, the stored value is 2 and one warning is logged.
  std::set<std::string_view> seen;
  for (const auto& key : changed) {
    if (!seen.insert(key).second) spdlog::warn("services: config key '{}' is set twice", key);
  }
  return config;
}

// Takes mutex_ itself, so callers must not hold it. A null removes the key, and the name is
// recorded even if the key was absent, so a setter reports that to subscribers as well.
void Config::store(const std::string& key, nlohmann::json value,
                   std::vector<std::string>* changed) {
  std::lock_guard lock(mutex_);
  if (value.is_null()) {
    values_.erase(key);
  } else {
    values_[key] = std::move(value);
  }
  if (auto it = warned_.find(key); it != warned_.end()) warned_.erase(it);
  changed->push_back(key);
}

// Recurses through objects, joining names with dots: {"banner":{"fill":0.5}} under "admob" stores
// admob.banner.fill as 0.5. Arrays stay whole and an empty object stores nothing. The walk stops
// at a remote key, so {"remote":{"x":{"y":1}}} stores remote.x as the text {"y":1}.
void Config::flatten_into(const std::string& prefix, const nlohmann::ordered_json& value,
                          std::vector<std::string>* changed) {
  if (value.is_object() && !is_remote_key(prefix)) {
    for (const auto& [name, child] : value.items()) {
      if (name.empty()) {
        spdlog::warn("services: config: empty key under '{}' ignored", prefix);
        continue;
      }
      flatten_into(prefix.empty() ? name : prefix + "." + name, child, changed);
    }
    return;
  }
  if (prefix.empty()) {
    spdlog::warn("services: config: a value needs a key");
    return;
  }
  // Remote settings arrive from the remote-config service as text, so structured values are
  // kept as their JSON text for the code that parses them.
  if (is_remote_key(prefix) && value.is_structured()) {
    store(prefix, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), changed);
  } else {
    store(prefix, nlohmann::json(value), changed);
  }
}

void Config::set(std::string_view key_text, std::string_view value_text) {
  const std::string key(trim(key_text));
  if (key.empty()) {
    spdlog::warn("services: config: set with an empty key ignored");
    return;
  }
  const std::string_view text = trim(value_text);
  std::vector<std::string> changed;
  // With exceptions off, bad text gives a discarded value. So 42 becomes a number, "42" in quotes
  // a string, and a bare word fails to parse and is stored as text.
  auto parsed = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr, false);
  if (text.empty() || parsed.is_discarded()) {
    if (!text.empty() && (text.front() == '{' || text.front() == '[')) {
      spdlog::warn("services: config: value for '{}' is not valid JSON; kept as text", key);
    }
    store(key, std::string(text), &changed);
  } else if (is_remote_key(key) && parsed.is_structured()) {
    store(key, std::string(text), &changed);
  } else {
    flatten_into(key, parsed, &changed);
  }
  notify(changed);
}

void Config::set_json(std::string_view key_text, const nlohmann::json& value) {
  const std::string key(trim(key_text));
  if (key.empty()) {
    spdlog::warn("services: config: set_json with an empty key ignored");
    return;
  }
  std::vector<std::string> changed;
  flatten_into(key, nlohmann::ordered_json(value), &changed);
  notify(changed);
}

bool Config::has(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

// Requires mutex_ to be held: it updates warned_ from const getters, and `value` refers into
// values_.
void Config::warn_type(std::string_view key, const char* wanted,
                       const nlohmann::json& value) const {
  // A mistyped key is usually read every frame; one line per key until it changes is enough.
  if (warned_.find(key) != warned_.end()) return;
  warned_.emplace(key);
  spdlog::warn("services: config key '{}' is {} ({}), not {}; using the default", key,
               value.type_name(), dump_text(value), wanted);
}

bool Config::get_bool(std::string_view key, bool def) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (it->second.is_boolean()) return it->second.get<bool>();
  warn_type(key, "a bool", it->second);
  return def;
}

long long Config::get_int(std::string_view key, long long def) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  const auto& v = it->second;
  // Unsigned goes first because is_number_integer is true for unsigned values too. One above
  // LLONG_MAX, such as 9223372036854775808, falls through to the warning instead of wrapping
  // negative.
  if (v.is_number_unsigned()) {
    const auto u = v.get<unsigned long long>();
    if (u <= static_cast<unsigned long long>(LLONG_MAX)) return static_cast<long long>(u);
  } else if (v.is_number_integer()) {
    return v.get<long long>();
  } else if (v.is_number_float()) {
    // A float counts only when whole: 3.0 reads as 3, while 2.5 gets the warning and the default.
    const double d = v.get<double>();
    // 2^63 is exactly representable; anything at or past it does not fit.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      return static_cast<long long>(d);
    }
  }
  warn_type(key, "an integer", v);
  return def;
}

double Config::get_double(std::string_view key, double def) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return def;
  if (it->second.is_number()) return it->second.get<double>();
  warn_type(key, "a number", it->second);
  return def;
}

std::string Config::get_string(std::string_view key, std::string_view def) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::string(def);
  if (it->second.is_string()) return it->second.get<std::string>();
  return dump_text(it->second);
}

std::optional<nlohmann::json> Config::get_json(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> Config::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(values_.size());
  for (const auto& [key, value] : values_) out.push_back(key);
  return out;
}

int Config::subscribe(std::function<void(const std::string& key)> on_change) {
  if (!on_change) {
    spdlog::warn("services: config: subscribe with an empty callback ignored");
    // Ids start at 1, so 0 never names a subscriber and unsubscribe(0) does nothing.
    return 0;
  }
  auto subscriber = std::make_shared<Subscriber>();
  subscriber->on_change = std::move(on_change);
  std::lock_guard lock(mutex_);
  const int id = next_id_++;
  subscribers_.emplace(id, std::move(subscriber));
  return id;
}

void Config::unsubscribe(int id) {
  std::shared_ptr<Subscriber> subscriber;
  {
    // mutex_ is let go before the wait on call_mutex below: a running callback may need it to read
    // a setting, and holding it here would deadlock.
    std::lock_guard lock(mutex_);
    const auto it = subscribers_.find(id);
    if (it == subscribers_.end()) return;
    subscriber = std::move(it->second);
    subscribers_.erase(it);
  }
  // Waits for a call in progress on another thread, so the caller may destroy what it captured.
  std::lock_guard call_lock(subscriber->call_mutex);
  subscriber->active = false;
}

void Config::notify(const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  // A snapshot taken under the lock, so callbacks may subscribe or unsubscribe without disturbing
  // the loops. A subscriber added during this pass hears nothing of these keys.
  std::vector<std::shared_ptr<Subscriber>> targets;
  {
    std::lock_guard lock(mutex_);
    targets.reserve(subscribers_.size());
    for (const auto& [id, subscriber] : subscribers_) targets.push_back(subscriber);
  }
  for (const auto& key : keys) {
    for (const auto& subscriber : targets) {
      std::lock_guard call_lock(subscriber->call_mutex);
      if (!subscriber->active) continue;
      // A throwing callback is logged and passed over, so the remaining subscribers still hear of
      // the key and the setter's caller sees no exception.
      try {
        subscriber->on_change(key);
      } catch (const std::exception& e) {
        spdlog::error("services: config subscriber failed on '{}': {}", key, e.what());
      } catch (...) {
        spdlog::error("services: config subscriber failed on '{}'", key);
      }
    }
  }
}

}  // namespace services
