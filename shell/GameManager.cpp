/*
 * Keeps the game state that outlives a single scene: stored settings, scene changes, interstitial
 * pacing, rewarded ads and the shared dialogs. awake() installs one instance that survives scene
 * loads, and later copies remove themselves. A scene change goes through SceneShiftFunc(), which
 * holds the sceneshift latch until the world reports the scene as loaded or failed. An
 * interstitial request starts a routine, and both that routine and the ad's own callback end in
 * HandleAfterAdCompletion(), where the first to arrive wins. Settings are integers in the engine
 * store, seeded by initialValue() before awake() applies them to the buttons and the volume.
 */
#include "shell/GameManager.h"

#include <array>

#include "ads/AdsManager.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/services.h"
#include "platform/store.h"
#include "shell/SelectChar.h"
#include "shell/ToolsSoundsManager.h"

GameManager* GameManager::_instance = nullptr;
// The signals are static, so listeners can subscribe without holding an instance. This one carries
// the scene name and is raised for the scenes IsHairScene() accepts.
engine::Signal<std::string> GameManager::HairSceneLoaded;
engine::Signal<> GameManager::DyeRewardGranted;
engine::Signal<> GameManager::UnlockedDialogClosed;

namespace {
engine::Store& prefs() {
  return engine::store();
}

// Does nothing when there is no audio engine, so the settings code can call it without checking.
void set_listener_volume(float v) {
  if (auto* a = engine::audio()) a->set_listener_volume(v);
}
}  // namespace

// An unset reference is skipped, so a dialog or button that was not bound does not stop the rest
// of a handler.
void GameManager::set_active(const Obj& o, bool on) {
  if (o) o->set_active(on);
}

void GameManager::click() {
  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->ButtonClick);
}

// Falls back to an empty prefix when no instance is installed, so callers can build event names at
// any time.
std::string GameManager::event_prefix() {
  return _instance ? _instance->EventSrt : std::string();
}

// Exact, case-sensitive match. "WaxHair" is not in the list: OnSceneLoaded() gives it the same
// music but raises no HairSceneLoaded for it.
bool GameManager::IsHairScene(const std::string& scene) {
  // The size must match the number of names. A larger size would leave null pointers at the end,
  // and comparing a string with a null pointer is undefined.
  static const std::array<const char*, 11> hair = {
      "UncleHair", "ManHair",   "GirlHair",  "GirlHair1", "GirlHair2", "GirlHair3",
      "GirlHair4", "GirlHair5", "GirlHair6", "CatHair",   "DogHair"};
  for (auto* h : hair)
    if (scene == h) return true;
  return false;
}

// ---- life --------------------------------------------------------------------------------------

void GameManager::awake() {
  engine::World& w = game_object().world();
  if (_instance && _instance != this) {
    // A later copy from a reloaded first scene: it goes at the end of the frame.
    w.destroy(&game_object());
    // on_enable() and start() compare themselves with _instance, so this copy adds no scene
    // listeners and sends no splash events while it waits to be destroyed.
    return;
  }
  _instance = this;
  // The signal is static and outlives this object, while the callback captures this. The id is
  // kept so on_destroy() can remove it.
  remote_data_listener_ = FirebaseInitialize::RemoteDataReady.add([this] {
    if (_instance == this) InitializedAbTest();
  });
  w.dont_destroy_on_load(&game_object());
  // Must come before the reads below: on a first run it stores 1 for both switches, so sound and
  // personalised ads start as on.
  initialValue();
  // Sets the two button objects and the listener volume from the stored flag, in the same pairing
  // SoundsOnOff() uses when the player toggles it.
  if (prefs().get_int("SoundOnOff") != 0) {
    set_active(Sound_Off, false);
    set_active(SoundOn, true);
    set_listener_volume(1);
  } else {
    set_active(Sound_Off, true);
    set_active(SoundOn, false);
    set_listener_volume(0);
  }
  if (prefs().get_int("PersonlizedAdsOnOff") != 0) {
    set_active(personlized_ads_off, false);
    set_active(personlized_ads_On, true);
  } else {
    set_active(personlized_ads_off, true);
    set_active(personlized_ads_On, false);
  }
}

