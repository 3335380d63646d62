// What the tool hooks share: the sounds, the animators, the reports, the pointer as the main
// camera sees it, and the edits a tool makes to a strand.
#pragma once
#include <string>
#include <vector>

#include "platform/audio.h"
#include "salon/HairPropertyScript.h"
#include "salon/tools/tool_table.h"

namespace salon::tools {

using Hair = HairPropertyScript;

// Cut pieces shorter than this are not worth dropping.
inline constexpr float kMinPiece = 0.03f;
// What the dryer and towel dry toward, and what a strand taken off is reset to.
inline constexpr engine::Color kWhite{1, 1, 1, 1};

// ---- sounds ----
ToolsSoundsManager* sounds();
engine::AudioSource* tool_source();
engine::AudioSource* oneshot_source();
bool playing(engine::AudioSource* src);
void stop(engine::AudioSource* src);
// The pick-up click every tool button makes when it chooses.
void pickup_sound();
// Starts a tool's looping sound unless the tool-sound source already plays, the finger is up or
// the pointer is over the interface.
void keep_tool_sound(const HCM& c, ToolsSoundsManager::Clip ToolsSoundsManager::*clip);

// ---- animators, faces and reports ----
// Sets a bool on the client's or the tools' animator when it exists.
void character_bool(HCM& c, const std::string& name, bool v);
void tools_bool(HCM& c, const std::string& name, bool v);
// The custom event, the primary analytics event and the design event for one gameplay moment.
void report(const std::string& key, const std::string& value, const std::string& event_name);
// The three reports for a "Game Play" label of the current scene.
void report_game_play(const std::string& label);
// Whether the tutorial stored under `key` is still to come.
bool tutorial_unread(const char* key);
// Hides `hand` and writes 1 to `key` unless it already reads 1.
void tutorial_done(const char* key, const Obj& hand);
// Shows trail `only` (null: none) and hides the other finger trails.
void show_trail(HCM& c, Obj HCM::*only);
// A bald head points at the grow spray instead; true when it did.
bool redirected_when_bald(HCM& c);

// ---- the pointer through the main camera ----
engine::Camera* main_camera(const HCM& c);
// Screen depth of the controller's own position.
float own_screen_depth(const HCM& c);
// World point of the current pointer at screen depth `z`.
engine::Vec3 pointer_world(const HCM& c, float z);
// The angle (degrees, counter-clockwise from screen right with y up) from a world point to the
// pointer as both are seen on screen.
float pointer_angle_from(const HCM& c, engine::Vec3 world_point);
// Turns a strand toward the pointer in steps of 360/snapdegrees, as the brush and towel do.
void turn_toward_pointer(const HCM& c, Hair& h);

// ---- press steps ----
// Foam bubbles start shrinking. False when a bubble no longer exists (the work ends for this
// frame).
bool shrink_bubbles(HCM& c);
// The press steps of a work row; true when its stroke should run on `selected` now.
bool run_press_steps(HCM& c, const Work& w);

// ---- strand edits ----
engine::SpriteRenderer* renderer(Hair& h);
void set_visible(Hair& h, bool on);
void set_colour(Hair& h, engine::Color col);
// Where the finger is, at the depth the probe gave this strand when it first touched it.
engine::Vec3 finger_point(const HCM& c, Hair& h);
// The length at which the strand's tip would reach `finger`.
float root_distance(Hair& h, engine::Vec3 finger);
// Scale with a new length and the x and z of the scale at the start of the step.
void set_length(Hair& h, float len);
// Changes only the length, at once (the other axes keep their values).
void set_length_now(Hair& h, float len);
// One drying step toward white; a strand already white is left.
void dry(Hair& h);
// The cut-off part of a strand: its own length, no strand behaviour, so it never counts.
void falling_piece(Hair& h, engine::Vec3 at, float len);
// A whole strand taken off by trimmer or razor, falling from `at`.
void shaved_copy(Hair& h, engine::Vec3 at);
// Tells the scene's feedback that a tool has visibly changed `h`, near the finger at `finger`.
void announce_change(HCM& c, Hair& h, engine::Vec3 finger);

// Runs `fn` on the strands of a list in order, on the visible ones only when asked.
template <class Fn>
void each_strand(const std::vector<Obj>& list, bool visible_only, Fn fn) {
  for (const Obj& o : list) {
    Hair* h = HCM::strand(o);
    if (!h) continue;
    if (visible_only && !h->visible()) continue;
    fn(*h);
  }
}

}  // namespace salon::tools
