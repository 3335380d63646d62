// The styling tools' work: grow spray, trimmer, razor, dyes, straightener and curler.
#include "platform/store.h"
#include "platform/tween.h"
#include "salon/DrawLines.h"
#include "salon/tools/hooks.h"
#include "salon/tools/tool_kit.h"

namespace salon::tools {

using engine::Vec3;

namespace {

// Hides the smoke of every dye, not just the selected one, so none is left showing if the colour
// changed after the press.
void hide_all_smokes(HCM& c) {
  for (const Dye& d : dyes()) HCM::show(c.*d.smoke, false);
}

}  // namespace

// ---- grow spray --------------------------------------------------------------------------------

void grow::press(HCM& c) {
  // The press hook runs before any check for touched strands, so the spray shows even when the
  // finger is on none.
  HCM::show(c.HairGrowParticals, true);
  HCM::show(c.HandHairGrowtut, false);
}

void grow::stroke(HCM& c) {
  // Grown-back hair can be trimmed and shaved to completion again. Written only when it changes,
  // so holding the spray does not commit the store every frame.
  for (const char* key : {"MachineRegister", "RazerRegister"})
    if (engine::store().get_int(key) != 0) engine::store().set_int(key, 0);
  if (!c.hairline) {
    // The hairline comes back whole, its rubbed-off count starting over.
    if (DrawLines* line = c.HairBlackLine.get()) {
      if (auto* r = line->game_object().get_component<engine::SpriteRenderer>();
          r && c.HairLineSprite)
        r->sprite = c.HairLineSprite;
      line->setTexture();
    }
    // Set even when there is no line object, so the restoring above runs once and not again until
    // razor::press clears the flag.
    c.hairline = true;
  }

  // Hidden strands are included, unlike in the other strokes, because shaved hair has to be
  // reached to grow back.
  each_strand(c.selected, false, [&](Hair& h) {
    h.initialscale = h.transform().local_scale;
    float len = h.length();
    if (len < h.HairGrownlimit) {
      // Haircomparison goes up only when a hidden strand reappears, which balances the one that
      // the trimmer or razor took off when hiding it.
      if (!h.visible()) {
        set_visible(h, true);
        c.Haircomparison += 1;
      }
      // The target is one step beyond the present length: at 1 with a growth speed of 0.1 the
      // strand moves to 1.1 over 0.2 seconds. Width and depth stay as they were.
      engine::tween_scale(&h.game_object(),
                          {h.initialscale.x, len + h.HairGrowspeed, h.initialscale.z}, 0.2f);
    }
    h.Hairlengthdefault = h.length();
  });
}

void grow::release(HCM& c) {
  stop(tool_source());
  character_bool(c, "movement1", true);
  HCM::show(c.HairGrowParticals, false);
  character_bool(c, "Growing", false);
  c.mouseisdown = false;
  c.startexpressions();
}

void grow::put_away(HCM& c) {
  c.HairGrowParticalsFalse();
}

// ---- trimmer -----------------------------------------------------------------------------------

void trimmer::stroke(HCM& c) {
  engine::Camera* cam = main_camera(c);
  each_strand(c.selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(c, h);
    h.initialscale = h.transform().local_scale;
    // Shaving takes two passes. With a limit of 0.5, a strand of length 2 touched at 0.3 drops a
    // piece of 1.7 and is left at 0.5. On the next frame it is no longer above the limit, so the
    // other branch takes it off whole.
    if (h.length() > h.HairshortLimit) {
      // Long hair is first cut where the finger crosses it, never below the short limit.
      float reach = root_distance(h, at);
      if (h.length() > reach) {
        float piece = h.length() - reach;
        if (piece >= kMinPiece) falling_piece(h, at, piece);
        set_length_now(h, reach);
        if (h.length() < h.HairshortLimit) set_length_now(h, h.HairshortLimit);
      }
    } else {
      // The copy is made while the strand is still visible and has its own colour, since it is
      // cloned from it. Once hidden, the strand is skipped by each_strand, so it is subtracted
      // only once.
      shaved_copy(h, at);
      c.Haircomparison -= 1;
      set_visible(h, false);
      if (h.length() < h.HairshortLimit) set_length_now(h, h.HairshortLimit);
    }
    // Only a strand hidden just above gets here invisible. White clears any tint, so it does not
    // come back when the strand is grown again.
    if (!h.visible()) set_colour(h, kWhite);
    h.Hairlengthdefault = h.length();
  });
}

void trimmer::release(HCM& c) {
  character_bool(c, "movement1", true);
  character_bool(c, "Machine", false);
  c.mouseisdown = false;
  c.startexpressions();
  stop(tool_source());
}

