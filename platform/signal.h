// The engine's one signal type: a list of handlers that something announces to. Handlers are added
// and removed from any thread and run on whichever thread raises the signal (an outside service
// raises from its worker thread; the game raises on the main thread).
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Signal {
 public:
  using Handler = std::function<void(Args...)>;

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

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

  // Returns how many handlers are registered.
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return slots_.size();
  }

  // Returns whether any handler is registered.
  bool empty() const {
    std::lock_guard lock(mutex_);
    return slots_.empty();
  }

  // Calls every handler in the order they were added. Handlers added meanwhile wait for the next
  // raise.
  void raise(const Args&... args) const {
    for (auto& slot : snapshot()) {
      std::lock_guard running(slot->mutex);
      if (slot->alive) slot->handler(args...);
    }
  }

  // As raise(), but a handler that throws does not keep the later ones from running: each
  // exception is handed to `on_error` and the raise goes on.
  template <class OnError>
  void raise_each(OnError&& on_error, const Args&... args) const {
    for (auto& slot : snapshot()) {
      std::lock_guard running(slot->mutex);
      if (!slot->alive) continue;
      try {
        slot->handler(args...);
      } catch (const std::exception& e) {
        on_error(e.what());
      } catch (...) {
        on_error("unknown failure");
      }
    }
  }

 private:
  struct Slot;
  std::vector<std::shared_ptr<Slot>> snapshot() const {
    std::vector<std::shared_ptr<Slot>> now;
    std::lock_guard lock(mutex_);
    now.reserve(slots_.size());
    for (auto& [id, slot] : slots_) now.push_back(slot);
    return now;
  }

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

}  // namespace engine
