/*
 * Hands the effect component classes to the engine through one function, with one explicit
 * register_class call per type. The list is written out by hand, so a new class is not picked up
 * here until it gets its own line. The function takes no input and reports no result.
 */
#include "effects/register_effects.h"

#include "effects/AmbientEffects.h"
#include "effects/Blinking.h"
#include "effects/FollowTouch.h"
#include "effects/Rotate.h"
#include "effects/SalonFeedback.h"
#include "platform/bind.h"

namespace salon {

void register_effects_classes() {
  engine::register_class<FollowTouch>();
  engine::register_class<Rotate>();
  engine::register_class<AutoRotateSprite>();
  engine::register_class<Blink_Effect_Varnel>();
  engine::register_class<breathingeffects>();
  engine::register_class<BgCarSpanner>();
  engine::register_class<HairDryerParticals>();
  engine::register_class<Moveandrotateontouch>();
  engine::register_class<DisableAnim>();
  engine::register_class<fixAspect>();
  engine::register_class<Object_destroyer>();
  engine::register_class<rewardvideoIcon>();
  engine::register_class<EventSystemEnabler>();
  engine::register_class<FoamPuff>();
  engine::register_class<ShowerStream>();
  engine::register_class<SparkleBurst>();
  engine::register_class<StrandSparkle>();
}

}  // namespace salon
