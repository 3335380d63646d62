// The shower head: dragged over the head, its spray wets the strands it passes and rinses foam.
#pragma once
#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/physics.h"

class showertrigger : public engine::Component {
 public:
  engine::Handle<engine::Camera> mainCamera;  // scene
  float cameraZdistance = 0;
  engine::Vec3 startposition;                          // scene: rest position
  engine::Handle<engine::GameObject> ShowerParticals;  // scene: the spray
  bool shower = false;                                 // the head is pressed
  engine::Handle<engine::BoxCollider2D> MyCollider2d;
  engine::Color color{0.6f, 0.6f, 0.6f, 1};  // the wet tint

  // The resting collider's height and offset (the spray stretches it downward while pressed).
  static constexpr float kRestHeight = 0.4258662f;
  static constexpr float kRestOffsetY = 0.1710257f;

  // True when the pointer is over any user-interface element.
  static bool IsPointerOverUIObject();

  void start() override;
  void on_pointer_down(const engine::PointerEvent& e) override;
  void on_pointer_drag(const engine::PointerEvent& e) override;
  void on_pointer_up(const engine::PointerEvent& e) override;
  void on_trigger_enter(engine::Collider2D& other) override;
  void on_trigger_exit(engine::Collider2D& other) override;

  static void bind(engine::ClassBuilder<showertrigger>& b);

 private:
  engine::Camera* camera() const;
};
