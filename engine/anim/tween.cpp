// Tweens: a pool of records reached through generation-checked handles.
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim_internal.h"
#include "platform/tween.h"

namespace engine {

// Runs tweens: records in a shared pool that move a transform, fade a colour or feed a setter from
// a start to an end value over time. The tween_ functions fill a record and add it to the pool,
// and the returned Tween finds it again by index and generation. on_animate steps each live
// record, which passes through delay, start capture and loops, using ease for the progress of a
// pass. Releasing a record only marks it and makes its handles stale; the sweep after the loop
// clears it for reuse, so callbacks may start and kill tweens during a step.
float ease(Ease e, float t) {
  // Exact ends, whatever the rounding of the formulas.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  constexpr float kPi = 3.14159265358979f;
  switch (e) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      return t < 0.5f ? 2 * t * t : 1 - (-2 * t + 2) * (-2 * t + 2) / 2;
    case Ease::OutBack: {
      constexpr float c1 = 1.70158f, c3 = c1 + 1;
      float u = t - 1;
      // Overshoots before settling: at t = 0.5, u is -0.5 and the result is about 1.088. Progress
      // above 1 therefore reaches the setters and transforms.
      return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    // Four parabolas that meet at 1. At t = 2 / 2.75 the second gives 0.25 + 0.75 and the third
    // 0.0625 + 0.9375, so there is no jump between them.
    case Ease::OutBounce: {
      constexpr float n1 = 7.5625f, d1 = 2.75f;
      if (t < 1 / d1) return n1 * t * t;
      if (t < 2 / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
      }
      if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
      }
      t -= 2.625f / d1;
      return n1 * t * t + 0.984375f;
    }
  }
  return t;
}

enum class TweenKind { Move, MoveLocal, Rotate, Scale, Fade, Value };
// Completing is the state after kill(true): the end value is already shown and only the callback
// is still due, in the next step.
enum class TweenPhase { Free, Active, Completing };

// The state of one tween. `from` is filled by capture_start once the delay is over, except for
// value tweens, which get it at creation.
struct TweenRecord {
  std::uint32_t generation = 1;
  TweenPhase phase = TweenPhase::Free;
  TweenKind kind = TweenKind::Value;
  bool has_target = false;  // a value tween without an owner has none
  Handle<GameObject> target;
  Handle<Component> component;  // the faded component
  const FieldInfo* color_field = nullptr;
  nlohmann::json scratch;
  Vec3 from, to;  // value and fade tweens use x
  std::function<void(float)> setter;
  std::function<void()> complete;
  float duration = 0;
  double delay_left = 0;
  double elapsed = 0;  // within the current loop
  int loops = 1;       // -1: forever
  int passes_done = 0;
  LoopType loop_type = LoopType::Restart;
  Ease ease = Ease::Linear;
  bool unscaled = false;
  bool started = false;  // past the delay, the start value read
};

// A slot goes from add() into `live`, from release() into `released`, and from sweep() into
// `free_slots`. The pool is held by shared_ptr because handles keep weak references to it.
struct TweenPool : std::enable_shared_from_this<TweenPool> {
  std::vector<std::unique_ptr<TweenRecord>> records;  // stable addresses while callbacks add more
  std::vector<std::uint32_t> live;                    // in creation order
  std::vector<std::uint32_t> free_slots;
  // Freed since the last sweep: their callbacks may still be running, so they are cleared and
  // reused only after the animate step.
  std::vector<std::uint32_t> released;

  Tween add(TweenRecord&& r) {
    std::uint32_t idx;
    if (!free_slots.empty()) {
      idx = free_slots.back();
      free_slots.pop_back();
    } else {
      idx = std::uint32_t(records.size());
      records.push_back(std::make_unique<TweenRecord>());
    }
    // The slot's generation must outlive the assignment below. If the incoming record's initial
    // value stayed, handles from an earlier use of the slot could match again.
    std::uint32_t gen = records[idx]->generation;
    *records[idx] = std::move(r);
    records[idx]->generation = gen;
    records[idx]->phase = TweenPhase::Active;
    live.push_back(idx);
    Tween t;
    t.pool_ = weak_from_this();
    t.index_ = idx;
    t.generation_ = gen;
    return t;
  }

