// Sandbox local notifications and in-app review. Reminders are kept in memory and appended to
// <data-dir>/notifications.jsonl (one JSON object a line) so what was scheduled can be checked;
// the review flow answers from a worker thread as the store's would.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notifications.h"
#include "platform/review.h"
#include "services/control.h"
#include "services/overlay.h"
#include "services/scheduler.h"

namespace services {

class NotificationsSandbox final : public LocalNotifications {
 public:
  // `file` empty keeps the records in memory only.
  explicit NotificationsSandbox(std::filesystem::path file);
  ~NotificationsSandbox() override;
  NotificationsSandbox(const NotificationsSandbox&) = delete;
  NotificationsSandbox& operator=(const NotificationsSandbox&) = delete;

  void register_channel(const NotificationChannel& channel) override;
  int send(const Notification& n, const std::string& channel_id) override;
  std::vector<ScheduledNotification> scheduled() const override;
  std::vector<NotificationChannel> channels() const override;

  // One record as written to the file (without the newline).
  static std::string format_line(const ScheduledNotification& s, int id);

 private:
  void write_line(const std::string& line);

  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<NotificationChannel> channels_;
  std::vector<ScheduledNotification> scheduled_;
};

// `review.store` (default true): whether a store answers; `review.answer` ("ok": the card
// answers by itself after `review.answer_delay_ms` (800), "interactive": the player answers it,
// "request_error", "launch_error"); `review.latency_ms` (default 40). A launched flow draws the
// store's review card over the game and completes once it is answered.
class ReviewSandbox final : public ReviewService {
 public:
  ReviewSandbox(Config& config, Scheduler& scheduler, Overlay& overlay);
  std::unique_ptr<ReviewClient> create_client() override;
  // Flows launched so far (for checks).
  int launched() const { return launched_.load(); }

 private:
  class Client;
  Config& config_;
  Scheduler& scheduler_;
  Overlay& overlay_;
  std::atomic<int> next_flow_{1};
  std::atomic<int> launched_{0};
};

}  // namespace services
