/*
 * Calls the registration function of each game folder in turn, so that one call covers them all. A
 * new folder needs its include and its call here.
 */
#include "app/game_classes.h"

#include "ads/register_ads.h"
#include "analytics/register_analytics.h"
#include "effects/register_effects.h"
#include "photo/register_photo.h"
#include "salon/register_salon.h"
#include "shell/register_shell.h"
#include "wax/register_wax.h"

namespace salon {

void register_game_classes() {
  register_ads_classes();
  register_analytics_classes();
  register_shell_classes();
  register_salon_classes();
  register_wax_classes();
  register_photo_classes();
  register_effects_classes();
}

}  // namespace salon
