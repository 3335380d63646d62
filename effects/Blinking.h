// Timed on/off loops: blinking eyes and the blinking light of the rewarded-video buttons. Each
// loop is two delayed calls by name that schedule each other for as long as the object exists.
#pragma once
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/render.h"
#include "platform/ui.h"

// Hides both eye sprites for 1.2-1.4 s and shows them for 0.2-0.3 s, in turn.
class Blink_Effect_Varnel : public engine::Component {
 public:
  engine::Handle<engine::SpriteRenderer> lefteye;
  engine::Handle<engine::SpriteRenderer> righteye;

  void start() override;
  void Activate();
  void De_Activate();
  static void bind(engine::ClassBuilder<Blink_Effect_Varnel>& b);
};

// Switches the light image off for 0.2-0.9 s and on for 0.2-0.3 s, in turn.
class rewardvideoIcon : public engine::Component {
 public:
  engine::Handle<engine::UiImage> Light_blinking;

  void start() override;
  void Activate();
  void De_Activate();
  static void bind(engine::ClassBuilder<rewardvideoIcon>& b);
};
