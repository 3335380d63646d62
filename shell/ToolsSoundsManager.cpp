/*
 * Plays the game's sounds through one object that outlives scene changes, and silences the
 * listener while a full-screen ad is up. The play methods hand their clip to `play_on` with a
 * source of their own, so a new clip replaces only the one on the same source. `awake` claims
 * `_instance` and subscribes to the ad signal, and `on_destroy` undoes both. The ad handler keeps
 * the mute state and the earlier volume between the opening and closing calls.
 */
#include "shell/ToolsSoundsManager.h"

#include "ads/AdNetworkBase.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/store.h"

ToolsSoundsManager* ToolsSoundsManager::_instance = nullptr;

void ToolsSoundsManager::awake() {
  // The first manager wins: one that wakes later, for instance with a scene loaded again, destroys
  // its own object and does not subscribe.
  if (_instance && _instance != this) {
    game_object().world().destroy(&game_object());
  } else {
    _instance = this;
    // Zero means no subscription yet, so waking again does not add a second listener.
    if (!full_screen_listener_)
      full_screen_listener_ =
          AdNetworkBase::OnFullScreenAd.add([this](bool shown) { OnFullScreenAd(shown); });
  }
  game_object().world().dont_destroy_on_load(&game_object());
}

void ToolsSoundsManager::on_destroy() {
  // The listener captures `this` and must be gone before the object is.
  AdNetworkBase::OnFullScreenAd.remove(full_screen_listener_);
  full_screen_listener_ = 0;
  // A duplicate being destroyed must not clear the pointer to the manager that stays.
  if (_instance == this) _instance = nullptr;
}

void ToolsSoundsManager::OnFullScreenAd(bool shown) {
  engine::AudioSystem* audio = engine::audio();
  // Repeated signals of the same state are dropped. A second "shown" would otherwise read the
  // volume already set to 0 and keep that as the one to restore.
  if (!audio || shown == muted_for_ad_) return;
  muted_for_ad_ = shown;
  if (shown) {
    volume_before_ad_ = audio->listener_volume();
    audio->set_listener_volume(0);
    return;
  }
  // The stored setting is the player's (the game manager writes it on the first run and with
  // every toggle); without one, the volume from before the ad.
  engine::Store& store = engine::store();
  float volume = volume_before_ad_;
  // With 0.6 before the ad, a stored 1 gives 1.0, a stored 0 gives 0.0, and no stored setting
  // gives 0.6 back. Reading the store now also picks up a change made while the ad was up.
  if (store.has_key("SoundOnOff")) volume = store.get_int("SoundOnOff") != 0 ? 1.0f : 0.0f;
  audio->set_listener_volume(volume);
}

void ToolsSoundsManager::play_on(const Source& source, const Clip& clip) {
  engine::AudioSource* s = source.get();
  // An empty source or clip is ignored and whatever the source is playing goes on, so callers may
  // pass a clip that was never assigned.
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
// Static, so a caller needs no manager at hand; without one, or without a click clip, nothing
// happens.
void ToolsSoundsManager::click() {
  if (_instance && _instance->ButtonClick) _instance->ButtonClickSound(_instance->ButtonClick);
}

// Takes any clip, not just `ButtonClick`: SelectChar plays its selection sound on this source as
// well.
void ToolsSoundsManager::ButtonClickSound(const Clip& clip) {
  play_on(ButtonClickAudioSource, clip);
}

void ToolsSoundsManager::bind(engine::ClassBuilder<ToolsSoundsManager>& b) {
  using T = ToolsSoundsManager;
  // The names given here can differ from the members: `register_` is bound as "register", a
  // reserved word in C++ that cannot name a member.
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
