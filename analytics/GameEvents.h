// Reports design events from scenes without code: on start, when hidden, or from buttons.
#pragma once
#include <string>

#include "platform/binding.h"
#include "platform/object.h"

// Three of the engine's hooks are overridden here, and the methods that submit or design an event
// take its name by value, so the caller's string is left as it was. Instance is one pointer for
// the whole class, while the names and flags belong to each component.
class GameEvents : public engine::Component {
 public:
  static GameEvents* Instance;
  std::string ProgressionStartEvent, progreesionEndEvent;
  std::string DesignEventStart;
  std::string DesignEventComplete;
  // All the flags start false, so a new component has no option on until something sets it.
  bool isPrgessionStart = false;
  bool isPrgessionStartProgressionByManagerValue = false, isProgressionComplete = false,
       isProgressionCompleteProgressionByManagerValue = false;
  bool isDesingEventComplateOnDisable = false;
  bool isDesignEventShowingOnStart = false;
  std::string MyStartFinger, Lvl;

  void start() override;
  void on_disable() override;
  void on_destroy() override;

  void SubmitEvents(std::string EvenName);
  void SubmitEventsFreeStyle(std::string EvenName);
  void SubmitEventsFingerFreeStlye(std::string EvenName);
  void DesignEventCompleteFun();
  void DesignEventWithStr(std::string Designevent);
  void SubmitEventsFinger(std::string EvenName);
  void ProgressionComplete();

  static void bind(engine::ClassBuilder<GameEvents>& b);
};
