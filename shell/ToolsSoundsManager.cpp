#include "shell/ToolsSoundsManager.h"

#include "platform/bind.h"
#include "platform/engine.h"

ToolsSoundsManager* ToolsSoundsManager::_instance = nullptr;

void ToolsSoundsManager::awake() {
  if (_instance && _instance != this) {
    game_object().world().destroy(&game_object());
  } else {
    _instance = this;
  }
  game_object().world().dont_destroy_on_load(&game_object());
}

void ToolsSoundsManager::on_destroy() {
  if (_instance == this) _instance = nullptr;
}

void ToolsSoundsManager::play_on(const Source& source, const Clip& clip) {
  engine::AudioSource* s = source.get();
  if (!s || !clip) return;
  s->clip = clip;
  s->play();
}

void ToolsSoundsManager::ToolSoundPlay(const Clip& clip) {
  play_on(ToolSound, clip);
}
void ToolsSoundsManager::OneshotSound(const Clip& clip) {
  play_on(OneShot, clip);
}
void ToolsSoundsManager::RegisterOneShotSound(const Clip& clip) {
  play_on(RegisterOneShot, clip);
}
void ToolsSoundsManager::BGSoundPlay(const Clip& clip) {
  play_on(BGAudioSource, clip);
}
void ToolsSoundsManager::click() {
  if (_instance && _instance->ButtonClick) _instance->ButtonClickSound(_instance->ButtonClick);
}

void ToolsSoundsManager::ButtonClickSound(const Clip& clip) {
  play_on(ButtonClickAudioSource, clip);
}

void ToolsSoundsManager::bind(engine::ClassBuilder<ToolsSoundsManager>& b) {
  using T = ToolsSoundsManager;
  b.field("ToolSound", &T::ToolSound)
      .field("OneShot", &T::OneShot)
      .field("RegisterOneShot", &T::RegisterOneShot)
      .field("BGAudioSource", &T::BGAudioSource)
      .field("ButtonClickAudioSource", &T::ButtonClickAudioSource)
      .field("HairDryer", &T::HairDryer)
      .field("Shampoo", &T::Shampoo)
      .field("Towel", &T::Towel)
      .field("HairBrush", &T::HairBrush)
      .field("Scissor", &T::Scissor)
      .field("Machine", &T::Machine)
      .field("HairGrow", &T::HairGrow)
      .field("HairColour", &T::HairColour)
      .field("Razer", &T::Razer)
      .field("Straightner", &T::Straightner)
      .field("Curler", &T::Curler)
      .field("Shower", &T::Shower)
      .field("register", &T::register_)
      .field("indicator", &T::indicator)
      .field("WaxStripApply", &T::WaxStripApply)
      .field("WaxStripRemove", &T::WaxStripRemove)
      .field("pagechange", &T::pagechange)
      .field("ButtonClick", &T::ButtonClick)
      .field("ToolPickUp", &T::ToolPickUp)
      .field("lockedSelection", &T::lockedSelection)
      .field("SceneSelection", &T::SceneSelection)
      .field("cameraShutter", &T::cameraShutter)
      .field("MainMenu", &T::MainMenu)
      .field("Selection", &T::Selection)
      .field("UncleGamePlay", &T::UncleGamePlay);
}
