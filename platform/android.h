// The engine's Android bridge: the host's current activity, toasts, the Wi-Fi network picker and
// the app's default shared preferences. On this machine the activity is a stand-in whose toasts
// appear in the game window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace services::android {

// A handle on an activity of the host (a plain id; 0 is never a valid activity).
struct Activity {
  std::uint64_t id = 0;
  bool operator==(const Activity&) const = default;
};

enum class ToastLength { Short, Long };

// The app's default shared preferences (written by SDKs such as the consent service).
class SharedPreferences {
 public:
  virtual ~SharedPreferences() = default;
  virtual std::string get_string(std::string_view key, std::string_view def) const = 0;
  virtual int get_int(std::string_view key, int def) const = 0;
  virtual bool contains(std::string_view key) const = 0;
  virtual void put_string(std::string_view key, std::string_view value) = 0;
  virtual void put_int(std::string_view key, int value) = 0;
  virtual void remove(std::string_view key) = 0;
};

class Bridge {
 public:
  virtual ~Bridge() = default;
  // The host's current activity, or none (`android.activity` false).
  virtual std::optional<Activity> current_activity() const = 0;
  // Toast.makeText(activity, text, length).show(); false when the activity is not current.
  virtual bool show_toast(Activity activity, std::string_view text, ToastLength length) = 0;
  // Starts the Wi-Fi network picker (ACTION_PICK_WIFI_NETWORK) from the activity; false when it
  // cannot be started (`android.wifi_picker` "fail").
  virtual bool open_wifi_picker(Activity activity) = 0;
  virtual SharedPreferences& default_shared_preferences() = 0;
};

}  // namespace services::android