void GameManager::initialValue() {
  engine::Store& s = prefs();
  // Seeding happens once per store. A key added to the lists below later does not reach a store
  // that is already seeded, so its reader must cope with it being absent.
  if (s.get_int("InitialValue") != 0) return;
  static const char* const zeros_before[] = {
      "PhotoId",           "UncleLevel_Unlocked", "ManLevel_Unlocked",  "GirlLevel_Unlocked",
      "WaxLevel_Unlocked", "CatLevel_Unlocked",   "DogLevel_Unlocked",  "Razer_Unlocked",
      "Curler_Unlocked",   "Machine_Unlocked",    "HairDryer_Unlocked", "Straightner_Unlocked",
      "MyScenerio"};
  for (auto* k : zeros_before) s.set_int(k, 0);
  // These keys do not all start at zero, which is why they are written one by one between the two
  // lists.
  s.set_int("LastlockedScene", 1);
  s.set_int("FirstTimeinSelection", 0);
  s.set_int("SoundOnOff", 1);
  s.set_int("PersonlizedAdsOnOff", 1);
  static const char* const zeros_after[] = {"NextBtnFirstTimeAnim",
                                            "CameraBtnFirstTimeAnim",
                                            "PrivacyPolicy",
                                            "MachineRegister",
                                            "RazerRegister",
                                            "DogPlayed",
                                            "FirstbtnHandtut",
                                            "cutting_Tut",
                                            "DryerController",
                                            "GrowingController",
                                            "HairBrushing",
                                            "HairColour_tut",
                                            "Machine",
                                            "Shampootut",
                                            "Shaving",
                                            "Shower_Tut",
                                            "StraightHair_Tut",
                                            "Toweling_Tut",
                                            "TwistedHair_Tut",
                                            "Album_tut",
                                            "Shampoo_Use_tut",
                                            "Towel_Use_tut",
                                            "Shower_Use_tut",
                                            "First_tut_completed",
                                            "First_timeAlbumOpen",
                                            "AlbumSelectionBtn_FirstTime",
                                            "NewToolUnlocked",
                                            "NewCharacterUnlocked",
                                            "LastToolUnlocked",
                                            "Razer_UnlockedUsed",
                                            "Curler_UnlockedUsed",
                                            "Machine_UnlockedUsed",
                                            "HairDryer_UnlockedUsed",
                                            "Straightner_UnlockedUsed",
                                            "IsRated",
                                            "CurrentlyPlayingCharacterNumber"};
  for (auto* k : zeros_after) s.set_int(k, 0);
  // Written last, so a run that stops halfway leaves the marker unset and the next start seeds
  // everything again.
  s.set_int("InitialValue", 1);
}

void GameManager::on_enable() {
  // Prevents a second set of listeners, which would handle each scene load twice and overwrite the
  // ids needed to remove the first set.
  if (registered_) return;
  // Relies on awake() having set _instance already. A duplicate stops here and leaves registered_
  // false, so its on_disable() has nothing to remove.
  if (_instance != this) return;
  engine::World& w = game_object().world();
  loaded_listener_ = w.scene_loaded.add([this](const std::string& scene) { OnSceneLoaded(scene); });
  // A scene that cannot be built leaves the player where they are: release the pending change
  // so the next tap can try again.
  failed_listener_ = w.scene_failed.add([this](const std::string& scene, const std::string&) {
    engine::debug_log_error("Scene " + scene + " could not be loaded");
    IsLoadingDisableAfterAdsOfInter = false;
    set_active(Loading, false);
    sceneshift = false;
  });
  registered_ = true;
}

void GameManager::on_disable() {
  if (!registered_) return;
  engine::World& w = game_object().world();
  w.scene_loaded.remove(loaded_listener_);
  w.scene_failed.remove(failed_listener_);
  registered_ = false;
}

