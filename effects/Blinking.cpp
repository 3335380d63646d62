/*
 * Two components blink by passing control back and forth: Activate hides and queues De_Activate,
 * which shows and queues Activate again. Start only sets off the first call, after 0.2 s. The
 * strings given to invoke match the names registered in bind, so renaming a method means changing
 * both.
 */
#include "effects/Blinking.h"

#include "platform/bind.h"
#include "platform/engine.h"

namespace {

void show(const engine::Handle<engine::SpriteRenderer>& eye, bool on) {
  if (engine::SpriteRenderer* r = eye.get()) r->set_enabled(on);
}

}  // namespace

void Blink_Effect_Varnel::start() {
  invoke("Activate", 0.2f);
}

void Blink_Effect_Varnel::Activate() {
  show(lefteye, false);
  show(righteye, false);
  // The delay is drawn anew each time, so the rhythm varies; both eyes change in the same call and
  // stay in step.
  invoke("De_Activate", game_object().world().random_range(1.2f, 1.4f));
}

void Blink_Effect_Varnel::De_Activate() {
  show(lefteye, true);
  show(righteye, true);
  invoke("Activate", game_object().world().random_range(0.2f, 0.3f));
}

void Blink_Effect_Varnel::bind(engine::ClassBuilder<Blink_Effect_Varnel>& b) {
  b.field("lefteye", &Blink_Effect_Varnel::lefteye)
      .field("righteye", &Blink_Effect_Varnel::righteye)
      .method("Activate", &Blink_Effect_Varnel::Activate)
      .method("De_Activate", &Blink_Effect_Varnel::De_Activate);
}

void rewardvideoIcon::start() {
  invoke("Activate", 0.2f);
}

void rewardvideoIcon::Activate() {
  // An empty handle skips the switch but not the next invoke, so the loop keeps running.
  if (engine::UiImage* img = Light_blinking.get()) img->set_enabled(false);
  invoke("De_Activate", game_object().world().random_range(0.2f, 0.9f));
}

void rewardvideoIcon::De_Activate() {
  if (engine::UiImage* img = Light_blinking.get()) img->set_enabled(true);
  invoke("Activate", game_object().world().random_range(0.2f, 0.3f));
}

void rewardvideoIcon::bind(engine::ClassBuilder<rewardvideoIcon>& b) {
  b.field("Light_blinking", &rewardvideoIcon::Light_blinking)
      .method("Activate", &rewardvideoIcon::Activate)
      .method("De_Activate", &rewardvideoIcon::De_Activate);
}
