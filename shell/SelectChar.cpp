/*
 * Works one client card, from its locked look to the change into its scene. The lock is held in
 * `isLock` and in the store under the scene's name, where 1 means unlocked; `start` brings the two
 * together. Tapping a locked card registers it with the game manager for the video offer, while
 * tapping an open one latches `Selected` and starts the scene change. A granted unlock goes
 * through `AfterAddFun`, which stores it and then follows the same path as a tap.
 */
#include "shell/SelectChar.h"

#include "ads/MobileToast.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "shell/GameManager.h"
#include "shell/SceneSelection.h"
#include "shell/ToolsSoundsManager.h"

void SelectChar::on_enable() {
  // When the chosen scene cannot be built, the item can be chosen again.
  failed_listener_ =
      game_object().world().scene_failed.add([this](const std::string& scene, const std::string&) {
        // The signal concerns any scene that fails, so a card reacts only to its own scene and
        // only if it was the one chosen.
        if (scene != SceneName || !Selected) return;
        Selected = false;
        if (auto* a = Anim.get()) a->set_bool("Selected", false);
        if (Particals) Particals->set_active(false);
      });
}

void SelectChar::on_disable() {
  // The listener captures `this`, so it must not outlive the enabled card; `on_enable` adds a new
  // one.
  game_object().world().scene_failed.remove(failed_listener_);
}

void SelectChar::set_grey(bool on) {
  for (auto& o : GrayScaleItems_Array)
    if (o)
      if (auto* g = o->get_component<engine::Grayscale>()) g->set_on(on);
}

// Changes only this object: storing the unlock and lifting the grey look are left to the caller.
void SelectChar::unlock_look() {
  if (Lock) Lock->set_active(false);
  isLock = false;
  if (auto* a = Anim.get()) a->set_enabled(true);
  if (SelectionRays) SelectionRays->set_active(true);
}

void SelectChar::start() {
  engine::Store& s = engine::store();
  // A card set up as open writes its 1 before the read below, so it takes the unlocked branch. A
  // card set up as locked takes it only if an earlier unlock stored 1; otherwise it stays locked
  // and grey.
  if (!isLock) s.set_int(SceneName, 1);
  if (s.get_int(SceneName) == 1) {
    unlock_look();
    set_grey(false);
  } else {
    set_grey(true);
    // `Lock` is hidden on this branch too, so the grey look marks the card while `isLock` stays
    // true.
    if (Lock) Lock->set_active(false);
  }
}

void SelectChar::OnCharClik() {
  GameManager* gm = GameManager::_instance;
  if (isLock) {
    if (gm) {
      // The offer needs both values: the card itself and index 1, which
      // `SceneSelection::offered_item` checks before it looks at the card.
      gm->currentSelectedChar = this;
      gm->AddCallingIndux = 1;
      MobileToast::Show("Play previous level to unlock it", true);
      engine::device::vibrate(70);
    }
    return;
  }
  // Keeps a second tap from starting the scene change and its reports again; a failed scene load
  // clears the flag.
  if (Selected) return;
  Selected = true;
  if (gm) gm->SetCurrentCharSelectIndux(CurrentCharIndux);
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->SceneSelection);
  if (Particals) Particals->set_active(true);
  if (auto* a = Anim.get()) a->set_bool("Selected", true);
  if (gm) {
    gm->SceneShiftFunc(3, 1.5f, SceneName);
    AppMatricaCustomFunc::ReportCustomEvent("User", "Scene Selection", SceneName);
    if (FirebaseInitialize::instance)
      FirebaseInitialize::instance->LogEventGame(gm->EventSrt + "_Sceneselection_to_" + SceneName);
    GameAnalyticsDesignEvent(gm->EventSrt + "_Sceneselection_to_" + SceneName);
  }
}

void SelectChar::AfterAddFun() {
  if (Lock) Lock->set_active(false);
  isLock = false;
  if (auto* a = Anim.get()) a->set_enabled(true);
  // Makes the unlock last: the next `start` reads this value and opens the card whatever its
  // `isLock` was set to.
  engine::store().set_int(SceneName, 1);
  if (SelectionRays) SelectionRays->set_active(true);
  // The rewarded item is unlocked now: lift the grey look before its scene opens.
  set_grey(false);
  // Must come after `isLock` is cleared; otherwise the tap would take the locked branch and
  // register the card for a video instead of opening its scene.
  OnCharClik();
}

// Unlike `AfterAddFun`, this neither writes the store nor opens the scene, and the grey look stays
// as it was.
void SelectChar::UnlockedChar() {
  unlock_look();
}

void SelectChar::AfterAddFunlastAtiveCurrent() {
  if (!isLock && SelectionRays) SelectionRays->set_active(true);
}

void SelectChar::OtherFalse() {
  if (SelectionScessors) SelectionScessors->set_active(false);
}

std::string SelectChar::client_name() const {
  const engine::Text* t = NameText.get();
  return t ? t->text : std::string();
}

void SelectChar::bind(engine::ClassBuilder<SelectChar>& b) {
  using T = SelectChar;
  b.field("Selected", &T::Selected)
      .field("Particals", &T::Particals)
      .field("Anim", &T::Anim)
      .field("SceneName", &T::SceneName)
      .field("Lock", &T::Lock)
      .field("isLock", &T::isLock)
      .field("SelectionScessors", &T::SelectionScessors)
      .field("SelectionRays", &T::SelectionRays)
      .field("sceneSelection", &T::sceneSelection)
      .field("CurrentCharIndux", &T::CurrentCharIndux)
      .field("GrayScaleItems_Array", &T::GrayScaleItems_Array)
      .field("NameText", &T::NameText)
      .method("OnCharClik", &T::OnCharClik)
      .method("AfterAddFun", &T::AfterAddFun)
      .method("UnlockedChar", &T::UnlockedChar)
      .method("AfterAddFunlastAtiveCurrent", &T::AfterAddFunlastAtiveCurrent)
      .method("OtherFalse", &T::OtherFalse)
      .names_scene("SceneName");
}