void GameManager::on_destroy() {
  // Without this the static signal would keep a callback holding a dangling this.
  FirebaseInitialize::RemoteDataReady.remove(remote_data_listener_);
  // A destroyed duplicate must not clear the pointer to the instance that stays.
  if (_instance == this) _instance = nullptr;
}

void GameManager::start() {
  if (_instance != this) return;
  if (services::installed()) services::game_analytics().initialize();
  engine::device::set_keep_awake(true);
  // The two "new" markers last for one run of the game only; they are cleared at each start,
  // whatever the previous run stored.
  prefs().set_int("NewToolUnlocked", 0);
  prefs().set_int("NewCharacterUnlocked", 0);
  AppMatricaCustomFunc::ReportCustomEvent("User", "GameFlow", "Splash");
  if (FirebaseInitialize::instance)
    FirebaseInitialize::instance->LogEventGame(EventSrt + "_splash");
  GameAnalyticsDesignEvent(EventSrt + "_splash");
}

void GameManager::update() {
  engine::World& w = game_object().world();
  // Opening the panel sets the time scale to 0, so a key held over several frames opens it once.
  // The test wants exactly 1, so Back is also ignored while anything else has changed the scale.
  // NotNo() restores 1 and with it this check.
  if (w.input().key_held(engine::Key::Back) && w.time().time_scale == 1.0f) {
    set_active(ExitPanal, true);
    w.set_time_scale(0);
  }
}

// ---- scene flow --------------------------------------------------------------------------------

void GameManager::SceneShiftFunc(float Delay, float LoadingActiveDelay,
                                 const std::string& SceneName) {
  // Further requests, such as a double tap, are dropped until OnSceneLoaded() or the scene_failed
  // listener clears the latch. Each path out of a scene change has to clear it, or no later change
  // can start.
  if (sceneshift) return;
  sceneshift = true;
  engine::start_routine(*this, SceneShiftDelay(Delay, LoadingActiveDelay, SceneName));
}

// Takes SceneName by value because the coroutine goes on after SceneShiftFunc() has returned, when
// a reference to the caller's string could be dangling.
engine::Routine GameManager::SceneShiftDelay(float Delay, float LoadingActiveDelay,
                                             std::string SceneName) {
  // Checked once, before the waits. With a LoadingActiveDelay of 0.5 and a Delay of 2, a ready
  // interstitial means the loading screen shows at 0.5 s and the scene loads at 2.5 s; otherwise
  // the scene loads at 0.5 s with no loading screen.
  bool ready = AdsManager::Instance && AdsManager::Instance->HasInterstitial();
  if (ready) {
    // Marks the change as still pending. OnSceneLoaded() and the scene_failed listener clear it,
    // which cancels the load after the waits.
    IsLoadingDisableAfterAdsOfInter = true;
    SceneNamePre = SceneName;
    co_await engine::wait(LoadingActiveDelay);
    LoadingTrue();
    co_await engine::wait(Delay);
    // LoadSceneAfterInter: a scene that loaded meanwhile has cleared the flag.
    if (IsLoadingDisableAfterAdsOfInter) {
      set_active(Loading, false);
      game_object().world().load_scene(SceneNamePre);
    }
  } else {
    co_await engine::wait(LoadingActiveDelay);
    game_object().world().load_scene(SceneName);
  }
}

void GameManager::LoadingTrue() {
  set_active(Loading, true);
}

// Hides the loading screen a little after the load. Until then HideMerc() still sees it as active
// and leaves the ad alone.
engine::Routine GameManager::LoadingFalseDelay(float seconds) {
  co_await engine::wait(seconds);
  set_active(Loading, false);
}

