#include "platform/jobs.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

using Clock = std::chrono::steady_clock;

namespace {

// The queue whose worker the calling thread is, if any.
thread_local const void* t_queue = nullptr;

void run_guarded(std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    spdlog::error("jobs: a background job failed: {}", e.what());
  } catch (...) {
    spdlog::error("jobs: a background job failed with a non-standard exception");
  }
}

}  // namespace

struct JobQueue::State {
  struct Delayed {
    JobLane lane;
    std::function<void()> job;
  };

  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> lanes[2];  // normal, urgent
  // Equal times keep posting order: a multimap inserts after the equal keys already there.
  std::multimap<Clock::time_point, Delayed> delayed;
  bool started = false;
  bool stopping = false;
  int size = 2;
  std::vector<std::thread> threads;
  std::mutex join_mutex;  // serialises joins when two threads shut the queue down at once

  std::deque<std::function<void()>>& lane(JobLane which) {
    return lanes[which == JobLane::urgent ? 1 : 0];
  }

  // Moves the delayed jobs whose time has come to the back of their lanes.
  void promote_due_locked(Clock::time_point now) {
    while (!delayed.empty() && delayed.begin()->first <= now) {
      auto node = delayed.extract(delayed.begin());
      lane(node.mapped().lane).push_back(std::move(node.mapped().job));
    }
  }

  void worker_loop() {
    t_queue = this;
    std::unique_lock lock(mutex);
    while (!stopping) {
      promote_due_locked(Clock::now());
      auto& urgent = lane(JobLane::urgent);
      auto& normal = lane(JobLane::normal);
      std::function<void()> job;
      if (!urgent.empty()) {
        job = std::move(urgent.front());
        urgent.pop_front();
      } else if (!normal.empty()) {
        job = std::move(normal.front());
        normal.pop_front();
      } else {
        if (delayed.empty()) {
          wake.wait(lock);
        } else {
          // A copy: the wait reads the deadline again after waking, and by then the job may be
          // gone (taken by another worker, or dropped by shutdown).
          const Clock::time_point until = delayed.begin()->first;
          wake.wait_until(lock, until);
        }
        continue;
      }
      // Several delayed jobs can come due at once; another sleeping worker takes the next.
      if (!urgent.empty() || !normal.empty()) wake.notify_one();
      lock.unlock();
      run_guarded(job);
      // The job's captures are released before the lock they might need is taken again.
      job = nullptr;
      lock.lock();
    }
  }

  // Starts the workers on the first post; a machine out of threads runs with those it gave.
  static void start_locked(const std::shared_ptr<State>& state) {
    State& s = *state;
    s.started = true;
#if defined(__GLIBC__)
    // glibc gives each thread that allocates while others do an arena of its own, and an arena
    // keeps the pages freed into it. The workers rasterise a scene's pictures side by side, so
    // each would otherwise keep a scene's worth of pages after the scene is gone: they share one.
    static std::once_flag capped;
    std::call_once(capped, [] { mallopt(M_ARENA_MAX, 2); });
#endif
    s.threads.reserve(std::size_t(s.size));
    for (int i = 0; i < s.size; ++i) {
      try {
        s.threads.emplace_back([state] { state->worker_loop(); });
      } catch (const std::system_error& e) {
        spdlog::error("jobs: worker {} of {} not started: {}", i + 1, s.size, e.what());
        break;
      }
    }
    spdlog::debug("jobs: {} workers started", s.threads.size());
  }
};

JobQueue::JobQueue(int workers) : state_(std::make_shared<State>()) {
  if (workers <= 0) {
    // Nothing in the game keeps more than a few workers busy; more would only sit idle. Some
    // jobs wait on the network (the reachability probe, a settings fetch) rather than compute, so
    // even a two-core machine gets four: a waiting job never holds up the services' replies.
    const int cores = int(std::thread::hardware_concurrency());
    workers = std::clamp(cores, 4, 8);
  }
  state_->size = workers;
}

JobQueue::~JobQueue() {
  shutdown();
}

bool JobQueue::post(std::function<void()> job, JobLane lane) {
  if (!job) {
    spdlog::warn("jobs: an empty job was not queued");
    return false;
  }
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return false;
    if (!s.started) State::start_locked(state_);
    // Delayed jobs already due go first, as if they had been queued the moment they came due.
    s.promote_due_locked(Clock::now());
    s.lane(lane).push_back(std::move(job));
  }
  s.wake.notify_one();
  return true;
}

bool JobQueue::post_after(Clock::duration delay, std::function<void()> job, JobLane lane) {
  if (!job) {
    spdlog::warn("jobs: an empty job was not queued");
    return false;
  }
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return false;
    if (!s.started) State::start_locked(state_);
    const auto due = Clock::now() + std::max(delay, Clock::duration::zero());
    s.delayed.emplace(due, State::Delayed{lane, std::move(job)});
  }
  // Any sleeping worker recomputes the earliest time it has to wake at.
  s.wake.notify_one();
  return true;
}

void JobQueue::shutdown() {
  State& s = *state_;
  std::deque<std::function<void()>> dropped_normal, dropped_urgent;
  std::multimap<Clock::time_point, State::Delayed> dropped_delayed;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    dropped_normal.swap(s.lane(JobLane::normal));
    dropped_urgent.swap(s.lane(JobLane::urgent));
    dropped_delayed.swap(s.delayed);
  }
  s.wake.notify_all();
  const std::size_t dropped =
      dropped_normal.size() + dropped_urgent.size() + dropped_delayed.size();
  if (dropped > 0) spdlog::debug("jobs: {} jobs dropped at shutdown", dropped);
  // Outside the lock: a dropped job's captures may post again (and be refused).
  dropped_normal.clear();
  dropped_urgent.clear();
  dropped_delayed.clear();

  std::lock_guard join_lock(s.join_mutex);
  for (auto& thread : s.threads) {
    if (!thread.joinable()) continue;
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself; it stops once its job returns.
      thread.detach();
    } else {
      thread.join();
    }
  }
  s.threads.clear();
}

std::size_t JobQueue::pending() const {
  const State& s = *state_;
  std::lock_guard lock(s.mutex);
  return s.lanes[0].size() + s.lanes[1].size() + s.delayed.size();
}

int JobQueue::worker_count() const {
  return state_->size;
}

bool JobQueue::on_worker_thread() const {
  return t_queue == state_.get();
}

JobQueue& jobs() {
  // Never destroyed, only shut down: whatever posts during exit (a static destructor, a detached
  // service) finds a queue that refuses the job rather than a destroyed one.
  static JobQueue* const queue = [] {
    // The default logger is made first so it is still there while the workers stop at exit.
    spdlog::default_logger();
    auto* q = new JobQueue();
    std::atexit([] { jobs().shutdown(); });
    return q;
  }();
  return *queue;
}

}  // namespace engine
