// The grooming tools' work: brush, scissors, towel, dryer, shower and shampoo.
#include "platform/engine.h"
#include "platform/physics.h"
#include "salon/tools/hooks.h"
#include "salon/tools/tool_kit.h"

namespace salon::tools {

using engine::Vec3;

namespace {

engine::Input& input() {
  return engine::input();
}

// The scissor snip, unless a one-shot sound is still going.
void snip() {
  ToolsSoundsManager* s = sounds();
  if (s && !playing(oneshot_source())) s->OneshotSound(s->Scissor);
}

}  // namespace

// ---- brush -------------------------------------------------------------------------------------

void brush::stroke(HCM& c) {
  engine::Camera* cam = main_camera(c);
  each_strand(c.selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    h.initialscale = h.transform().local_scale;
    turn_toward_pointer(c, h);
  });
}

// Runs only if the press touched a strand, just before run_press_steps clears the selection. The
// plain release hook follows on the same pointer-up and also runs when nothing was touched.
void brush::release_touched(HCM& c) {
  character_bool(c, "movement1", true);
  character_bool(c, "HairBrush", false);
  c.startexpressions();
}

void brush::release(HCM& c) {
  c.mouseisdown = false;
  stop(tool_source());
}

// ---- scissors ----------------------------------------------------------------------------------

void scissors::stroke(HCM& c) {
  engine::Camera* cam = main_camera(c);
  each_strand(c.selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(c, h);
    h.initialscale = h.transform().local_scale;
    float len = h.length();
    // The reach is in units of strand length, because root_distance divides the world distance by
    // hairbrushSensitivity. A distance of 3 with a sensitivity of 2 gives a reach of 1.5.
    float reach = root_distance(h, at);
    if (len > reach) {
      // A cut this close to the root stops at the short limit. With a limit of 0.5, a length of 2
      // and a reach of 0.3, a piece 1.7 long falls and the strand keeps 0.5.
      if (reach < h.HairshortLimit) {
        if (len > h.HairshortLimit) {
          if (len - reach >= kMinPiece) falling_piece(h, at, len - reach);
          snip();
        }
        set_length_now(h, h.HairshortLimit);
      } else {
        falling_piece(h, at, len - reach);
        snip();
        set_length_now(h, reach);
      }
      // A strand already at the short limit is given the same length again while the finger stays
      // near its root. Comparing with the length before the cut keeps that from being announced
      // every frame.
      if (h.length() < len) announce_change(c, h, at);
    }
    // The towel uses this as its upper bound and the dryer restores it, so a cut strand does not
    // spring back to its old length.
    h.Hairlengthdefault = h.length();
  });
}

void scissors::release_touched(HCM&) {
  stop(oneshot_source());
}

void scissors::release(HCM& c) {
  character_bool(c, "movement1", true);
  character_bool(c, "Cutting", false);
  c.mouseisdown = false;
  c.startexpressions();
}

// ---- towel -------------------------------------------------------------------------------------

void towel::stroke(HCM& c) {
  engine::Camera* cam = main_camera(c);
  each_strand(c.selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(c, h);
    // Must be saved before set_length, which takes the x and z of the new scale from here.
    h.initialscale = h.transform().local_scale;
    set_length(h, root_distance(h, at));
    // The length follows the finger between two bounds. With bounds of 0.4 and 1, a reach of 0.1
    // gives 0.4 and a reach of 1.7 gives 1. The upper bound is applied last, so it wins if the two
    // ever cross.
    if (h.length() < h.brushshortninglimit) set_length(h, h.brushshortninglimit);
    if (h.length() > h.Hairlengthdefault) set_length(h, h.Hairlengthdefault);
    dry(h);
    turn_toward_pointer(c, h);
  });
}

// The towel completes only on strands touched within one press.
void towel::release_touched(HCM& c) {
  c.HairsRegister = 0;
}

void towel::release(HCM& c) {
  stop(tool_source());
  c.mouseisdown = false;
  c.startexpressions();
  character_bool(c, "movement1", true);
  character_bool(c, "Towel", false);
}

// ---- dryer -------------------------------------------------------------------------------------

void dryer::frame(HCM& c, const Work& w) {
  // run_work returns right after a frame hook, so the press, sound and release handling that
  // run_press_steps gives other tools has to be done here.
  if (input().pointer_down()) {
    c.mouseisdown = true;
    // When a bubble no longer exists the rest of this frame is skipped, but mouseisdown stays
    // true, so a later frame of the same hold can still reach the drying below.
    if (!shrink_bubbles(c)) return;
  }
  if (input().pointer_up()) {
    c.mouseisdown = false;
    c.startexpressions();
    character_bool(c, "movement1", true);
    character_bool(c, w.character_bool, false);
    stop(tool_source());
  }
  // The release above has cleared mouseisdown, so its frame ends here and the character's bools
  // are not switched back on.
  if (!c.mouseisdown || HCM::IsPointerOverUIObject()) return;
  tutorial_done(w.tutorial.key, c.*w.tutorial.hand);
  keep_tool_sound(c, w.loop);
  character_bool(c, "movement1", false);
  character_bool(c, w.character_bool, true);
  (c.*w.expression)();

  each_strand(c.allHairs, true, [&](Hair& h) {
    h.initialscale = h.transform().local_scale;
    float angle = pointer_angle_from(c, h.transform().position()) - c.HairDryerbaseAngle;
    h.transform().set_euler_angles({0, 0, HCM::snap_angle(angle, c.HairDryerdegrees)});
    set_length(h, h.Hairlengthdefault);
    dry(h);
    h.invoke("flip", 0.1f);
    if (auto* box = h.game_object().get_component<engine::BoxCollider2D>()) box->set_enabled(true);
  });
}

// ---- shower ------------------------------------------------------------------------------------

void shower::frame(HCM& c, const Work&) {
  HCM::show(c.Shower, true);
}

void shower::put_away(HCM& c) {
  HCM::show(c.Shower, false);
  character_bool(c, "Shower", false);
}

// ---- shampoo -----------------------------------------------------------------------------------

void shampoo::frame(HCM& c, const Work& w) {
  // Only the face, the animator and the press flag are handled here; no strand is edited, so there
  // is no stroke to run.
  if (input().pointer_down()) {
    c.mouseisdown = true;
    (c.*w.expression)();
    character_bool(c, "movement1", false);
    character_bool(c, w.character_bool, true);
  }
  if (input().pointer_up()) {
    character_bool(c, "movement1", true);
    character_bool(c, w.character_bool, false);
    c.mouseisdown = false;
    c.startexpressions();
    if (playing(oneshot_source())) stop(oneshot_source());
  }
}

}  // namespace salon::tools
