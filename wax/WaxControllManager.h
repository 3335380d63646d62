// The controller of the wax scene: the chosen tool, the press going on, the tool locks and their
// tints, the progress bar, the tutorial hands, the client's face and the leg layers the six steps
// work on, in a fixed order from the wax to the shiner.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/routine.h"
#include "platform/ui.h"
#include "shell/SceneController.h"

class WaxControllManager : public SceneController {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  using Image = engine::Handle<engine::UiImage>;

  // The chosen tool (numbered apart from the hair salon's tools).
  enum class Controller : int {
    None = 0,
    RashCream = 1,
    WaxPaper = 2,
    Shiner = 3,
    Wax = 4,
    Razer = 5,
    Foam = 6
  };

  static WaxControllManager* _instance;

  // ---- fields, in declaration order ----
  engine::Handle<engine::Camera> mainCamera;
  float cameraZdistance = 0;
  bool mouseisdown = false;
  Controller selectedcontroller = Controller::None;
  engine::Handle<engine::ParticleSystem> registerpartical;
  Obj SimpleFace, CloseFace, OpenFace, FullclosedEyes, fullOpeneye, midcloseeye;
  Obj WaxLeftLeg, WaxRightLeg, HairsLeftLeg, HairsRightLeg, FoamLeftLeg, FoamRightLeg, DullLeftLeg,
      DullRightLeg, WaxStrapsLeftLeg, WaxStrapsRightLeg, rashLeftLeg, rashRightLeg, ShineLeftLeg,
      ShineRightLeg;
  engine::Handle<engine::ScrollSnap> pagemanager;
  engine::Handle<engine::Animator> ToolsAnimator, CharacterAnimator;
  engine::Vec3 eyeposition;
  Obj Touch_trigger;
  bool Photoshot = false;
  bool waxLocked = false, WaxPaperLocked = false, FoamLocked = false, RazerLocked = false,
       ShinerLocked = false, RashCreamLocked = false;
  std::vector<Obj> waxbuttonitems, WaxPaperbuttonitems, Foambuttonitems, Razerbuttonitems,
      Shinerbuttonitems, RashCreambuttonitems;
  Obj waxTick, WaxPaperTick, FoamTick, RazerTick, ShinerTick, RashCreamTick;
  Obj waxBtnHand, WaxPaperBtnHand, FoamBtnHand, RazerBtnHand, ShinerBtnHand, RashCreamBtnHand;
  Obj Tut_WorkingHand, WaxPaperworkingHand;
  Obj waxFillbarIcon, WaxPaperFillbarIcon, FoamFillbarIcon, RazerFillbarIcon, ShinerFillbarIcon,
      RashCreamFillbarIcon;
  int waxCompCounter = 0, FoamCompCounter = 0, RazerCompCounter = 0, ShinerCompCounter = 0,
      RashCreamCompCounter = 0;
  float fillbarcompValue = 0;
  float FillValue = 0;
  Image ProgressbarFill;
  Obj ProgressBar;
  engine::Handle<engine::Button> Camerabtn;
  int CurrentlyPlayingCharacterNumber = 0;
  engine::Color FullColor{1, 1, 1, 1};
  engine::Color HalfAlphaColor{1, 1, 1, 0.5f};
  std::vector<Image> waxbuttonitemsImage, WaxPaperbuttonitemsImage, FoambuttonitemsImage,
      RazerbuttonitemsImage, ShinerbuttonitemsImage, RashCreambuttonitemsImage;

  // ---- engine steps ----
  void awake() override;
  void start() override;
  void update() override;
  void on_destroy() override;

  // ---- pointer and probe ----
  // True when the pointer is over any user-interface element.
  static bool IsPointerOverUIObject();
  void touchtriggerpos();
  void eyepositionsetting();