  // Leaves `live` and the record's contents alone, so loops over `live` and a running callback
  // stay valid. The phase test makes a second release harmless and keeps the slot from being
  // listed twice.
  void release(std::uint32_t idx) {
    TweenRecord& r = *records[idx];
    if (r.phase == TweenPhase::Free) return;
    r.phase = TweenPhase::Free;
    // Handles go stale at once: one holding generation 1 no longer matches a record at 2.
    r.generation++;
    released.push_back(idx);
  }

  void sweep() {
    // Indices leave `live` before their slots become free. Otherwise a reused slot would appear in
    // `live` twice and be stepped twice per frame.
    std::erase_if(live, [&](std::uint32_t i) { return records[i]->phase == TweenPhase::Free; });
    for (std::uint32_t idx : released) {
      std::uint32_t gen = records[idx]->generation;
      *records[idx] = TweenRecord{};
      records[idx]->generation = gen;
      free_slots.push_back(idx);
    }
    released.clear();
  }
};

namespace {

// Decides whether a tween may go on. An object waiting for destruction counts as gone, and a fade
// also needs its component; a value tween without an owner passes.
bool target_ok(const TweenRecord& r) {
  if (!r.has_target) return true;
  GameObject* o = r.target.get();
  if (!o || o->destroy_pending()) return false;
  return r.kind != TweenKind::Fade || r.component.get();
}

// Reads the colour of a faded component (white when it cannot be read as one).
Color read_color(const TweenRecord& r) {
  Color c;
  Component* comp = r.component.get();
  if (!comp || !r.color_field->get) return c;
  Value v = r.color_field->get(*comp);
  if (v.kind != Value::Kind::List || v.list.size() < 3) return c;
  c.r = float(v.list[0].number), c.g = float(v.list[1].number), c.b = float(v.list[2].number);
  if (v.list.size() > 3) c.a = float(v.list[3].number);
  return c;
}

void write_alpha(TweenRecord& r, float alpha) {
  Component* comp = r.component.get();
  if (!comp) return;
  // The other channels are read each time, so a colour set meanwhile is kept.
  Color c = read_color(r);
  if (!r.scratch.is_array()) r.scratch = {0.0, 0.0, 0.0, 0.0};
  r.scratch[0] = c.r, r.scratch[1] = c.g, r.scratch[2] = c.b, r.scratch[3] = alpha;
  AnimSetContext ctx(&comp->game_object());
  r.color_field->set(*comp, r.scratch, ctx);
  if (ctx.failed) spdlog::warn("tween_fade on {}: {}", comp->game_object().path(), ctx.error);
}

Vec3 mix(Vec3 a, Vec3 b, float k) {
  // The ends are returned as they are, because a + (b - a) can miss b through rounding.
  if (k == 0) return a;
  if (k == 1) return b;
  return a + (b - a) * k;
}

// Runs at the first step after the delay, not at creation, so a tween starts from wherever the
// target is by then. `o` is dereferenced unchecked; callers test target_ok first.
void capture_start(TweenRecord& r) {
  r.started = true;
  GameObject* o = r.target.get();
  switch (r.kind) {
    case TweenKind::Move:
      r.from = o->transform.position();
      break;
    case TweenKind::MoveLocal:
      r.from = o->transform.local_position;
      break;
    case TweenKind::Rotate:
      r.from = o->transform.local_rotation;
      break;
    case TweenKind::Scale:
      r.from = o->transform.local_scale;
      break;
    case TweenKind::Fade:
      r.from.x = read_color(r).a;
      break;
    case TweenKind::Value:
      break;  // given at creation
  }
}

// Shows progress `k` (eased, 0 = from, 1 = to) on the target.
void show(TweenRecord& r, float k) {
  Vec3 v = mix(r.from, r.to, k);
  GameObject* o = r.target.get();
  switch (r.kind) {
    case TweenKind::Move:
      o->transform.set_position(v);
      break;
    case TweenKind::MoveLocal:
      o->transform.local_position = v;
      break;
    // Each angle is interpolated by itself, with no shortest path: from 350 to 10 the midpoint is
    // 180.
    case TweenKind::Rotate:
      o->transform.local_rotation = v;
      break;
    case TweenKind::Scale:
      o->transform.local_scale = v;
      break;
    case TweenKind::Fade:
      write_alpha(r, v.x);
      break;
    case TweenKind::Value:
      if (r.setter) r.setter(v.x);
      break;
  }
}

// Moves the range on by whole passes. With from 0 and to 2, one pass gives 2 to 4, so an
// incremental loop carries on where the last one ended.
void shift(TweenRecord& r, int passes) {
  if (r.loop_type != LoopType::Incremental || passes <= 0) return;
  Vec3 d = (r.to - r.from) * float(passes);
  r.from = r.from + d;
  r.to = r.to + d;
}

// Shows the value the tween ends on: the end of its last pass (of the current one when endless).
void show_end(TweenRecord& r) {
  if (!r.started) capture_start(r);
  int last = r.passes_done;
  if (r.loops > 0) {
    // Jumps to the last pass. An incremental 0 to 2 tween with three loops, ended in its first
    // pass, is shifted by two to 4 to 6 and shows 6. A yoyo with two loops ends on a backward pass
    // and shows its start value.
    last = r.loops - 1;
    shift(r, last - r.passes_done);
    r.passes_done = last;
  }
  show(r, r.loop_type == LoopType::Yoyo && last % 2 == 1 ? 0.f : 1.f);
}

// Completion is reported from the pool's own loop, after the record is freed, so the callback
// may start or kill tweens freely.
void finish(TweenPool& pool, std::uint32_t idx) {
  TweenRecord& r = *pool.records[idx];
  show_end(r);
  std::function<void()> fn = std::move(r.complete);
  pool.release(idx);
  if (fn) fn();
}

// Advances one record by one frame. A lost target frees it without calling the completion
// callback, even when the tween was already completing.
void step(TweenPool& pool, std::uint32_t idx, double scaled, double real) {
  TweenRecord& r = *pool.records[idx];
  if (!target_ok(r)) return pool.release(idx);
  if (r.phase == TweenPhase::Completing) {
    std::function<void()> fn = std::move(r.complete);
    pool.release(idx);
    if (fn) fn();
    return;
  }
  double dt = r.unscaled ? real : scaled;
  // With scaled time stopped the tween holds its place. The completing branch comes earlier, so a
  // pending callback is still delivered then.
  if (dt <= 0) return;
  if (r.delay_left > 0) {
    r.delay_left -= dt;
    if (r.delay_left > 1e-9) return;
    // Time left over from the delay goes into the tween: a delay of 0.25 with steps of 0.1 reaches
    // -0.05 in the third step, which then plays 0.05.
    dt = -r.delay_left;
    r.delay_left = 0;
  }
  if (!r.started) capture_start(r);
  r.elapsed += dt;
  // A tween without duration ends in its first step after the delay, which also keeps the
  // divisions below from dividing by zero.
  if (r.duration <= 0) return finish(pool, idx);
  // The small allowance lets ten steps of 0.1 s finish a one-second tween.
  double passes = std::floor((r.elapsed + 1e-6) / r.duration);
  if (passes >= 1) {
    if (r.loops > 0 && r.passes_done + passes >= r.loops) return finish(pool, idx);
    // The cap keeps the conversion to int in range when a tiny duration meets a long frame.
    int k = int(std::min(passes, 1e6));
    r.passes_done += k;
    // Several passes may fit in one frame: duration 0.5 and elapsed 1.2 give two passes and leave
    // 0.2, so t is 0.4. The max removes the small negative rest that the allowance can cause.
    r.elapsed = std::max(0.0, r.elapsed - k * double(r.duration));
    shift(r, k);
  }
  float t = float(r.elapsed / r.duration);
  bool back = r.loop_type == LoopType::Yoyo && r.passes_done % 2 == 1;
  // The backward pass runs the same curve in reverse, by easing 1 - t.
  show(r, back ? ease(r.ease, 1 - t) : ease(r.ease, t));
}

Tween start(World* w, TweenRecord&& r, const char* what) {
  TweenSystem* s = w ? w->subsystem<TweenSystem>() : nullptr;
  if (!s) {
    spdlog::error("{}: the world has no TweenSystem", what);
    return {};
  }
  return s->pool().add(std::move(r));
}

// Shared by the four transform tweens. A null target is logged and gives an empty handle, on which
// the chained setters do nothing.
Tween transform_tween(GameObject* target, Vec3 to, float seconds, TweenKind kind,
                      const char* what) {
  if (!target) {
    spdlog::error("{}: no target object", what);
    return {};
  }
  TweenRecord r;
  r.kind = kind;
  r.has_target = true;
  r.target = target;
  r.to = to;
  r.duration = seconds;
  return start(&target->world(), std::move(r), what);
}
}  // namespace

