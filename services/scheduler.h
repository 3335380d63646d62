// Worker threads of the sandbox services. Services hand it delayed callbacks (their network
// latency) so every reply arrives on another thread, as it would from a real SDK.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace services {

class Scheduler {
 public:
  // Starts `threads` worker threads (at least one).
  explicit Scheduler(int threads = 2);
  // Same as shutdown(); must not run on one of this scheduler's own workers.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs `task` on a worker thread once `delay` has passed; returns false after shutdown().
  bool post_after(std::chrono::milliseconds delay, std::function<void()> task);

  // Drops the tasks not yet started, waits for running ones and joins the threads.
  // Called from a worker thread it only stops the queue (a thread cannot join itself).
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

  // Returns whether the calling thread is a worker of any Scheduler.
  static bool on_worker_thread();

 private:
  struct Task {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;  // keeps tasks due at the same moment in posting order
    std::function<void()> run;
  };
  struct Later {
    bool operator()(const Task& a, const Task& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };

  void worker_loop();
  std::chrono::steady_clock::time_point now_locked() const;
  bool due_work_locked() const;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::priority_queue<Task, std::vector<Task>, Later> queue_;
  std::uint64_t next_seq_ = 0;
  bool stopping_ = false;
  bool manual_ = false;
  std::chrono::steady_clock::time_point manual_now_{};
  int running_ = 0;
  std::condition_variable idle_;
  std::vector<std::thread> threads_;
  std::mutex join_mutex_;
};

}  // namespace services
