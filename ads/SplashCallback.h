// What the splash runs once the privacy gate has been passed.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/ui.h"

class SplashCallback : public engine::Component {
 public:
  virtual void OnPolicyAccepted() = 0;
};

// Fills the splash bar in LoadingDuration seconds, then moves on to the selection screen (or as
// soon as an app-open ad closes).
class SplashLoadingDummy : public SplashCallback {
 public:
  engine::Handle<engine::UiImage> LoadingBar;
  float LoadingDuration = 7;
  int SceneToLoadIndex = 0;
  bool OnlyCalledOnce = false;
  void on_destroy() override;
  void OnPolicyAccepted() override;
  void HandleAppOpenComplete();
  void SceneLoad();
  static void bind(engine::ClassBuilder<SplashLoadingDummy>& b);

 private:
  engine::Routine Progress();
  int app_open_callback_ = 0;
};
