// The per-tool hooks the tool and work tables point at, grouped by tool.
#pragma once
#include "salon/tools/tool_table.h"

namespace salon::tools {

// ---- selection flows (choosing.cpp) ----
// The brush, scissors, towel, shampoo, dryer, grow spray and trimmer.
void choose_plain(HCM& c, const Tool& t);
// The straightener and the curler.
void choose_shape(HCM& c, const Tool& t);
// The shower head comes and goes; the head itself chooses the shower when it is pressed.
void choose_shower(HCM& c, const Tool& t);
// The razor still works on a bald head while hairline is left to rub off.
void choose_razor(HCM& c, const Tool& t);

// ---- work (grooming.cpp) ----
namespace brush {
void stroke(HCM& c);
void release_touched(HCM& c);
void release(HCM& c);
}  // namespace brush
namespace scissors {
void stroke(HCM& c);
void release_touched(HCM& c);
void release(HCM& c);
}  // namespace scissors
namespace towel {
void stroke(HCM& c);
void release_touched(HCM& c);
void release(HCM& c);
}  // namespace towel
namespace dryer {
void frame(HCM& c, const Work& w);
}
namespace shower {
void frame(HCM& c, const Work& w);
void put_away(HCM& c);
}  // namespace shower
namespace shampoo {
void frame(HCM& c, const Work& w);
}

// ---- work (styling.cpp) ----
namespace grow {
void press(HCM& c);
void stroke(HCM& c);
void release(HCM& c);
void put_away(HCM& c);
}  // namespace grow
namespace trimmer {
void stroke(HCM& c);
void release(HCM& c);
}  // namespace trimmer
namespace razor {
void press(HCM& c);
void stroke(HCM& c);
void release(HCM& c);
void put_away(HCM& c);
}  // namespace razor
namespace dye {
void press(HCM& c);
void stroke(HCM& c);
void release_touched(HCM& c);
void release(HCM& c);
void put_away(HCM& c);
}  // namespace dye
namespace shape {
void press(HCM& c);
void stroke(HCM& c);
void release(HCM& c);
void put_away(HCM& c);
}  // namespace shape

}  // namespace salon::tools
