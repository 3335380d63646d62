// The game-wide sound player: five sources, one per kind of sound, and every clip as a field.
#pragma once
#include <memory>

#include "platform/audio.h"
#include "platform/binding.h"
#include "platform/object.h"

class ToolsSoundsManager : public engine::Component {
 public:
  static ToolsSoundsManager* _instance;
  using Source = engine::Handle<engine::AudioSource>;
  using Clip = std::shared_ptr<engine::AudioClip>;

  Source ToolSound, OneShot, RegisterOneShot, BGAudioSource, ButtonClickAudioSource;

  Clip HairDryer, Shampoo, Towel, HairBrush, Scissor, Machine, HairGrow, HairColour, Razer,
      Straightner, Curler, Shower, register_, indicator, WaxStripApply, WaxStripRemove, pagechange,
      ButtonClick, ToolPickUp, lockedSelection, SceneSelection, cameraShutter, MainMenu, Selection,
      UncleGamePlay;

  void awake() override;
  void on_destroy() override;

  // Each plays `clip` from its beginning on its own source, cutting off what that source played.
  void ToolSoundPlay(const Clip& clip);
  void OneshotSound(const Clip& clip);
  void RegisterOneShotSound(const Clip& clip);
  void BGSoundPlay(const Clip& clip);
  void ButtonClickSound(const Clip& clip);
  // Plays the button click, when there is a sound manager.
  static void click();
  // A full-screen ad came over the game (true) or went (false): the game is silent under it, and
  // afterwards has the player's own sound setting back.
  void OnFullScreenAd(bool shown);

  static void bind(engine::ClassBuilder<ToolsSoundsManager>& b);

 private:
  static void play_on(const Source& source, const Clip& clip);
  int full_screen_listener_ = 0;
  bool muted_for_ad_ = false;
  float volume_before_ad_ = 1;
};
