/*
 * Shows or removes the connectivity panel as reachability changes, and freezes the game while the
 * panel exists. Depending on Visibility, the trigger is either a polling component added by
 * Initialize or a scene-loaded listener added in on_enable; both end in Hide. The panel's own
 * component does the pausing in start and undoes it in on_destroy, so destroying the panel is what
 * resumes the game.
 */
#include "ads/InternetPanelManager.h"

#include "ads/AdConstants.h"
#include "platform/services.h"
#include "ads/AdsManager.h"
#include "ads/AnalyticsManager.h"
#include "ads/MobileToast.h"
#include "ads/MonetizationLogger.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "ads/ResourcePath.h"
#include "platform/engine.h"

void InternetPanelManager::Initialize() {
  if (Visibility != PopupStatus::OnUpdateLoop) return;
  auto* check = game_object().add_component<CheckInternetOverTime>();
  // The callback holds a handle instead of a raw pointer, so a poll that outlives this manager
  // does nothing.
  engine::Handle<InternetPanelManager> self(this);
  check->SetCallback([self](bool status) {
    if (auto* m = self.get()) m->Hide(status);
  });
}

void InternetPanelManager::on_enable() {
  // A listener id other than zero means the subscription already exists, so enabling again does
  // not add a second one. Visibility is read here, so a later change has no effect until the next
  // enable.
  if (Visibility != PopupStatus::OnSceneChange || scene_listener_) return;
  engine::World& world = game_object().world();
  last_scene_ = world.scene_name();
  engine::Handle<InternetPanelManager> self(this);
  scene_listener_ = world.scene_loaded.add([self](const std::string& scene) {
    if (auto* m = self.get()) {
      // The signal carries just the new scene's name, so the previous one is copied out before
      // last_scene_ is overwritten.
      std::string previous = m->last_scene_;
      m->last_scene_ = scene;
      m->ActiveSceneChanged(previous, scene);
    }
  });
}

void InternetPanelManager::on_disable() {
  if (scene_listener_) game_object().world().scene_loaded.remove(scene_listener_);
  scene_listener_ = 0;
}

void InternetPanelManager::ActiveSceneChanged(const std::string&, const std::string&) {
  Hide(AdConstants::InternetAvailable());
}

// Despite the name, false is the request to show the panel. The remote setting is tested only on
// that path, so a panel already on screen is still removed after the setting is turned off.
void InternetPanelManager::Hide(bool internetStatus) {
  engine::World& world = game_object().world();
  if (internetStatus) {
    if (auto* panel = Panel.get()) world.destroy(panel);
    Panel.reset();
    return;
  }
  if (!AdsManager::RemoteSettings().ShowInternetPopup || Panel) return;
  engine::GameObject* panel = world.instantiate_prefab(prefab_name(resourcePath));
  if (!panel) {
    MonetizationLogger::LogError("The connectivity panel \"" + resourcePath + "\" does not load");
    return;
  }
  // The panel must survive scene loads; otherwise a load would destroy it and resume the game
  // while still offline.
  world.dont_destroy_on_load(panel);
  Panel = panel;
}

void InternetPanelManager::bind(engine::ClassBuilder<InternetPanelManager>& b) {
  using T = InternetPanelManager;
  b.field("Visibility", &T::Visibility)
      .field("resourcePath", &T::resourcePath)
      .field("Panel", &T::Panel)
      .method("Initialize", &T::Initialize)
      .method("Hide", &T::Hide);
}

// ---- polling
// -------------------------------------------------------------------------------------

void CheckInternetOverTime::SetCallback(std::function<void(bool)> onStatusChange) {
  statusChanged = std::move(onStatusChange);
}

void CheckInternetOverTime::update() {
  // Unscaled time is needed because the panel sets the time scale to 0; with scaled time the
  // polling would stop and the panel would not notice the connection returning.
  timer += static_cast<float>(engine::time().unscaled_delta);
  if (timer <= 1) return;
  timer = 0;
  bool now = AdConstants::InternetAvailable();
  // Since status starts as true, a first check that finds a connection reports nothing, and one
  // that finds none calls back with false.
  if (now == status) return;
  status = now;
  if (statusChanged) statusChanged(now);
}

void CheckInternetOverTime::bind(engine::ClassBuilder<CheckInternetOverTime>& b) {
  b.field("timer", &CheckInternetOverTime::timer).field("status", &CheckInternetOverTime::status);
}

// ---- the panel
// -----------------------------------------------------------------------------------

void NoInternetPanel::start() {
  shown_ = true;
  PauseBackground(true);
  if (AdsManager* m = AdsManager::Instance) {
    // The wanted state is saved before the hide calls so that on_destroy can tell whether the
    // banner was on before the panel appeared.
    m->BannerWasActive = m->BannerStatus;
    m->MrecWasActive = m->MrecStatus;
    m->HideBanner();
    m->HideMREC();
  }
  AnalyticsManager::ReportCustomEvent(AnalyticsType::Extras,
                                      {"Monetization", "InternetPopup", "Show"});
}

void NoInternetPanel::on_destroy() {
  // If the panel is destroyed before start ran, nothing was paused, so there is nothing to undo or
  // report.
  if (!shown_) return;
  PauseBackground(false);
  if (AdsManager* m = AdsManager::Instance; m && m->BannerWasActive) m->ShowBanner();
  AnalyticsManager::ReportCustomEvent(AnalyticsType::Extras,
                                      {"Monetization", "InternetPopup", "Hide"});
}

void NoInternetPanel::PauseBackground(bool value) {
  engine::World* world = engine::World::current_or_null();
  if (PauseTimeScale && world) world->set_time_scale(value ? 0.0f : 1.0f);
  if (MuteAudioListner)
    if (auto* audio = engine::audio()) audio->set_paused(value);
}

void NoInternetPanel::Panel_RetryBtn() {
  if (AdConstants::InternetAvailable()) {
    // Hide destroys the panel, and the resume then follows from on_destroy.
    if (AdsManager::Instance && AdsManager::Instance->InternetPanel)
      AdsManager::Instance->InternetPanel->Hide(true);
    return;
  }
  ShowToast();
}

void NoInternetPanel::ShowToast() {
  // On an English device the first test already decides for the toast and the picker is not tried.
  // Otherwise the picker is opened, and the toast appears only if that fails.
  if (engine::device::language() == "English" || !OpenWifiSettings())
    MobileToast::Show("No Internet Connection!", false);
}

bool NoInternetPanel::OpenWifiSettings() {
  try {
    auto activity = services::android_bridge().current_activity();
    // A missing activity gives false, and so does an exception from the bridge, which lets
    // ShowToast fall back to the toast.
    return activity && services::android_bridge().open_wifi_picker(*activity);
  } catch (...) {
    return false;
  }
}

void NoInternetPanel::bind(engine::ClassBuilder<NoInternetPanel>& b) {
  using T = NoInternetPanel;
  b.field("PauseTimeScale", &T::PauseTimeScale)
      .field("MuteAudioListner", &T::MuteAudioListner)
      .method("Panel_RetryBtn", &T::Panel_RetryBtn)
      .method("ShowToast", &T::ShowToast);
}
