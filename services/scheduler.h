// Delayed callbacks of the sandbox services. Services hand it their network latency so every
// reply arrives on another thread, as it would from a real SDK; the callbacks run on the engine's
// shared workers (platform/jobs.h), never on a thread of the scheduler's own.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace services {

class Scheduler {
 public:
  // Lets at most `threads` of its tasks run at once (at least one); 1 keeps them in order.
  explicit Scheduler(int threads = 2);
  // Same as shutdown(); must not run in one of this scheduler's own tasks.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` on a worker thread once `delay` has passed; returns false after shutdown().
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Drops the tasks not yet started and waits for running ones. Called from one of its own
  // tasks it only stops the queue (that task cannot wait for itself).
  void shutdown();

  // Returns how many tasks wait to run.
  std::size_t pending() const;

  // Game clock mode: delays count on a clock moved only by advance(), so headless runs see the
  // same latencies whatever the speed of the machine. Tasks already waiting keep their remaining
  // delay across a switch.
  void set_manual_clock(bool manual);
  bool manual_clock() const;

  // Moves the game clock forward and waits (up to two seconds of wall time) until every task due
  // by then has run, including tasks those tasks post without delay. With the wall clock it
  // does nothing.
  void advance(std::chrono::steady_clock::duration step);

  // Returns whether the calling thread is running a task of any Scheduler.
  static bool on_worker_thread();

 private:
  struct State;
  // Shared with the jobs that run its tasks, which may start after the scheduler is gone.
  std::shared_ptr<State> state_;
};

}  // namespace services
