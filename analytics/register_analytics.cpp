/*
 * Registers the analytics components with the engine, one register_class call for each type. A
 * component added to this folder needs its own include and its own call here.
 */
#include "analytics/register_analytics.h"

#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/GameEvents.h"
#include "analytics/InAppReview.h"
#include "analytics/MobileNotificationScript.h"
#include "platform/bind.h"

namespace salon {

void register_analytics_classes() {
  engine::register_class<FirebaseInitialize>();
  engine::register_class<AppMatricaCustomFunc>();
  engine::register_class<GameEvents>();
  engine::register_class<MobileNotificationScript>();
  engine::register_class<InAppReview>();
}

}  // namespace salon
