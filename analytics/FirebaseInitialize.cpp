#include "analytics/FirebaseInitialize.h"

#include "ads/FirebaseManager.h"
#include "platform/engine.h"
#include "platform/services.h"

FirebaseInitialize* FirebaseInitialize::instance = nullptr;

void FirebaseInitialize::awake() {
  if (instance && instance != this) {
    game_object().world().destroy(&game_object());
    return;
  }
  instance = this;
  game_object().world().dont_destroy_on_load(&game_object());
  if (StartAnalyticsOnCreate) FirebaseManager::Initialize();
}

void FirebaseInitialize::on_destroy() {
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

void FirebaseInitialize::bind(engine::ClassBuilder<FirebaseInitialize>& b) {
  b.field("StartAnalyticsOnCreate", &FirebaseInitialize::StartAnalyticsOnCreate)
      .property("LinearFlow",
                [](const FirebaseInitialize& f) {
                  return f.LinearFlow ? engine::Value::of(*f.LinearFlow) : engine::Value::none();
                })
      .method("LogEventGame", &FirebaseInitialize::LogEventGame)
      .method("LogEvent", &FirebaseInitialize::LogEvent);
}

void GameAnalyticsDesignEvent(const std::string& name) {
  if (services::installed()) services::game_analytics().design_event(name);
}
