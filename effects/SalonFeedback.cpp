/*
 * Four visual effects run here. A foam picture places itself once at start, from the number of
 * bubbles around its parent, while the shower looks for its landing point on each update and fits
 * its particles to that distance. The two sparkle effects wait for signals from the scene's
 * controller, which must already be current when they start. They subscribe through
 * ControllerListener in start and unsubscribe in on_destroy, and each remembers the frame number
 * to limit what one frame can set off.
 */
#include "effects/SalonFeedback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/bind.h"
#include "platform/tween.h"
#include "shell/SceneController.h"

namespace {

constexpr float kTurn = 6.2831853f;

// Seconds a particle launched at `speed` takes to cover `distance` along its way, with
// `accel` (world units per second squared) along that way too.
float time_to_cover(float distance, float speed, float accel) {
  // Dividing by a near-zero accel would blow up, so the motion is then treated as uniform.
  if (std::abs(accel) < 1e-4f) return speed > 0 ? distance / speed : 0;
  // This solves distance = speed * t + accel * t * t / 2 for t. Distance 2, speed 3 and accel 4
  // give disc 25 and a time of (5 - 3) / 4 = 0.5 s.
  float disc = speed * speed + 2 * accel * distance;
  if (disc < 0) return speed > 0 ? distance / speed : 0;  // it turns back before it gets there
  return (std::sqrt(disc) - speed) / accel;
}

}  // namespace

// ---- ControllerListener ------------------------------------------------------------------------

void ControllerListener::stop() {
  // remove_ holds a reference to a signal inside the owner, so it must not run once the owner is
  // gone. Clearing both members makes a second call harmless.
  if (remove_ && controller_.alive()) remove_();
  remove_ = nullptr;
  controller_.reset();
}

// ---- FoamPuff ----------------------------------------------------------------------------------

int FoamPuff::bubbles_near(const engine::World& w, engine::Vec2 at, float radius,
                           const engine::GameObject* self) {
  auto* physics = w.subsystem<engine::PhysicsWorld>();
  if (!physics) return 0;
  int n = 0;
  for (engine::Collider2D* col : physics->overlap_circle(at, radius)) {
    const engine::GameObject& o = col->game_object();
    // Bubbles already waiting for destruction are left out, so they do not widen the cloud.
    if (&o != self && o.tag == "bubbles" && !o.destroy_pending()) ++n;
  }
  return n;
}

void FoamPuff::start() {
  engine::World& w = game_object().world();
  engine::GameObject* bubble = game_object().parent();
  engine::Vec3 at = bubble ? bubble->transform.position() : transform().position();
  // The count is taken around the parent bubble, which is itself excluded. A lone bubble gives n =
  // 0 and a cloud radius of 0, so its picture stays in the centre; nine neighbours give 0.05 * 3 =
  // 0.15 with the default spread.
  int n = bubbles_near(w, at.xy(), near, bubble);

  // Uniform over the cloud's disc, so a full cloud whose oldest bubbles make way keeps its middle.
  float cloud = std::min(max_spread, spread * std::sqrt(float(n)));
  // The square root makes the spread even by area; a plain random radius would crowd pictures in
  // the middle.
  float r = cloud * std::sqrt(w.random_range(0, 1));
  float a = w.random_range(0, kTurn);
  transform().set_position({at.x + r * std::cos(a), at.y + r * std::sin(a), at.z});

  if (auto* sr = game_object().get_component<engine::SpriteRenderer>(); sr && !pictures.empty())
    sr->sprite = pictures[std::size_t(w.random_range_int(0, int(pictures.size())))];

  // Puffs towards the rim are a little smaller, so the cloud's edge is soft.
  float rim = max_spread > 0 ? r / max_spread : 0;
  // Sorting the limits lets a size range given in reverse still work. At the widest rim the drawn
  // scale is multiplied by 0.75.
  float lo = std::min(size.min, size.max), hi = std::max(size.min, size.max);
  float s = (hi > lo ? w.random_range(lo, hi) : lo) * (1 - 0.25f * rim);
  transform().local_rotation.z += w.random_range(-25, 25);
  engine::Vec3 full{s, s, 1};
  if (grow_time > 0) {
    // The picture starts at 30% of its size, and OutBack carries it slightly past full size before
    // it settles.
    transform().local_scale = {s * 0.3f, s * 0.3f, 1};
    engine::tween_scale(&game_object(), full, grow_time).set_ease(engine::Ease::OutBack);
  } else {
    transform().local_scale = full;
  }
}

void FoamPuff::bind(engine::ClassBuilder<FoamPuff>& b) {
  b.field("pictures", &FoamPuff::pictures)
      .field("spread", &FoamPuff::spread)
      .field("max_spread", &FoamPuff::max_spread)
      .field("near", &FoamPuff::near)
      .field("size", &FoamPuff::size)
      .field("grow_time", &FoamPuff::grow_time);
}

// ---- ShowerStream ------------------------------------------------------------------------------

float ShowerStream::landing(bool& landed) const {
  landed = false;
  auto* physics = game_object().world().subsystem<engine::PhysicsWorld>();
  // A step of zero or less would keep the loop below from ever ending, so the full reach is
  // returned instead.
  if (!physics || step <= 0) return reach;
  engine::Vec2 from = transform().position().xy();
  engine::Vec2 dir = transform().up();
  for (float d = min_reach; d < reach; d += step) {
    // The radius is half a step, so neighbouring test circles touch and leave no gap along the
    // axis. The result is the first tested distance that hits, so it is as fine as step.
    physics->overlap_circle(from + dir * d, step * 0.5f, query_);
    for (engine::Collider2D* col : query_) {
      const std::string& tag = col->game_object().tag;
      if (tag == "hairs" || tag == "shave") {
        landed = true;
        return d;
      }
    }
  }
  return reach;
}

