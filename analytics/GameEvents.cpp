/*
 * Reports gameplay events to two services under the same name: the primary analytics through
 * FirebaseInitialize, and the game-analytics service directly. Flags on the component decide what
 * start and on_disable send, while the submit methods are bound by name and take the event name as
 * their argument. The two routes check their own service separately, so one that is not available
 * does not keep the event from the other.
 */
#include "analytics/GameEvents.h"

#include <algorithm>

#include "analytics/FirebaseInitialize.h"
#include "platform/bind.h"
#include "platform/services.h"

GameEvents* GameEvents::Instance = nullptr;

namespace {
// remove shifts the kept characters forward and erase cuts off the leftover tail, so "Nail Art 2"
// becomes "NailArt2". Only the space character is dropped; tabs stay.
std::string without_spaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}
void log_game(const std::string& name) {
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(name);
}
}  // namespace

void GameEvents::start() {
  // The component started last takes over Instance. on_destroy clears it only for the current
  // holder, so an older component going away does not wipe the newer one.
  Instance = this;
  if (isDesignEventShowingOnStart) {
    log_game(DesignEventStart);
    GameAnalyticsDesignEvent(DesignEventStart);
  }
  if (isPrgessionStart) {
    if (services::installed()) services::game_analytics().progression_event("complete", "");
    log_game("");
  }
}

// Keeps no record of having reported, so each further disabling sends the completion event again.
void GameEvents::on_disable() {
  if (!isDesingEventComplateOnDisable) return;
  log_game(DesignEventComplete);
  GameAnalyticsDesignEvent(DesignEventComplete);
}

void GameEvents::on_destroy() {
  if (Instance == this) Instance = nullptr;
}

void GameEvents::SubmitEvents(std::string EvenName) {
  std::string name = without_spaces(EvenName);
  log_game(name);
  GameAnalyticsDesignEvent(name);
}

void GameEvents::SubmitEventsFreeStyle(std::string EvenName) {
  // The prefix is added after the spaces are removed: "Nail Art" is reported as
  // "freestyle_NailArt".
  std::string name = "freestyle_" + without_spaces(EvenName);
  log_game(name);
  GameAnalyticsDesignEvent(name);
}

// Forwards unchanged, so its events cannot be told apart from those of SubmitEventsFreeStyle.
void GameEvents::SubmitEventsFingerFreeStlye(std::string EvenName) {
  SubmitEventsFreeStyle(EvenName);
}

void GameEvents::DesignEventCompleteFun() {
  log_game(DesignEventComplete);
  GameAnalyticsDesignEvent(DesignEventComplete);
}

// The name goes out exactly as given, spaces included, unlike in the submit methods.
void GameEvents::DesignEventWithStr(std::string Designevent) {
  GameAnalyticsDesignEvent(Designevent);
  log_game(Designevent);
}

// The finger variant only normalises the name; it reports nothing, like its counterpart in the
// progression family below.
void GameEvents::SubmitEventsFinger(std::string EvenName) {
  (void)without_spaces(EvenName);
}

void GameEvents::ProgressionComplete() {}

void GameEvents::bind(engine::ClassBuilder<GameEvents>& b) {
  b.field("ProgressionStartEvent", &GameEvents::ProgressionStartEvent)
      .field("progreesionEndEvent", &GameEvents::progreesionEndEvent)
      .field("DesignEventStart", &GameEvents::DesignEventStart)
      .field("DesignEventComplete", &GameEvents::DesignEventComplete)
      .field("isPrgessionStart", &GameEvents::isPrgessionStart)
      .field("isPrgessionStartProgressionByManagerValue",
             &GameEvents::isPrgessionStartProgressionByManagerValue)
      .field("isProgressionComplete", &GameEvents::isProgressionComplete)
      .field("isProgressionCompleteProgressionByManagerValue",
             &GameEvents::isProgressionCompleteProgressionByManagerValue)
      .field("isDesingEventComplateOnDisable", &GameEvents::isDesingEventComplateOnDisable)
      .field("isDesignEventShowingOnStart", &GameEvents::isDesignEventShowingOnStart)
      .field("MyStartFinger", &GameEvents::MyStartFinger)
      .field("Lvl", &GameEvents::Lvl)
      .method("SubmitEvents", &GameEvents::SubmitEvents)
      .method("SubmitEventsFreeStyle", &GameEvents::SubmitEventsFreeStyle)
      .method("SubmitEventsFingerFreeStlye", &GameEvents::SubmitEventsFingerFreeStlye)
      .method("DesignEventCompleteFun", &GameEvents::DesignEventCompleteFun)
      .method("DesignEventWithStr", &GameEvents::DesignEventWithStr)
      .method("SubmitEventsFinger", &GameEvents::SubmitEventsFinger)
      .method("ProgressionComplete", &GameEvents::ProgressionComplete);
}
