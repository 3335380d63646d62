// The connectivity panel: when the connection is lost (and the remote settings allow it) a panel
// covers the game, pauses it and its sound, hides the banners and offers a retry; it goes away by
// itself when the connection returns. Also the polling component and the panel's own behaviour.
#pragma once
#include <functional>
#include <string>

#include "platform/binding.h"
#include "platform/object.h"

class InternetPanelManager : public engine::Component {
 public:
  enum class PopupStatus { NeverShow = 0, OnUpdateLoop = 1, OnSceneChange = 2 };

  PopupStatus Visibility = PopupStatus::OnSceneChange;
  std::string resourcePath = "Prefabs/InternetPanel";
  engine::Handle<engine::GameObject> Panel;

  // Sets up the checks for the chosen Visibility (called once by the framework start).
  void Initialize();
  // Removes the panel when connected; shows it (once) when not connected and allowed.
  void Hide(bool internetStatus);
  void ActiveSceneChanged(const std::string& previous, const std::string& next);

  void on_enable() override;
  void on_disable() override;
  static void bind(engine::ClassBuilder<InternetPanelManager>& b);

 private:
  int scene_listener_ = 0;
  std::string last_scene_;
};

// Polls reachability once a second of real time and reports changes only.
class CheckInternetOverTime : public engine::Component {
 public:
  std::function<void(bool)> statusChanged;
  float timer = -1;  // starting below zero puts the first check 2 s after creation
  bool status = true;

  void SetCallback(std::function<void(bool)> onStatusChange);
  void update() override;
  static void bind(engine::ClassBuilder<CheckInternetOverTime>& b);
};

// On the panel template: freezes the game while shown and handles the retry button.
class NoInternetPanel : public engine::Component {
 public:
  bool PauseTimeScale = true;
  bool MuteAudioListner = true;

  void start() override;
  void on_destroy() override;
  void Panel_RetryBtn();
  void PauseBackground(bool value);
  void ShowToast();
  // Opens the system's Wi-Fi network picker; false when it could not be opened.
  bool OpenWifiSettings();
  static void bind(engine::ClassBuilder<NoInternetPanel>& b);

 private:
  bool shown_ = false;
};
