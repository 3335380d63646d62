// A thread-safe event of an outside service: handlers are added and removed from any thread and
// run on whichever thread raises the event (for the sandboxes, a worker thread).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace services {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // Adds a handler; returns its id (never 0). An empty handler is ignored and gets 0.
  int add(Handler handler) {
    if (!handler) return 0;
    std::lock_guard lock(mutex_);
    int id = next_id_++;
    slots_.emplace(id, std::make_shared<Slot>(std::move(handler)));
    return id;
  }

  // Removes a handler. Once this returns the handler is not running on another thread and is
  // not called again (a handler may remove itself while it runs).
  void remove(int id) {
    std::shared_ptr<Slot> slot;
    {
      std::lock_guard lock(mutex_);
      auto it = slots_.find(id);
      if (it == slots_.end()) return;
      slot = std::move(it->second);
      slots_.erase(it);
    }
    std::lock_guard running(slot->mutex);
    slot->alive = false;
  }

  // Removes every handler, with the same guarantee as remove().
  void clear() {
    std::map<int, std::shared_ptr<Slot>> old;
    {
      std::lock_guard lock(mutex_);
      old.swap(slots_);
    }
    for (auto& [id, slot] : old) {
      std::lock_guard running(slot->mutex);
      slot->alive = false;
    }
  }

  // Returns whether any handler is registered.
  bool empty() const {
    std::lock_guard lock(mutex_);
    return slots_.empty();
  }

  // Calls every handler in the order they were added. Handlers added meanwhile wait for the next
  // raise.
  void raise(const Args&... args) const {
    std::vector<std::shared_ptr<Slot>> now;
    {
      std::lock_guard lock(mutex_);
      now.reserve(slots_.size());
      for (auto& [id, slot] : slots_) now.push_back(slot);
    }
    for (auto& slot : now) {
      std::lock_guard running(slot->mutex);
      if (slot->alive) slot->handler(args...);
    }
  }

 private:
  struct Slot {
    explicit Slot(Handler h) : handler(std::move(h)) {}
    std::recursive_mutex mutex;  // held while the handler runs; recursive so it can remove itself
    bool alive = true;
    Handler handler;
  };
  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<Slot>> slots_;
  int next_id_ = 1;
};

}  // namespace services
