// One hair strand: keeps the head's hidden-strand count, picks its draw order from its angle,
// drips while wet and counts itself once for the chosen tool when that tool has done its work.
#pragma once
#include <memory>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/routine.h"
#include "salon/StrandPicture.h"

class HairControllManager;

class HairPropertyScript : public engine::Component {
 public:
  enum class HairLayer : int {
    BackHairs = 0,
    LeftHairs = 1,
    RightHair = 2,
    CenterHairs = 3,
    CharacterBehind = 4
  };
  enum class HairColours : int {
    None = 0,
    DarkBrown = 1,
    Grey = 2,
    LightBrown = 3,
    unclehairs = 4,
    Yellow = 5,
    Skyblue = 6,
    YellowBrown = 7,
    BluePurple = 8,
    GreenYellowBrown = 9,
    lightpurpleblue = 10,
    pinkblue = 11,
    redyellow = 12,
    yelloworange = 13
  };
  enum class HairShape : int { straight = 0, Twisted = 1 };

  // Red component of the wet tint the shower leaves (the shower counts strands at exactly it).
  static constexpr float kWetRed = 0.6f;

  // ---- fields, in declaration order ----
  engine::Handle<engine::GameObject> WorldAnchor;  // scene: the strand's root point
  engine::Handle<engine::Camera> mainCamera;
  float cameraZdistance = 0;
  engine::Vec3 initialscale;
  bool enter = false;
  engine::Handle<engine::SpriteRenderer> HairSpriteRenderer;
  int snapdegrees = 0;                         // scene; must not be 0
  float baseAngle = 0;                         // scene, degrees
  HairLayer hairLayer = HairLayer::BackHairs;  // scene
  HairColours HairColour = HairColours::None;  // scene
  HairShape Hairshape = HairShape::straight;   // scene
  bool shower = false;
  float Hairlengthdefault = 0;
  float HairshortLimit = 0;        // scene
  float brushshortninglimit = 0;   // scene
  float HairGrownlimit = 0;        // scene
  float hairbrushSensitivity = 0;  // scene; must not be 0
  float HairGrowspeed = 0;         // scene
  bool disablehaircheck = false;
  bool Growregister = false, cuttingregister = false, MachineRegister = false,
       TowelRegister = false, StraightnerRegister = false, CurlerRegister = false,
       ShowerResgister = false, ShampooResgister = false;
  bool DarkBrownRegister = false, LightBrownRegister = false, GreyRegister = false,
       uncleregister = false, yellowregister = false, skyblueregister = false,
       yellowbrownregister = false, bluepurpleregister = false, greenyellowbrownregister = false,
       lightpurpleblueregister = false, pinkblueregister = false, redyellowregister = false,
       yelloworangeregister = false;
  bool razerregister = false;
  bool dropletbool = false;
  float distsnse = 0;
  int layer = 0;  // scene: draw-order mode and value for LayerValue

  // ---- engine steps ----
  void start() override;
  void update() override;
  // Lays out the strand's picture after every tool has had its say this frame.
  void late_update() override;
  void on_disable() override;

  // ---- operations ----
  // Shows the sprite of (shape, colour) from the controller's lists; out-of-range values and a
  // missing controller change nothing.
  void HairsShapeOrColour(HairShape hairShape, HairColours hairColour);
  // 1: sorting order = layer; 0: the start-up rule from the pointer distance.
  void LayerValue(int idVal);
  // Toggles the horizontal mirroring.
  void flip();
  // Starts the droplet routine.
  void droplet();

  // Whether the strand is shown (its sprite renderer is enabled).
  bool visible() const;
  // The strand's length (local vertical scale).
  float length() const { return transform().local_scale.y; }
  // Local rotation about the view axis in [0, 360).
  float angle() const;
  // The register flag of dye colour k (1..13), or nullptr.
  bool* dye_flag(int k);

  // The sorting order the angle rule gives for a layer and angle, or nothing (keep the order).
  static bool order_for_angle(HairLayer layer, float angle, int& order);

  static void bind(engine::ClassBuilder<HairPropertyScript>& b);

 private:
  engine::Routine droplet_routine();
  // Adds 1.0 to the controller's counter.
  static void count_one(HairControllManager& c);
  // The completion effect: burst, then the register sound.
  static void completion_effect(HairControllManager& c);
  void step_hidden_count(HairControllManager& c);
  void step_draw_order();
  void step_razor(HairControllManager& c, float strands);
  void step_grow(HairControllManager& c, float strands);
  void step_cut(HairControllManager& c, float strands);
  void step_machine(HairControllManager& c, float strands);
  void step_towel(HairControllManager& c, float strands);
  void step_shape(HairControllManager& c, float strands);
  void step_shower(HairControllManager& c, float strands);
  void step_shampoo(HairControllManager& c, float strands);
  void step_dyes(HairControllManager& c, float strands);

  salon::StrandPicture picture_;
};
