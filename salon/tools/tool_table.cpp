/*
 * Holds the constant tables that describe the tools, their work on the hair, their locks and the
 * dyes, with small functions that hand out the rows. A tool row names its button and choosing
 * flow, and its `work` value leads to the work row that acts while the tool is in use. run_work
 * reads that row: a `frame` hook takes over the whole frame, while other rows go through the
 * shared press steps and then their stroke. Tools, works and locks are looked up by using an enum
 * value as the index, so row order is part of their meaning. Only `unlocked` reads changing state,
 * from the store.
 */
#include "salon/tools/tool_table.h"

#include <array>

#include "platform/store.h"
#include "salon/tools/hooks.h"

namespace salon::tools {

namespace {

using C = HCM::Controller;
using L = HCM::LockableTool;
using TSM = ToolsSoundsManager;

// By controller value; the None entry does nothing.
constexpr std::array<Work, 12> kWorks = {{
    {},
    {.controller = C::brushing,
     .method = "hair_brush",
     .entry = &HCM::hair_brush,
     .on_release_touched = brush::release_touched,
     .on_release = brush::release,
     .tutorial = {"HairBrushing"},
     .character_bool = "HairBrush",
     .expression = &HCM::HairBrushexpressions,
     .stroke = brush::stroke},
    {.controller = C::Cutting,
     .method = "Cutting",
     .entry = &HCM::Cutting,
     .on_release_touched = scissors::release_touched,
     .on_release = scissors::release,
     .tutorial = {"cutting_Tut"},
     .character_bool = "Cutting",
     .expression = &HCM::cuttingexpressions,
     .stroke = scissors::stroke},
    {.controller = C::Growing,
     .method = "Growing",
     .entry = &HCM::Growing,
     .on_press = grow::press,
     .loop = &TSM::HairGrow,
     .on_release = grow::release,
     .tutorial = {"GrowingController"},
     .character_bool = "Growing",
     .expression = &HCM::Growingexpressions,
     .stroke = grow::stroke},
    {.controller = C::Toweling,
     .method = "Toweling",
     .entry = &HCM::Toweling,
     .on_release_touched = towel::release_touched,
     .on_release = towel::release,
     .tutorial = {"Toweling_Tut"},
     .character_bool = "Towel",
     .expression = &HCM::Towelexpressions,
     .stroke = towel::stroke},
    // The dryer turns the whole head wherever the finger is, so it needs no probe.
    {.controller = C::dryer,
     .method = "Hairdryer",
     .entry = &HCM::Hairdryer,
     .probe = false,
     .frame = dryer::frame,
     .loop = &TSM::HairDryer,
     .tutorial = {"DryerController", &HCM::handTutorialHairdryer},
     .character_bool = "Hairdryer",
     .expression = &HCM::hairdryerexpressions},
    // The shower head finds the strands with its own trigger.
    {.controller = C::shower,
     .method = "HairShower",
     .entry = &HCM::HairShower,
     .probe = false,
     .frame = shower::frame},
    {.controller = C::HairColours,
     .method = "HairsColour",
     .entry = &HCM::HairsColour,
     .on_press = dye::press,
     .loop = &TSM::HairColour,
     .on_release_touched = dye::release_touched,
     .on_release = dye::release,
     .tutorial = {"HairColour_tut"},
     .character_bool = "Colouring",
     .expression = &HCM::HairColourexpressions,
     .stroke = dye::stroke},
    // Straightener and curler: the chosen shape says which.
    {.controller = C::HairShape,
     .method = "HairsShape",
     .entry = &HCM::HairsShape,
     .on_press = shape::press,
     .on_release = shape::release,
     .tutorial = {"TwistedHair_Tut"},
     .character_bool = "Ironing",
     .expression = &HCM::Ironingexpressions,
     .stroke = shape::stroke},
    {.controller = C::machine,
     .method = "Machine",
     .entry = &HCM::Machine,
     .loop = &TSM::Machine,
     .on_release = trimmer::release,
     .tutorial = {"Machine"},
     .character_bool = "Machine",
     .expression = &HCM::Machinexpressions,
     .stroke = trimmer::stroke},
    // The razor sets the face and the client on the press; holding it repeats the same values.
    {.controller = C::Razer,
     .method = "shave",
     .entry = &HCM::shave,
     .on_press = razor::press,
     .on_release = razor::release,
     .tutorial = {"Shaving"},
     .character_bool = "Machine",
     .stroke = razor::stroke},
    // The probe lays the foam.
    {.controller = C::Shampoo,
     .method = "Shampoo",
     .entry = &HCM::Shampoo,
     .frame = shampoo::frame,
     .character_bool = "Cutting",
     .expression = &HCM::cuttingexpressions},
}};

using T = ToolId;
using SH = HCM::selectedHairShape;

// One row per tool, in ToolId order. Several tools can share one work: curler and straightener
// both lead to the HairShape row and differ in `shape`, which the stroke sees as
// UserSelectedShape. Five rows name a lock, and each of those has its row in kToolLocks. Fields
// left out take their defaults, so code that walks the rows must allow for gaps: the dye row, for
// one, gives no entry, choosing flow or label. A new tool needs an id before `count` and its row
// at the same position.
constexpr std::array<Tool, static_cast<std::size_t>(ToolId::count)> kTools = {{
    {.id = T::brush,
     .button = "HairBrushController_Btn",
     .entry = &HCM::HairBrushController_Btn,
     .work = C::brushing,
     .choose = choose_plain,
     .anim_bool = "HairBrush",
     .trail = &HCM::HairBrushTrail,
     .tutorial = {"HairBrushing"},
     .label = "HairBrushTool"},
    {.id = T::scissors,
     .button = "CuttingController_Btn",
     .entry = &HCM::CuttingController_Btn,
     .work = C::Cutting,
     .choose = choose_plain,
     .anim_bool = "Sessor",
     .trail = &HCM::CuttingTrail,
     .tutorial = {"cutting_Tut"},
     .label = "CuttingTool",
     .hides_hand_early = true},
    // A towel pressed again stays in hand.
    {.id = T::towel,
     .button = "TowelingController_Btn",
     .entry = &HCM::TowelingController_Btn,
     .work = C::Toweling,
     .choose = choose_plain,
     .anim_bool = "Towel",
     .trail = &HCM::TowelTrail,
     .tutorial = {"Toweling_Tut"},
     .label = "TowelTool",
     .again = Again::keeps},
    // Its report label is the one the game's events have always carried.
    {.id = T::shampoo,
     .button = "Shampoo_btn",
     .entry = &HCM::Shampoo_btn,
     .work = C::Shampoo,
     .choose = choose_plain,
     .anim_bool = "Shampoo",
     .tutorial = {"Shampootut"},
     .label = "ShavingTool",
     .again = Again::deselects_quietly},
    {.id = T::shower,
     .button = "Shower_btn",
     .entry = &HCM::Shower_btn,
     .work = C::shower,
     .choose = choose_shower,
     .anim_bool = "Shower",
     .tutorial = {"Shower_Tut", &HCM::handTutorialShower},
     .label = "ShowerTool",
     .put_away = shower::put_away},
    {.id = T::dryer,
     .button = "dryerController_Btn",
     .entry = &HCM::dryerController_Btn,
     .work = C::dryer,
     .lock = L::HairDryer,
     .choose = choose_plain,
     .anim_bool = "Dryer",
     .tutorial = {"DryerController", &HCM::handTutorialHairdryer},
     .label = "dryerTool",
     .hides_hand_early = true,
     .bald = BaldHead::redirects_without_press},
    // The grow spray is what a bald head needs.
    {.id = T::grow,
     .button = "GrowingController_Btn",
     .entry = &HCM::GrowingController_Btn,
     .work = C::Growing,
     .choose = choose_plain,
     .anim_bool = "HairGrow",
     .tutorial = {"GrowingController"},
     .label = "GrowingSprayTool",
     .bald = BaldHead::ignored,
     .put_away = grow::put_away},
    {.id = T::razor,
     .button = "shaving_btn",
     .entry = &HCM::shaving_btn,
     .work = C::Razer,
     .lock = L::Razor,
     .choose = choose_razor,
     .anim_bool = "Razer",
     .tutorial = {"Shaving"},
     .label = "ShavingTool",
     .put_away = razor::put_away},
    {.id = T::trimmer,
     .button = "machine_Btn",
     .entry = &HCM::machine_Btn,
     .work = C::machine,
     .lock = L::Trimmer,
     .choose = choose_plain,
     .anim_bool = "Machine",
     .trail = &HCM::MachineTrial,
     .tutorial = {"Machine"},
     .label = "MachineTool"},
    {.id = T::curler,
     .button = "TwistedHairs_Btn",
     .entry = &HCM::TwistedHairs_Btn,
     .work = C::HairShape,
     .lock = L::Curler,
     .choose = choose_shape,
     .anim_bool = "HairCurler",
     .tutorial = {"TwistedHair_Tut"},
     .label = "CurlerTool",
     .hides_hand_early = true,
     .shape = SH::Twisted,
     .put_away = shape::put_away},
    {.id = T::straightener,
     .button = "StraightHairs_Btn",
     .entry = &HCM::StraightHairs_Btn,
     .work = C::HairShape,
     .lock = L::Straightener,
     .choose = choose_shape,
     .anim_bool = "HairStraightner",
     .tutorial = {"StraightHair_Tut"},
     .label = "StraightnerTool",
     .shape = SH::straight,
     .put_away = shape::put_away},
    // Thirteen bottles, each with its own animator bool and reports (see kDyes).
    {.id = T::dye,
     .button = "hairColour",
     .work = C::HairColours,
     .tutorial = {"HairColour_tut"},
     .put_away = dye::put_away},
}};

// In LockableTool order, which is the order they are processed at scene start.
constexpr std::array<ToolLock, 5> kToolLocks = {{
    {L::Razor, "Razer_Unlocked", "Razer_UnlockedUsed", &HCM::Razer_Btn_items, &HCM::Razer_Btn_Lock,
     0, " Pictures to Unlock Razor", 0, 1, "Razor is Unlocked", 1, &HCM::HandRazertut},
    {L::Curler, "Curler_Unlocked", "Curler_UnlockedUsed", &HCM::curler_Btn_items,
     &HCM::curler_Btn_Lock, 1, " Pictures to Unlock Hair Curler", 2, 3, "Curler is Unlocked", 2,
     &HCM::HandCurlertut},
    {L::Trimmer, "Machine_Unlocked", "Machine_UnlockedUsed", &HCM::Machine_Btn_items,
     &HCM::Machine_Btn_Lock, 2, " Pictures to Unlock Trimmer", 3, 4, "Trimmer is Unlocked", 1,
     &HCM::HandMachinetut},
    {L::HairDryer, "HairDryer_Unlocked", "HairDryer_UnlockedUsed", &HCM::HairDryer_Btn_items,
     &HCM::HairDryer_Btn_Lock, 3, " Pictures to Unlock Hair Dryer", 4, 5, "Hair Dryer is Unlocked",
     0, &HCM::HandHairDryertut},
    {L::Straightener, "Straightner_Unlocked", "Straightner_UnlockedUsed",
     &HCM::Straigtner_Btn_items, &HCM::Straigtner_Btn_Lock, 4,
     " Pictures to Unlock Hair Straightener", 6, 7, "Hair Straightener is Unlocked", 2,
     &HCM::HandStarightnertut},
}};

using SC = HCM::selectedcolour;
// The suffixes are the event names the reports already carry, irregular ones included.
constexpr std::array<Dye, HCM::kDyeCount> kDyes = {{
    {SC::darkbrown, "BrownColourBottle", &HCM::PaintSmokeParticalDarkBrown, "DarkBrownColour",
     "_DarkBrownColour", "_DarkBrownColour"},
    {SC::lightbrown, "LightBrownBottle", &HCM::PaintSmokeParticalLightBrown, "lightbrownColour",
     "_lightbrownColour", "_lightbrownColour"},
    {SC::Grey, "GreyColourBottle", &HCM::PaintSmokeParticalGrey, "GreyColour", "_GreyColour",
     "_GreyColour"},
    {SC::UncleHair, "uncleColour", &HCM::smokeuncle, "UncleHairColour", "_UncleHairColour",
     "_UncleHairColour"},
    {SC::Yellow, "YellowColour", &HCM::smokeyellow, "YellowColour", "_YellowColour",
     "_YellowColour"},
    {SC::Skyblue, "skybluecolour", &HCM::smokeskyblue, "SkyblueColour", "_SkyblueColour",
     "_SkyblueColour"},
    {SC::YellowBrown, "yellowbrowncolour", &HCM::smokeyellowbrown, "YellowBrownClr",
     "YellowBrownClr", "_YellowBrownClr"},
    {SC::BluePurple, "bluepurplecolour", &HCM::smokebluepurple, "BluePurpleClr", "_BluePurpleClr",
     "_BluePurpleClrr"},
    {SC::GreenYellowBrown, "greenyellowbrowncolour", &HCM::smokegreenyellowbrown,
     "GreenYellowBrownColour", "_GrnYelowBrownClr", "_GrnYelowBrownClr"},
    {SC::lightpurpleblue, "lightpurplebluecolour", &HCM::smokelightpurpleblue, "lightpurplbluClr",
     "lightpurplbluClr", "_lightpurplbluClr"},
    {SC::pinkblue, "pinkbluecolour", &HCM::smokepinkblue, "pinkColour", "_pinkColour",
     "_pinkColour"},
    {SC::redyellow, "redyellowcolour", &HCM::smokeredyellow, "redyellowColour", "_redyellowColour",
     "_redyellowColour"},
    {SC::yelloworange, "yelloworangecolour", &HCM::smokeyelloworange, "yelloworangeClr",
     "yelloworangeClr", "_yelloworangeClr"},
}};

// Each row sits at its own index, so lookups need no search.
constexpr bool rows_in_place() {
  // Index 0 is checked too, so the blank row passes only because its default controller has the
  // value 0. The Growing row sits at index 3 and Toweling at 4; if the two were swapped, index 3
  // would hold a controller of value 4 and the result would be false.
  for (std::size_t i = 0; i < kWorks.size(); ++i)
    if (static_cast<std::size_t>(kWorks[i].controller) != i) return false;
  // The array is sized by ToolId::count, so a row too many does not compile. A row in the wrong
  // place does compile and is caught here: with razor at index 7 and trimmer at 8, swapping them
  // would make tool() answer a request for the razor with the trimmer's button and hooks.
  for (std::size_t i = 0; i < kTools.size(); ++i)
    if (static_cast<std::size_t>(kTools[i].id) != i) return false;
  // For locks the order matters twice, for the lookup in lock_of and for the order in which they
  // are processed. Trimmer is value 2 and so must be the third row.
  for (std::size_t i = 0; i < kToolLocks.size(); ++i)
    if (static_cast<std::size_t>(kToolLocks[i].tool) != i) return false;
  // The dye rows are not part of this check. dye::press finds its row by comparing colours and
  // dye::put_away goes through them all, so neither uses a colour as an index.
  return true;
}
// Evaluated while compiling, which works because the tables and the function are constexpr. A
// misplaced row stops the build instead of handing out the wrong tool at run time, and the check
// costs nothing in the running game. The unsearched lookups below rely on it.
static_assert(rows_in_place());

}  // namespace

// The span views a constant array with static storage, so it and any pointer to a row stay valid
// for the whole run. The position in the span equals the ToolId value.
std::span<const Tool> tools() {
  return kTools;
}

// The id is used as the index with no range check, so it must name a real tool. ToolId::count is
// one past the last row and must not be passed.
const Tool& tool(ToolId id) {
  return kTools[static_cast<std::size_t>(id)];
}

// Leaves out the blank None row, so callers can use every row they get. This shifts positions by
// one: the first row here is brushing, whose controller value is 1. To find a row by its
// controller, use work_of and not an index into this span.
std::span<const Work> works() {
  return std::span<const Work>(kWorks).subspan(1);
}

// Gives null when there is no work to do, so the caller has to test the result before using it.
const Work* work_of(HCM::Controller controller) {
  auto i = static_cast<std::size_t>(controller);
  // Index 0 is None, whose blank row is never handed out. The second test covers values past the
  // table; a negative value would turn into a very large unsigned index in the cast and be stopped
  // by it as well.
  if (i == 0 || i >= kWorks.size()) return nullptr;
  return &kWorks[i];
}

// Rows come in LockableTool order, so going through the span from the front keeps the processing
// order given at the table.
std::span<const ToolLock> locks() {
  return kToolLocks;
}

// The argument must be one of the five lockable tools, because the index is not checked. Inside
// this function the parameter `tool` hides the function of the same name.
const ToolLock& lock_of(HCM::LockableTool tool) {
  return kToolLocks[static_cast<std::size_t>(tool)];
}

// Asks the store on each call and keeps no copy, so a change to the stored value counts from the
// next call. Only the value 1 means unlocked; 0 or anything else reads as locked. For Trimmer the
// row at index 2 is used, and its key is "Machine_Unlocked".
bool unlocked(HCM::LockableTool tool) {
  return engine::store().get_int(lock_of(tool).unlock_key) == 1;
}

// The table's size is HCM::kDyeCount, which is also the bound dye::stroke tests a selected colour
// against. Each row ties a colour to its smoke object and its tools animator bool. A new dye
// therefore needs the count, the colour and the row changed together, and the smoke hiding and the
// clearing of bools then include it without further edits.
std::span<const Dye> dyes() {
  return kDyes;
}

}  // namespace salon::tools
