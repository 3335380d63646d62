#include "services/scheduler.h"

#include <algorithm>

#include "platform/log.h"

namespace services {

namespace {
// The scheduler whose worker the calling thread is, if any.
thread_local const Scheduler* t_worker = nullptr;
}  // namespace

Scheduler::Scheduler(int threads) {
  const int count = std::max(1, threads);
  threads_.reserve(count);
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { worker_loop(); });
}

Scheduler::~Scheduler() {
  shutdown();
}

bool Scheduler::on_worker_thread() {
  return t_worker != nullptr;
}

bool Scheduler::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!task) {
    spdlog::warn("services: empty task not scheduled");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    const auto due = now_locked() + std::max(delay, std::chrono::milliseconds(0));
    queue_.push(Task{due, next_seq_++, std::move(task)});
  }
  // Every worker re-checks the earliest deadline; notify_one could wake one that keeps waiting
  // for a later task while an earlier one was just added.
  wake_.notify_all();
  return true;
}

std::size_t Scheduler::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::chrono::steady_clock::time_point Scheduler::now_locked() const {
  return manual_ ? manual_now_ : std::chrono::steady_clock::now();
}

bool Scheduler::due_work_locked() const {
  return running_ > 0 || (!queue_.empty() && queue_.top().due <= now_locked());
}

void Scheduler::set_manual_clock(bool manual) {
  {
    std::lock_guard lock(mutex_);
    if (manual == manual_) return;
    const auto from = now_locked();
    manual_ = manual;
    const auto to = now_locked();
    std::vector<Task> tasks;
    while (!queue_.empty()) {
      tasks.push_back(std::move(const_cast<Task&>(queue_.top())));
      queue_.pop();
    }
    for (auto& t : tasks) {
      t.due = to + (t.due - from);
      queue_.push(std::move(t));
    }
  }
  wake_.notify_all();
}

bool Scheduler::manual_clock() const {
  std::lock_guard lock(mutex_);
  return manual_;
}

void Scheduler::advance(std::chrono::steady_clock::duration step) {
  std::unique_lock lock(mutex_);
  if (!manual_) return;
  const auto target = manual_now_ + std::max(step, std::chrono::steady_clock::duration::zero());
  if (t_worker == this) {  // a worker cannot wait for itself
    manual_now_ = target;
    wake_.notify_all();
    return;
  }
  // The clock steps from one due task to the next, so what a task posts is due relative to
  // the moment it ran, and tasks run one at a time in due order, as if time really passed.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!stopping_) {
    if (!due_work_locked()) {
      if (queue_.empty() || queue_.top().due > target) break;
      manual_now_ = std::max(manual_now_, queue_.top().due);
      wake_.notify_all();
    }
    if (idle_.wait_until(lock, limit) == std::cv_status::timeout && due_work_locked()) {
      spdlog::warn("services: callbacks still running after 2 s; the frame goes on without them");
      break;
    }
  }
  manual_now_ = std::max(manual_now_, target);
  wake_.notify_all();
}

void Scheduler::shutdown() {
  std::vector<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    while (!queue_.empty()) {
      dropped.push_back(std::move(const_cast<Task&>(queue_.top())));
      queue_.pop();
    }
  }
  wake_.notify_all();
  idle_.notify_all();
  if (!dropped.empty()) spdlog::debug("services: {} pending callbacks dropped", dropped.size());
  // Captured state of dropped tasks is released here, before the threads are gone.
  dropped.clear();
  if (t_worker == this) {
    spdlog::error("services: scheduler shut down from its own worker; threads joined later");
    return;
  }
  std::lock_guard join_lock(join_mutex_);
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void Scheduler::worker_loop() {
  t_worker = this;
  std::unique_lock lock(mutex_);
  while (true) {
    if (stopping_) return;
    if (queue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = queue_.top().due;
    if (manual_ && running_ > 0) {
      // On the game clock tasks run one at a time, in order.
      wake_.wait(lock);
      continue;
    }
    if (now_locked() < due) {
      if (manual_) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, due);
      }
      continue;
    }
    auto run = std::move(const_cast<Task&>(queue_.top()).run);
    queue_.pop();
    ++running_;
    lock.unlock();
    try {
      run();
    } catch (const std::exception& e) {
      spdlog::error("services: callback failed: {}", e.what());
    } catch (...) {
      spdlog::error("services: callback failed");
    }
    // The callable's captures are released before re-taking the lock they might need.
    run = nullptr;
    lock.lock();
    --running_;
    idle_.notify_all();
    if (manual_) wake_.notify_all();
  }
}

}  // namespace services
