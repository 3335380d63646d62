// The salon's tools as static tables. A tool row says how its button chooses it, what locks it,
// what it shows while chosen and how it is put away; a work row says what the controller does
// each frame while that work is chosen (the straightener and the curler share one). The
// controller's bound methods are thin entry points into these rows.
#pragma once
#include <optional>
#include <span>
#include <vector>

#include "salon/HairControllManager.h"
#include "shell/ToolsSoundsManager.h"

namespace salon::tools {

using HCM = HairControllManager;
using Obj = HCM::Obj;

// A tutorial hand, shown until the first use is stored under `key`.
struct Tutorial {
  const char* key = "";
  Obj HCM::*hand = &HCM::handTutorial;
};

// What the controller does each frame while one kind of work is chosen.
struct Work {
  HCM::Controller controller = HCM::Controller::None;
  const char* method = "";  // the name its per-frame entry point is bound by
  void (HCM::*entry)() = nullptr;
  bool probe = true;  // the touch probe is moved to the finger before the work runs
  // A frame of its own, reading what it needs of the fields below; when null, the press steps
  // run over the strands the probe touched and `stroke` works on them.
  void (*frame)(HCM&, const Work&) = nullptr;
  void (*on_press)(HCM&) = nullptr;  // the press frame, before the foam shrinks
  ToolsSoundsManager::Clip ToolsSoundsManager::*loop = nullptr;  // kept playing while pressed
  // The release frame while strands were touched: after their `enter` is cleared, before
  // `selected` is emptied.
  void (*on_release_touched)(HCM&) = nullptr;
  void (*on_release)(HCM&) = nullptr;   // every release frame
  Tutorial tutorial = {};               // done at the first frame strands are worked
  const char* character_bool = "";      // the client's animator bool while strands are worked
  void (HCM::*expression)() = nullptr;  // the face while strands are worked
  void (*stroke)(HCM&) = nullptr;       // the work on `selected`, every frame it is not empty
};

// The tool buttons, in tool-bar order; the dye row stands for all thirteen bottles.
enum class ToolId : int {
  brush,
  scissors,
  towel,
  shampoo,
  shower,
  dryer,
  grow,
  razor,
  trimmer,
  curler,
  straightener,
  dye,
  count
};

// How a plain tool's button treats a bald head: by pointing at the grow spray instead, also when
// called without a press, or not at all.
enum class BaldHead { redirects, redirects_without_press, ignored };
// What a plain tool's button does while its tool is chosen.
enum class Again { deselects, keeps, deselects_quietly };

struct Tool {
  ToolId id = ToolId::count;
  const char* button = "";         // the name its button's entry point is bound by
  void (HCM::*entry)() = nullptr;  // null for the dye, whose bottles pass their number
  HCM::Controller work = HCM::Controller::None;
  std::optional<HCM::LockableTool> lock = std::nullopt;  // none: never locked
  // The selection flow, run after the lock check; null for the dye (see choose_dye).
  void (*choose)(HCM&, const Tool&) = nullptr;
  const char* anim_bool = "";     // the tools animator's bool while chosen
  Obj HCM::*trail = nullptr;      // the finger trail shown while chosen
  Tutorial tutorial = {};         // its hand is shown when the tool is chosen before its first use
  const char* label = "";         // the "Game Play" report of choosing it
  bool hides_hand_early = false;  // hides ShampooBtnHand_tut also when called without a press
  BaldHead bald = BaldHead::redirects;
  Again again = Again::deselects;
  HCM::selectedHairShape shape = HCM::selectedHairShape::None;  // what a shape tool gives
  // Putting it away, beyond its trail, its hands and its animator bool.
  void (*put_away)(HCM&) = nullptr;
};

// One lockable tool: where its lock is kept and shown, and what its messages say.
struct ToolLock {
  HCM::LockableTool tool;
  const char* unlock_key;
  const char* announced_key;
  std::vector<Obj> HCM::*items;
  Obj HCM::*padlock;
  int photos_entry;  // entry of the game manager's Photos_to_Unlock_tools
  const char* locked_ending;
  int picture;      // index into things_locked_Dialogue and things_Unlocked_Dialogue
  int announce_at;  // "PhotoId" at which the unlock is announced
  const char* announce_text;
  int screen;  // tool-bar screen holding the tool's button
  Obj HCM::*hand;
};

// One dye bottle, by its button's number.
struct Dye {
  HCM::selectedcolour colour;
  const char* tools_bool;
  Obj HCM::*smoke;             // shown while the dye is pressed on the head
  const char* label;           // custom-event label
  const char* primary_suffix;  // primary analytics event suffix
  const char* design_suffix;   // design event suffix
};

// Every tool, indexed by ToolId.
std::span<const Tool> tools();
const Tool& tool(ToolId id);
// Every work row, in controller order.
std::span<const Work> works();
// The work row of `controller`, or nullptr for none.
const Work* work_of(HCM::Controller controller);
// The lockable tools, in the order the scene start processes them (LockableTool order).
std::span<const ToolLock> locks();
const ToolLock& lock_of(HCM::LockableTool tool);
// Whether the tool's unlock key reads 1.
bool unlocked(HCM::LockableTool tool);
// The dye bottles by button number.
std::span<const Dye> dyes();

// A tool button pressed: the locked answer, or the tool's selection flow.
void press_button(HCM& c, ToolId id);
// A dye bottle's selection flow (the pointer-down test is its caller's).
void choose_dye(HCM& c, int dye);
// Whether the tool of `id` is the one in hand (for the dye row: any dye).
bool in_hand(const HCM& c, ToolId id);
// Whether dye `dye` is the one in hand.
bool dye_in_hand(const HCM& c, int dye);
// Puts every tool away, as deselecting does.
void put_away_all(HCM& c);
// One frame of `w` (without the probe step).
void run_work(HCM& c, const Work& w);

}  // namespace salon::tools