// ---- handle ----

TweenRecord* Tween::record() const {
  auto pool = pool_.lock();
  if (!pool || index_ >= pool->records.size()) return nullptr;
  TweenRecord* r = pool->records[index_].get();
  return r->generation == generation_ && r->phase != TweenPhase::Free ? r : nullptr;
}

Tween& Tween::set_ease(Ease e) {
  if (TweenRecord* r = record()) r->ease = e;
  return *this;
}

Tween& Tween::set_loops(int n, LoopType type) {
  if (TweenRecord* r = record()) {
    // Any negative count means endless, and 0 is raised to 1.
    r->loops = n < 0 ? -1 : std::max(n, 1);
    r->loop_type = type;
  }
  return *this;
}

Tween& Tween::set_delay(float seconds) {
  // Ignored once the tween has started, since its start value has already been read.
  if (TweenRecord* r = record(); r && !r->started) r->delay_left = std::max(0.f, seconds);
  return *this;
}

Tween& Tween::set_unscaled(bool on) {
  if (TweenRecord* r = record()) r->unscaled = on;
  return *this;
}

Tween& Tween::on_complete(std::function<void()> fn) {
  if (TweenRecord* r = record()) r->complete = std::move(fn);
  return *this;
}

// With `complete`, the end value is shown at once but the callback waits for the next step, so it
// does not run inside the caller. Without it, or with a lost target, the tween is freed and the
// callback is dropped.
void Tween::kill(bool complete) {
  TweenRecord* r = record();
  if (!r || r->phase != TweenPhase::Active) return;
  if (complete && target_ok(*r)) {
    show_end(*r);
    r->phase = TweenPhase::Completing;
    return;
  }
  pool_.lock()->release(index_);
}

