// The sandbox Android bridge (a stand-in activity, toasts through the program's toast sink, the
// Wi-Fi picker), the app's shared preferences kept in <data-dir>/shared_prefs.json, and the
// maker's plug-in (advertising identifier from `plugin.advertising_id`, log lines to the log).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/android.h"
#include "services/control.h"
#include "platform/vendor_plugin.h"

namespace services {

class SharedPreferencesFile final : public android::SharedPreferences {
 public:
  // An empty path keeps the preferences in memory. A damaged file is set aside and ignored.
  explicit SharedPreferencesFile(std::filesystem::path file);

  std::string get_string(std::string_view key, std::string_view def) const override;
  int get_int(std::string_view key, int def) const override;
  bool contains(std::string_view key) const override;
  void put_string(std::string_view key, std::string_view value) override;
  void put_int(std::string_view key, int value) override;
  void remove(std::string_view key) override;

 private:
  void save_locked() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
};

class AndroidSandbox final : public android::Bridge {
 public:
  AndroidSandbox(Config& config, const std::filesystem::path& data_dir);

  std::optional<android::Activity> current_activity() const override;
  bool show_toast(android::Activity activity, std::string_view text,
                  android::ToastLength length) override;
  bool open_wifi_picker(android::Activity activity) override;
  android::SharedPreferences& default_shared_preferences() override { return prefs_; }

  // Toasts shown since the last call, for the program to put on screen from its main thread.
  struct Toast {
    std::string text;
    bool long_duration = false;
  };
  std::vector<Toast> take_pending_toasts();
  // Every toast shown so far (at most 1000).
  std::vector<std::string> toasts() const;
  int wifi_pickers_opened() const { return wifi_pickers_.load(); }

  static constexpr std::uint64_t kActivityId = 1;

 private:
  bool valid(android::Activity activity) const;

  Config& config_;
  SharedPreferencesFile prefs_;
  mutable std::mutex mutex_;
  std::vector<Toast> pending_;
  std::vector<std::string> toasts_;
  std::atomic<int> wifi_pickers_{0};
};

class VendorPluginSandbox final : public vendor::Plugin {
 public:
  explicit VendorPluginSandbox(Config& config);

  std::optional<std::string> get_advertising_id(android::Activity activity) override;
  void log_message(std::string_view text) override;
  void log_error(std::string_view text) override;

  struct Line {
    bool error = false;
    std::string text;
  };
  // The latest log lines (at most 1000), oldest first.
  std::vector<Line> lines() const;

 private:
  void keep(bool error, std::string_view text);

  Config& config_;
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace services
