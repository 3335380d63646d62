/*
 * Sends events to the primary analytics service and fetches one remote text, LinearFlow, for
 * whoever listens to RemoteDataReady. awake keeps a single instance and waits for
 * FirebaseManager::Initialized, which starts a chain: register the default, fetch, check the
 * result, activate, read. Each service callback in that chain queues the next step on
 * ThreadDispatcher, so the object is touched on the main thread. Until
 * FirebaseManager::hasInitialized is true the event methods return without sending.
 */
#include "analytics/FirebaseInitialize.h"

#include "platform/services.h"
#include "ads/FirebaseManager.h"
#include "ads/ThreadDispatcher.h"
#include "platform/bind.h"
#include "platform/engine.h"

#include <chrono>
#include <ctime>

FirebaseInitialize* FirebaseInitialize::instance = nullptr;

void FirebaseInitialize::awake() {
  // A second copy destroys its own object and returns before it registers a listener or takes over
  // instance.
  if (instance && instance != this) {
    game_object().world().destroy(&game_object());
    return;
  }
  instance = this;
  analytics_ready_listener_ = FirebaseManager::Initialized.add([this] {
    if (instance == this) GetFireBaseRemortValue();
  });
  game_object().world().dont_destroy_on_load(&game_object());
  // Called after the listener is added, so a signal raised during this call is not missed.
  if (StartAnalyticsOnCreate) FirebaseManager::Initialize();
}

// The listener captures this and must go with the component. Only the current holder clears
// instance, so destroying a duplicate leaves the surviving reporter in place.
void FirebaseInitialize::on_destroy() {
  FirebaseManager::Initialized.remove(analytics_ready_listener_);
  if (instance == this) instance = nullptr;
}

void FirebaseInitialize::CustomEvent(const std::string& evt, const std::string& key,
                                     const std::string& placement) {
  if (!FirebaseManager::hasInitialized) return;
  services::primary_analytics().log_event(evt, {{evt, placement}});
}

void FirebaseInitialize::LogEventGame(const std::string& evt) {
  if (!FirebaseManager::hasInitialized) return;
  try {
    services::primary_analytics().log_event(evt);
  } catch (...) {
  }
}

void FirebaseInitialize::LogEvent(const std::string& evt) {
  if (!FirebaseManager::hasInitialized) return;
  engine::debug_log("Logging a progress event.");
  services::primary_analytics().log_event(evt);
}

namespace {

// Queues fn for the main thread and looks the object up only when the action runs; if it has been
// destroyed by then, the step is dropped and the chain ends. fn has to be copyable because the
// queue stores std::function.
template <class F>
void on_main(const engine::Handle<FirebaseInitialize>& self, F fn) {
  ThreadDispatcher::Enqueue([self, fn = std::move(fn)]() mutable {
    if (auto* f = self.get()) fn(*f);
  });
}

// "2026-12-23 04:12:30 UTC" for milliseconds since the epoch.
std::string utc_text(std::int64_t ms) {
  // The division drops the milliseconds: 1500 becomes 1 and prints as 1970-01-01 00:00:01 UTC. A
  // four-digit year gives 23 characters, which fit the buffer with its terminator.
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

}  // namespace

void FirebaseInitialize::GetFireBaseRemortValue() {
  if (!FirebaseManager::hasInitialized) return;
  engine::Handle<FirebaseInitialize> self(this);
  // The fetch is started from this call's completion callback, so the default is registered before
  // any fetch begins.
  services::remote_config_service().set_defaults({{"LinearFlow", "true"}}, [self] {
    on_main(self, [](FirebaseInitialize& f) { f.FetchDataAsync(); });
  });
}

void FirebaseInitialize::FetchDataAsync() {
  engine::Handle<FirebaseInitialize> self(this);
  services::remote_config_service().fetch(std::chrono::seconds(0), [self] {
    on_main(self, [](FirebaseInitialize& f) { f.FetchComplete(); });
  });
}

void FirebaseInitialize::FetchComplete() {
  using namespace services::remote_config;
  ConfigInfo info = services::remote_config_service().info();
  switch (info.last_fetch_status) {
    case LastFetchStatus::Success: {
      engine::Handle<FirebaseInitialize> self(this);
      // The bool result is ignored, so the text is read whatever activation reports. info is
      // captured by value because this function has returned by the time the queued step logs it.
      services::remote_config_service().activate([self, info](bool) {
        on_main(self, [info](FirebaseInitialize& f) {
          engine::debug_log("Remote data loaded and ready (last fetch time " +
                            utc_text(info.fetch_time_ms) + ").");
          f.GetRemoteData();
        });
      });
      break;
    }
    case LastFetchStatus::Failure:
      switch (info.last_fetch_failure_reason) {
        // Throttled, failed and pending fetches still go on to GetRemoteData, so listeners are
        // told and get whatever text the service gives at that moment.
        case FetchFailureReason::Throttled:
          engine::debug_log("Fetch throttled until " + utc_text(info.throttled_end_time_ms));
          GetRemoteData();
          break;
        case FetchFailureReason::Error:
          engine::debug_log("Fetch failed for unknown reason");
          GetRemoteData();
          break;
        case FetchFailureReason::Invalid:
          break;
      }
      break;
    case LastFetchStatus::Pending:
      engine::debug_log("Latest Fetch call still pending.");
      GetRemoteData();
      break;
  }
}

void FirebaseInitialize::GetRemoteData() {
  // Stored before the signal is raised, so a listener can read LinearFlow from inside its handler.
  LinearFlow = services::remote_config_service().get_string("LinearFlow");
  RemoteDataReady.raise();
}

void FirebaseInitialize::bind(engine::ClassBuilder<FirebaseInitialize>& b) {
  b.field("StartAnalyticsOnCreate", &FirebaseInitialize::StartAnalyticsOnCreate)
      .property("LinearFlow",
                [](const FirebaseInitialize& f) {
                  return f.LinearFlow ? engine::Value::of(*f.LinearFlow) : engine::Value::none();
                })
      .method("LogEventGame", &FirebaseInitialize::LogEventGame)
      .method("LogEvent", &FirebaseInitialize::LogEvent)
      .method("GetFireBaseRemortValue", &FirebaseInitialize::GetFireBaseRemortValue);
}

void GameAnalyticsDesignEvent(const std::string& name) {
  if (services::installed()) services::game_analytics().design_event(name);
}
