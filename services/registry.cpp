/*
 * Owns the one installed sandbox and hands its services to the rest of the program. Installing
 * builds a Sandbox and then publishes its pointer; accessors read that pointer without a lock and
 * on every call, so they follow a replacement. With nothing installed, some accessors share a real
 * fallback sandbox that lives until the program ends, while others return inert objects that do
 * nothing useful. For services with an override entry, a set override wins over both. Replacing or
 * removing the sandbox waits for running callbacks, so it is refused on a worker thread.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/log.h"

#include "services/control.h"
#include "services/sandbox.h"

namespace services {

namespace {

std::mutex g_install_mutex;
// An entry that is not set lets the accessor go on to the sandbox.
Overrides g_overrides;
std::unique_ptr<Sandbox> g_owned;  // guarded by g_install_mutex
// Read without the lock: worker callbacks reach the services while uninstall waits for them.
std::atomic<Sandbox*> g_current{nullptr};

// An empty folder gives an empty path and creates nothing. If the folder cannot be created, the
// error is logged and the path is returned all the same, so building the sandbox goes on.
std::filesystem::path events_file(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) {
    spdlog::error("services: cannot create data folder '{}': {}", data_dir.string(), ec.message());
  }
  return data_dir / "events.jsonl";
}

void warn_not_installed(std::atomic<bool>& warned, const char* what) {
  // exchange returns the old value, so exactly one caller logs per flag even when several threads
  // arrive together.
  if (!warned.exchange(true)) {
    spdlog::error("services: {} used while no sandbox is installed; calls are dropped", what);
  }
}

// Stands in for primary analytics while no sandbox is installed. Calls are dropped and share one
// warning, except the dependency check, which logs each time and never runs its callback, so
// callers must not block waiting for it.
class InertPrimaryAnalytics final : public PrimaryAnalytics {
 public:
  void set_log_level_errors_only() override { warn(); }
  void check_and_fix_dependencies(std::function<void(DependencyStatus)>) override {
    spdlog::error("services: dependency check without an installed sandbox never completes");
  }
  void set_collection_enabled(bool) override { warn(); }
  void log_event(std::string_view) override { warn(); }
  void log_event(std::string_view,
                 const std::vector<std::pair<std::string, std::string>>&) override {
    warn();
  }
  void log_event_json(std::string_view, const nlohmann::ordered_json&) override { warn(); }
  void set_consent(const std::vector<std::pair<ConsentType, bool>>&) override { warn(); }

 private:
  void warn() { warn_not_installed(warned_, "primary analytics"); }
  std::atomic<bool> warned_{false};
};

class InertGameAnalytics final : public GameAnalytics {
 public:
  void initialize() override { warn(); }
  bool initialized() const override { return false; }
  void design_event(std::string_view) override { warn(); }
  void progression_event(std::string_view, std::string_view) override { warn(); }

 private:
  void warn() { warn_not_installed(warned_, "game analytics"); }
  std::atomic<bool> warned_{false};
};

// Keeps nothing: send returns 0 without scheduling, and both lists stay empty even after a channel
// was registered.
class InertNotifications final : public LocalNotifications {
 public:
  void register_channel(const NotificationChannel&) override { warn(); }
  int send(const Notification&, const std::string&) override {
    warn();
    return 0;
  }
  std::vector<ScheduledNotification> scheduled() const override { return {}; }
  std::vector<NotificationChannel> channels() const override { return {}; }

 private:
  void warn() { warn_not_installed(warned_, "local notifications"); }
  std::atomic<bool> warned_{false};
};

// Hands out a working client whose requests fail, so callers go through their normal error path.
// The callbacks run inside the request call itself, on the caller's thread, before it returns.
class InertReview final : public ReviewService {
 public:
  std::unique_ptr<ReviewClient> create_client() override {
    warn_not_installed(warned_, "in-app review");
    return std::make_unique<FailingClient>();
  }

 private:
  // Without a sandbox there is no store: requests fail at once.
  struct FailingClient final : ReviewClient {
    void request_review_flow(std::function<void(ReviewError, ReviewInfo)> done) override {
      if (done) done(ReviewError::PlayStoreNotFound, {});
    }
    void launch_review_flow(const ReviewInfo&, std::function<void(ReviewError)> done) override {
      if (done) done(ReviewError::ErrorLaunchingFlow);
    }
  };
  std::atomic<bool> warned_{false};
};

// The caller must hold g_install_mutex. The pointer is cleared before the object is destroyed, so
// no new lookup can find a dying sandbox. References fetched earlier end here and must not be kept
// across an uninstall.
void uninstall_locked() {
  if (!g_owned) return;
  // Running callbacks still see the sandbox installed while the scheduler waits for them.
  g_owned->scheduler.shutdown();
  g_current.store(nullptr);
  g_owned.reset();
  spdlog::debug("services: sandbox uninstalled");
}

}  // namespace

// Members are built in the order of their declaration, not of this list. random reads the seed
// from config, so config has to be declared ahead of it, as do the parts handed on to the
// services. With an empty data folder the file paths stay empty too.
Sandbox::Sandbox(Config config_in, const std::filesystem::path& data_dir)
    : config(std::move(config_in)),
      events(events_file(data_dir)),
      random(static_cast<unsigned>(config.get_int("seed", 1))),
      primary_analytics(config, events, scheduler),
      game_analytics(events),
      android(config, data_dir),
      vendor(config),
      attribution(events),
      secondary(events),
      admob(AdContext{config, scheduler, overlay, random}),
      max(AdContext{config, scheduler, overlay, random}),
      consent(config, scheduler, overlay, android.default_shared_preferences()),
      remote_settings(RemoteContext{config, scheduler, io, stopping}),
      remote_config(RemoteContext{config, scheduler, io, stopping},
                    data_dir.empty() ? std::filesystem::path{} : data_dir / "remote_config.json"),
      notifications(data_dir.empty() ? std::filesystem::path{} : data_dir / "notifications.jsonl"),
      review(config, scheduler, overlay) {
  // Subscribed in the body, when every member exists, because on_setting reaches into the overlay
  // and the ad network.
  subscription_ = config.subscribe([this](const std::string& key) { on_setting(key); });
}

// Setting changes are cut off first, so none arrives during the teardown. stopping is set before
// io shuts down, or that could wait for a whole transfer. The overlay is cleared last, once the
// workers have stopped, and drops its callbacks without running them. uninstall_locked has already
// shut the scheduler down by then, so its shutdown must bear a second call.
Sandbox::~Sandbox() {
  config.unsubscribe(subscription_);
  stopping = true;  // aborts a URL transfer under way
  io.shutdown();
  scheduler.shutdown();
  overlay.clear();
}

// Lets a setting act as a command: a changed key does what the player or the device would do. Keys
// not listed here are ignored, since the services read them from config themselves or not at all.
void Sandbox::on_setting(const std::string& key) {
  if (key == "focus") {
    admob.app_state_changed(config.get_bool("focus", true));
  } else if (key == "consent.choose") {
    // A script answering the consent form as the player would.
    const std::string answer = config.get_string("consent.choose", "");
    if (!overlay.answer_form(answer)) {
      spdlog::warn("services: consent.choose '{}': no consent form is shown", answer);
    }
  } else if (key == "review.choose") {
    // A script answering the review card as the player would.
    const std::string answer = config.get_string("review.choose", "");
    // No flow id is given, so the answer goes to whichever card is shown. A malformed answer and a
    // missing card both return false, hence the warning that names both.
    if (!overlay.answer_review(answer)) {
      spdlog::warn(
          "services: review.choose '{}': no review card is shown, or not an answer "
          "(\"submit:1\" to \"submit:5\", \"not_now\")",
          answer);
    }
  } else if (key == "ads.close") {
    // Only the key matters, its value is not read. An ad that is still playing is not closed.
    if (!overlay.close_full_screen()) {
      spdlog::warn("services: ads.close: no full-screen ad with its close button is shown");
    }
  }
}

Sandbox* current_sandbox() {
  return g_current.load();
}

// The fallback is built on first need, with a default config and no data folder, and is shared by
// all later callers. It is never stored in g_current, so installed() stays false and
// current_sandbox() stays null while it is in use. After an install, callers get the installed
// sandbox again.
Sandbox& sandbox_or_fallback() {
  if (auto* s = g_current.load()) return *s;
  static std::atomic<bool> warned{false};
  warn_not_installed(warned, "an outside service");
  // Never destroyed: its threads may still hold callbacks when the program exits.
  static Sandbox* fallback = new Sandbox(Config{}, {});
  return *fallback;
}

Overlay& overlay() {
  return sandbox_or_fallback().overlay;
}

// Gives the sandbox's own bridge and ignores an android override, unlike android_bridge.
AndroidSandbox& android_sandbox() {
  return sandbox_or_fallback().android;
}

void use_game_clock(bool on) {
  sandbox_or_fallback().scheduler.set_manual_clock(on);
}

void advance_clock(double seconds) {
  if (auto* s = g_current.load()) {
    // Written as a negation so that NaN is turned away along with zero and negative steps.
    if (!(seconds > 0)) return;
    // One step is capped at an hour: 7200 seconds advance the clock by 3600. The cap also keeps
    // huge or infinite values from overflowing the clock's integer duration.
    s->scheduler.advance(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 3600.0))));
  }
}

// This accessor and those down to vendor_plugin share one order: the override, the installed
// sandbox, then the fallback sandbox. An override therefore works without any sandbox and does not
// cause the fallback to be built.
admob::Network& admob_network() {
  if (g_overrides.admob) return *g_overrides.admob;
  return sandbox_or_fallback().admob;
}
max::Network& max_network() {
  if (g_overrides.max) return *g_overrides.max;
  return sandbox_or_fallback().max;
}
consent::Service& consent_service() {
  if (g_overrides.consent) return *g_overrides.consent;
  return sandbox_or_fallback().consent;
}
remote_settings::Service& remote_settings_service() {
  if (g_overrides.remote_settings) return *g_overrides.remote_settings;
  return sandbox_or_fallback().remote_settings;
}
remote_config::Service& remote_config_service() {
  if (g_overrides.remote_config) return *g_overrides.remote_config;
  return sandbox_or_fallback().remote_config;
}
attribution::Service& attribution_service() {
  if (g_overrides.attribution) return *g_overrides.attribution;
  return sandbox_or_fallback().attribution;
}
secondary::Service& secondary_analytics() {
  if (g_overrides.secondary) return *g_overrides.secondary;
  return sandbox_or_fallback().secondary;
}
android::Bridge& android_bridge() {
  if (g_overrides.android) return *g_overrides.android;
  return sandbox_or_fallback().android;
}
vendor::Plugin& vendor_plugin() {
  if (g_overrides.vendor) return *g_overrides.vendor;
  return sandbox_or_fallback().vendor;
}

void install_sandbox(Config config, const std::filesystem::path& data_dir) {
  if (Scheduler::on_worker_thread()) {
    spdlog::error("services: install_sandbox called from a service callback; refused");
    return;
  }
  // Held through the removal and the build, so two installs cannot interleave. The old sandbox is
  // gone before the new one is built, and the two never use the same data folder at once. In
  // between, accessors find nothing installed.
  std::lock_guard lock(g_install_mutex);
  if (g_owned) {
    spdlog::info("services: replacing the installed sandbox");
    uninstall_locked();
  }
  g_owned = std::make_unique<Sandbox>(std::move(config), data_dir);
  // Published only after the constructor has finished, so other threads never see a half-built
  // sandbox.
  g_current.store(g_owned.get());
  spdlog::debug("services: sandbox installed (events: '{}')", g_owned->events.file().string());
}

void uninstall_sandbox() {
  if (Scheduler::on_worker_thread()) {
    // The worker would have to join itself; the caller's thread outlives the callback instead.
    spdlog::error("services: uninstall_sandbox called from a service callback; refused");
    return;
  }
  std::lock_guard lock(g_install_mutex);
  // Does nothing when no sandbox is installed, so it may be called twice.
  uninstall_locked();
}

bool installed() {
  return g_current.load() != nullptr;
}

// Without a sandbox this returns a shared spare config. Values written to it are not carried into
// a sandbox installed later, and settings() does not see them either.
Config& config() {
  if (auto* s = g_current.load()) return s->config;
  static std::atomic<bool> warned{false};
  static Config inert;
  warn_not_installed(warned, "config");
  return inert;
}

// Read-only view with its own order: the override, the installed config, then an empty one. It
// gives no warning and does not build the fallback sandbox.
const Settings& settings() {
  if (g_overrides.settings) return *g_overrides.settings;
  if (auto* s = g_current.load()) return s->config;
  // Without services every device fact is the machine's own: nothing is overridden.
  static const Config none;
  return none;
}

void set_overrides(const Overrides& overrides) {
  // Replaces the whole set, so an entry left unset goes back to the sandbox. Set the overrides
  // before other threads use the accessors, as no lock guards them.
  g_overrides = overrides;
}

EventLog& events() {
  if (auto* s = g_current.load()) return s->events;
  static std::atomic<bool> warned{false};
  static EventLog inert{std::filesystem::path{}};
  warn_not_installed(warned, "event log");
  return inert;
}

// Falls back to the inert object and not to the fallback sandbox, so with nothing installed events
// are dropped rather than handled by a hidden sandbox.
PrimaryAnalytics& primary_analytics() {
  if (g_overrides.primary) return *g_overrides.primary;
  if (auto* s = g_current.load()) return s->primary_analytics;
  static InertPrimaryAnalytics inert;
  return inert;
}

// Like notifications and review below, it has no override entry: the choice is between the
// installed sandbox and the inert object.
GameAnalytics& game_analytics() {
  if (auto* s = g_current.load()) return s->game_analytics;
  static InertGameAnalytics inert;
  return inert;
}

LocalNotifications& notifications() {
  if (auto* s = g_current.load()) return s->notifications;
  static InertNotifications inert;
  return inert;
}

ReviewService& review() {
  if (auto* s = g_current.load()) return s->review;
  static InertReview inert;
  return inert;
}

}  // namespace services
