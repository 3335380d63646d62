// An eye whose pupil follows the finger within the eyeball, and rests while no press goes on.
#pragma once
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"

class FollowTouch : public engine::Component {
 public:
  engine::Handle<engine::GameObject> Pupil;
  engine::Handle<engine::GameObject> Player;  // not read
  engine::Handle<engine::GameObject> Eyeball;
  float EyeRadius = 1;                            // world units
  engine::Handle<engine::GameObject> eyeballPos;  // the pupil's rest position

  void update() override;

  // Where the pupil goes for a pointer target, from the eyeball's centre: the offset is clamped to
  // `radius`, then halved sideways (depth is kept by the caller).
  static engine::Vec2 pupil_offset(engine::Vec3 target, engine::Vec3 eyeball, float radius);

  static void bind(engine::ClassBuilder<FollowTouch>& b);
};
