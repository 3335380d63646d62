// Turning sprites: a tool that tilts with the finger while pressed, and a steady spinner.
#pragma once
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"

// Tilts its object by 10 degrees per world unit of the finger's horizontal position while a press
// lasts, and snaps upright on release.
class Rotate : public engine::Component {
 public:
  float _sensitivity = 0.4f;
  engine::Vec3 _mouseReference;
  engine::Vec3 _mouseOffset;
  engine::Vec3 _rotation;
  bool _isRotating = false;

  void start() override;
  void update() override;
  static void bind(engine::ClassBuilder<Rotate>& b);
};

// Turns `rotationObj` about the view axis at `speed` turns per minute.
class AutoRotateSprite : public engine::Component {
 public:
  engine::Handle<engine::GameObject> rotationObj;
  float speed = 0;

  void update() override;
  static void bind(engine::ClassBuilder<AutoRotateSprite>& b);
};
