/*
 * Turns a press, drag and release into a spray that darkens the strands it touches and starts
 * bubbles shrinking. The press sets the shower flag and switches the effects on, the drag moves
 * the head and stretches its collider into a trigger, and the release undoes both. Trigger entries
 * do the work on strands and bubbles, and strands are refused unless the flag is set. Two marks on
 * the strand itself, enter and shower, keep one pass from being applied twice.
 */
#include "salon/showertrigger.h"

#include "platform/animation.h"
#include "platform/bind.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/bubbleRemover.h"
#include "shell/ToolsSoundsManager.h"

namespace {

void character_bool(HairControllManager* c, const char* name, bool v) {
  if (!c) return;
  if (engine::Animator* a = c->CharacterAnimator.get()) a->set_bool(name, v);
}

}  // namespace

bool showertrigger::IsPointerOverUIObject() {
  return engine::pointer_over_ui();
}

// The scene's camera wins over the world's main one; the result can still be null, so the drag
// checks it.
engine::Camera* showertrigger::camera() const {
  if (engine::Camera* c = mainCamera.get()) return c;
  return game_object().world().main_camera();
}

void showertrigger::start() {
  MyCollider2d = get_component<engine::BoxCollider2D>();
}

void showertrigger::on_pointer_down(const engine::PointerEvent&) {
  if (IsPointerOverUIObject()) return;
  shower = true;
  HairControllManager* c = HairControllManager::_instance;
  if (c) {
    c->selectedcontroller = HairControllManager::Controller::shower;
    c->Showerexpressions();
  }
  character_bool(c, "movement1", false);
  if (engine::GameObject* p = ShowerParticals.get()) p->set_active(true);
  character_bool(c, "Shower", true);
  if (ToolsSoundsManager* s = ToolsSoundsManager::_instance) s->ToolSoundPlay(s->Shower);
}

void showertrigger::on_pointer_drag(const engine::PointerEvent&) {
  if (IsPointerOverUIObject()) return;
  if (engine::Camera* cam = camera()) {
    // The head's own screen depth is fed back into the conversion, so it follows the pointer
    // without changing its distance from the camera.
    cameraZdistance = cam->world_to_screen(transform().position()).z;
    engine::Vec2 s = game_object().world().input().pointer();
    engine::tween_move(&game_object(), cam->screen_to_world({s.x, s.y, cameraZdistance}), 0.1f);
  }
  if (engine::BoxCollider2D* box = MyCollider2d.get()) {
    // The offset is the box's centre, so height 1 at -0.5 covers local y from 0 down to -1, below
    // the head.
    box->size = {box->size.x, 1};
    box->offset = {0, -0.5f};
    box->is_trigger = true;
  }
}

// Has no interface check, unlike press and drag, so letting go over a button still stops the spray
// and sends the head home.
void showertrigger::on_pointer_up(const engine::PointerEvent&) {
  engine::tween_move(&game_object(), startposition, 0.5f);
  if (engine::BoxCollider2D* box = MyCollider2d.get()) {
    box->size = {box->size.x, kRestHeight};
    box->offset = {0, kRestOffsetY};
    box->is_trigger = false;
  }
  shower = false;
  HairControllManager* c = HairControllManager::_instance;
  if (c) c->startexpressions();
  character_bool(c, "movement1", true);
  if (engine::GameObject* p = ShowerParticals.get()) p->set_active(false);
  character_bool(c, "Shower", false);
  // While enter is set a strand refuses the spray, so clearing it here lets the selected strands
  // be wetted by the next press.
  if (c)
    for (auto& o : c->selected)
      if (HairPropertyScript* h = HairControllManager::strand(o)) h->enter = false;
  if (ToolsSoundsManager* s = ToolsSoundsManager::_instance)
    if (engine::AudioSource* src = s->ToolSound.get()) src->stop();
}

void showertrigger::on_trigger_enter(engine::Collider2D& other) {
  engine::GameObject& o = other.game_object();
  if (o.tag == "hairs") {
    if (!shower) return;
    HairPropertyScript* h = o.get_component<HairPropertyScript>();
    if (!h || h->shower || !h->visible() || h->enter) return;
    HairControllManager* c = HairControllManager::_instance;
    engine::Store& st = engine::store();
    if (st.get_int("Shower_Tut") != 1) {
      if (c) HairControllManager::show(c->handTutorialShower, false);
      st.set_int("Shower_Tut", 1);
    }
    h->enter = true;
    // Saved before the scale is overwritten below, where only y changes, to the strand's default
    // length.
    h->initialscale = o.transform.local_scale;
    // A small twitch that settles hanging straight.
    engine::Vec3 r = o.transform.local_rotation;
    engine::tween_rotate(&o, {r.x, r.y, 2}, 0.1f);
    engine::tween_rotate(&o, {r.x, r.y, 0}, 0.5f);
    o.transform.local_scale = {h->initialscale.x, h->Hairlengthdefault, h->initialscale.z};
    engine::SpriteRenderer* sr = h->HairSpriteRenderer.get();
    if (!sr) sr = o.get_component<engine::SpriteRenderer>();
    // Only red is compared: with the default tint a strand at 1.0 drops to 0.6, while one at 0.3
    // keeps its darker colour.
    if (sr && sr->color.r > color.r) sr->color = color;
    h->shower = true;
  } else if (o.tag == "bubbles") {
    bubbleRemover* b = o.get_component<bubbleRemover>();
    if (b && !b->deleted) engine::start_routine(*this, b->bubbledecrease(0.5f));
  }
}

void showertrigger::on_trigger_exit(engine::Collider2D& other) {
  engine::GameObject& o = other.game_object();
  if (o.tag != "hairs") return;
  // Clears shower but not enter, so coming back over the strand does nothing until enter is
  // cleared too.
  if (HairPropertyScript* h = o.get_component<HairPropertyScript>(); h && h->shower)
    h->shower = false;
}

void showertrigger::bind(engine::ClassBuilder<showertrigger>& b) {
  using T = showertrigger;
  b.field("mainCamera", &T::mainCamera)
      .field("cameraZdistance", &T::cameraZdistance)
      .field("startposition", &T::startposition)
      .field("ShowerParticals", &T::ShowerParticals)
      .field("shower", &T::shower)
      .field("MyCollider2d", &T::MyCollider2d)
      .field("color", &T::color);
}
