// The selection screen controller: home and album buttons, the screen's reports and rate prompt,
// and the video offer for a locked client.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/ui.h"

class SelectChar;

class SceneSelection : public engine::Component {
 public:
  bool Selected = false;
  engine::Handle<engine::GameObject> HomeBtn;
  // The button that starts the rewarded video for the locked client last tapped, and its caption.
  engine::Handle<engine::Button> WatchVideoBtn;
  engine::Handle<engine::Text> WatchVideoText;

  void start() override;
  void update() override;
  // The locked item a video watched now would unlock: the one last tapped, while still locked.
  static SelectChar* offered_item();
  void Home();
  void Album_Gallery();
  void ShowRate();
  static void bind(engine::ClassBuilder<SceneSelection>& b);

 private:
  // Greys the offer out and keeps it from starting a video while no locked item is chosen, and
  // names the chosen one on it.
  void show_video_offer();
  // What the offer shows now, so that it is set again only when the offered item changes.
  SelectChar* shown_item_ = nullptr;
  bool offer_shown_ = false;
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
