/*
 * One component turns its own object from the pointer's position during a press, and the other
 * adds a steady turn to a separate object. The first keeps its press state in _isRotating between
 * updates.
 */
#include "effects/Rotate.h"

#include "platform/bind.h"

void Rotate::start() {
  _sensitivity = 0.4f;
  _rotation = {0, 0, 0};
}

void Rotate::update() {
  engine::World& w = game_object().world();
  engine::Input& in = w.input();
  // This runs before the press is noted below, so tilting begins on the update after the press. A
  // pointer at world x = 1.5 gives -15 degrees.
  if (_isRotating) {
    if (engine::Camera* cam = w.main_camera()) {
      engine::Vec2 s = in.pointer();
      engine::Vec3 p = cam->screen_to_world({s.x, s.y, 0});
      _mouseOffset = p * 10.0f;
      _rotation.z = -10.0f * p.x;
      transform().set_euler_angles({0, 0, _rotation.z});
    }
  }
  if (in.pointer_down()) {
    _isRotating = true;
    _mouseReference = {0, 0, _rotation.z};
  }
  // Release is handled last, so upright wins over a tilt set earlier in the same update.
  if (in.pointer_up()) {
    transform().set_euler_angles({0, 0, 0});
    _isRotating = false;
  }
}

void Rotate::bind(engine::ClassBuilder<Rotate>& b) {
  b.field("_sensitivity", &Rotate::_sensitivity)
      .field("_mouseReference", &Rotate::_mouseReference)
      .field("_mouseOffset", &Rotate::_mouseOffset)
      .field("_rotation", &Rotate::_rotation)
      .field("_isRotating", &Rotate::_isRotating);
}

void AutoRotateSprite::update() {
  engine::GameObject* o = rotationObj.get();
  if (!o) return;
  // One turn per minute is 6 degrees per second: speed 10 with a delta of 0.02 s adds 1.2 degrees.
  o->transform.local_rotation.z += speed * 6.0f * float(game_object().world().time().delta);
}

void AutoRotateSprite::bind(engine::ClassBuilder<AutoRotateSprite>& b) {
  b.field("rotationObj", &AutoRotateSprite::rotationObj).field("speed", &AutoRotateSprite::speed);
}