// Handles every scene load, whether or not SceneShiftFunc() asked for it. A scene that matches
// none of the names below makes no music call here.
void GameManager::OnSceneLoaded(const std::string& scene) {
  IsLoadingDisableAfterAdsOfInter = false;
  engine::start_routine(*this, LoadingFalseDelay(0.2f));
  auto* sound = ToolsSoundsManager::_instance;
  if (IsHairScene(scene) || scene == "WaxHair") {
    if (sound) sound->BGSoundPlay(sound->UncleGamePlay);
  } else if (scene == "MainMenu") {
    if (sound) sound->BGSoundPlay(sound->MainMenu);
  } else if (scene == "Selection_1") {
    if (sound) sound->BGSoundPlay(sound->Selection);
  }
  // The client of a hair scene walks in and sits down.
  if (IsHairScene(scene)) HairSceneLoaded.raise(scene);
  // Released last: while a requested change is finishing, a HairSceneLoaded listener that calls
  // SceneShiftFunc() is still refused.
  sceneshift = false;
}

// Starts a new pacing run. CalledOnlyOnce is cleared so this request can complete, and a routine
// left from an earlier request is stopped first so its timer cannot finish this one early.
void GameManager::ShowInterStatialAds(int InterCallingIndux, const std::string& scaneName,
                                      engine::GameObject* obj, float time) {
  CalledOnlyOnce = false;
  AfterCallingInterstatialads = InterCallingIndux;
  InterStatialStr = "";
  if (pacing_routine_) engine::stop_routine(pacing_routine_);
  pacing_routine_ = engine::start_routine(*this, RestartCoroutine());
}

bool GameManager::ShouldShowAd() {
  return AdsManager::Instance && AdsManager::Instance->HasInterstitial();
}

// The ad reports back through HandleAfterAdCompletion(), the same function the routine calls after
// its waits, so a callback that comes late or not at all does not hold up the flow.
void GameManager::show_interstitial_now() {
  if (AdsManager::Instance)
    AdsManager::Instance->ShowInterstitials([this] { HandleAfterAdCompletion(); }, InterStatialStr);
}

// Chooses how to present the ad from pakkaAdd, availability and AfterCallingInterstatialads. Every
// path ends in HandleAfterAdCompletion(), including those that show nothing.
engine::Routine GameManager::RestartCoroutine() {
  // The forced request has its own availability test, HasInterstitialFixed(), and falls back to
  // the MREC when that fails. It never reaches the ordinary checks below.
  if (pakkaAdd) {
    if (AdsManager::Instance && AdsManager::Instance->HasInterstitialFixed()) {
      show_interstitial_now();
      co_await engine::wait(0.5);
      set_active(LoadingScreen, false);
      co_await engine::wait(1.0);
      HandleAfterAdCompletion();
    } else {
      if (AdsManager::Instance) AdsManager::Instance->ShowMREC();
      HandleAfterAdCompletion();
    }
    co_return;
  }
  if (!ShouldShowAd()) {
    HandleAfterAdCompletion();
    co_return;
  }
  // A non-zero index shows the ad at once: ad at 0 s, LoadingScreen hidden at 0.5 s, completion at
  // 1.5 s unless the callback came first.
  if (AfterCallingInterstatialads != 0) {
    show_interstitial_now();
    co_await engine::wait(0.5);
    set_active(LoadingScreen, false);
    co_await engine::wait(1.0);
    HandleAfterAdCompletion();
    co_return;
  }
  // Index 0 covers the game before the ad: LoadingScreen at 0 s, ad at 1 s, screen hidden at 1.5
  // s, completion at 2.5 s at the latest.
  set_active(LoadingScreen, true);
  co_await engine::wait(1.0);
  show_interstitial_now();
  co_await engine::wait(0.5);
  set_active(LoadingScreen, false);
  co_await engine::wait(1.0);
  HandleAfterAdCompletion();
}

void GameManager::HandleAfterAdCompletion() {
  // Both the ad callback and the routine's timer arrive here. The first does the work and the
  // second returns, until ShowInterStatialAds() clears the flag again.
  if (CalledOnlyOnce) return;
  // A forced ad counts for one request only; the next goes through the ordinary checks unless
  // pakkaAdd is set again.
  pakkaAdd = false;
  // If the callback came first, this cancels the remaining waits. If the routine itself called,
  // this is its last step, so stopping it skips nothing.
  if (pacing_routine_) engine::stop_routine(pacing_routine_);
  pacing_routine_ = 0;
  set_active(LoadingScreen, false);
  CalledOnlyOnce = true;
}

