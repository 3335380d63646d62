// The game's reporter to the primary analytics service; kept across scene loads.
#pragma once
#include <optional>
#include <string>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/signal.h"

class FirebaseInitialize : public engine::Component {
 public:
  static FirebaseInitialize* instance;
  // Raised once the remote "LinearFlow" text has been read (or its fetch has given up).
  static inline engine::Signal<> RemoteDataReady;

  // The remote "LinearFlow" text; none until it has been fetched.
  std::optional<std::string> LinearFlow;
  // Starts the primary analytics service from here (set in scenes that carry no ad framework).
  bool StartAnalyticsOnCreate = false;

  void awake() override;
  void on_destroy() override;

  // Logs the event `evt` with one text parameter named `evt` whose value is `placement`.
  void CustomEvent(const std::string& evt, const std::string& key, const std::string& placement);
  // Logs the event `evt` with no parameters; failures are swallowed.
  void LogEventGame(const std::string& evt);
  // As LogEventGame, with a debug log line.
  void LogEvent(const std::string& evt);

  // The remote "LinearFlow" flag: registers its default, fetches, activates and reads it, then
  // hands it to the game manager. Every step after the defaults runs on the main thread.
  void GetFireBaseRemortValue();
  void FetchDataAsync();
  void FetchComplete();
  void GetRemoteData();

  static void bind(engine::ClassBuilder<FirebaseInitialize>& b);

 private:
  int analytics_ready_listener_ = 0;
};

// The game-analytics service's design event with one name.
void GameAnalyticsDesignEvent(const std::string& name);
