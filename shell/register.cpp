#include "shell/register.h"

#include "ads/SplashCallback.h"
#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "analytics/GameEvents.h"
#include "analytics/InAppReview.h"
#include "analytics/MobileNotificationScript.h"
#include "photo/register_photo.h"
#include "platform/binding.h"
#include "shell/GameManager.h"
#include "shell/SceneSelection.h"
#include "shell/SelectChar.h"
#include "shell/ToolsSoundsManager.h"
#include "salon/register_salon.h"

namespace salon {

void register_game_classes() {
  engine::register_class<GameManager>("GameManager");
  engine::register_class<ToolsSoundsManager>("ToolsSoundsManager");
  engine::register_class<SceneSelection>("SceneSelection");
  engine::register_class<SelectChar>("SelectChar");
  engine::register_class<MainMenu>("MainMenu");
  engine::register_class<FirebaseInitialize>("FirebaseInitialize");
  engine::register_class<AppMatricaCustomFunc>("AppMatricaCustomFunc");
  engine::register_class<GameEvents>("GameEvents");
  engine::register_class<SplashLoadingDummy>("SplashLoadingDummy");
  engine::register_class<MobileNotificationScript>("MobileNotificationScript");
  engine::register_class<InAppReview>("InAppReview");
  register_photo_classes();
  register_salon_controller_classes();
  register_salon_probe_classes();
  register_effects_classes();
}

}  // namespace salon
