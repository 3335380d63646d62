// The controller of the wax scene: the chosen tool, the press going on, the tool locks and their
// tints, the progress bar, the tutorial hands, the client's face and the leg layers the six steps
// work on, in a fixed order from the wax to the shiner.
#pragma once
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/particles.h"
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

  static void bind(engine::ClassBuilder<WaxControllManager>& b);
};
