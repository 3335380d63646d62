// The loading panel's behaviours: the ad request made when the panel shows (two variants), the
// shower that drips drops while it shows, and the container whose bar fills with every drop.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/physics.h"
#include "platform/routine.h"
#include "platform/ui.h"

// Requests the interstitial when shown; shows the rectangle only when none could be requested.
class loading_adCall : public engine::Component {
 public:
  void on_enable() override;
  void on_disable() override;
  static void bind(engine::ClassBuilder<loading_adCall>& b) {}

 private:
  engine::Routine AdRoutine();
};

// Requests the interstitial when shown and always ends with the rectangle on the panel.
class loading_adCallOnLoading : public engine::Component {
 public:
  void on_enable() override;
  void on_disable() override;
  static void bind(engine::ClassBuilder<loading_adCallOnLoading>& b) {}

 private:
  engine::Routine AdRoutine();
};

// Drops a copy of Drop every Time seconds while shown. The drops fall as physics bodies; a drop
// that is also a UI element is drawn where its body is, at 100 reference pixels per world unit.
class LoadingShowerDrops : public engine::Component {
 public:
  engine::Handle<engine::GameObject> Drop;
  float Time = 0.5f;

  void on_enable() override;
  void late_update() override;
  static void bind(engine::ClassBuilder<LoadingShowerDrops>& b);

 private:
  engine::Routine DropLoop();
};

// The container: each drop that falls in raises the fill bar by 0.08 and is removed.
class LoadingDrop : public engine::Component {
 public:
  engine::Handle<engine::UiImage> LoadingFill;

  void on_trigger_enter(engine::Collider2D& other) override;
  void on_disable() override;
  static void bind(engine::ClassBuilder<LoadingDrop>& b);
};
