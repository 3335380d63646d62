// The one game-wide object: scene changes with their loading panel and interstitial decision,
// the back key and exit panel, the game-wide dialogs, settings toggles, rewarded unlocks,
// the rate prompt and the registry of foam bubbles.
#pragma once
#include <string>
#include <vector>

#include "platform/binding.h"
#include "platform/object.h"
#include "platform/routine.h"
#include "platform/ui.h"
#include "platform/signal.h"

class SelectChar;

class GameManager : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  static GameManager* _instance;

  Obj Loading;
  Obj Locked_dialogue, UnLocked_dialogue, Reward_video_dialogue, No_videoAvailable_dialogue,
      Privacy_Policy_dialogue, No_internet_dialogue, Settings_dialogue, RateUs_dialogue;
  engine::Handle<engine::Text> Locked_dialogue_texts;
  std::vector<int> Photos_to_Unlock_tools;
  std::vector<Obj> things_Unlocked_Dialogue, things_locked_Dialogue;
  engine::Handle<engine::Text> Unlocked_dialogue_texts;
  bool newUnlocked = false;
  engine::Handle<SelectChar> currentSelectedChar;
  int AddCallingIndux = 0;
  Obj SoundOn, Sound_Off, personlized_ads_On, personlized_ads_off;
  std::string PrivacyPolicy_Link, TermsandCondition_Link, RateUs_Link, MoreApp_link;
  Obj ExitPanal;
  std::vector<Obj> bubble;
  bool LinearFlow = true;
  bool sceneshift = false;
  bool pakkaAdd = false;
  std::string EventSrt;
  std::string SceneNamePre;
  bool IsLoadingDisableAfterAdsOfInter = false;
  int ii = 0;
  bool CalledOnlyOnce = false;
  std::string InterStatialStr;
  int AfterCallingInterstatialads = 0;
  Obj LoadingScreen;

  int CurrentCharSelectIndux() const { return current_char_select_indux_; }
  void SetCurrentCharSelectIndux(int v) { current_char_select_indux_ = v; }

  void awake() override;
  void on_enable() override;
  void on_disable() override;
  void start() override;
  void update() override;
  void on_destroy() override;

  // Scene flow.
  void SceneShiftFunc(float Delay, float LoadingActiveDelay, const std::string& SceneName);
  void OnSceneLoaded(const std::string& scene);
  void ShowInterStatialAds(int InterCallingIndux, const std::string& scaneName,
                           engine::GameObject* obj, float time);
  bool ShouldShowAd();
  void HandleAfterAdCompletion();
  void InitializedAbTest();
  void LoadingTrue();

  // Dialog buttons.
  void locked_dialogue_disable();
  void Unlocked_dialogue_disable();
  void SoundsOnOff();
  void PersonalisedAdsOnOff();
  void Watch_video_Btn();
  void watch_Video_yes();
  void Watch_video_No();
  void Privacy_policy_Accept();
  void Privacy_policy_Visit();
  void TermsandCondition_Visit();
  void RateUs_Visit();
  void rateUs_no();
  void MoreApps_Visit();
  void No_videoAvailable_Ok();
  void No_Internet_Ok();
  void setting_Ok();
  void Exitgame();
  void NotNo();

  // Operations used by other screens.
  void RatePrompt();
  void HideMrec();
  void HideMerc();
  void AddBuble(engine::GameObject* obj);
  void RemoveBubbles();
  void SelectetionReward();
  void ClaiRewardCallerFun();
  // Unlocks the dye named by "HairColor_Name" after its rewarded video and chooses it.
  void RewardReceivedAfterVideoComplete();

  // What the game manager announces to the scenes above it.
  // A hair scene has loaded and its client may walk in (the scene's name).
  static engine::Signal<std::string> HairSceneLoaded;
  // A dye's rewarded video has been watched; the reward is the dye "HairColor_Name" names.
  static engine::Signal<> DyeRewardGranted;
  // The dialog announcing an unlocked item has been closed.
  static engine::Signal<> UnlockedDialogClosed;

  // The analytics prefix `EventSrt` of the game manager, or "" when there is none.
  static std::string event_prefix();

  static bool IsHairScene(const std::string& scene);
  static void bind(engine::ClassBuilder<GameManager>& b);

 private:
  void initialValue();
  void click();
  void request_rewarded();
  engine::Routine SceneShiftDelay(float Delay, float LoadingActiveDelay, std::string SceneName);
  engine::Routine LoadingFalseDelay(float seconds);
  engine::Routine RestartCoroutine();
  void show_interstitial_now();
  static void set_active(const Obj& o, bool on);

  int current_char_select_indux_ = 0;
  int loaded_listener_ = 0, failed_listener_ = 0, remote_data_listener_ = 0;
  engine::RoutineId pacing_routine_ = 0;
  bool registered_ = false;
};
