// The touch probe: moved under the finger by the scene's controller while a tool works by touch.
// Every frame it finds the colliders under it; in a hair scene it lays shampoo foam, marks the
// strands it touches for the current press and plays the tool sounds that need hair under them; in
// the wax scene it lays the wax strips on the legs and pulls them off.
#pragma once
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/physics.h"

class HairControllManager;
class SceneController;

class triggertouch : public engine::Component {
 public:
  // Radius of the probe's query circle, in world units.
  static constexpr float kRadius = 0.05f;
  // Most foam bubbles on the head at once; at this count the oldest makes way for the newest.
  static constexpr int kMaxBubbles = 101;

  // ---- fields, in declaration order ----
  std::vector<engine::Handle<engine::Collider2D>> hit;  // every collider under the probe
  engine::Handle<engine::Collider2D> hitSingle;         // the first of them, or none
  int Waxstrips = 0;                                    // wax scene: strips laid on
  int strapsPlayed = 0;                                 // wax scene: strips pulled off
  float fillbartotalvalue = 4;  // wax scene: strip actions that fill the bar
  float fillbarvalue = 0;       // wax scene: strip actions so far

  void update() override;

  static void bind(engine::ClassBuilder<triggertouch>& b);

 private:
  // The wax-paper step: a strip under the probe is laid on, or pulled off once both are on.
  void wax_paper(SceneController& c);
  void lay_foam(HairControllManager& c);
  void select_strands(HairControllManager& c);
  void hair_sounds(HairControllManager& c);
  void razor_sound(HairControllManager& c);
  // The probe's screen depth through the controller's camera.
  float screen_depth(HairControllManager& c) const;

  std::vector<engine::Collider2D*> query_;  // reused query buffer
  engine::Vec3 sound_pos_;  // where the hair sounds last ran (the probe "has moved" from it)
  bool sound_pos_set_ = false;
};
