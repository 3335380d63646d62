#include "services/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/log.h"

#include "platform/jobs.h"

namespace services {

using Clock = std::chrono::steady_clock;

namespace {
// The scheduler whose task the calling thread is running, if any.
thread_local const void* t_running = nullptr;
}  // namespace

// The tasks wait here, not in the engine queue, so shutdown can still drop every task that has
// not started and the game clock can decide when one is due. The engine queue gets one job per
// task about to run (never more than the scheduler's thread count) and one wake-up per wall-clock
// deadline.
struct Scheduler::State : std::enable_shared_from_this<State> {
  // The sequence number keeps tasks due at the same moment in posting order.
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  mutable std::mutex mutex;
  std::condition_variable idle;  // a task finished, or a job left without one
  std::map<Key, std::function<void()>> tasks;
  std::uint64_t next_seq = 0;
  int threads = 1;
  int jobs = 0;     // jobs handed to the engine queue and not finished, running ones included
  int running = 0;  // tasks inside their callable
  bool stopping = false;
  bool manual = false;
  Clock::time_point manual_now{};
  std::optional<Clock::time_point> wake_at;  // the earliest wall-clock wake-up asked for
  bool warned_refused = false;

  Clock::time_point now_locked() const { return manual ? manual_now : Clock::now(); }

  // On the game clock tasks run one at a time, in order, as if time really passed.
  int limit_locked() const { return manual ? 1 : threads; }

  bool due_work_locked() const {
    return running > 0 || (!tasks.empty() && tasks.begin()->first.first <= now_locked());
  }

  void refused_locked() {
    if (warned_refused) return;
    warned_refused = true;
    spdlog::warn("services: the engine's workers have stopped; callbacks no longer run");
  }

  // Hands the engine queue a job for each due task a free slot can take, and on the wall clock
  // asks to be woken when the next task comes due.
  void dispatch_locked() {
    if (stopping) return;
    const auto now = now_locked();
    const auto later = tasks.upper_bound(Key{now, std::numeric_limits<std::uint64_t>::max()});
    const int limit = limit_locked();
    int due = 0;
    for (auto it = tasks.begin(); it != later && due < limit; ++it) ++due;
    // Each job queued but not started yet takes one due task when it starts.
    int queued = jobs - running;
    while (jobs < limit && due > queued) {
      if (!engine::jobs().post([self = shared_from_this()] { self->run_one(); })) {
        refused_locked();
        break;
      }
      ++jobs;
      ++queued;
    }
    if (manual || later == tasks.end()) return;
    const auto when = later->first.first;
    if (wake_at && *wake_at <= when) return;
    wake_at = when;
    // A wake-up outliving the scheduler finds nothing to do.
    std::weak_ptr<State> weak = weak_from_this();
    if (!engine::jobs().post_after(when - Clock::now(), [weak, when] {
          auto self = weak.lock();
          if (!self) return;
          std::lock_guard lock(self->mutex);
          if (self->wake_at == when) self->wake_at.reset();
          self->dispatch_locked();
        })) {
      refused_locked();
    }
  }

  // One job of the engine queue: runs the earliest due task, if it may run now.
  void run_one() {
    std::unique_lock lock(mutex);
    if (stopping || running >= limit_locked() || tasks.empty() ||
        tasks.begin()->first.first > now_locked()) {
      --jobs;
      idle.notify_all();
      dispatch_locked();
      return;
    }
    auto run = std::move(tasks.extract(tasks.begin()).mapped());
    ++running;
    lock.unlock();
    const void* outer = t_running;
    t_running = this;
    try {
      run();
    } catch (const std::exception& e) {
      spdlog::error("services: callback failed: {}", e.what());
    } catch (...) {
      spdlog::error("services: callback failed");
    }
    // The callable's captures are released before re-taking the lock they might need.
    run = nullptr;
    t_running = outer;
    lock.lock();
    --running;
    --jobs;
    idle.notify_all();
    dispatch_locked();
  }
};

Scheduler::Scheduler(int threads) : state_(std::make_shared<State>()) {
  state_->threads = std::max(1, threads);
}

Scheduler::~Scheduler() {
  shutdown();
}

bool Scheduler::on_worker_thread() {
  return t_running != nullptr;
}

bool Scheduler::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!task) {
    spdlog::warn("services: empty task not scheduled");
    return false;
  }
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (s.stopping) return false;
  const auto due = s.now_locked() + std::max(delay, std::chrono::milliseconds(0));
  s.tasks.emplace(State::Key{due, s.next_seq++}, std::move(task));
  s.dispatch_locked();
  return true;
}

std::size_t Scheduler::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->tasks.size();
}

void Scheduler::set_manual_clock(bool manual) {
  State& s = *state_;
  std::lock_guard lock(s.mutex);
  if (manual == s.manual) return;
  const auto from = s.now_locked();
  s.manual = manual;
  const auto to = s.now_locked();
  std::map<State::Key, std::function<void()>> moved;
  for (auto& [key, task] : s.tasks) {
    moved.emplace(State::Key{to + (key.first - from), key.second}, std::move(task));
  }
  s.tasks.swap(moved);
  // A wake-up asked for on the other clock means nothing on this one.
  s.wake_at.reset();
  s.dispatch_locked();
}

bool Scheduler::manual_clock() const {
  std::lock_guard lock(state_->mutex);
  return state_->manual;
}

void Scheduler::advance(Clock::duration step) {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.manual) return;
  const auto target = s.manual_now + std::max(step, Clock::duration::zero());
  if (t_running == &s) {  // a task cannot wait for itself
    s.manual_now = target;
    s.dispatch_locked();
    return;
  }
  // The clock steps from one due task to the next, so what a task posts is due relative to
  // the moment it ran, and tasks run one at a time in due order, as if time really passed.
  const auto limit = Clock::now() + std::chrono::seconds(2);
  while (!s.stopping) {
    if (!s.due_work_locked()) {
      if (s.tasks.empty() || s.tasks.begin()->first.first > target) break;
      s.manual_now = std::max(s.manual_now, s.tasks.begin()->first.first);
    }
    s.dispatch_locked();
    if (s.idle.wait_until(lock, limit) == std::cv_status::timeout && s.due_work_locked()) {
      spdlog::warn("services: callbacks still running after 2 s; the frame goes on without them");
      break;
    }
  }
  s.manual_now = std::max(s.manual_now, target);
  s.dispatch_locked();
}

void Scheduler::shutdown() {
  State& s = *state_;
  std::map<State::Key, std::function<void()>> dropped;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    dropped.swap(s.tasks);
  }
  s.idle.notify_all();
  if (!dropped.empty()) spdlog::debug("services: {} pending callbacks dropped", dropped.size());
  // Captured state of dropped tasks is released here, before the caller goes on.
  dropped.clear();
  if (t_running == &s) {
    spdlog::error(
        "services: scheduler shut down from its own callback; running ones not waited for");
    return;
  }
  std::unique_lock lock(s.mutex);
  s.idle.wait(lock, [&s] { return s.running == 0; });
}

}  // namespace services
