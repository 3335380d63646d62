// The selection screen controller: home and album buttons, the screen's reports and rate prompt.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"

class SceneSelection : public engine::Component {
 public:
  bool Selected = false;
  engine::Handle<engine::GameObject> HomeBtn;

  void start() override;
  void Home();
  void Album_Gallery();
  void ShowRate();
  static void bind(engine::ClassBuilder<SceneSelection>& b);
};

// The main menu: play, settings and the privacy policy.
class MainMenu : public engine::Component {
 public:
  void start() override;
  void Play();
  void Setting_btn();
  void ShowPrivacyPanel();
  static void bind(engine::ClassBuilder<MainMenu>& b);
};
