// The controller of a hair scene: the chosen tool, the press going on, the strands touched in it,
// the progress counters the strands keep, and the scene objects the tools show and hide. What each
// tool does is a row of the tool tables in salon/tools/; the methods here are their entry points.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "platform/ui.h"
#include "shell/SceneController.h"

class DrawLines;  // salon/DrawLines.h: the hairline overlay (a paint layer)
class HairPropertyScript;

class HairControllManager : public SceneController {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  using SpriteRef = std::shared_ptr<engine::Sprite>;

  // The chosen tool.
  enum class Controller : int {
    None = 0,
    brushing = 1,
    Cutting = 2,
    Growing = 3,
    Toweling = 4,
    dryer = 5,
    shower = 6,
    HairColours = 7,
    HairShape = 8,
    machine = 9,
    Razer = 10,
    Shampoo = 11
  };
  // The chosen dye (a strand's HairColours value is this + 1).
  enum class selectedcolour : int {
    darkbrown = 0,
    Grey = 1,
    lightbrown = 2,
    UncleHair = 3,
    Yellow = 4,
    Skyblue = 5,
    YellowBrown = 6,
    BluePurple = 7,
    GreenYellowBrown = 8,
    lightpurpleblue = 9,
    pinkblue = 10,
    redyellow = 11,
    yelloworange = 12,
    None = 13
  };
  // The chosen shape tool.
  enum class selectedHairShape : int { straight = 0, Twisted = 1, None = 2 };

  static HairControllManager* _instance;

  // ---- fields, in declaration order ----
  std::vector<Obj> allHairs;
  std::vector<SpriteRef> StraightColours;  // scene: 13, HairColours order 1..13
  std::vector<SpriteRef> TwistedColours;   // scene: 13
  std::vector<Obj> Razer_Btn_items, Machine_Btn_items, HairDryer_Btn_items, Straigtner_Btn_items,
      curler_Btn_items;
  Obj Razer_Btn_Lock, Machine_Btn_Lock, HairDryer_Btn_Lock, Straigtner_Btn_Lock, curler_Btn_Lock;
  engine::Handle<engine::Camera> mainCamera;
  float cameraZdistance = 0;
  Obj Hairsparents;
  std::vector<Obj> selected;
  bool mouseisdown = false;
  Controller selectedcontroller = Controller::None;
  float HairDryerdegrees = 0;    // scene; must not be 0
  float HairDryerbaseAngle = 0;  // scene, degrees
  Obj CuttingTrail, HairBrushTrail, TowelTrail, MachineTrial;
  Obj Shower;
  Obj SmileFace, SimpleFace, CloseFace, OpenFace, FullclosedEyes, fullOpeneye, midcloseeye;
  Obj head;
  Obj HairDrop;
  Obj Avatar;
  Obj growHairText;
  engine::Handle<engine::ScrollRect> Tools_scroller;
  std::vector<Obj> shampoo_bubblesList;
  Obj lefteyeball_script, righteyeball_script;  // the eyes that follow the finger
  Obj IroningSmokePartical;
  Obj PaintSmokeParticalGrey, PaintSmokeParticalDarkBrown, PaintSmokeParticalLightBrown, smokeuncle,
      smokeyellow, smokeskyblue, smokeyellowbrown, smokebluepurple, smokegreenyellowbrown,
      smokelightpurpleblue, smokepinkblue, smokeredyellow, smokeyelloworange;
  Obj HairSteamParticals;
  Obj HairGrowParticals;
  engine::Handle<engine::Animator> ToolsAnimator;
  engine::Handle<engine::Animator> CharacterAnimator;
  SpriteRef HairLineSprite;
  engine::Handle<engine::ScrollSnap> pagemanager;
  selectedcolour UserSelectedColour = selectedcolour::darkbrown;
  selectedHairShape UserSelectedShape = selectedHairShape::straight;
  engine::Vec3 eyeposition;
  Obj Touch_trigger;
  Obj shampoo_bubbles;
  Obj handTutorial, handTutorialShower, handTutorialHairdryer;
  Obj HandHairGrowtut, HandRazertut, HandMachinetut, HandHairDryertut, HandStarightnertut,
      HandCurlertut;
  Obj ShampooBtnHand_tut, ShowerBtnHand_tut, TowelBtnHand_tut;
  engine::Handle<engine::Button> camera_btn, menu_btn, Album_btn, Framemenu_btn;
  Obj RewardVideo_btn;
  std::vector<engine::Handle<engine::Button>> HairColourBtns;           // scene: 13
  std::vector<engine::Handle<engine::Button>> HairColourBtns_Rewarded;  // scene: 13
  std::vector<engine::Handle<engine::Button>> HairColourBtns_01_Demo;   // scene: 7
  std::vector<engine::Handle<engine::Button>> HairColourBtns_02_Demo;   // scene: 6
  std::vector<engine::Vec3> HairColourBtns_Positions_01;                // scene: 7 entries
  std::vector<engine::Vec3> HairColourBtns_Positions_02;                // scene: 6 entries
  bool Photoshot = false;
  engine::Handle<DrawLines> HairBlackLine;
  float HairsRegister = 0;
  float Haircomparison = 0;
  int disableHairsNumber = 0;
  float tutorialTowelValue = 0;
  engine::Handle<engine::ParticleSystem> registerpartical;
  Obj ProgressBar, Shampoo_Icon, Towel_Icon, Shower_Icon;
  engine::Handle<engine::UiImage> fill_bar;
  int CurrentlyPlayingCharacterNumber = 0;
  bool hairline = false;
  float headDryerbaseAngle = 0, HeadDryerdegrees = 0;
  bool showAd = false;