void GameManager::InitializedAbTest() {
  auto* f = FirebaseInitialize::instance;
  // Linear flow is the default. Only a value that is present and exactly "false" turns it off; a
  // missing instance, a missing value or other text such as "False" leaves it on.
  LinearFlow = !(f && f->LinearFlow && *f->LinearFlow == "false");
}

// ---- dialogs -----------------------------------------------------------------------------------

void GameManager::locked_dialogue_disable() {
  click();
  for (auto& o : things_locked_Dialogue) set_active(o, false);
  set_active(Locked_dialogue, false);
}

void GameManager::Unlocked_dialogue_disable() {
  click();
  newUnlocked = false;
  for (auto& o : things_Unlocked_Dialogue) set_active(o, false);
  set_active(UnLocked_dialogue, false);
  // Raised after newUnlocked is cleared and the dialog hidden, so listeners see the closed state.
  UnlockedDialogClosed.raise();
}

// The stored flag, the two buttons and the volume must change together, because awake() rebuilds
// the buttons and volume from the flag alone.
void GameManager::SoundsOnOff() {
  click();
  if (prefs().get_int("SoundOnOff") != 0) {
    set_active(Sound_Off, true);
    set_active(SoundOn, false);
    prefs().set_int("SoundOnOff", 0);
    set_listener_volume(0);
  } else {
    set_active(Sound_Off, false);
    set_active(SoundOn, true);
    prefs().set_int("SoundOnOff", 1);
    set_listener_volume(1);
  }
}

void GameManager::PersonalisedAdsOnOff() {
  click();
  if (prefs().get_int("PersonlizedAdsOnOff") != 0) {
    set_active(personlized_ads_off, true);
    set_active(personlized_ads_On, false);
    prefs().set_int("PersonlizedAdsOnOff", 0);
  } else {
    set_active(personlized_ads_off, false);
    set_active(personlized_ads_On, true);
    prefs().set_int("PersonlizedAdsOnOff", 1);
  }
}

// The reward is given in the callback, not here. Without an AdsManager nothing is requested and
// nothing is granted.
void GameManager::request_rewarded() {
  if (AdsManager::Instance)
    AdsManager::Instance->ShowRewarded([this] { ClaiRewardCallerFun(); }, "");
}

void GameManager::Watch_video_Btn() {
  click();
  // Offline, the player gets the dialog in place of an ad request.
  if (!engine::device::internet_reachable()) {
    set_active(No_internet_dialogue, true);
    return;
  }
  request_rewarded();
}

void GameManager::watch_Video_yes() {
  click();
  request_rewarded();
  // The dialog closes as soon as the ad is requested, without waiting for the result.
  set_active(Reward_video_dialogue, false);
}

void GameManager::Watch_video_No() {
  click();
  set_active(Reward_video_dialogue, false);
}

// AddCallingIndux is read when the ad reports back, so it must still hold the requester's value
// then. 1 rewards the selected character, 0 grants the dye, and other values grant nothing.
void GameManager::ClaiRewardCallerFun() {
  if (AddCallingIndux == 1) {
    invoke("SelectetionReward", 0.2f);
  } else if (AddCallingIndux == 0) {
    // Listeners run before RewardReceived is stored, so one that reads the key during the signal
    // still sees the old value.
    RewardReceivedAfterVideoComplete();
    prefs().set_int("RewardReceived", 1);
  }
}

void GameManager::RewardReceivedAfterVideoComplete() {
  DyeRewardGranted.raise();
}

void GameManager::SelectetionReward() {
  // The character is looked up when the 0.2 s delay has passed; if the reference gives nothing by
  // then, the reward is skipped.
  if (SelectChar* c = currentSelectedChar.get()) c->AfterAddFun();
}

void GameManager::Privacy_policy_Accept() {
  click();
  set_active(Privacy_Policy_dialogue, false);
  prefs().set_int("PrivacyPolicy", 1);
  // The banner is asked for once the acceptance has been stored.
  if (AdsManager::Instance) AdsManager::Instance->ShowBanner();
}

