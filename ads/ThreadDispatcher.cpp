#include "ads/ThreadDispatcher.h"

#include <exception>
#include <typeinfo>

#include "ads/AdConstants.h"
#include "ads/AnalyticsManager.h"
#include "ads/MonetizationLogger.h"
#include "platform/bind.h"
#include "platform/engine.h"

std::deque<std::function<void()>> ThreadDispatcher::adEventsQueue;
std::mutex ThreadDispatcher::adEventsQueueLock;
std::atomic<bool> ThreadDispatcher::adEventsQueueEmpty{true};
bool ThreadDispatcher::isInitialized = false;

namespace {
ThreadDispatcher* g_dispatcher = nullptr;

// Main-thread buffer the queue is swapped into, kept so its storage is reused between drains.
std::deque<std::function<void()>>& running_batch() {
  static std::deque<std::function<void()>> batch;
  return batch;
}
}  // namespace

void ThreadDispatcher::Initialize() {
  if (isInitialized) return;
  isInitialized = true;
  engine::World& world = engine::world();
  engine::GameObject* o = world.create("Thread Dispatcher");
  g_dispatcher = o->add_component<ThreadDispatcher>();
  world.dont_destroy_on_load(o);
}

void ThreadDispatcher::Enqueue(std::function<void()> action) {
  std::lock_guard lock(adEventsQueueLock);
  adEventsQueue.push_back(std::move(action));
  adEventsQueueEmpty.store(false, std::memory_order_release);
}

void ThreadDispatcher::Drain() {
  if (adEventsQueueEmpty.load(std::memory_order_acquire)) return;
  static bool draining = false;
  if (draining) return;  // an action that drains again would run the rest out of order
  draining = true;
  // The actions run outside the lock: an action may queue another (which then runs in the next
  // drain) without deadlocking, and worker threads are never held up by a long action.
  auto& batch = running_batch();
  {
    std::lock_guard lock(adEventsQueueLock);
    batch.swap(adEventsQueue);
    adEventsQueueEmpty.store(true, std::memory_order_release);
  }
  while (!batch.empty()) {
    std::function<void()> action = std::move(batch.front());
    batch.pop_front();
    if (action) run(action);
  }
  draining = false;
}

void ThreadDispatcher::run(std::function<void()>& action) {
  std::string message;
  try {
    action();
    return;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  if (AdConstants::UseLogs())
    MonetizationLogger::LogException("Dispatcher : Message = " + message,
                                     "at a queued main-thread action: " + message);
  else
    AnalyticsManager::ReportError("Dispatcher", message);
}

void ThreadDispatcher::late_update() {
  if (g_dispatcher == this) Drain();
}

void ThreadDispatcher::on_disable() {
  if (g_dispatcher != this) return;
  g_dispatcher = nullptr;
  isInitialized = false;
}

void ThreadDispatcher::on_destroy() {
  on_disable();
}

void ThreadDispatcher::bind(engine::ClassBuilder<ThreadDispatcher>& b) {
  b.property("isInitialized",
             [](const ThreadDispatcher&) { return engine::Value::of(isInitialized); });
}