void ShowerStream::start() {
  if (streams.empty())
    if (auto* own = game_object().get_component<engine::ParticleSystem>())
      streams.emplace_back(own);
}

void ShowerStream::update() {
  bool landed = false;
  float d = landing(landed);
  engine::Vec2 dir = transform().up();
  for (auto& jet : streams) {
    engine::ParticleSystem* s = jet.get();
    if (!s) continue;
    // Each drop lives as long as it takes to fall that far, so the stream ends where it lands.
    float accel = s->gravity.x * dir.x + s->gravity.y * dir.y;
    // The faster launch covers the distance sooner, so it gives the lower end of the lifetime
    // range and the slower one the upper end. The distance is first cut by half the mean particle
    // size: sizes 0.2 and 0.4 take off 0.15.
    float fast = std::max(s->start_speed.min, s->start_speed.max);
    float slow = std::min(s->start_speed.min, s->start_speed.max);
    // A streak is drawn around its centre: it ends when its lower half has reached the landing.
    float to_centre = std::max(0.0f, d - 0.25f * (s->start_size.min + s->start_size.max));
    s->start_lifetime = {time_to_cover(to_centre, fast, accel),
                         time_to_cover(to_centre, slow, accel)};
  }
  if (engine::GameObject* at = splash.get()) {
    engine::Vec3 p = transform().position();
    at->transform.set_position({p.x + dir.x * d, p.y + dir.y * d, p.z});
  }
  for (auto& h : splashes) {
    engine::ParticleSystem* s = h.get();
    if (!s) continue;
    // The is_playing checks make play and stop happen on a change, not on every update.
    if (landed && !s->is_playing()) s->play();
    if (!landed && s->is_playing()) s->stop();
  }
}

void ShowerStream::on_disable() {
  // The water stops with the shower: nothing left hanging in the air for the next press.
  for (auto& h : streams)
    if (engine::ParticleSystem* s = h.get()) s->clear();
  // Splashes are stopped as well as cleared, so update starts them again at the next landing.
  for (auto& h : splashes)
    if (engine::ParticleSystem* s = h.get()) {
      s->stop();
      s->clear();
    }
}

void ShowerStream::bind(engine::ClassBuilder<ShowerStream>& b) {
  b.field("streams", &ShowerStream::streams)
      .field("splash", &ShowerStream::splash)
      .field("splashes", &ShowerStream::splashes)
      .field("reach", &ShowerStream::reach)
      .field("min_reach", &ShowerStream::min_reach)
      .field("step", &ShowerStream::step)
      .property("landed", [](const ShowerStream& s) {
        // Reading this property runs a new search rather than returning a result saved by update.
        bool landed = false;
        s.landing(landed);
        return engine::Value::of(landed);
      });
}

// ---- SparkleBurst ------------------------------------------------------------------------------

void SparkleBurst::start() {
  SceneController* c = SceneController::current();
  if (c) listener_.listen(c, c->completed, [this] { burst(); });
}

void SparkleBurst::on_destroy() {
  listener_.stop();
}

void SparkleBurst::burst() {
  // An inactive object ignores the signal before frame_ is touched, so the frame is not used up.
  if (!game_object().active_in_hierarchy()) return;
  std::int64_t now = game_object().world().time().frame;
  // Several strands completing in one frame send several signals; the first one bursts and the
  // rest stop here.
  if (now == frame_) return;
  frame_ = now;
  ++bursts_;
  for (auto& h : layers)
    if (engine::ParticleSystem* p = h.get()) p->play();
}

void SparkleBurst::bind(engine::ClassBuilder<SparkleBurst>& b) {
  b.field("layers", &SparkleBurst::layers).property("bursts", [](const SparkleBurst& s) {
    return engine::Value::of(double(s.bursts()));
  });
}

// ---- StrandSparkle -----------------------------------------------------------------------------

void StrandSparkle::start() {
  if (!sparkle) sparkle = game_object().get_component<engine::ParticleSystem>();
  SceneController* c = SceneController::current();
  if (c) listener_.listen(c, c->strand_changed, [this](engine::Vec3 at) { sparkle_at(at); });
}

void StrandSparkle::on_destroy() {
  // The handler captures this component, so it must come off before the component goes away.
  listener_.stop();
}

void StrandSparkle::sparkle_at(engine::Vec3 at) {
  engine::ParticleSystem* p = sparkle.get();
  if (!p || !p->is_active_and_enabled()) return;
  std::int64_t now = game_object().world().time().frame;
  // The budget starts again with each new frame. With the defaults, 24 / 3 = 8 strands sparkle in
  // a frame and a ninth gets n = 0; if the budget does not divide evenly, the last strand gets
  // what is left.
  if (now != frame_) {
    frame_ = now;
    emitted_ = 0;
  }
  int n = std::min(per_strand, per_frame - emitted_);
  if (n <= 0) return;
  // Particles keep the point they were emitted at, so one system serves every strand.
  p->transform().set_position(at);
  p->emit(n);
  emitted_ += n;
}

void StrandSparkle::bind(engine::ClassBuilder<StrandSparkle>& b) {
  b.field("sparkle", &StrandSparkle::sparkle)
      .field("per_strand", &StrandSparkle::per_strand)
      .field("per_frame", &StrandSparkle::per_frame);
}
