// Small scene behaviours: breathing, background cars, the dryer's aimed particles, the tool that
// sounds while dragged over hair, an animator switch, the letterboxing camera, a timed removal and
// the guard against two UI event systems.
#pragma once
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/routine.h"

// Scales its object to 1.02 and back, once a second each way, forever.
class breathingeffects : public engine::Component {
 public:
  void start() override;
  static void bind(engine::ClassBuilder<breathingeffects>& b) {}

 private:
  float shown_ = -1;     // the tween's value last set on the object
  int dir_ = 0;          // which way the breath was going then
  long long step_ = -1;  // the ambient step it was set in
};

// Sends a randomly picked car across the background at start and then every 3 to 9 s.
class BgCarSpanner : public engine::Component {
 public:
  std::vector<engine::Handle<engine::GameObject>> Cars;  // car templates

  void start() override;
  engine::Routine CarSpanDelay();
  // Copies a uniformly picked car template at the template's own placement (nullptr when none).
  engine::GameObject* spawn_car();
  static void bind(engine::ClassBuilder<BgCarSpanner>& b);
};

// Aims its object (its up axis, along which particles are emitted) at `target` every frame.
class HairDryerParticals : public engine::Component {
 public:
  engine::Handle<engine::GameObject> target;

  void update() override;
  static void bind(engine::ClassBuilder<HairDryerParticals>& b);
};

// A tool dragged through the UI that plays the brush or towel sound while over hair.
class Moveandrotateontouch : public engine::Component {
 public:
  engine::Handle<engine::Collider2D> hit;

  void on_ui_drag(const engine::PointerEvent& e) override;
  static void bind(engine::ClassBuilder<Moveandrotateontouch>& b);
};

// Switches off an animator from a scene animation or button.
class DisableAnim : public engine::Component {
 public:
  engine::Handle<engine::Animator> Anim;

  void AnimOff();
  static void bind(engine::ClassBuilder<DisableAnim>& b);
};

// Keeps a 9:16 picture on any screen by letterboxing its camera.
class fixAspect : public engine::Component {
 public:
  void start() override;
  // The viewport (x, y, width, height, normalized) that shows 9:16 on a screen of this size.
  static engine::Rect viewport_for(int screen_width, int screen_height);
  static void bind(engine::ClassBuilder<fixAspect>& b) {}
};

// Removes its object `destroy_time` seconds after its first frame.
class Object_destroyer : public engine::Component {
 public:
  float destroy_time = 1;

  void start() override;
  static void bind(engine::ClassBuilder<Object_destroyer>& b);
};

// When shown, enables its event system and input module unless another event system is current
// (a scene loaded over another must not run two), and disables them otherwise.
class EventSystemEnabler : public engine::Component {
 public:
  engine::Handle<engine::Component> m_EventSystem;
  engine::Handle<engine::Component> m_InputModule;

  void on_enable() override;
  static void bind(engine::ClassBuilder<EventSystemEnabler>& b);
};
