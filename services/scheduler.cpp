#include "services/scheduler.h"

#include <algorithm>

#include <spdlog/spdlog.h>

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
  const auto due = std::chrono::steady_clock::now() + std::max(delay, std::chrono::milliseconds(0));
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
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
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    auto run = std::move(const_cast<Task&>(queue_.top()).run);
    queue_.pop();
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
  }
}

}  // namespace services