  // The number of dyes; StraightColours, TwistedColours, HairColourBtns and
  // HairColourBtns_Rewarded must hold one entry for each.
  static constexpr int kDyeCount = 13;

  // ---- engine steps ----
  void awake() override;
  void start() override;
  void update() override;
  void on_destroy() override;

  // ---- controller (HairControllManager.cpp; hair_brush and the tool buttons: _tools.cpp) ----
  // True when the pointer is over any user-interface element.
  static bool IsPointerOverUIObject();
  void touchtriggerpos();
  void eyepositionsetting();
  void hair_brush();

  void NothingSelected_btn();
  void BeforeAllFunctions();
  void HairBrushController_Btn();
  void CuttingController_Btn();
  void GrowingController_Btn();
  void TowelingController_Btn();
  void dryerController_Btn();
  void Shower_btn();
  void Shampoo_btn();
  void GrowHairtextActive();
  void HideHands();

  void startexpressions();
  void hairdryerexpressions();
  void cuttingexpressions();
  void Towelexpressions();
  void HairColourexpressions();
  void HairBrushexpressions();
  void Showerexpressions();
  void Machinexpressions();
  void Ironingexpressions();
  void Growingexpressions();

  void BrushTrailFunc();
  void CuttingTrailFunc();
  void TowelTrailFunc();
  void MachineTrailFunc();
  void TrailsFalse();
  void HairColourFalse();
  void HairGrowParticalsFalse();
  void HairSteamParticalsFalse();

  // Entrance routine, started by the game manager on its own object when a hair scene loaded.
  engine::Routine AnimationSittingDelay();
  void AnimationSitting();

  void Home();
  void frameBack();
  void Album_Gallery();

  // ---- shared helpers for the tool operations ----
  // The strand script of a strand object, or nullptr.
  static HairPropertyScript* strand(const Obj& o);
  // The number of strands, as the float the counters are compared with.
  float strand_count() const { return static_cast<float>(allHairs.size()); }
  // Every strand hidden.
  bool bald() const { return static_cast<int>(allHairs.size()) == disableHairsNumber; }
  // `angle` truncated toward zero to a whole number of 360/steps degree steps.
  static float snap_angle(float angle, float steps);
  // Activates or deactivates `o` when it exists.
  static void show(const Obj& o, bool on);

  // The scene controller's view of this salon (HairControllManager_scene.cpp).
  bool pressed() const override { return mouseisdown; }
  bool photo_shot() const override { return Photoshot; }
  engine::Vec3 eye_target() const override { return eyeposition; }
  int chosen_tool() const override { return static_cast<int>(selectedcontroller); }
  engine::ParticleSystem* completion_effect() const override { return registerpartical.get(); }
  int client_number() const override { return CurrentlyPlayingCharacterNumber; }
  engine::GameObject* full_open_eye() const override { return fullOpeneye.get(); }
  void put_tools_away() override;
  bool is_chosen_tool_button(const engine::Button& button) const override;
  const ToolsSoundsManager::Clip* drag_sound() const override;
  // Unlocks the dye named by "HairColor_Name" after its rewarded video and chooses it.
  void GrantDyeReward();

  static void bind(engine::ClassBuilder<HairControllManager>& b);

  // ======== tool entry points into salon/tools/ (HairControllManager_tools.cpp) ========
  void Cutting();
  void Toweling();
  void Hairdryer();
  void HairShower();
  void Shampoo();
  void Growing();
  void Machine();
  void shave();
  void HairsColour();
  void HairsShape();
  void machine_Btn();
  void shaving_btn();
  void StraightHairs_Btn();
  void TwistedHairs_Btn();
  // -------- declarations added for the tools go below --------

  // ======== locks, dye bar and tutorials (HairControllManager_locks.cpp) ========
  // The five lockable tools, in the order they are processed at scene start.
  enum class LockableTool : int {
    Razor = 0,
    Curler = 1,
    Trimmer = 2,
    HairDryer = 3,
    Straightener = 4
  };
  // The locked-tool response (message, sound, picture, toast, vibration).
  void locked_tool_response(LockableTool tool);
  void lockingUnlockingFunc();
  void ShuffleButtonPositions_01();
  void ShuffleButtonPositions_02();
  void SetUnlockDialogue();
  void Show_Rewarded_Video();
  void Show_Rewarded_Video_Hairs(std::string HairColor_Name);
  void hairColour(int selectedcolourNumber);
  void hairColourAutoAfterRewardedAd(int selectedcolourNumber);
  // -------- declarations added for the locks go below --------
  // Makes dye button `dye` usable: interactable, its bottle white, its video badge hidden.
  void show_dye_unlocked(int dye);
  // Where a dye bottle stands, as the shuffle records and moves it: for an interface element the
  // pivot point of its rectangle in reference pixels from its parent's corner (what the layout
  // draws from), otherwise its world position.
  static engine::Vec3 bottle_place(const engine::Handle<engine::Button>& bottle);

 private:
  // The game manager's announcements this controller answers (HairControllManager_scene.cpp).
  void listen_to_game_manager();
  void stop_listening_to_game_manager();
  int scene_loaded_listener_ = 0, dye_reward_listener_ = 0;
};
