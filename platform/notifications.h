// The device's local-notification facility: channels and reminders scheduled for later.
#pragma once
#include <chrono>
#include <string>
#include <vector>

#include "platform/math.h"

namespace services {

// Importance of a channel on Android's scale: none 0, min 1, low 2, default 3, high 4.
enum class NotificationImportance { None = 0, Min = 1, Low = 2, Default = 3, High = 4 };

struct NotificationChannel {
  std::string id;
  std::string name;
  NotificationImportance importance = NotificationImportance::Default;
  std::string description;
};

enum class NotificationStyle { Default, BigText };

struct Notification {
  std::string title;
  std::string text;
  std::string small_icon;
  std::string large_icon;
  engine::Color color{1, 1, 1, 1};
  NotificationStyle style = NotificationStyle::Default;
  std::chrono::system_clock::time_point fire_time;
};

// What the facility holds: registered channels and scheduled reminders, in order.
struct ScheduledNotification {
  Notification notification;
  std::string channel;
};

class LocalNotifications {
 public:
  virtual ~LocalNotifications() = default;
  // Registers (or updates) a channel.
  virtual void register_channel(const NotificationChannel& channel) = 0;
  // Schedules `n` on `channel_id`; returns an identifier (0 when refused, e.g. unknown channel).
  virtual int send(const Notification& n, const std::string& channel_id) = 0;
  // Everything scheduled so far, in order.
  virtual std::vector<ScheduledNotification> scheduled() const = 0;
  virtual std::vector<NotificationChannel> channels() const = 0;
};

// The device's wall clock. The setting `clock.now` ("YYYY-MM-DDTHH:MM:SS", local time) pins it,
// so that a run can be placed on a chosen day.
std::chrono::system_clock::time_point wall_clock_now();

// `t` moved by whole calendar days in local time, keeping the time of day.
std::chrono::system_clock::time_point add_local_days(std::chrono::system_clock::time_point t,
                                                     int days);

// The English name of the local weekday of `t` ("Monday" ...).
std::string weekday_name(std::chrono::system_clock::time_point t);
// The local weekday of `t`, 0 = Sunday ... 6 = Saturday.
int local_weekday(std::chrono::system_clock::time_point t);

// Returns the installed local-notification service (an inert one when none is installed).
LocalNotifications& notifications();

}  // namespace services
