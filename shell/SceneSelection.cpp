/*
 * Drives the selection screen and the main menu: both report their opening, ask for the banner and
 * turn button presses into scene changes, dialogs or links. A tapped locked client reaches the
 * video offer through the game manager: SelectChar stores itself there, and `update` reads it
 * every frame. `Selected` is shared by the home and album buttons, so only the first accepted
 * press starts a scene change.
 */
#include "shell/SceneSelection.h"

#include "ads/AdsManager.h"
#include "ads/MobileToast.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "shell/GameManager.h"
#include "shell/SelectChar.h"
#include "shell/ToolsSoundsManager.h"

namespace {
// Reports one event in two forms: key and value as given, then a single name made of `EventSrt`
// and the suffix for Firebase and GameAnalytics. With the prefix "A", "_Selection" becomes
// "A_Selection"; without a game manager the name is just the suffix.
void report(const std::string& key, const std::string& value, const std::string& suffix) {
  AppMatricaCustomFunc::ReportCustomEvent("User", key, value);
  std::string prefix = GameManager::_instance ? GameManager::_instance->EventSrt : "";
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(prefix + suffix);
  GameAnalyticsDesignEvent(prefix + suffix);
}
void button_click() {
  if (auto* s = ToolsSoundsManager::_instance)
    if (s->ButtonClick) s->ButtonClickSound(s->ButtonClick);
}
void show_banner() {
  if (AdsManager::Instance) AdsManager::Instance->ShowBanner();
}
}  // namespace

void SceneSelection::start() {
  report("GameFlow", "Selection", "_Selection");
  // The method is called by name, so this string must match the one registered in `bind`.
  invoke("ShowRate", 1.0f);
  show_banner();
}

void SceneSelection::update() {
  show_video_offer();
}

SelectChar* SceneSelection::offered_item() {
  GameManager* gm = GameManager::_instance;
  // SelectChar sets the index to 1 when a locked client is tapped; with any other value the stored
  // item is not offered.
  if (!gm || gm->AddCallingIndux != 1) return nullptr;
  SelectChar* item = gm->currentSelectedChar.get();
  // The lock is checked again on each call, so an item unlocked since the tap drops out of the
  // offer.
  return item && item->isLock ? item : nullptr;
}

void SceneSelection::show_video_offer() {
  engine::Button* button = WatchVideoBtn.get();
  if (!button) return;
  SelectChar* item = offered_item();
  // `shown_item_` starts as nullptr, which also means "no item". Without `offer_shown_` the first
  // pass with nothing chosen would return here and leave the button as the scene set it up.
  if (offer_shown_ && item == shown_item_) return;
  offer_shown_ = true;
  shown_item_ = item;
  button->interactable = item != nullptr;
  // The grey look is the reverse of `interactable`: on exactly when there is no item to unlock.
  for (auto* g : button->game_object().get_components_in_children<engine::Grayscale>(true))
    if (g->on != (item == nullptr)) g->set_on(item == nullptr);
  if (engine::Text* caption = WatchVideoText.get()) {
    // A client captioned "Mia" gives "Unlock Mia"; an item whose name is empty gets the general
    // line instead.
    std::string name = item ? item->client_name() : "";
    // The video icon beside the caption says what it costs; the caption says what it gives.
    std::string line = !item          ? "Tap a locked client"
                       : name.empty() ? "Unlock with a video"
                                      : "Unlock " + name;
    if (caption->text != line) caption->text = line;
  }
}

void SceneSelection::ShowRate() {
  if (GameManager::_instance) GameManager::_instance->RatePrompt();
}

void SceneSelection::Home() {
  if (Selected) return;
  // Nothing in this class clears the latch, so further presses of Home or the album button are
  // ignored once a change has begun.
  Selected = true;
  button_click();
  if (GameManager::_instance) GameManager::_instance->SceneShiftFunc(3, 0.2f, "MainMenu");
  report("Scene Selection", "Home", "_SceneSelection_Home");
}

void SceneSelection::Album_Gallery() {
  engine::Store& s = engine::store();
  int photos = s.get_int("PhotoId");
  // With no photo the press ends in a vibration and a message. It returns before `Selected` is
  // set, so the player can still go home or try again.
  if (photos <= 0) {
    engine::device::vibrate(70);
    const char* text = "Album is empty , play complete level and save picture";
    MobileToast::Show(text, true);
    engine::debug_log(text);
    return;
  }
  engine::debug_log("PhotoSaved = PhotoSaved" + std::to_string(photos));
  if (Selected) return;
  Selected = true;
  // These two flags are stored only when the album really opens; a refused or repeated press
  // leaves them alone.
  s.set_int("FirstTimeinSelection", 1);
  s.set_int("UncleLevel_Unlocked", 1);
  button_click();
  if (GameManager::_instance) GameManager::_instance->SceneShiftFunc(3, 0.2f, "Album");
  report("Scene Selection", "Album", "_SceneSelection_Album");
}

void SceneSelection::bind(engine::ClassBuilder<SceneSelection>& b) {
  b.field("Selected", &SceneSelection::Selected)
      .field("HomeBtn", &SceneSelection::HomeBtn)
      .field("WatchVideoBtn", &SceneSelection::WatchVideoBtn)
      .field("WatchVideoText", &SceneSelection::WatchVideoText)
      .method("Home", &SceneSelection::Home)
      .method("Album_Gallery", &SceneSelection::Album_Gallery)
      .method("ShowRate", &SceneSelection::ShowRate);
}

// ---------------------------------------------------------------------------------------------

void MainMenu::start() {
  (void)engine::store().get_int("PrivacyPolicy");
  show_banner();
  report("GameFlow", "MainMenu", "_MainMenu");
}

void MainMenu::Play() {
  button_click();
  // Loads the scene directly through the world, unlike the selection screen's buttons, which go
  // through `SceneShiftFunc`.
  game_object().world().load_scene("Selection_1");
}

void MainMenu::Setting_btn() {
  button_click();
  if (GameManager::_instance && GameManager::_instance->Settings_dialogue)
    GameManager::_instance->Settings_dialogue->set_active(true);
}

void MainMenu::ShowPrivacyPanel() {
  button_click();
  if (GameManager::_instance) engine::device::open_url(GameManager::_instance->PrivacyPolicy_Link);
}

void MainMenu::bind(engine::ClassBuilder<MainMenu>& b) {
  b.method("Play", &MainMenu::Play)
      .method("Setting_btn", &MainMenu::Setting_btn)
      .method("ShowPrivacyPanel", &MainMenu::ShowPrivacyPanel);
}
