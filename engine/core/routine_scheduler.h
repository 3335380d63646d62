// Internal: the list of running routines of a world.
#pragma once
#include <coroutine>
#include <functional>
#include <vector>

#include "platform/object.h"
#include "platform/routine.h"

namespace engine {

struct RoutineState {
  RoutineId id = 0;
  Handle<Component> owner;
  GameObject* owner_object = nullptr;
  std::coroutine_handle<Routine::promise_type> root;
  std::coroutine_handle<> resume_point;
  detail::WaitKind kind = detail::WaitKind::None;
  double wake_at = 0;
  std::function<bool()> pred;
  bool finished = false;
};

class RoutineScheduler {
 public:
  ~RoutineScheduler();
  RoutineId start(Component& owner, Routine r);
  void stop(RoutineId id);
  void stop_owner(const Component* owner);
  void stop_object(const GameObject* o);
  bool running(RoutineId id) const;
  // Resumes every routine whose wait is over (all but end-of-frame waits).
  void run_frame(double scaled, double unscaled);
  // Resumes the routines waiting for the end of the frame.
  void run_end_of_frame();
  void clear();
  static RoutineState* current;

 private:
  void resume(RoutineState& s);
  void finish(RoutineState& s);
  std::vector<std::unique_ptr<RoutineState>> list_;
  RoutineId next_id_ = 1;
};

}  // namespace engine
