// Moves work from the outside services' threads to the main thread: any thread queues an action,
// and the dispatcher runs the queue after every frame's per-frame steps.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/binding.h"
#include "platform/object.h"

class ThreadDispatcher : public engine::Component {
 public:
  // Pending actions; guarded by adEventsQueueLock.
  static std::deque<std::function<void()>> adEventsQueue;
  static std::mutex adEventsQueueLock;
  // True while the queue is empty; lets a frame with nothing queued skip the lock.
  static std::atomic<bool> adEventsQueueEmpty;
  // The dispatcher object exists.
  static bool isInitialized;

  // Creates the dispatcher object once (kept across scene loads).
  static void Initialize();
  // Queues an action for the main thread; safe from any thread.
  static void Enqueue(std::function<void()> action);
  // Runs every action queued so far, in queue order (main thread only).
  static void Drain();

  void late_update() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(engine::ClassBuilder<ThreadDispatcher>& b);

 private:
  static void run(std::function<void()>& action);
};
