#include "effects/AmbientEffects.h"
#include "effects/Blinking.h"
#include "effects/FollowTouch.h"
#include "effects/Rotate.h"
#include "platform/bind.h"
#include "salon/register_salon.h"

namespace salon {

void register_effects_classes() {
  engine::register_class<FollowTouch>("FollowTouch");
  engine::register_class<Rotate>("Rotate");
  engine::register_class<AutoRotateSprite>("AutoRotateSprite");
  engine::register_class<Blink_Effect_Varnel>("Blink_Effect_Varnel");
  engine::register_class<breathingeffects>("breathingeffects");
  engine::register_class<BgCarSpanner>("BgCarSpanner");
  engine::register_class<HairDryerParticals>("HairDryerParticals");
  engine::register_class<Moveandrotateontouch>("Moveandrotateontouch");
  engine::register_class<DisableAnim>("DisableAnim");
  engine::register_class<fixAspect>("fixAspect");
  engine::register_class<Object_destroyer>("Object_destroyer");
  engine::register_class<rewardvideoIcon>("rewardvideoIcon");
  engine::register_class<EventSystemEnabler>("EventSystemEnabler");
}

}  // namespace salon