void GameManager::Privacy_policy_Visit() {
  click();
  engine::device::open_url(PrivacyPolicy_Link);
}

void GameManager::TermsandCondition_Visit() {
  click();
  engine::device::open_url(TermsandCondition_Link);
}

void GameManager::RateUs_Visit() {
  click();
  engine::device::open_url(RateUs_Link);
  // Set as soon as the link is opened, whatever the player does there; from then on RatePrompt()
  // returns at once.
  prefs().set_int("IsRated", 1);
  set_active(RateUs_dialogue, false);
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEvent("Rateus_click_yes");
}

// Leaves IsRated alone, so RatePrompt() will ask again after five more calls.
void GameManager::rateUs_no() {
  click();
  set_active(RateUs_dialogue, false);
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEvent("Rateus_click_no");
}

void GameManager::MoreApps_Visit() {
  click();
  engine::device::open_url(MoreApp_link);
}

void GameManager::No_videoAvailable_Ok() {
  click();
  set_active(No_videoAvailable_dialogue, false);
}

void GameManager::No_Internet_Ok() {
  click();
  set_active(No_internet_dialogue, false);
}

void GameManager::setting_Ok() {
  click();
  set_active(Settings_dialogue, false);
}

void GameManager::Exitgame() {
  click();
  game_object().world().quit();
}

void GameManager::NotNo() {
  click();
  // Undoes the pause from update(); without it the game would stay frozen behind the closed panel.
  game_object().world().set_time_scale(1);
  set_active(ExitPanal, false);
}

void GameManager::RatePrompt() {
  engine::Store& s = prefs();
  if (s.get_int("IsRated") != 0) return;
  int shown = s.get_int("IsRateDialogueShownTime");
  // Counts the calls that do not ask. Starting from 0, calls one to five raise the counter to 5
  // and the sixth shows the dialog and resets it, so an unrated game asks on every sixth call.
  if (shown < 5) {
    s.set_int("IsRateDialogueShownTime", shown + 1);
    return;
  }
  set_active(RateUs_dialogue, true);
  s.set_int("IsRateDialogueShownTime", 0);
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEvent("Rateus_Show");
}

void GameManager::HideMrec() {
  // The string names the other method, HideMerc(), which does the hiding after 0.7 s.
  invoke("HideMerc", 0.7f);
}

void GameManager::HideMerc() {
  // If the loading screen is up when the delay ends, the ad stays; this call does not try again
  // later.
  if (Loading && Loading->active_self()) return;
  if (AdsManager::Instance) AdsManager::Instance->HideMREC();
}

void GameManager::AddBuble(engine::GameObject* obj) {
  bubble.emplace_back(obj);
}

// Goes from the newest bubble to the oldest. The entries stay in the list afterwards, so get() is
// checked for each one.
void GameManager::RemoveBubbles() {
  for (auto it = bubble.rbegin(); it != bubble.rend(); ++it)
    if (engine::GameObject* b = it->get()) game_object().world().destroy(b);
}

// ---- binding -----------------------------------------------------------------------------------

