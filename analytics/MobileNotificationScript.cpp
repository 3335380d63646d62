/*
 * Schedules two kinds of local reminder for coming weekends when the component starts. A weekday
 * table gives the delay to the first reminder of each kind, and later ones follow at steps of
 * seven days. A flag in the engine's store makes every later start stop before scheduling, while
 * the channel is registered on each start.
 */
#include "analytics/MobileNotificationScript.h"

#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/notifications.h"
#include "platform/store.h"

MobileNotificationScript* MobileNotificationScript::instance = nullptr;

namespace {

constexpr const char* kChannel = "channel_id";
constexpr int kWeeks = 12;

services::Notification reminder(const std::string& title, const std::string& text, int days,
                                services::NotificationStyle style) {
  services::Notification n;
  n.title = title;
  n.text = text;
  n.small_icon = "small_icon";
  n.large_icon = "large_icon";
  n.color = {0, 0.67f, 1, 1};
  n.style = style;
  // The delay counts from the moment of this call, in local calendar days.
  n.fire_time = services::add_local_days(services::wall_clock_now(), days);
  return n;
}

}  // namespace

MobileNotificationScript::FirstDays MobileNotificationScript::first_days(int weekday) {
  // Saturday and Sunday of the coming weekend; on a Saturday the first kind takes Sunday.
  static const FirstDays kTable[7] = {
      {6, 7},  // Sunday
      {5, 6},  // Monday
      {4, 5},  // Tuesday
      {3, 4},  // Wednesday
      {2, 3},  // Thursday
      {1, 2},  // Friday
      {1, 7},  // Saturday
  };
  // The double remainder keeps the index in 0 to 6 even for a negative weekday: -1 gives -1, then
  // 6, which is the Saturday row.
  return kTable[((weekday % 7) + 7) % 7];
}

void MobileNotificationScript::start() {
  auto now = services::wall_clock_now();
  engine::debug_log("Day = " + services::weekday_name(now));
  // The first component to start keeps the slot; a later one still runs the rest of this method.
  if (!instance) instance = this;
  // Registered ahead of the early return, and before any reminder is sent to kChannel.
  Creat_Channel();
  engine::Store& store = engine::store();
  if (store.get_int("NotificationBool") != 0) return;
  // Set before the loop, so a run that ends halfway through scheduling is not repeated at the next
  // start.
  store.set_int("NotificationBool", 1);
  FirstDays d = first_days(services::local_weekday(now));
  for (int k = 0; k < kWeeks; ++k) {
    // On a Wednesday the table gives 3 and 4, so the reminders fall 3, 10, ... 80 and 4, 11, ...
    // 81 days ahead.
    Send_Notification(d.first + 7 * k);
    Send_Notification_02(d.second + 7 * k);
  }
}

void MobileNotificationScript::on_destroy() {
  // Another component may hold the slot, and its pointer must survive this one's end.
  if (instance == this) instance = nullptr;
}

void MobileNotificationScript::Creat_Channel() {
  services::notifications().register_channel({kChannel, "Default Channel",
                                              services::NotificationImportance::Default,
                                              "Generic notifications"});
}

void MobileNotificationScript::Send_Notification(int DelayDays) {
  services::notifications().send(reminder(Notification_Title_01, Notification_Text_01, DelayDays,
                                          services::NotificationStyle::Default),
                                 kChannel);
}

void MobileNotificationScript::Send_Notification_02(int DelayDays) {
  services::notifications().send(reminder(Notification_Title_02, Notification_Text_02, DelayDays,
                                          services::NotificationStyle::BigText),
                                 kChannel);
}

void MobileNotificationScript::bind(engine::ClassBuilder<MobileNotificationScript>& b) {
  using T = MobileNotificationScript;
  b.field("Notification_Text_01", &T::Notification_Text_01)
      .field("Notification_Text_02", &T::Notification_Text_02)
      .field("Notification_Title_01", &T::Notification_Title_01)
      .field("Notification_Title_02", &T::Notification_Title_02)
      .method("Creat_Channel", &T::Creat_Channel)
      .method("Send_Notification", &T::Send_Notification)
      .method("Send_Notification_02", &T::Send_Notification_02);
}