bool Tween::is_active() const {
  TweenRecord* r = record();
  return r && r->phase == TweenPhase::Active && target_ok(*r);
}

bool Tween::is_playing() const {
  TweenRecord* r = record();
  return is_active() && r->delay_left <= 0;
}

// ---- system ----

TweenSystem::TweenSystem(World& w) : world_(w), pool_(std::make_shared<TweenPool>()) {}
TweenSystem::~TweenSystem() = default;

// Skips records freed since the last sweep, which are still listed in `live`.
std::size_t TweenSystem::size() const {
  return std::count_if(pool_->live.begin(), pool_->live.end(), [&](std::uint32_t i) {
    return pool_->records[i]->phase != TweenPhase::Free;
  });
}

void TweenSystem::on_animate() {
  // Keeps the pool alive even if a callback tears the world down.
  std::shared_ptr<TweenPool> pool = pool_;
  const Time& t = world_.time();
  double scaled = t.delta, real = t.unscaled_delta;
  // Tweens started by callbacks in this loop wait for the next step.
  std::size_t n = pool->live.size();
  // Loops by index because callbacks can append to `live` and reallocate it. Nothing is erased
  // before the sweep, so the first `n` entries stay in place.
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t idx = pool->live[i];
    if (pool->records[idx]->phase == TweenPhase::Free) continue;
    // A throwing setter or callback costs only its own tween; the others still get their step.
    try {
      step(*pool, idx, scaled, real);
    } catch (const std::exception& e) {
      spdlog::error("tween failed and was removed: {}", e.what());
      pool->release(idx);
    }
  }
  pool->sweep();
}

