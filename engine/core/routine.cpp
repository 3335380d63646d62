/*
 * Runs coroutines as routines owned by components. start runs a body at once up to its first wait;
 * suspend_current then records where to continue and what to wait for, and run_frame or
 * run_end_of_frame picks the routine up again through resume. The static current tells
 * suspend_current which routine is running, so it is set only around a resume. finish frees the
 * coroutine frame, or leaves it for later if that routine is the one running.
 */
#include "platform/log.h"

#include <algorithm>

#include "engine/core/routine_scheduler.h"
#include "platform/engine.h"

namespace engine {

RoutineState* RoutineScheduler::current = nullptr;

RoutineScheduler::~RoutineScheduler() {
  clear();
}

void RoutineScheduler::clear() {
  for (auto& s : list_)
    if (s->root) s->root.destroy(), s->root = {};
  list_.clear();
}

RoutineId RoutineScheduler::start(Component& owner, Routine r) {
  auto h = r.release();
  // 0 stands for no routine, since ids start at 1.
  if (!h) return 0;
  auto s = std::make_unique<RoutineState>();
  s->id = next_id_++;
  s->owner = &owner;
  s->owner_object = &owner.game_object();
  s->root = h;
  s->resume_point = h;
  // The state sits behind a unique_ptr, so this pointer survives list_ growing when the body
  // starts further routines.
  RoutineState* raw = s.get();
  list_.push_back(std::move(s));
  resume(*raw);
  return raw->id;
}

void RoutineScheduler::resume(RoutineState& s) {
  // Resumes nest when a body starts another routine, so the outer one has to be put back
  // afterwards.
  RoutineState* saved = current;
  current = &s;
  s.kind = detail::WaitKind::None;
  auto point = s.resume_point;
  try {
    point.resume();
  } catch (const std::exception& e) {
    spdlog::error("routine of {} failed: {}", s.owner ? s.owner->class_name() : "?", e.what());
    s.finished = true;
  }
  current = saved;
  if (s.root && s.root.done()) {
    if (auto err = s.root.promise().error) {
      try {
        std::rethrow_exception(err);
      } catch (const std::exception& e) {
        spdlog::error("routine of {} failed: {}", s.owner ? s.owner->class_name() : "?", e.what());
      } catch (...) {
        spdlog::error("routine failed");
      }
    }
    s.finished = true;
  }
  // current has been restored by now, so a routine that stopped itself can have its frame
  // destroyed here.
  if (s.finished) finish(s);
}

void RoutineScheduler::finish(RoutineState& s) {
  s.finished = true;
  if (s.root) {
    auto r = s.root;
    // Emptied before destroy, so a destructor in the frame that stops this routine again finds
    // nothing to free twice.
    s.root = {};
    // Never destroy a frame that is running right now (a routine stopping itself).
    if (current == &s) {
      s.root = r;  // destroyed on the next sweep
      return;
    }
    r.destroy();
  }
}

void RoutineScheduler::stop(RoutineId id) {
  for (auto& s : list_)
    if (s->id == id && !s->finished) finish(*s);
}

void RoutineScheduler::stop_owner(const Component* owner) {
  for (auto& s : list_)
    if (!s->finished && s->owner.get() == owner) finish(*s);
}

void RoutineScheduler::stop_object(const GameObject* o) {
  for (auto& s : list_)
    if (!s->finished && s->owner_object == o) finish(*s);
}

bool RoutineScheduler::running(RoutineId id) const {
  for (auto& s : list_)
    if (s->id == id) return !s->finished;
  return false;
}

void RoutineScheduler::run_frame(double scaled, double unscaled) {
  // Routines started during this pass wait for the next frame.
  std::size_t n = list_.size();
  // Goes by index because a resumed body may append to list_ and invalidate iterators.
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState& s = *list_[i];
    if (s.finished) continue;
    // A routine whose owner is gone or inactive ends for good; activating the object again does
    // not revive it.
    if (!s.owner || !s.owner->game_object().active_in_hierarchy()) {
      finish(s);
      continue;
    }
    bool ready = false;
    switch (s.kind) {
      case detail::WaitKind::Scaled:
        ready = scaled >= s.wake_at;
        break;
      case detail::WaitKind::Realtime:
        ready = unscaled >= s.wake_at;
        break;
      case detail::WaitKind::NextFrame:
        ready = true;
        break;
      case detail::WaitKind::Until:
        try {
          ready = !s.pred || s.pred();
        } catch (...) {
          // A predicate that throws ends the wait instead of blocking the routine for ever.
          ready = true;
        }
        break;
      case detail::WaitKind::EndOfFrame:
        ready = false;
        break;
      case detail::WaitKind::None:
        ready = true;
        break;
    }
    if (ready) resume(s);
  }
  // Erasing waits until the loop is over, so the indexes above stay valid.
  std::erase_if(list_, [](auto& s) {
    if (s->finished && s->root && RoutineScheduler::current != s.get())
      s->root.destroy(), s->root = {};
    return s->finished && !s->root;
  });
}

void RoutineScheduler::run_end_of_frame() {
  std::size_t n = list_.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineState& s = *list_[i];
    if (s.finished || s.kind != detail::WaitKind::EndOfFrame) continue;
    if (!s.owner || !s.owner->game_object().active_in_hierarchy()) {
      finish(s);
      continue;
    }
    resume(s);
  }
}

namespace detail {
void suspend_current(std::coroutine_handle<> h, WaitKind kind, double seconds,
                     std::function<bool()> pred) {
  RoutineState* s = RoutineScheduler::current;
  if (!s) {
    spdlog::error("a routine waited without being started by start_routine");
    return;
  }
  s->resume_point = h;
  s->kind = kind;
  const Time& t = World::current().time();
  // Wake times are absolute: waiting 2 seconds at time 10 stores 12. Realtime waits use the
  // unscaled clock.
  if (kind == WaitKind::Scaled) s->wake_at = t.time + seconds;
  if (kind == WaitKind::Realtime) s->wake_at = t.unscaled_time + seconds;
  s->pred = std::move(pred);
}
}  // namespace detail

RoutineId start_routine(Component& owner, Routine r) {
  return owner.game_object().world().routines_->start(owner, std::move(r));
}
void stop_routine(RoutineId id) {
  // An id does not tell which world it belongs to, so the current one is asked.
  if (auto* w = World::current_or_null()) w->routines_->stop(id);
}
void stop_routines(Component& owner) {
  owner.game_object().world().routines_->stop_owner(&owner);
}
bool routine_running(RoutineId id) {
  auto* w = World::current_or_null();
  return w && w->routines_->running(id);
}

}  // namespace engine