void GameManager::bind(engine::ClassBuilder<GameManager>& b) {
  using T = GameManager;
  // Ties the member names to their strings. "SelectetionReward" and "HideMerc" are also passed to
  // invoke() in this class, so a changed string has to change in both places.
  // CurrentCharSelectIndux is given only a getter, which converts it to a double.
  b.field("Loading", &T::Loading)
      .field("Locked_dialogue", &T::Locked_dialogue)
      .field("UnLocked_dialogue", &T::UnLocked_dialogue)
      .field("Reward_video_dialogue", &T::Reward_video_dialogue)
      .field("No_videoAvailable_dialogue", &T::No_videoAvailable_dialogue)
      .field("Privacy_Policy_dialogue", &T::Privacy_Policy_dialogue)
      .field("No_internet_dialogue", &T::No_internet_dialogue)
      .field("Settings_dialogue", &T::Settings_dialogue)
      .field("RateUs_dialogue", &T::RateUs_dialogue)
      .field("Locked_dialogue_texts", &T::Locked_dialogue_texts)
      .field("Photos_to_Unlock_tools", &T::Photos_to_Unlock_tools)
      .field("things_Unlocked_Dialogue", &T::things_Unlocked_Dialogue)
      .field("things_locked_Dialogue", &T::things_locked_Dialogue)
      .field("Unlocked_dialogue_texts", &T::Unlocked_dialogue_texts)
      .field("newUnlocked", &T::newUnlocked)
      .field("currentSelectedChar", &T::currentSelectedChar)
      .field("AddCallingIndux", &T::AddCallingIndux)
      .field("SoundOn", &T::SoundOn)
      .field("Sound_Off", &T::Sound_Off)
      .field("personlized_ads_On", &T::personlized_ads_On)
      .field("personlized_ads_off", &T::personlized_ads_off)
      .field("PrivacyPolicy_Link", &T::PrivacyPolicy_Link)
      .field("TermsandCondition_Link", &T::TermsandCondition_Link)
      .field("RateUs_Link", &T::RateUs_Link)
      .field("MoreApp_link", &T::MoreApp_link)
      .field("ExitPanal", &T::ExitPanal)
      .field("bubble", &T::bubble)
      .field("LinearFlow", &T::LinearFlow)
      .field("sceneshift", &T::sceneshift)
      .field("pakkaAdd", &T::pakkaAdd)
      .field("EventSrt", &T::EventSrt)
      .property("CurrentCharSelectIndux",
                [](const T& g) { return engine::Value::of(double(g.CurrentCharSelectIndux())); })
      .field("SceneNamePre", &T::SceneNamePre)
      .field("IsLoadingDisableAfterAdsOfInter", &T::IsLoadingDisableAfterAdsOfInter)
      .field("ii", &T::ii)
      .field("CalledOnlyOnce", &T::CalledOnlyOnce)
      .field("InterStatialStr", &T::InterStatialStr)
      .field("AfterCallingInterstatialads", &T::AfterCallingInterstatialads)
      .field("LoadingScreen", &T::LoadingScreen)
      .method("locked_dialogue_disable", &T::locked_dialogue_disable)
      .method("Unlocked_dialogue_disable", &T::Unlocked_dialogue_disable)
      .method("SoundsOnOff", &T::SoundsOnOff)
      .method("PersonalisedAdsOnOff", &T::PersonalisedAdsOnOff)
      .method("Watch_video_Btn", &T::Watch_video_Btn)
      .method("watch_Video_yes", &T::watch_Video_yes)
      .method("Watch_video_No", &T::Watch_video_No)
      .method("Privacy_policy_Accept", &T::Privacy_policy_Accept)
      .method("Privacy_policy_Visit", &T::Privacy_policy_Visit)
      .method("TermsandCondition_Visit", &T::TermsandCondition_Visit)
      .method("RateUs_Visit", &T::RateUs_Visit)
      .method("rateUs_no", &T::rateUs_no)
      .method("MoreApps_Visit", &T::MoreApps_Visit)
      .method("No_videoAvailable_Ok", &T::No_videoAvailable_Ok)
      .method("No_Internet_Ok", &T::No_Internet_Ok)
      .method("setting_Ok", &T::setting_Ok)
      .method("Exitgame", &T::Exitgame)
      .method("NotNo", &T::NotNo)
      .method("RatePrompt", &T::RatePrompt)
      .method("HideMrec", &T::HideMrec)
      .method("HideMerc", &T::HideMerc)
      .method("RemoveBubbles", &T::RemoveBubbles)
      .method("SelectetionReward", &T::SelectetionReward)
      .method("RewardReceivedAfterVideoComplete", &T::RewardReceivedAfterVideoComplete)
      .method("HandleAfterAdCompletion", &T::HandleAfterAdCompletion)
      .method("InitializedAbTest", &T::InitializedAbTest)
      .method("LoadingTrue", &T::LoadingTrue);
}