// ---- razor -------------------------------------------------------------------------------------

void razor::press(HCM& c) {
  // Clearing the flag on the press makes the next grow stroke restore the hairline.
  c.hairline = false;
  c.Machinexpressions();
  character_bool(c, "movement1", false);
  character_bool(c, "Machine", true);
}

void razor::stroke(HCM& c) {
  engine::Camera* cam = main_camera(c);
  // Takes a strand off whole at any length, with no first cut as the trimmer has. The copy must
  // come before the hiding and the resets, or the falling hair would show them.
  each_strand(c.selected, true, [&](Hair& h) {
    h.mainCamera = cam;
    Vec3 at = finger_point(c, h);
    h.initialscale = h.transform().local_scale;
    shaved_copy(h, at);
    c.Haircomparison -= 1;
    set_visible(h, false);
    // The hidden strand waits at the short limit, and that is the length the grow spray starts
    // from.
    set_length_now(h, h.HairshortLimit);
    set_colour(h, kWhite);
  });
}

void razor::release(HCM& c) {
  character_bool(c, "movement1", true);
  character_bool(c, "Machine", false);
  c.startexpressions();
  if (playing(tool_source())) stop(tool_source());
  c.mouseisdown = false;
}

// The hairline's completion is counted afresh for the next razor.
void razor::put_away(HCM& c) {
  if (DrawLines* line = c.HairBlackLine.get()) line->registered = false;
}

// ---- dyes --------------------------------------------------------------------------------------

void dye::press(HCM& c) {
  for (const Dye& d : dyes())
    if (d.colour == c.UserSelectedColour) HCM::show(c.*d.smoke, true);
}

void dye::stroke(HCM& c) {
  int colour = static_cast<int>(c.UserSelectedColour);
  each_strand(c.selected, true, [&](Hair& h) {
    Hair::HairColours was = h.HairColour;
    // Strand colours are numbered one above the selected colours, so selection 0 becomes strand
    // colour 1. A selection outside the dye range leaves the strand's colour as it was.
    if (colour >= 0 && colour < HCM::kDyeCount)
      h.HairColour = static_cast<Hair::HairColours>(colour + 1);
    h.HairsShapeOrColour(h.Hairshape, h.HairColour);
    // Announced only when the colour really changes; otherwise holding the bottle on a strand
    // would raise it every frame.
    if (h.HairColour != was) announce_change(c, h, finger_point(c, h));
  });
}

// These bools are set by run_press_steps only while strands are selected, so they are reset only
// after a press that touched one. The smoke appears on any press and is therefore hidden in
// release.
void dye::release_touched(HCM& c) {
  character_bool(c, "movement1", true);
  character_bool(c, "Colouring", false);
}

void dye::release(HCM& c) {
  stop(tool_source());
  c.startexpressions();
  c.mouseisdown = false;
  hide_all_smokes(c);
}

void dye::put_away(HCM& c) {
  // All bottles share one tool row, which names no animator bool, so each bottle's own bool is
  // cleared here.
  for (const Dye& d : dyes()) tools_bool(c, d.tools_bool, false);
  hide_all_smokes(c);
}

// ---- straightener and curler -------------------------------------------------------------------

void shape::press(HCM& c) {
  HCM::show(c.HairSteamParticals, true);
}

void shape::stroke(HCM& c) {
  // Either shape tool counts as the first use of both.
  tutorial_done("StraightHair_Tut", c.handTutorial);
  each_strand(c.selected, true, [&](Hair& h) {
    Hair::HairShape was = h.Hairshape;
    if (c.UserSelectedShape == HCM::selectedHairShape::straight)
      h.Hairshape = Hair::HairShape::straight;
    else if (c.UserSelectedShape == HCM::selectedHairShape::Twisted)
      h.Hairshape = Hair::HairShape::Twisted;
    // The present colour is passed along with the new shape so that a dyed strand keeps its dye.
    // dye::stroke does the same the other way round with the shape.
    h.HairsShapeOrColour(h.Hairshape, h.HairColour);
    if (h.Hairshape != was) announce_change(c, h, finger_point(c, h));
  });
}

void shape::release(HCM& c) {
  character_bool(c, "movement1", true);
  HCM::show(c.HairSteamParticals, false);
  character_bool(c, "Ironing", false);
  c.mouseisdown = false;
  stop(tool_source());
  c.startexpressions();
}

void shape::put_away(HCM& c) {
  c.HairSteamParticalsFalse();
}

}  // namespace salon::tools
