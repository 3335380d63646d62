/*
 * On each update the pupil is placed afresh, either at its rest object or at a limited offset from
 * the eyeball's centre towards the controller's eye target. No state is carried between frames.
 */
#include "effects/FollowTouch.h"

#include "shell/SceneController.h"
#include "platform/bind.h"

engine::Vec2 FollowTouch::pupil_offset(engine::Vec3 target, engine::Vec3 eyeball, float radius) {
  engine::Vec2 d{target.x - eyeball.x, target.y - eyeball.y};
  float len = d.length();
  // With radius 1, an offset of (3, 4) has length 5 and shrinks to (0.6, 0.8), then returns as
  // (0.3, 0.8). The tiny-length test avoids dividing by almost zero when the radius is zero.
  if (len > radius) d = len > 0.00001f ? d * (radius / len) : engine::Vec2{};
  return {0.5f * d.x, d.y};
}

void FollowTouch::update() {
  engine::GameObject* pupil = Pupil.get();
  if (!pupil) return;
  SceneController* c = SceneController::current();
  // A taken photo also sends the pupil to rest, even during a press.
  if (!c || !c->pressed() || c->photo_shot()) {
    if (engine::GameObject* rest = eyeballPos.get())
      pupil->transform.set_position(rest->transform.position());
    return;
  }
  engine::GameObject* eye = Eyeball.get();
  if (!eye) return;
  engine::Vec3 centre = eye->transform.position();
  engine::Vec2 off = pupil_offset(c->eye_target(), centre, EyeRadius);
  // The pupil keeps the eyeball's depth.
  pupil->transform.set_position({centre.x + off.x, centre.y + off.y, centre.z});
}

void FollowTouch::bind(engine::ClassBuilder<FollowTouch>& b) {
  b.field("Pupil", &FollowTouch::Pupil)
      .field("Player", &FollowTouch::Player)
      .field("Eyeball", &FollowTouch::Eyeball)
      .field("EyeRadius", &FollowTouch::EyeRadius)
      .field("eyeballPos", &FollowTouch::eyeballPos);
}
