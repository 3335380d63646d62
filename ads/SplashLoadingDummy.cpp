/*
 * Runs a timed progress bar and an app-open listener side by side once the policy is accepted, and
 * lets whichever ends first load the next scene. Both paths meet in SceneLoad, where
 * OnlyCalledOnce turns the later one away.
 */
#include "ads/SplashCallback.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "ads/AdNetworkBase.h"

void SplashLoadingDummy::OnPolicyAccepted() {
  engine::start_routine(*this, Progress());
  app_open_callback_ = AdNetworkBase::OnAppOpenComplete.add([this] { HandleAppOpenComplete(); });
}

engine::Routine SplashLoadingDummy::Progress() {
  float fraction = 0;
  while (fraction < 1) {
    // With a duration of 7 and a frame of 0.07 s each pass adds 0.01, so the bar needs about 100
    // frames.
    fraction += float(engine::time().delta) / LoadingDuration;
    if (auto* bar = LoadingBar.get()) bar->set_fill_amount(fraction);
    co_await engine::next_frame();
  }
  SceneLoad();
}

void SplashLoadingDummy::HandleAppOpenComplete() {
  SceneLoad();
  AdNetworkBase::OnAppOpenComplete.remove(app_open_callback_);
  app_open_callback_ = 0;
}

// The listener captures this, so it must not outlive the component.
void SplashLoadingDummy::on_destroy() {
  AdNetworkBase::OnAppOpenComplete.remove(app_open_callback_);
}

void SplashLoadingDummy::SceneLoad() {
  if (OnlyCalledOnce) return;
  OnlyCalledOnce = true;
  game_object().world().load_scene("Selection_1");
}

void SplashLoadingDummy::bind(engine::ClassBuilder<SplashLoadingDummy>& b) {
  using T = SplashLoadingDummy;
  b.field("LoadingBar", &T::LoadingBar)
      .field("LoadingDuration", &T::LoadingDuration)
      .field("SceneToLoadIndex", &T::SceneToLoadIndex)
      .field("OnlyCalledOnce", &T::OnlyCalledOnce)
      .method("HandleAppOpenComplete", &T::HandleAppOpenComplete)
      .method("SceneLoad", &T::SceneLoad);
}
