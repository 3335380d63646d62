// Weekend reminders: scheduled once per installation, twelve weeks of them.
#pragma once
#include <string>

#include "platform/binding.h"
#include "platform/object.h"

class MobileNotificationScript : public engine::Component {
 public:
  static MobileNotificationScript* instance;
  std::string Notification_Text_01, Notification_Text_02;
  std::string Notification_Title_01, Notification_Title_02;

  void start() override;
  void on_destroy() override;

  void Creat_Channel();
  // A reminder of the first kind, `DelayDays` days from now at the same time of day.
  void Send_Notification(int DelayDays);
  // A reminder of the second kind (big-text style).
  void Send_Notification_02(int DelayDays);

  // Days from today (0 = Sunday ... 6 = Saturday) to the first reminder of each kind.
  struct FirstDays {
    int first, second;
  };
  static FirstDays first_days(int weekday);

  static void bind(engine::ClassBuilder<MobileNotificationScript>& b);
};
