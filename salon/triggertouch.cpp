/*
 * Turns the colliders found in a small circle around the probe into tool effects, once per frame.
 * update() refreshes hit and hitSingle, and the step methods then read only those two and the
 * controller of the current scene. In the wax scene one strip step runs and the frame ends there.
 * In other scenes foam, strand selection, hair sounds and the razor sound run in turn, each
 * deciding from the chosen tool whether it has work. Strands marked here go into the controller's
 * selected list, for the tools to work on.
 */
#include "salon/triggertouch.h"

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "salon/HairPropertyScript.h"
#include "salon/tools/tool_kit.h"
#include "shell/GameManager.h"
#include "shell/SceneController.h"
#include "shell/ToolsSoundsManager.h"

using Tool = HairControllManager::Controller;

using salon::tools::main_camera;
using salon::tools::playing;

namespace {
// The wax scene's wax-paper tool, as its controller numbers its tools.
constexpr int kWaxPaper = 2;
}  // namespace

// Gives 0 when there is no camera. Otherwise the z of the screen position is the distance from the
// camera, the same value screen_to_world needs to convert a screen point back.
float triggertouch::screen_depth(HairControllManager& c) const {
  engine::Camera* cam = main_camera(c);
  return cam ? cam->world_to_screen(transform().position()).z : 0;
}

void triggertouch::update() {
  engine::World& w = game_object().world();
  // While time is stopped the frame is skipped before the query, so hit and hitSingle keep what
  // the last running frame found.
  if (w.time().time_scale == 0) return;

  hit.clear();
  hitSingle.reset();
  if (auto* physics = w.subsystem<engine::PhysicsWorld>()) {
    engine::Vec2 p = transform().position().xy();
    physics->overlap_circle(p, kRadius, query_);
    // Handles are stored rather than the raw pointers, and each step calls get() and skips a null
    // one.
    for (engine::Collider2D* col : query_) hit.emplace_back(col);
    // Every overlap of a zero-length cast is at distance 0, so the single hit is the first one.
    if (!query_.empty()) hitSingle = query_.front();
  }

  if (w.scene_name() == "WaxHair") {
    if (SceneController* c = SceneController::current()) wax_paper(*c);
    return;
  }

  HairControllManager* c = HairControllManager::_instance;
  if (!c) return;
  lay_foam(*c);
  select_strands(*c);
  hair_sounds(*c);
  razor_sound(*c);
}

void triggertouch::wax_paper(SceneController& c) {
  engine::Collider2D* single = hitSingle.get();
  if (!single || single->game_object().tag != "waxpaper" || c.chosen_tool() != kWaxPaper ||
      !c.pressed())
    return;
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  if (engine::Animator* strip = single->game_object().get_component<engine::Animator>()) {
    // The two counters split the work into phases: strips are laid until Waxstrips is 2, and only
    // then can one be pulled. The animator state keeps a strip from being laid or pulled twice.
    if (strip->is_in_state("start") && Waxstrips != 2) {
      strip->rebind();
      strip->play("WaxPaperApply");
      if (s) s->OneshotSound(s->WaxStripApply);
      c.strip_applied();
      ++Waxstrips;
      ++fillbarvalue;
      // The next strip needs a press of its own.
      c.end_press();
    } else if (strip->is_in_state("WaxPaperApply") && Waxstrips == 2) {
      // Pulling keeps the press going, so one stroke can pull both strips.
      c.strip_pulled();
      if (s) s->OneshotSound(s->WaxStripRemove);
      strip->rebind();
      strip->play("WaxPaperRemove");
      ++strapsPlayed;
      ++fillbarvalue;
      if (strapsPlayed == 2) c.strips_done();
    }
  }
  // With a total of 4, laying both strips gives 2 / 4 = 0.5 and pulling both gives 1. A total of 0
  // would divide by zero, so the bar is then simply full after the first action and empty before
  // it.
  if (auto bar = c.paint_progress(); bar && bar->ProgressbarFill)
    bar->ProgressbarFill->set_fill_amount(fillbartotalvalue != 0 ? fillbarvalue / fillbartotalvalue
                                                                 : (fillbarvalue > 0 ? 1 : 0));
}

