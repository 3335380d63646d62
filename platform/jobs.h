// Background work: one small pool of worker threads that the engine, the services and the game
// share (photo decodes, service callbacks, network probes), so no subsystem keeps threads of its
// own and the machine is never asked for more threads than it has cores.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace engine {

// Which jobs a free worker takes first.
enum class JobLane {
  normal,  // in posting order
  urgent,  // before every normal job, in posting order
};

// A fixed set of worker threads, started on the first post, taking jobs from two lanes. A job
// that throws is logged and the worker goes on.
class JobQueue {
 public:
  // Makes a queue of `workers` threads; 0 sizes it from the hardware (at least 2).
  explicit JobQueue(int workers = 0);
  // Shuts the queue down, as shutdown() does.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Runs `job` on a worker as soon as one is free; returns false (and drops it) after shutdown().
  bool post(std::function<void()> job, JobLane lane = JobLane::normal);

  // Queues `job` at the back of `lane` once `delay` of wall-clock time has passed; returns false
  // after shutdown().
  bool post_after(std::chrono::steady_clock::duration delay, std::function<void()> job,
                  JobLane lane = JobLane::normal);

  // Drops the jobs not yet started (delayed ones too), waits for the running ones and joins the
  // workers; on a worker of this queue, that worker is left to finish its own job.
  void shutdown();

  // Returns how many jobs wait to start, delayed ones included.
  std::size_t pending() const;

  // Returns how many worker threads the queue runs once started.
  int worker_count() const;

  // Returns whether the calling thread is one of this queue's workers.
  bool on_worker_thread() const;

 private:
  struct State;
  // Shared with the workers, so a worker left to finish its job never outlives what it uses.
  std::shared_ptr<State> state_;
};

// Returns the engine's shared queue; its workers start on the first post and stop at exit.
JobQueue& jobs();

}  // namespace engine
