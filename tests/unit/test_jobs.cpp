// The engine's job queue: lanes, delays, shutdown and failing jobs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/jobs.h"

namespace {

using namespace std::chrono_literals;
using engine::JobLane;
using engine::JobQueue;

// A gate the test opens: jobs that pass through it block until then.
struct Gate {
  void wait() {
    std::unique_lock lock(m);
    ++waiting;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  // Waits until `n` jobs are blocked at the gate.
  bool reached(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool open = false;
};

// What the jobs did, in order.
struct Log {
  void add(std::string s) {
    std::lock_guard lock(m);
    items.push_back(std::move(s));
    cv.notify_all();
  }
  bool has(std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 10s, [&] { return items.size() >= n; });
  }
  std::vector<std::string> get() {
    std::lock_guard lock(m);
    return items;
  }
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> items;
};

int thread_count() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// The gate and the log are declared before the queue in every test, so the workers are joined
// before what their jobs touch goes away.

TEST(JobQueue, UrgentJobsGoBeforeNormalOnesEachLaneInPostingOrder) {
  Gate gate;
  Log log;
  JobQueue queue(1);
  queue.post([&] { gate.wait(); });
  ASSERT_TRUE(gate.reached(1));
  // Posted while the only worker is busy, so the order below is the queue's alone.
  queue.post([&] { log.add("n1"); });
  queue.post([&] { log.add("u1"); }, JobLane::urgent);
  queue.post([&] { log.add("n2"); });
  queue.post([&] { log.add("u2"); }, JobLane::urgent);
  EXPECT_EQ(queue.pending(), 4u);
  gate.release();
  ASSERT_TRUE(log.has(4));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"u1", "u2", "n1", "n2"}));
}

TEST(JobQueue, DelayedJobsWaitTheirTimeThenQueueInTheirLane) {
  Gate gate;
  Log log;
  JobQueue queue(1);
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration late_at{}, soon_at{};
  queue.post_after(150ms, [&] {
    late_at = std::chrono::steady_clock::now() - start;
    log.add("late");
  });
  queue.post_after(50ms, [&] {
    soon_at = std::chrono::steady_clock::now() - start;
    log.add("soon");
  });
  queue.post([&] { log.add("now"); });
  ASSERT_TRUE(log.has(3));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"now", "soon", "late"}));
  EXPECT_GE(soon_at, 50ms);
  EXPECT_GE(late_at, 150ms);

  // Due while the worker is held: each queues in its own lane ahead of what is posted after
  // it came due, and the urgent one goes first.
  queue.post([&] { gate.wait(); });
  ASSERT_TRUE(gate.reached(1));
  queue.post_after(0ms, [&] { log.add("due normal"); });
  queue.post_after(
      0ms, [&] { log.add("due urgent"); }, JobLane::urgent);
  queue.post([&] { log.add("posted after"); });
  queue.post_after(1h, [&] { log.add("not due"); });
  EXPECT_EQ(queue.pending(), 4u);
  gate.release();
  ASSERT_TRUE(log.has(6));
  EXPECT_EQ(log.get(), (std::vector<std::string>{"now", "soon", "late", "due urgent", "due normal",
                                                 "posted after"}));
  EXPECT_EQ(queue.pending(), 1u);
}

TEST(JobQueue, ShutdownDropsWaitingJobsJoinsRunningOnesAndRefusesNewOnes) {
  Gate gate;
  std::atomic<int> finished{0}, dropped_ran{0};
  auto token = std::make_shared<int>(0);
  JobQueue queue(2);
  EXPECT_EQ(queue.worker_count(), 2);
  for (int i = 0; i < 2; ++i)
    queue.post([&] {
      gate.wait();
      ++finished;
    });
  ASSERT_TRUE(gate.reached(2));
  queue.post([&, token] { ++dropped_ran; });
  queue.post_after(
      1h, [&, token] { ++dropped_ran; }, JobLane::urgent);
  EXPECT_EQ(token.use_count(), 3);
  EXPECT_EQ(queue.pending(), 2u);

  // The running jobs are let go only once shutdown has dropped the waiting ones, so shutdown
  // is already under way while they finish.
  std::thread opener([&] {
    while (queue.pending() != 0) std::this_thread::yield();
    gate.release();
  });
  queue.shutdown();
  EXPECT_EQ(finished.load(), 2);  // returned only after both running jobs had
  opener.join();
  EXPECT_EQ(dropped_ran.load(), 0);
  EXPECT_EQ(token.use_count(), 1);  // the dropped jobs were released, not kept
  EXPECT_FALSE(queue.post([&] { ++dropped_ran; }));
  EXPECT_FALSE(queue.post_after(0ms, [&] { ++dropped_ran; }));
  queue.shutdown();  // a second time does nothing
  EXPECT_EQ(dropped_ran.load(), 0);
}

TEST(JobQueue, ShutdownFromItsOwnJobLetsThatJobFinish) {
  // Shared with the job: its worker is not joined, so it may still be returning after the test.
  auto log = std::make_shared<Log>();
  auto queue = std::make_unique<JobQueue>(2);
  JobQueue* q = queue.get();
  q->post([q, log] {
    q->shutdown();
    log->add(q->post([] {}) ? "still taking jobs" : "stopped");
    log->add(q->on_worker_thread() ? "finished on its worker" : "finished elsewhere");
  });
  ASSERT_TRUE(log->has(2));
  EXPECT_EQ(log->get(), (std::vector<std::string>{"stopped", "finished on its worker"}));
  queue.reset();
}

TEST(JobQueue, AThrowingJobIsLoggedAndTheWorkerGoesOn) {
  Log log;
  JobQueue queue(1);
  queue.post([] { throw std::runtime_error("broken job"); });
  queue.post([] { throw 42; });
  queue.post([&] { log.add(queue.on_worker_thread() ? "on the worker" : "elsewhere"); });
  ASSERT_TRUE(log.has(1));
  EXPECT_EQ(log.get(), std::vector<std::string>{"on the worker"});
  EXPECT_FALSE(queue.on_worker_thread());
  EXPECT_FALSE(queue.post(nullptr));
}

TEST(JobQueue, WorkersStartOnTheFirstPostAndAreJoinedAtShutdown) {
  Gate gate;
  const int before = thread_count();
  JobQueue queue(3);
  EXPECT_EQ(thread_count(), before);
  for (int i = 0; i < 3; ++i) queue.post([&] { gate.wait(); });
  EXPECT_TRUE(gate.reached(3));  // all three at once: one worker each
  EXPECT_EQ(thread_count(), before + 3);
  gate.release();
  queue.shutdown();
  EXPECT_EQ(thread_count(), before);

  EXPECT_GE(JobQueue().worker_count(), 2);
  EXPECT_EQ(&engine::jobs(), &engine::jobs());
}

}  // namespace