// ---- starting tweens ----

Tween tween_move(GameObject* target, Vec3 world_target, float seconds) {
  return transform_tween(target, world_target, seconds, TweenKind::Move, "tween_move");
}

Tween tween_move_local(GameObject* target, Vec3 local_target, float seconds) {
  return transform_tween(target, local_target, seconds, TweenKind::MoveLocal, "tween_move_local");
}

Tween tween_rotate(GameObject* target, Vec3 euler_target, float seconds) {
  return transform_tween(target, euler_target, seconds, TweenKind::Rotate, "tween_rotate");
}

Tween tween_scale(GameObject* target, Vec3 target_scale, float seconds) {
  return transform_tween(target, target_scale, seconds, TweenKind::Scale, "tween_scale");
}

Tween tween_fade(Component* c, float alpha, float seconds) {
  if (!c) {
    spdlog::error("tween_fade: no component");
    return {};
  }
  const ClassInfo* cls = c->class_info();
  const FieldInfo* f = cls ? cls->field("color") : nullptr;
  // Both accessors are required here because read_color and write_alpha use the stored field
  // pointer on later steps.
  if (!f || !f->get || !f->set) {
    spdlog::error("tween_fade: {} on {} has no bound \"color\" field", c->class_name(),
                  c->game_object().path());
    return {};
  }
  TweenRecord r;
  r.kind = TweenKind::Fade;
  r.has_target = true;
  r.target = &c->game_object();
  r.component = c;
  r.color_field = f;
  r.to.x = alpha;
  r.duration = seconds;
  return start(&c->game_object().world(), std::move(r), "tween_fade");
}

Tween tween_value(float from, float to, float seconds, std::function<void(float)> setter,
                  GameObject* owner) {
  if (!setter) {
    spdlog::error("tween_value: no setter");
    return {};
  }
  TweenRecord r;
  r.kind = TweenKind::Value;
  r.has_target = owner != nullptr;
  r.target = owner;
  r.from.x = from;
  r.to.x = to;
  r.setter = std::move(setter);
  r.duration = seconds;
  // With an owner the tween lives in the owner's world and ends with it. Without one it goes to
  // the current world, and a missing world is reported by `start`.
  return start(owner ? &owner->world() : World::current_or_null(), std::move(r), "tween_value");
}

// Frees the target's tweens without showing end values or calling callbacks, including those
// waiting to complete, and returns how many. Value tweens count only if the target is their owner.
int kill_tweens(GameObject* target) {
  if (!target) return 0;
  TweenSystem* s = target->world().subsystem<TweenSystem>();
  if (!s) return 0;
  TweenPool& pool = s->pool();
  int n = 0;
  for (std::uint32_t idx : pool.live) {
    TweenRecord& r = *pool.records[idx];
    if (r.phase != TweenPhase::Free && r.has_target && r.target.get() == target) {
      pool.release(idx);
      n++;
    }
  }
  return n;
}

}  // namespace engine
