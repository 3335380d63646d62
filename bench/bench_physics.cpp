// Frame cost of the physics facility in a synthetic scene: 400 sprite-sized box colliders (1 x 1
// units = a 100-pixel sprite), each object with a behaviour that runs overlap_circle of radius 0.3
// around a point moving on a small orbit. The goal is a whole frame (per-frame steps + physics)
// under 1 ms on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/physics.h"

using namespace engine;

namespace {

constexpr int kSide = 20;  // 20 x 20 = 400 objects
constexpr float kSpacing = 1.1f;

class Seeker : public Component {
 public:
  PhysicsWorld* physics = nullptr;
  Vec2 home;
  float phase = 0;
  bool moves = false;  // also moves its own object every frame, as a tween would
  bool query = true;
  std::vector<Collider2D*> hits;
  long found = 0;

  void update() override {
    float t = float(game_object().world().time().time) * 3 + phase;
    if (moves) transform().local_position = {home.x + 0.2f * std::sin(t), home.y, 0};
    Vec2 p{home.x + 0.6f * std::cos(t), home.y + 0.6f * std::sin(t)};
    if (query) found += physics->overlap_circle(p, 0.3f, hits);
  }
};

struct Scene {
  std::unique_ptr<World> world;
  PhysicsWorld* physics = nullptr;
  std::vector<Seeker*> seekers;

  explicit Scene(bool moving, int triggers = 0, int bodies = 0) {
    world = std::make_unique<World>(WorldOptions{});
    world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
    physics = world->subsystem<PhysicsWorld>();
    for (int i = 0; i < kSide * kSide; ++i) {
      GameObject* o = world->create("Tile");
      Vec2 home{(i % kSide) * kSpacing, (i / kSide) * kSpacing};
      o->transform.local_position = {home.x, home.y, 0};
      auto* c = o->add_component<BoxCollider2D>();
      c->is_trigger = i < triggers;
      auto* s = o->add_component<Seeker>();
      s->physics = physics;
      s->home = home;
      s->phase = float(i) * 0.37f;
      s->moves = moving;
      seekers.push_back(s);
    }
    // Bodies bounce around inside the grid's top rows, over a floor under it.
    GameObject* floor = world->create("Floor");
    floor->transform.local_position = {kSide * kSpacing / 2, -2, 0};
    floor->add_component<BoxCollider2D>()->size = {kSide * kSpacing * 2, 1};
    for (int i = 0; i < bodies; ++i) {
      GameObject* o = world->create("Ball");
      o->transform.local_position = {float(i % kSide) * kSpacing + 0.5f, 30.0f + float(i / kSide),
                                     0};
      o->add_component<Rigidbody2D>();
      o->add_component<CircleCollider2D>()->radius = 0.25f;
    }
    world->step();
  }
  long found() const {
    long n = 0;
    for (auto* s : seekers) n += s->found;
    return n;
  }
};

void report(benchmark::State& state, const Scene& scene) {
  // The set-up frame ran the queries once too.
  state.counters["hits_per_frame"] = double(scene.found()) / double(state.iterations() + 1);
}

// The scene of the goal: 400 static tiles, 400 queries a frame.
void BM_Frame400StaticTiles(benchmark::State& state) {
  Scene scene(false);
  for (auto _ : state) scene.world->step();
  report(state, scene);
}
BENCHMARK(BM_Frame400StaticTiles)->Unit(benchmark::kMicrosecond);

// Every tile also moves each frame: 400 SetTransform calls and broad-phase moves a frame.
void BM_Frame400MovingTiles(benchmark::State& state) {
  Scene scene(true);
  for (auto _ : state) scene.world->step();
  report(state, scene);
}
BENCHMARK(BM_Frame400MovingTiles)->Unit(benchmark::kMicrosecond);

// Moving tiles, 40 of them triggers, and 40 falling balls.
void BM_Frame400MovingTilesTriggersAndBodies(benchmark::State& state) {
  Scene scene(true, 40, 40);
  for (auto _ : state) scene.world->step();
  report(state, scene);
}
BENCHMARK(BM_Frame400MovingTilesTriggersAndBodies)->Unit(benchmark::kMicrosecond);

// The moving frame without the queries: what the behaviours, the loop and the syncing cost.
void BM_Frame400MovingTilesNoQueries(benchmark::State& state) {
  Scene scene(true);
  for (auto* s : scene.seekers) s->query = false;
  for (auto _ : state) scene.world->step();
}
BENCHMARK(BM_Frame400MovingTilesNoQueries)->Unit(benchmark::kMicrosecond);

// One query into a caller's buffer, and the allocating form.
void BM_OverlapCircleIntoBuffer(benchmark::State& state) {
  Scene scene(false);
  std::vector<Collider2D*> hits;
  float t = 0;
  for (auto _ : state) {
    t += 0.01f;
    benchmark::DoNotOptimize(
        scene.physics->overlap_circle({10 + 3 * std::cos(t), 10 + 3 * std::sin(t)}, 0.3f, hits));
  }
}
BENCHMARK(BM_OverlapCircleIntoBuffer);

void BM_OverlapCircleReturningVector(benchmark::State& state) {
  Scene scene(false);
  float t = 0;
  for (auto _ : state) {
    t += 0.01f;
    auto hits = scene.physics->overlap_circle({10 + 3 * std::cos(t), 10 + 3 * std::sin(t)}, 0.3f);
    benchmark::DoNotOptimize(hits.data());
  }
}
BENCHMARK(BM_OverlapCircleReturningVector);

}  // namespace

BENCHMARK_MAIN();