void triggertouch::lay_foam(HairControllManager& c) {
  if (hit.empty() || c.selectedcontroller != Tool::Shampoo) return;
  // Only the first collider decides: if it is neither hair nor a shaved patch, no foam is laid,
  // even when a strand lies further down the list.
  engine::Collider2D* first = hit.front().get();
  if (!first) return;
  engine::GameObject& on = first->game_object();
  if (on.tag != "hairs" && on.tag != "shave") return;

  engine::Store& st = engine::store();
  // The first foam hides the tutorial hand and stores the key, so later frames skip this.
  if (st.get_int("Shampootut") != 1) {
    HairControllManager::show(c.handTutorial, false);
    st.set_int("Shampootut", 1);
  }

  engine::World& w = game_object().world();
  engine::Vec3 pos = transform().position();
  // Foam goes where the pointer is, at the probe's depth from the camera. Without a camera it goes
  // to the probe's own position.
  if (engine::Camera* cam = main_camera(c)) {
    float z = cam->world_to_screen(pos).z;
    engine::Vec2 s = w.input().pointer();
    pos = cam->screen_to_world({s.x, s.y, z});
  }

  auto& list = c.shampoo_bubblesList;
  // A frame either adds a bubble or removes one. At 101 bubbles the oldest goes and 100 remain, so
  // the next foam frame adds again. The bar shows the count over 100: 50 bubbles fill half of it.
  if (int(list.size()) < kMaxBubbles) {
    engine::GameObject* tmpl = c.shampoo_bubbles.get();
    if (!tmpl) return;
    engine::GameObject* b = w.clone(*tmpl, nullptr, true);
    b->set_active(true);
    b->transform.set_position(pos);
    b->transform.set_euler_angles(on.transform.euler_angles());
    b->set_parent(&on, true);
    if (GameManager* gm = GameManager::_instance) gm->AddBuble(b);
    list.emplace_back(b);
    if (engine::UiImage* bar = c.fill_bar.get()) bar->set_fill_amount(float(list.size()) / 100.0f);
  } else {
    // The entry is erased even if its bubble is already gone, so a dead handle cannot block the
    // list.
    if (engine::GameObject* oldest = list.front().get()) w.destroy(oldest);
    list.erase(list.begin());
  }
}

// Adds each touched strand to selected at most once: enter is set here and strands that carry it
// are skipped, so a finger resting on a strand adds no duplicates until the flag is cleared.
void triggertouch::select_strands(HairControllManager& c) {
  Tool t = c.selectedcontroller;
  if (t == Tool::dryer || t == Tool::shower || t == Tool::Shampoo || !c.mouseisdown) return;
  float depth = -1;
  for (auto& h : hit) {
    engine::Collider2D* col = h.get();
    if (!col || col->game_object().tag != "hairs") continue;
    HairPropertyScript* s = col->game_object().get_component<HairPropertyScript>();
    if (!s || s->enter) continue;
    // Worked out for the first new strand only and shared by the rest, since it is the probe's
    // depth and not the strand's. -1 means not worked out yet.
    if (depth < 0) depth = screen_depth(c);
    s->enter = true;
    c.selected.emplace_back(&col->game_object());
    s->initialscale = transform().local_scale;
    s->mainCamera = main_camera(c);
    s->cameraZdistance = depth;
  }
}

void triggertouch::hair_sounds(HairControllManager& c) {
  engine::Collider2D* single = hitSingle.get();
  if (!single || !c.mouseisdown) return;
  engine::Vec3 pos = transform().position();
  // A finger that rests in place starts no new sound; it has to move from the spot remembered
  // below.
  if (sound_pos_set_ && pos == sound_pos_) return;
  if (HairControllManager::IsPointerOverUIObject()) return;
  if (single->game_object().tag != "hairs") return;
  // Remembered only once the press is known to be on hair and off the UI, but before the clip is
  // chosen. A move made while a clip still plays is therefore used up, and the next clip needs
  // another move.
  sound_pos_ = pos;
  sound_pos_set_ = true;
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  if (!s) return;
  const ToolsSoundsManager::Clip* clip = nullptr;
  switch (c.selectedcontroller) {
    case Tool::brushing:
      clip = &s->HairBrush;
      break;
    case Tool::Toweling:
      clip = &s->Towel;
      break;
    // One work covers both shaping tools, so the chosen shape tells them apart: every shape but
    // straight sounds like the curler.
    case Tool::HairShape:
      clip = c.UserSelectedShape != HairControllManager::selectedHairShape::straight
                 ? &s->Curler
                 : &s->Straightner;
      break;
    case Tool::Shampoo:
      clip = &s->Shampoo;
      break;
    default:
      break;
  }
  if (clip && !playing(s->OneShot.get())) s->OneshotSound(*clip);
}

// Unlike the hair sounds this needs no movement: the clip is started again whenever it has ended
// while the press stays on hair, and stopped once that no longer holds. Other tools return first,
// so a ToolSound of theirs is not cut off here.
void triggertouch::razor_sound(HairControllManager& c) {
  if (c.selectedcontroller != Tool::Razer) return;
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  if (!s) return;
  engine::Collider2D* single = hitSingle.get();
  bool on_hair = single && c.mouseisdown && !HairControllManager::IsPointerOverUIObject() &&
                 single->game_object().tag == "hairs";
  if (on_hair) {
    if (!playing(s->ToolSound.get())) s->ToolSoundPlay(s->Razer);
  } else if (playing(s->ToolSound.get())) {
    s->ToolSound.get()->stop();
  }
}

// Registers the public state by name. The query buffer and the remembered sound position are not
// registered.
void triggertouch::bind(engine::ClassBuilder<triggertouch>& b) {
  using T = triggertouch;
  b.field("hit", &T::hit)
      .field("hitSingle", &T::hitSingle)
      .field("Waxstrips", &T::Waxstrips)
      .field("strapsPlayed", &T::strapsPlayed)
      .field("fillbartotalvalue", &T::fillbartotalvalue)
      .field("fillbarvalue", &T::fillbarvalue);
}
