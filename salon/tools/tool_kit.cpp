#include "salon/tools/tool_kit.h"

#include <cmath>

#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/store.h"
#include "salon/bubbleRemover.h"
#include "shell/GameManager.h"

namespace salon::tools {

using engine::GameObject;
using engine::Vec3;

namespace {

// Falling pieces and shaved-off copies disappear after this many seconds.
constexpr float kFallSeconds = 2.0f;
// Colour step with which towel and dryer bring a wet strand back to white.
constexpr float kDryStep = 0.01f;
// Two colours count as the same when they are closer than this as (r, g, b, a) vectors; compared
// squared, so the test needs no square root. It only has to absorb float rounding: forty drying
// steps from the shower's wet 0.6 end at 0.99999964, not at 1. Compared exactly, a dried strand
// would take a forty-first step past white and, never equal to it again, brighten every frame.
constexpr float kSameColour = 1e-5f;
// 180 / pi, as the angle conversion has always rounded it.
constexpr float kDegreesPerRadian = 57.29578f;

}  // namespace

// ---- sounds -----------------------------------------------------------------------------------

ToolsSoundsManager* sounds() {
  return ToolsSoundsManager::_instance;
}

engine::AudioSource* tool_source() {
  ToolsSoundsManager* s = sounds();
  return s ? s->ToolSound.get() : nullptr;
}

engine::AudioSource* oneshot_source() {
  ToolsSoundsManager* s = sounds();
  return s ? s->OneShot.get() : nullptr;
}

bool playing(engine::AudioSource* src) {
  return src && src->is_playing();
}

void stop(engine::AudioSource* src) {
  if (src) src->stop();
}

void pickup_sound() {
  if (ToolsSoundsManager* s = sounds()) s->ButtonClickSound(s->ToolPickUp);
}

void keep_tool_sound(const HCM& c, ToolsSoundsManager::Clip ToolsSoundsManager::*clip) {
  ToolsSoundsManager* s = sounds();
  if (!s || playing(tool_source()) || !c.mouseisdown || HCM::IsPointerOverUIObject()) return;
  s->ToolSoundPlay(s->*clip);
}

// ---- animators, faces and reports -------------------------------------------------------------

void character_bool(HCM& c, const std::string& name, bool v) {
  if (auto* a = c.CharacterAnimator.get()) a->set_bool(name, v);
}

void tools_bool(HCM& c, const std::string& name, bool v) {
  if (auto* a = c.ToolsAnimator.get()) a->set_bool(name, v);
}

void report(const std::string& key, const std::string& value, const std::string& event_name) {
  AppMatricaCustomFunc::ReportCustomEvent("User", key, value);
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(event_name);
  GameAnalyticsDesignEvent(event_name);
}

void report_game_play(const std::string& label) {
  const std::string scene = engine::world().scene_name();
  report("Game Play " + scene, label, GameManager::event_prefix() + "_" + scene + "_" + label);
}

bool tutorial_unread(const char* key) {
  return engine::store().get_int(key) != 1;
}

void tutorial_done(const char* key, const Obj& hand) {
  engine::Store& st = engine::store();
  if (st.get_int(key) == 1) return;
  HCM::show(hand, false);
  st.set_int(key, 1);
}

void show_trail(HCM& c, Obj HCM::*only) {
  for (Obj HCM::*t :
       {&HCM::HairBrushTrail, &HCM::CuttingTrail, &HCM::TowelTrail, &HCM::MachineTrial})
    HCM::show(c.*t, t == only);
}

bool redirected_when_bald(HCM& c) {
  if (!c.bald()) return false;
  c.GrowHairtextActive();
  return true;
}

// ---- the pointer through the main camera ------------------------------------------------------

engine::Camera* main_camera(const HCM& c) {
  if (engine::Camera* cam = c.mainCamera.get()) return cam;
  return c.game_object().world().main_camera();
}

float own_screen_depth(const HCM& c) {
  engine::Camera* cam = main_camera(c);
  return cam ? cam->world_to_screen(c.transform().position()).z : 0.f;
}

Vec3 pointer_world(const HCM& c, float z) {
  engine::Vec2 p = engine::input().pointer();
  engine::Camera* cam = main_camera(c);
  if (!cam) return {p.x, p.y, z};
  return cam->screen_to_world({p.x, p.y, z});
}

float pointer_angle_from(const HCM& c, Vec3 world_point) {
  engine::Camera* cam = main_camera(c);
  engine::Vec2 p = engine::input().pointer();
  Vec3 s = cam ? cam->world_to_screen(world_point) : world_point;
  // Screen rows grow downwards; angles are measured with y pointing up.
  float dx = p.x - s.x;
  float dy = s.y - p.y;
  return std::atan2(dy, dx) * kDegreesPerRadian;
}

void turn_toward_pointer(const HCM& c, Hair& h) {
  engine::Transform& t = h.transform();
  float angle = pointer_angle_from(c, t.position()) - h.baseAngle;
  float snapped = HCM::snap_angle(angle, static_cast<float>(h.snapdegrees));
  t.set_euler_angles({0, 0, snapped});
}

// ---- press steps ------------------------------------------------------------------------------

bool shrink_bubbles(HCM& c) {
  for (std::size_t i = 0; i < c.shampoo_bubblesList.size(); ++i) {
    GameObject* b = c.shampoo_bubblesList[i].get();
    if (!b) return false;
    auto* remover = b->get_component<bubbleRemover>();
    if (!remover) continue;
    float t = b->transform.local_scale.x > 0.5f ? 0.5f : 0.f;
    engine::start_routine(c, remover->bubbledecrease(t));
  }
  return true;
}

bool run_press_steps(HCM& c, const Work& w) {
  engine::Input& in = engine::input();
  if (in.pointer_down()) {
    c.mouseisdown = true;
    if (w.on_press) w.on_press(c);
    if (!shrink_bubbles(c)) return false;
  }
  if (w.loop) keep_tool_sound(c, w.loop);
  if (in.pointer_up()) {
    if (!c.selected.empty()) {
      for (const Obj& o : c.selected)
        if (Hair* s = HCM::strand(o)) s->enter = false;
      if (w.on_release_touched) w.on_release_touched(c);
      c.selected.clear();
    }
    if (w.on_release) w.on_release(c);
  }
  if (c.selected.empty()) return false;
  tutorial_done(w.tutorial.key, c.*w.tutorial.hand);
  character_bool(c, "movement1", false);
  character_bool(c, w.character_bool, true);
  if (w.expression) (c.*w.expression)();
  return true;
}

void run_work(HCM& c, const Work& w) {
  if (w.frame) {
    w.frame(c, w);
    return;
  }
  if (run_press_steps(c, w) && w.stroke) w.stroke(c);
}

// ---- strand edits -----------------------------------------------------------------------------

engine::SpriteRenderer* renderer(Hair& h) {
  if (engine::SpriteRenderer* r = h.HairSpriteRenderer.get()) return r;
  return h.game_object().get_component<engine::SpriteRenderer>();
}

void set_visible(Hair& h, bool on) {
  if (engine::SpriteRenderer* r = renderer(h)) r->set_enabled(on);
}

void set_colour(Hair& h, engine::Color col) {
  if (engine::SpriteRenderer* r = renderer(h)) r->color = col;
}

Vec3 finger_point(const HCM& c, Hair& h) {
  return pointer_world(c, h.cameraZdistance);
}

void announce_change(HCM& c, Hair& h, Vec3 finger) {
  if (c.strand_changed.empty()) return;
  // The finger may have gone past the tip: the change shows on the strand, not beside it.
  GameObject* anchor = h.WorldAnchor.get();
  Vec3 root = anchor ? anchor->transform.position() : h.transform().position();
  Vec3 d = finger - root;
  float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  float reach = h.length() * h.hairbrushSensitivity;
  Vec3 at = dist > reach && dist > 0 ? root + d * (reach / dist) : finger;
  c.strand_changed.raise(at);
}

float root_distance(Hair& h, Vec3 finger) {
  GameObject* anchor = h.WorldAnchor.get();
  Vec3 root = anchor ? anchor->transform.position() : h.transform().position();
  Vec3 d = finger - root;
  float dist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  return dist / h.hairbrushSensitivity;
}

void set_length(Hair& h, float len) {
  h.transform().local_scale = {h.initialscale.x, len, h.initialscale.z};
}

void set_length_now(Hair& h, float len) {
  engine::Vec3& s = h.transform().local_scale;
  s.y = len;
}

void dry(Hair& h) {
  engine::SpriteRenderer* r = renderer(h);
  if (!r) return;
  engine::Color c = r->color;
  float dr = c.r - kWhite.r, dg = c.g - kWhite.g, db = c.b - kWhite.b, da = c.a - kWhite.a;
  if (dr * dr + dg * dg + db * db + da * da < kSameColour * kSameColour) return;
  r->color = {c.r + kDryStep, c.g + kDryStep, c.b + kDryStep, 1};
}

namespace {

// A copy of the strand at `at` with its world rotation, falling and gone after two seconds.
GameObject* drop_copy(Hair& h, Vec3 at) {
  GameObject& src = h.game_object();
  engine::World& w = src.world();
  Vec3 rotation = src.transform.euler_angles();
  GameObject* copy = w.clone(src, nullptr);
  copy->transform.set_position(at);
  copy->transform.set_euler_angles(rotation);
  for (auto* box : copy->get_components<engine::BoxCollider2D>()) box->set_enabled(false);
  copy->add_component<engine::Rigidbody2D>();
  w.destroy_after(copy, kFallSeconds);
  return copy;
}

}  // namespace

void falling_piece(Hair& h, Vec3 at, float len) {
  GameObject* copy = drop_copy(h, at);
  copy->transform.local_scale.y = len;
  if (auto* script = copy->get_component<Hair>()) {
    script->set_enabled(false);
    copy->world().destroy(script);
  }
  salon::StrandPicture::lay_piece(*copy);
}

// The copy keeps its length, sprite and strand behaviour, but the behaviour stays switched off:
// the copy is no longer on the head, and left running it would count itself toward the head's
// progress for whatever tool is chosen while it falls.
void shaved_copy(Hair& h, Vec3 at) {
  GameObject* copy = drop_copy(h, at);
  if (auto* script = copy->get_component<Hair>()) {
    script->enter = false;
    script->set_enabled(false);
  }
  salon::StrandPicture::lay_piece(*copy);
}

}  // namespace salon::tools
