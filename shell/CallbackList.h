// A list of parameterless callbacks that can be added, removed by id and raised.
#pragma once
#include <functional>
#include <utility>
#include <vector>

class CallbackList {
 public:
  // Adds a callback; returns its id.
  int add(std::function<void()> fn) {
    callbacks_.push_back({next_, std::move(fn)});
    return next_++;
  }
  // Removes the callback with this id.
  void remove(int id) {
    std::erase_if(callbacks_, [id](auto& c) { return c.first == id; });
  }
  // Raises every callback, on a copy so callbacks may remove themselves.
  void invoke() const {
    auto copy = callbacks_;
    for (auto& c : copy)
      if (c.second) c.second();
  }
  std::size_t size() const { return callbacks_.size(); }

 private:
  std::vector<std::pair<int, std::function<void()>>> callbacks_;
  int next_ = 1;
};