  // ---- working operations, one per tool, run every frame while the tool is chosen ----
  void waxing();
  void waxpaper_Working();
  void Foam_Working();
  void Razer_Working();
  void Shiner_Working();
  void RashCream_Working();

  // ---- tool buttons, locks and tutorials (WaxControllManager_tools.cpp) ----
  void wax_btn();
  void waxpaper_btn();
  void Foam_btn();
  void Razer_btn();
  void Shiner_btn();
  void RashCream_btn();
  void NothingSelected_btn();
  // Tints each tool's button pieces: half transparent while the tool is locked.
  void locked_item_falseFunc();
  // Locks every tool but the wax, as a visit starts.
  void lockAlltools();
  // On the first visit resets the tools' tutorial keys and points a hand at the wax.
  void Tutorial();

  // ---- faces ----
  void startexpressions();
  void waxexpressions();
  void waxpaperexpressions();
  void Foamexpressions();
  void Razerexpressions();
  void Shinerexpressions();
  void RashCreamexpressions();

  // ---- the end of the visit and navigation ----
  // Takes the photo a second from now, as if the camera button had been pressed.
  void screenshot();
  engine::Routine completedelay();
  void Restart();
  void Home();
  void frameback();

  // ---- the steps on the legs (WaxControllManager_steps.cpp) ----
  // What finishing each step does: the next tool opens, with its tick, hand and page.
  void wax_step_done();
  void waxpaper_step_done();
  void foam_step_done();
  void razer_step_done();
  void rashcream_step_done();
  void shiner_step_done();
  // The completion burst and its sound.
  void completion_effect_play();

  // ---- the scene controller's view of the wax scene ----
  bool pressed() const override { return mouseisdown; }
  bool photo_shot() const override { return Photoshot; }
  engine::Vec3 eye_target() const override { return eyeposition; }
  int chosen_tool() const override { return static_cast<int>(selectedcontroller); }
  engine::ParticleSystem* completion_effect() const override { return registerpartical.get(); }
  int client_number() const override { return CurrentlyPlayingCharacterNumber; }
  engine::GameObject* full_open_eye() const override { return fullOpeneye.get(); }
  void put_tools_away() override;
  bool is_chosen_tool_button(const engine::Button& button) const override;
  std::optional<PaintProgress> paint_progress() override;
  bool work_paint_layer(PaintLayer& layer) override;
  void end_press() override { mouseisdown = false; }
  void strip_applied() override;
  void strip_pulled() override;
  void strips_done() override { waxpaper_step_done(); }

  // ---- helpers ----
  static void show(const Obj& o, bool on);
  // The custom event, the primary analytics event and the design event of one gameplay moment;
  // `named_first` sends the two named events before the custom one.
  static void report(const std::string& key, const std::string& value,
                     const std::string& event_name, bool named_first = false);
  static void stop_tool_sound();
  void character_bool(const std::string& name, bool v);
  void tools_bool(const std::string& name, bool v);
  // One tool's row of the button table.
  struct ToolButton {
    bool WaxControllManager::*lock;
    Controller tool;
    const char* tools_bool;
    Obj WaxControllManager::*fill_icon;
    void (WaxControllManager::*own_steps)();
    Obj WaxControllManager::*button_hand;
    const char* tutorial_key;
    Obj WaxControllManager::*working_hand;
    const char* label;
    bool named_events_first;
  };
  // The steps every tool button shares around its own.
  void choose_tool(const ToolButton& b);
  // One working operation's press and release, as its table row gives them.
  void work(const char* character_bool_name, void (WaxControllManager::*press_expression)(),
            void (WaxControllManager::*release_expression)());

  static void bind(engine::ClassBuilder<WaxControllManager>& b);

 private:
  void set_face(const bool (&parts)[6]);
  // The tool buttons' own steps.
  void wax_own_steps();
  void waxpaper_own_steps();
  void foam_own_steps();
  void razer_own_steps();
  void shiner_own_steps();
  void rashcream_own_steps();
};
