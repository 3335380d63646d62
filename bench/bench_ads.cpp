// The ad framework's cost on the main thread: the dispatcher's drain when nothing is queued, a
// burst of actions from four worker threads, and a whole idle frame with the framework running.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ads/AdNetworkAdmob.h"
#include "ads/AdNetworkAppLovin.h"
#include "ads/AdmobConsentController.h"
#include "ads/AdsManager.h"
#include "ads/InternetPanelManager.h"
#include "ads/ThreadDispatcher.h"
#include "platform/engine.h"
#include "platform/service_config.h"
#include "platform/services.h"
#include "platform/store.h"
#include "shell/register.h"

namespace {

// Allocation count of this process, to show that an empty drain allocates nothing.
std::atomic<long> g_allocations{0};

}  // namespace

// The replaced global allocation functions pair malloc with free; the compiler cannot see that
// operator new here is that malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

static void BM_DispatcherEmptyDrain(benchmark::State& state) {
  ThreadDispatcher::Drain();
  long before = g_allocations.load();
  for (auto _ : state) ThreadDispatcher::Drain();
  state.counters["allocations"] = double(g_allocations.load() - before);
}
BENCHMARK(BM_DispatcherEmptyDrain);

// 100,000 actions queued by four threads while the main thread drains, until all have run.
static void BM_Dispatcher100kFromFourThreads(benchmark::State& state) {
  constexpr int kThreads = 4, kEach = 25000;
  for (auto _ : state) {
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&ran] {
        for (int i = 0; i < kEach; ++i)
          ThreadDispatcher::Enqueue([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      });
    while (ran.load(std::memory_order_relaxed) < kThreads * kEach) ThreadDispatcher::Drain();
    for (auto& th : threads) th.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kEach);
}
BENCHMARK(BM_Dispatcher100kFromFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of a world holding only the framework's persistent objects, started and idle: the
// adapters, the consent controller, the connectivity check polling every second and the
// dispatcher. The goal is below 10 us.
static void BM_FrameworkIdleFrame(benchmark::State& state) {
  salon::register_game_classes();
  std::string err;
  services::install_sandbox(*services::Config::parse(R"({"internet": true})", &err), "");
  auto store = engine::Store::open_in_memory();
  auto owned = std::make_unique<engine::World>(engine::WorldOptions{});
  engine::World& world = *owned;
  world.set_store(store.get());
  engine::GameObject* root = world.create("AdsManager");
  auto* ads = root->add_component<AdsManager>();
  ads->Admob = world.create("Admob", root)->add_component<AdNetworkAdmob>();
  ads->Applovin = world.create("Applovin", root)->add_component<AdNetworkAppLovin>();
  ads->ConsentSettings = world.create("Consent", root)->add_component<AdmobConsentController>();
  auto* panel = world.create("Internet", root)->add_component<InternetPanelManager>();
  panel->Visibility = InternetPanelManager::PopupStatus::OnUpdateLoop;
  ads->InternetPanel = panel;
  panel->Initialize();
  for (int i = 0; i < 10; ++i) world.step();
  for (auto _ : state) world.step();
  owned.reset();  // the framework's objects let go of the services first
  services::uninstall_sandbox();
}
BENCHMARK(BM_FrameworkIdleFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
