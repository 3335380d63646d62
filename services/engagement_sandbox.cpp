/*
 * Does local-time arithmetic for reminders, records the reminders that are sent, and plays the
 * store's review flow. The current time can be pinned by a setting. Channels and reminders are
 * kept in memory under one mutex and appended to a file as JSON lines; a channel must be
 * registered before a reminder can use it. For reviews, a client first requests a flow, then
 * launches it with the id it received; the overlay shows the card and replies return through the
 * scheduler after a configurable latency.
 */
#include "services/engagement_sandbox.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include "platform/log.h"
#include "services/ad_plan.h"
#include "services/control.h"
#include <system_error>

namespace services {

const char* to_string(ReviewError e) {
  switch (e) {
    case ReviewError::NoError:
      return "NoError";
    case ReviewError::ErrorRequestingFlow:
      return "ErrorRequestingFlow";
    case ReviewError::ErrorLaunchingFlow:
      return "ErrorLaunchingFlow";
    case ReviewError::PlayStoreNotFound:
      return "PlayStoreNotFound";
  }
  return "?";
}

namespace {

// The calendar fields of `t` in local time.
std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// Local wall-clock time as "YYYY-MM-DDTHH:MM:SS".
std::string local_text(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::chrono::system_clock::time_point wall_clock_now() {
  auto real = std::chrono::system_clock::now();
  // Asked first because config() logs an error when no sandbox is installed.
  if (!installed()) return real;
  std::string pinned = config().get_string("clock.now", "");
  if (pinned.empty()) return real;
  std::tm tm{};
  const char* end = strptime(pinned.c_str(), "%Y-%m-%dT%H:%M:%S", &tm);
  // strptime returns null on a mismatch, else the first unread character, so a trailing "Z" or
  // fraction is refused too.
  if (!end || *end) {
    spdlog::warn("services: clock.now '{}' is not YYYY-MM-DDTHH:MM:SS; using the real clock",
                 pinned);
    return real;
  }
  // The clock counts nanoseconds in 64 bits: about 1678 to 2262. Dates well inside that leave room
  // for the weeks of reminders added to them.
  if (tm.tm_year < 1970 - 1900 || tm.tm_year > 2200 - 1900) {
    spdlog::warn("services: clock.now '{}' is outside the years 1970 to 2200; using the real clock",
                 pinned);
    return real;
  }
  // Left at 0, this would mean standard time and a summer date could come out an hour off; -1 lets
  // mktime decide from the date.
  tm.tm_isdst = -1;
  std::time_t tt = std::mktime(&tm);
  if (tt == std::time_t(-1)) return real;
  return std::chrono::system_clock::from_time_t(tt);
}

std::chrono::system_clock::time_point add_local_days(std::chrono::system_clock::time_point t,
                                                     int days) {
  std::tm tm = local_tm(t);
  // mktime normalises a day past the month's end: January 30 plus 3 becomes January 33, then
  // February 2. Moving the calendar day, not 24-hour steps, keeps the time of day when summer time
  // starts or ends.
  tm.tm_mday += days;
  tm.tm_isdst = -1;  // the date decides whether summer time applies
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));  // whole seconds
}

int local_weekday(std::chrono::system_clock::time_point t) {
  return local_tm(t).tm_wday;
}

std::string weekday_name(std::chrono::system_clock::time_point t) {
  static const char* const kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                       "Thursday", "Friday", "Saturday"};
  return kNames[local_weekday(t)];
}

// Append mode keeps lines from earlier runs, but they are not read back into memory. Without a
// file the object still works, since write_line then does nothing.
NotificationsSandbox::NotificationsSandbox(std::filesystem::path file) : path_(std::move(file)) {
  if (path_.empty()) return;
  file_ = std::fopen(path_.c_str(), "a");
  if (!file_)
    spdlog::error("services: cannot open '{}' for the reminders; keeping them in memory",
                  path_.string());
}

NotificationsSandbox::~NotificationsSandbox() {
  if (file_) std::fclose(file_);
}

