/*
 * Keeps preferences, toasts and plug-in log lines in memory, and answers activity, picker and
 * identifier requests from the settings. Preference writes go through one JSON object that is
 * saved in full after each change. Bridge calls that need an activity first compare the given
 * handle with the current one, which the configuration can take away at any time. Each class
 * guards its containers with its own mutex, so calls may come from different threads.
 */
#include "services/android_sandbox.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/log.h"
#include "services/control.h"

namespace services {

// A missing or unreadable file simply leaves the preferences empty.
SharedPreferencesFile::SharedPreferencesFile(std::filesystem::path file) : file_(std::move(file)) {
  if (file_.empty()) return;
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, bad JSON yields a discarded value, which is not an object. An
  // empty file and valid JSON of another kind, such as [1], therefore take the same path as broken
  // text.
  auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  std::error_code ec;
  auto aside = file_;
  aside += ".damaged";
  // Moving the file away keeps the next save from replacing its contents. The error-code overload
  // reports failure without throwing out of the constructor.
  std::filesystem::rename(file_, aside, ec);
  spdlog::error("services: shared preferences '{}' are damaged; starting empty (kept as '{}')",
                file_.string(), aside.string());
}

std::string SharedPreferencesFile::get_string(std::string_view key, std::string_view def) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  // A value of another type counts as absent: after put_int("k", 5), get_string("k", "x") returns
  // "x" although contains("k") is true.
  if (it == values_.end() || !it->is_string()) return std::string(def);
  return it->get<std::string>();
}

int SharedPreferencesFile::get_int(std::string_view key, int def) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_number_integer()) return def;
  return it->get<int>();
}

bool SharedPreferencesFile::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

// Replaces any earlier value of the key, whatever its type. The file is written while the lock is
// held, so saves from several threads cannot mix; a failed save still leaves the new value in
// memory.
void SharedPreferencesFile::put_string(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = std::string(value);
  save_locked();
}

void SharedPreferencesFile::put_int(std::string_view key, int value) {
  std::lock_guard lock(mutex_);
  values_[std::string(key)] = value;
  save_locked();
}

void SharedPreferencesFile::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  values_.erase(std::string(key));
  save_locked();
}

// The caller must hold mutex_, which is not recursive, so locking it again here would be an error.
// The text goes to a ".tmp" sibling that then replaces the real file, so a failed write leaves the
// previous save in place.
void SharedPreferencesFile::save_locked() const {
  if (file_.empty()) return;
  auto tmp = file_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    // The replace handler substitutes invalid UTF-8; the default handler would throw from dump().
    out << values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    if (!out) {
      spdlog::error("services: cannot write shared preferences '{}'", tmp.string());
      return;
    }
  }
  // The stream went out of scope above, so it is flushed and closed before the rename.
  std::error_code ec;
  std::filesystem::rename(tmp, file_, ec);
  if (ec) spdlog::error("services: cannot save shared preferences: {}", ec.message());
}

// An empty directory is passed on as an empty path; joining it would give a relative
// "shared_prefs.json" in the working directory.
AndroidSandbox::AndroidSandbox(Config& config, const std::filesystem::path& data_dir)
    : config_(config),
      prefs_(data_dir.empty() ? std::filesystem::path{} : data_dir / "shared_prefs.json") {}

std::optional<android::Activity> AndroidSandbox::current_activity() const {
  if (!config_.get_bool("android.activity", true)) return std::nullopt;
  return android::Activity{kActivityId};
}

// The setting is read again on each call, so a handle obtained earlier stops being valid once
// android.activity is false.
bool AndroidSandbox::valid(android::Activity activity) const {
  auto current = current_activity();
  return current && *current == activity;
}

bool AndroidSandbox::show_toast(android::Activity activity, std::string_view text,
                                android::ToastLength length) {
  if (!valid(activity)) {
    spdlog::debug("services: toast '{}' without a current activity dropped", text);
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // The two lists have separate limits, and a full one skips the new entry. After 150 toasts
    // with none taken, toasts_ holds 150 and pending_ the first 100; the call still returns true.
    if (toasts_.size() < 1000) toasts_.emplace_back(text);
    if (pending_.size() < 100)
      pending_.push_back({std::string(text), length == android::ToastLength::Long});
  }
  spdlog::info("services: toast: {}", text);
  return true;
}

bool AndroidSandbox::open_wifi_picker(android::Activity activity) {
  if (!valid(activity)) return false;
  if (config_.get_string("android.wifi_picker", "ok") != "ok") {
    spdlog::info("services: the Wi-Fi network picker cannot be started (android.wifi_picker)");
    return false;
  }
  ++wifi_pickers_;
  spdlog::info("services: Wi-Fi network picker opened (ACTION_PICK_WIFI_NETWORK)");
  return true;
}

std::vector<AndroidSandbox::Toast> AndroidSandbox::take_pending_toasts() {
  std::lock_guard lock(mutex_);
  std::vector<Toast> out;
  // Swapping under the lock hands over each toast once and leaves room for new ones.
  out.swap(pending_);
  return out;
}

std::vector<std::string> AndroidSandbox::toasts() const {
  std::lock_guard lock(mutex_);
  return toasts_;
}

VendorPluginSandbox::VendorPluginSandbox(Config& config) : config_(config) {}

std::optional<std::string> VendorPluginSandbox::get_advertising_id(android::Activity activity) {
  // Any nonzero handle is accepted here; it is not compared with the bridge's current activity.
  if (activity.id == 0 || !config_.get_bool("plugin.available", true)) return std::nullopt;
  std::string id =
      config_.get_string("plugin.advertising_id", "38400000-8cf0-11bd-b23e-10b96e40000d");
  if (id.empty()) return std::nullopt;
  return id;
}

void VendorPluginSandbox::keep(bool error, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (lines_.size() >= 1000) lines_.erase(lines_.begin());
  lines_.push_back({error, std::string(text)});
}

void VendorPluginSandbox::log_message(std::string_view text) {
  spdlog::info("VLMonetization: {}", text);
  keep(false, text);
}

void VendorPluginSandbox::log_error(std::string_view text) {
  spdlog::error("VLMonetization: {}", text);
  keep(true, text);
}

std::vector<VendorPluginSandbox::Line> VendorPluginSandbox::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace services
