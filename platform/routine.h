// Routines: C++20 coroutines owned by a component, advanced by the engine between frames.
#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class Component;
struct RoutineState;

// The return type of a routine: `Routine Foo() { co_await wait(1.0f); ... }`.
class Routine {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;  // the routine that awaits this one
    std::exception_ptr error;
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
        auto c = h.promise().continuation;
        return c ? c : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };

  Routine() = default;
  Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  // Gives up ownership of the coroutine frame (the scheduler takes it).
  std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }

  // Awaiting a routine runs it to its end inside the awaiting one.
  bool await_ready() const noexcept { return !h_ || h_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept {
    h_.promise().continuation = parent;
    return h_;
  }
  void await_resume() {
    if (h_ && h_.promise().error) std::rethrow_exception(h_.promise().error);
  }

 private:
  explicit Routine(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

// Identifies a started routine; 0 is none.
using RoutineId = std::uint64_t;

// Starts `r` on `owner`: runs it at once up to its first wait. It stops when the owner's object
// is deactivated or destroyed, or when stopped.
RoutineId start_routine(Component& owner, Routine r);
// Stops a running routine (nothing when it has ended).
void stop_routine(RoutineId id);
// Stops every routine of `owner`.
void stop_routines(Component& owner);
// Whether the routine is still running.
bool routine_running(RoutineId id);

namespace detail {
enum class WaitKind { None, Scaled, Realtime, NextFrame, EndOfFrame, Until };
// Records what the running routine waits for and where it resumes.
void suspend_current(std::coroutine_handle<> h, WaitKind kind, double seconds,
                     std::function<bool()> pred);
}  // namespace detail

struct WaitAwaiter {
  detail::WaitKind kind;
  double seconds = 0;
  std::function<bool()> pred;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    detail::suspend_current(h, kind, seconds, std::move(pred));
  }
  void await_resume() const noexcept {}
};

// Waits `seconds` of scaled game time (frozen while the time scale is 0).
inline WaitAwaiter wait(double seconds) {
  return {detail::WaitKind::Scaled, seconds, {}};
}
// Waits `seconds` of real (unscaled) time.
inline WaitAwaiter wait_realtime(double seconds) {
  return {detail::WaitKind::Realtime, seconds, {}};
}
// Resumes in the next frame.
inline WaitAwaiter next_frame() {
  return {detail::WaitKind::NextFrame, 0, {}};
}
// Resumes at the end of this frame, after rendering.
inline WaitAwaiter end_of_frame() {
  return {detail::WaitKind::EndOfFrame, 0, {}};
}
// Resumes in the first frame in which `pred` is true (checked every frame).
inline WaitAwaiter until(std::function<bool()> pred) {
  return {detail::WaitKind::Until, 0, std::move(pred)};
}

}  // namespace engine