// Callers hold mutex_, so lines from two threads cannot interleave. The flush after each line
// hands it to the system, so it outlives a crash of the program.
void NotificationsSandbox::write_line(const std::string& line) {
  if (!file_) return;
  std::fputs(line.c_str(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

// A repeated id replaces the earlier channel in place, yet each call appends its own line, so the
// last line written for an id is the current one.
void NotificationsSandbox::register_channel(const NotificationChannel& channel) {
  std::lock_guard lock(mutex_);
  bool known = false;
  for (auto& c : channels_)
    if (c.id == channel.id) {
      c = channel;
      known = true;
    }
  if (!known) channels_.push_back(channel);
  nlohmann::ordered_json j;
  j["kind"] = "channel";
  j["id"] = channel.id;
  j["name"] = channel.name;
  j["importance"] = int(channel.importance);
  j["description"] = channel.description;
  write_line(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string NotificationsSandbox::format_line(const ScheduledNotification& s, int id) {
  const Notification& n = s.notification;
  nlohmann::ordered_json j;
  j["kind"] = "notification";
  j["id"] = id;
  j["title"] = n.title;
  j["text"] = n.text;
  j["small_icon"] = n.small_icon;
  j["large_icon"] = n.large_icon;
  j["color"] = {n.color.r, n.color.g, n.color.b, n.color.a};
  j["style"] = n.style == NotificationStyle::BigText ? "big_text" : "default";
  j["fire_time"] = local_text(n.fire_time);
  // `fire_time` is local and carries no offset; this count of seconds names the instant without
  // needing the time zone.
  j["fire_unix"] =
      std::chrono::duration_cast<std::chrono::seconds>(n.fire_time.time_since_epoch()).count();
  j["channel"] = s.channel;
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int NotificationsSandbox::send(const Notification& n, const std::string& channel_id) {
  std::lock_guard lock(mutex_);
  bool known = false;
  for (const auto& c : channels_) known = known || c.id == channel_id;
  if (!known) {
    // Android drops a notification posted on a channel that was never created.
    spdlog::warn("services: reminder '{}' on unknown channel '{}' dropped", n.title, channel_id);
    return 0;
  }
  scheduled_.push_back({n, channel_id});
  // The id is the new length of the list: the first reminder gets 1, and 0 is left to mean
  // dropped.
  int id = int(scheduled_.size());
  write_line(format_line(scheduled_.back(), id));
  return id;
}

std::vector<ScheduledNotification> NotificationsSandbox::scheduled() const {
  std::lock_guard lock(mutex_);
  return scheduled_;
}

std::vector<NotificationChannel> NotificationsSandbox::channels() const {
  std::lock_guard lock(mutex_);
  return channels_;
}

// Keeps only a reference to its ReviewSandbox, which must outlive it and holds the flow counter
// and launch count that its clients share.
class ReviewSandbox::Client final : public ReviewClient {
 public:
  explicit Client(ReviewSandbox& owner) : owner_(owner) {}

  void request_review_flow(std::function<void(ReviewError, ReviewInfo)> done) override {
    if (!done) return;
    bool store = owner_.config_.get_bool("review.store", true);
    std::string answer = owner_.config_.get_string("review.answer", "ok");
    ReviewError err = !store                      ? ReviewError::PlayStoreNotFound
                      : answer == "request_error" ? ReviewError::ErrorRequestingFlow
                                                  : ReviewError::NoError;
    // Flow ids are drawn only on success; a failed request carries 0, which launch_review_flow
    // refuses.
    ReviewInfo info{err == ReviewError::NoError ? owner_.next_flow_.fetch_add(1) : 0};
    if (!owner_.scheduler_.post_after(latency(), [done = std::move(done), err, info] {
          spdlog::debug("services: review flow request answered {}", to_string(err));
          done(err, info);
        }))
      spdlog::warn("services: review service shutting down; request not answered");
  }

  void launch_review_flow(const ReviewInfo& info, std::function<void(ReviewError)> done) override {
    if (!done) return;
    std::string answer = owner_.config_.get_string("review.answer", "ok");
    ReviewError err = info.flow_id <= 0 || answer == "launch_error"
                          ? ReviewError::ErrorLaunchingFlow
                          : ReviewError::NoError;
    if (err != ReviewError::NoError) {
      if (!owner_.scheduler_.post_after(latency(), [done = std::move(done), err] { done(err); }))
        spdlog::warn("services: review service shutting down; launch not answered");
      return;
    }
    // Counted before the overlay is asked, so a flow that finds another card on screen counts as
    // launched too.
    owner_.launched_.fetch_add(1);
    // The flow completes once the player is done with the card, whatever the answer.
    auto finish = std::make_shared<std::function<void(ReviewError)>>(std::move(done));
    ReviewSandbox& owner = owner_;
    // Captures the owner and a latency read now, not `this`: the caller may destroy the client
    // while the card is still open.
    auto complete = [&owner, finish, latency = latency()] {
      if (!owner.scheduler_.post_after(latency, [finish] { (*finish)(ReviewError::NoError); }))
        spdlog::warn("services: review service shutting down; launch not answered");
    };
    const int flow = info.flow_id;
    const bool interactive = answer == "interactive";
    if (!owner_.overlay_.show_review(OverlayReview{flow, interactive},
                                     [complete](const std::string&) { complete(); })) {
      // The store shows one card at a time; a flow launched meanwhile ends without one.
      spdlog::info("services: review flow {} not shown: another review card is on screen", flow);
      complete();
      return;
    }
    spdlog::info("services: review flow {} shown", flow);
    if (!interactive) {
      const auto delay = delay_setting(owner_.config_, "review.answer_delay_ms", 800);
      // Captures the overlay and not `this`, again because the client may be gone by the time the
      // delay ends.
      owner_.scheduler_.post_after(
          delay, [&overlay = owner_.overlay_, flow] { overlay.answer_review("submit:5", flow); });
    }
  }

 private:
  std::chrono::milliseconds latency() const {
    // A negative setting counts as 0, so the scheduler is given no negative delay.
    return std::chrono::milliseconds(
        std::max<long long>(0, owner_.config_.get_int("review.latency_ms", 40)));
  }
  ReviewSandbox& owner_;
};

ReviewSandbox::ReviewSandbox(Config& config, Scheduler& scheduler, Overlay& overlay)
    : config_(config), scheduler_(scheduler), overlay_(overlay) {}

std::unique_ptr<ReviewClient> ReviewSandbox::create_client() {
  return std::make_unique<Client>(*this);
}

}  // namespace services
