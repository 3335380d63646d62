// Writing sampled clip values into objects and fields, and calling clip events.
#include "platform/log.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/anim_internal.h"

namespace engine {

namespace {
// A frame that spans more loops than this (a tiny clip, a huge step) fires only the last ones.
constexpr double kMaxWraps = 256;
}  // namespace

// An empty path means the animated object itself, a leading slash searches from the world, and
// anything else is looked up from the animated object.
GameObject* AnimSetContext::resolve(std::string_view path) {
  if (!root_) return nullptr;
  if (!path.empty() && path.front() == '/') return root_->world().find_path(path);
  return path.empty() ? root_ : root_->find(path);
}

void ClipBinding::bind(GameObject& r, std::shared_ptr<AnimationClip> c, const char* who) {
  // Stored before the loop because each BoundCurve points into this clip's curve list; the shared
  // pointer keeps those pointers valid as long as the binding holds the clip.
  clip = std::move(c);
  root = &r;
  curves.clear();
  warned_no_receiver = false;
  if (!clip) return;
  curves.reserve(clip->curves.size());
  for (const AnimationCurve& cv : clip->curves) {
    GameObject* obj = cv.path.empty() ? &r : r.find(cv.path);
    if (!obj) {
      spdlog::warn("{} on {}: clip \"{}\": no object \"{}\" to animate {}", who, r.path(), clip->id,
                   cv.path, cv.property);
      continue;
    }
    BoundCurve b;
    b.curve = &cv;
    b.object = obj;
    if (cv.target == CurveTarget::Field) {
      const ClassInfo* cls = find_class(cv.component);
      if (!cls) {
        spdlog::warn("{} on {}: clip \"{}\": unknown component type \"{}\"", who, r.path(),
                     clip->id, cv.component);
        continue;
      }
      Component* comp = nullptr;
      // Takes the first component that is of the named class or derives from it.
      for (Component* each : obj->get_components<Component>())
        if (const ClassInfo* ci = each->class_info(); ci && ci->is_a(*cls)) {
          comp = each;
          break;
        }
      if (!comp) {
        spdlog::warn("{} on {}: clip \"{}\": {} has no {}", who, r.path(), clip->id, obj->path(),
                     cv.component);
        continue;
      }
      // Looked up on the component's actual class, so a curve naming a base class can still reach
      // a field of the derived one.
      const FieldInfo* f = comp->class_info()->field(cv.field);
      if (!f || !f->set) {
        spdlog::warn("{} on {}: clip \"{}\": {} has no settable field \"{}\"", who, r.path(),
                     clip->id, cv.component, cv.field);
        continue;
      }
      b.component = comp;
      b.field = f;
      // Gives the scratch value its final shape once: a number for one component, a list such as
      // [0, 0, 0] for three. Non-numeric curves have 0 components and need none, as they write the
      // key's own JSON.
      if (cv.components == 1)
        b.scratch = 0.0;
      else if (cv.components > 1)
        for (int i = 0; i < cv.components; ++i) b.scratch.push_back(0.0);
    }
    curves.push_back(std::move(b));
  }
}

void ClipBinding::invalidate() {
  for (auto& b : curves) b.has_last = false;
}

namespace {
// Does nothing when the component has gone since binding. A failing field is logged once per
// curve, not on every frame.
void write_field(BoundCurve& b, const nlohmann::json& value, GameObject* root) {
  Component* comp = b.component.get();
  if (!comp) return;
  AnimSetContext ctx(root);
  b.field->set(*comp, value, ctx);
  if (ctx.failed && !b.reported) {
    b.reported = true;
    spdlog::warn("animation of {}.{} on {}: {}", b.curve->component, b.curve->field,
                 comp->game_object().path(), ctx.error);
  }
}

void write_numeric(BoundCurve& b, GameObject& obj, const float* v, GameObject* root) {
  const AnimationCurve& cv = *b.curve;
  Transform& tr = obj.transform;
  // Two-component keys leave z alone: [3, 4] on a target with z 7 writes (3, 4, 7).
  auto vec = [&](Vec3 keep) { return Vec3{v[0], v[1], cv.components >= 3 ? v[2] : keep.z}; };
  switch (cv.target) {
    case CurveTarget::Active:
      obj.set_active(v[0] != 0);
      break;
    case CurveTarget::Position:
      tr.set_position(vec(tr.position()));
      break;
    case CurveTarget::LocalPosition:
      tr.local_position = vec(tr.local_position);
      break;
    case CurveTarget::Rotation:
      // A single angle turns only z and leaves x and y as they are; three values replace the whole
      // rotation.
      if (cv.components == 1)
        tr.local_rotation.z = v[0];
      else
        tr.local_rotation = {v[0], v[1], v[2]};
      break;
    case CurveTarget::Scale:
      tr.local_scale = vec(tr.local_scale);
      break;
    case CurveTarget::Field:
      if (cv.components == 1) {
        b.scratch = double(v[0]);
      } else {
        for (int i = 0; i < cv.components; ++i) b.scratch[i] = double(v[i]);
      }
      write_field(b, b.scratch, root);
      break;
  }
}
}  // namespace

// Compares with what this binding wrote last, not with the target's present value. If other code
// changes the target while the curve is flat, that change stays until the curve moves or
// invalidate is called.
void ClipBinding::apply(double t) {
  GameObject* r = root.get();
  for (auto& b : curves) {
    GameObject* obj = b.object.get();
    if (!obj) continue;
    const AnimationCurve& cv = *b.curve;
    if (cv.step) {
      // Stepped curves are compared by key index, which also works for text and other values
      // without a float form.
      int k = cv.key_at(t);
      if (b.has_last && b.last_key == k) continue;
      b.last_key = k;
      b.has_last = true;
      if (cv.target == CurveTarget::Field)
        write_field(b, *cv.keys[k].value, r);
      else
        write_numeric(b, *obj, cv.keys[k].v, r);
      continue;
    }
    float v[4] = {0, 0, 0, 0};
    cv.sample(t, v);
    if (b.has_last && std::equal(v, v + cv.components, b.last)) continue;
    std::copy(v, v + 4, b.last);
    b.has_last = true;
    write_numeric(b, *obj, v, r);
  }
}

void collect_events(const AnimationClip& clip, double p, double q,
                    std::vector<const AnimationEvent*>& out) {
  if (clip.events.empty() || p == q) return;
  double len = clip.length;
  bool forward = q > p;
  // Forward the events in (p, q], backward those in [q, p): each pass fires once.
  auto passed = [&](double t) {
    return forward ? t > p + kTimeEps && t <= q + kTimeEps : t < p - kTimeEps && t >= q - kTimeEps;
  };
  auto scan = [&](double offset) {
    if (forward) {
      for (auto& e : clip.events)
        if (passed(offset + e.time)) out.push_back(&e);
    } else {
      for (auto it = clip.events.rbegin(); it != clip.events.rend(); ++it)
        if (passed(offset + it->time)) out.push_back(&*it);
    }
  };
  if (!clip.loop || len <= 0) {
    // Once a clip that does not loop has run past its end, both times clamp to the same value, so
    // its last events do not fire again.
    p = std::clamp(p, 0.0, len), q = std::clamp(q, 0.0, len);
    if (p != q) scan(0);
    return;
  }
  // Each loop k is scanned with its events shifted by k * len. For length 2 and an event at 0.5,
  // moving from 1.5 to 4.6 scans loops 0 to 2 and finds it at 2.5 and 4.5. The tolerance widens
  // the range so that an event right on a loop boundary is not missed through rounding.
  double k0 = std::floor((std::min(p, q) - kTimeEps) / len);
  double k1 = std::floor((std::max(p, q) + kTimeEps) / len);
  // Keeps the loops nearest to q, where the playhead ends up. A 0.01 second clip moved by 10
  // seconds spans about 1000 loops, and the earlier ones are dropped.
  if (k1 - k0 > kMaxWraps) {
    if (forward)
      k0 = k1 - kMaxWraps;
    else
      k1 = k0 + kMaxWraps;
  }
  if (forward)
    for (double k = k0; k <= k1; k += 1) scan(k * len);
  else
    for (double k = k1; k >= k0; k -= 1) scan(k * len);
}

// Complements collect_events, which leaves out its starting point: an event at 0 is found here on
// entry and not again by the first move away from 0.
void collect_events_at(const AnimationClip& clip, double t,
                       std::vector<const AnimationEvent*>& out) {
  double local = clip.local_time(t);
  for (auto& e : clip.events)
    if (std::abs(e.time - local) <= kTimeEps) out.push_back(&e);
}

bool dispatch_event(GameObject& obj, const AnimationEvent& e) {
  // Handles, because a receiver may add or remove components of the object.
  std::vector<Handle<Component>> receivers;
  for (Component* c : obj.get_components<Component>())
    if (const ClassInfo* ci = c->class_info(); ci && ci->method(e.method))
      receivers.emplace_back(c);
  for (auto& h : receivers)
    if (Component* c = h.get()) call_method(*c, e.method, e.arg);
  // True once a component binding the method was found, even if it was removed before its turn.
  return !receivers.empty();
}

void ClipBinding::fire_events(double p, double q) {
  if (!clip || clip->events.empty()) return;
  // Gathered in full before any call, so receivers run only after the scan of the clip has
  // finished.
  std::vector<const AnimationEvent*> due;
  collect_events(*clip, p, q, due);
  call_events(due);
}

void ClipBinding::fire_events_at(double t) {
  if (!clip || clip->events.empty()) return;
  std::vector<const AnimationEvent*> due;
  collect_events_at(*clip, t, due);
  call_events(due);
}

void ClipBinding::call_events(const std::vector<const AnimationEvent*>& due) {
  if (due.empty()) return;
  // The clip stays alive while receivers run, even if one of them replaces it.
  std::shared_ptr<AnimationClip> keep = clip;
  // Copied because a receiver may bind this object to another root while the list is still being
  // worked through.
  Handle<GameObject> target = root;
  for (const AnimationEvent* e : due) {
    GameObject* obj = target.get();
    // If a receiver destroys the animated object, the remaining events are dropped.
    if (!obj) return;
    // Only the first unanswered event is logged; bind resets the flag.
    if (!dispatch_event(*obj, *e) && !warned_no_receiver) {
      warned_no_receiver = true;
      spdlog::warn("clip \"{}\" on {}: no component binds the event method \"{}\"", keep->id,
                   obj->path(), e->method);
    }
  }
}

}  // namespace engine
