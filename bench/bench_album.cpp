// The album with 100 saved photos of a 1080x1920 screen: the longest frame while the slots fill,
// and how long the open page's slots take to show their photos once their delay is over.
// Photos decoded on background threads (the game) against a simple album, played here by the
// benchmark itself: every photo decoded on the main thread at full size the moment its slot's
// delay is over.
//
// BM_AlbumThousand opens an album of 1000 photos (250 pages, a canvas each) of the default
// 540x960 window, as the game saves them there, and plays it for ten seconds of real time with
// every frame drawn, left open at the last page or leafing back a page every two thirds of a
// second after the first two: the worst and median frame, the resident memory at the end and its
// peak, with the canvas order kept up to date as canvases come and go against it worked out
// afresh in every frame. It counts the frames in which a slot of the page in view or the next
// one either way showed no photo (blank_frames), and reports what the memory holds that is not
// the engine's: the photos' text, which the progress store keeps in memory, and the decoded
// photos the slots keep.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <utility>

#include "bench/resident.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/NewPageManager.h"
#include "photo/PhotoDecoder.h"
#include "photo/SSRetrive.h"
#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/image.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/tween.h"
#include "platform/ui.h"
#include "app/game_classes.h"

using namespace engine;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like picture: soft gradients with fine noise, so the JPEG has a realistic size.
std::string photo_text(int w, int h, unsigned seed) {
  Image img = make_image(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = std::uint8_t(std::clamp(120 + 100 * x / w + noise(rng), 0, 255));
      p[1] = std::uint8_t(std::clamp(90 + 120 * y / h + noise(rng), 0, 255));
      p[2] = std::uint8_t(
          std::clamp(int(160 + 60 * ((x + y + int(seed) * 37) % 200) / 200) + noise(rng), 0, 255));
      p[3] = 255;
    }
  return base64_encode(*encode_jpeg(img, 75));
}

// Pages between a slot's page and the page in view.
int pages_from_view(const SSRetrive* slot) {
  const AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
  const NewPageManager* page = slot->pagemanager.get();
  return album && page ? std::abs(page->page_id - 1 - album->CurrentPage) : 0;
}

// Two photos of the default window, as the game saves them there.
const std::vector<std::string>& window_photos() {
  static std::vector<std::string> two = {photo_text(540, 960, 1), photo_text(540, 960, 2)};
  return two;
}

const std::vector<std::string>& photos() {
  static std::vector<std::string> all = [] {
    std::vector<std::string> v;
    std::string a = photo_text(1080, 1920, 1), b = photo_text(1080, 1920, 2);
    for (int i = 0; i < 100; ++i) v.push_back(i % 2 ? a : b);
    return v;
  }();
  return all;
}

// The simple album: the benchmark takes over each photo slot as it starts (its own loading stops)
// and, when the slot's delay is over, reads and decodes the photo at full size on the main thread
// within that frame. The picture shows in the next frame, where the slot itself would show a
// finished decode.
class MainThreadAlbum {
 public:
  // Before a frame: shows what the last frame decoded and notes the slots starting in this one.
  void before_step(World& world) {
    for (auto& [slot, image] : decoded_) slot->show_picture(std::move(image));
    decoded_.clear();
    starting_.clear();
    for (SSRetrive* s : world.find_all<SSRetrive>())
      if (seen_.insert(s).second) starting_.push_back(s);
  }
  // After a frame: takes over the slots that started in it and decodes those whose delay is over.
  void after_step(World& world) {
    const double now = world.time().time;
    for (SSRetrive* s : starting_) {
      if (s->id >= int(photos().size())) continue;  // the way-on slot loads nothing
      stop_routines(*s);
      due_[s] = now + double(s->time);
    }
    for (auto it = due_.begin(); it != due_.end();) {
      SSRetrive* s = it->first;
      if (now < it->second) {
        ++it;
        continue;
      }
      if (auto* a = s->game_object().get_component<LegacyAnimation>()) a->set_enabled(true);
      s->rect = {0, 0, float(world.screen_width()), float(world.screen_height())};
      photo::DecodeJob job;
      photo::decode_photo(job, world.store().get_string("PhotoSaved" + std::to_string(s->id)), 0,
                          0);
      if (job.image) decoded_.emplace_back(s, std::move(*job.image));
      it = due_.erase(it);
    }
  }
  // Whether the slot's photo was decoded in the last frame and shows in the next.
  bool waiting(SSRetrive* s) const {
    for (auto& d : decoded_)
      if (d.first == s) return true;
    return false;
  }

 private:
  std::set<SSRetrive*> seen_;
  std::vector<SSRetrive*> starting_;
  std::map<SSRetrive*, double> due_;
  std::vector<std::pair<SSRetrive*, Image>> decoded_;
};

// The classes and the sandbox every album run needs (safe to repeat).
void prepare_album_run() {
  static bool registered = [] {
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    register_physics_classes();
    register_anim_classes();
    salon::register_game_classes();
    return true;
  }();
  (void)registered;
  std::string err;
  services::install_sandbox(*services::Config::parse("{}", &err), {});
}

// A headless world of the album's subsystems on `prefs`, `keep_order` as the UI's canvas order.
std::unique_ptr<World> album_world(Store* prefs, int width, int height, bool keep_order) {
  WorldOptions o;
  o.content_dir = std::filesystem::path(SALON_SOURCE_DIR) / "content";
  o.screen_width = width;
  o.screen_height = height;
  auto world = std::make_unique<World>(o);
  world->set_store(prefs);
  world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
  world->add_subsystem(std::make_unique<UiSystem>(*world, keep_order));
  world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
  world->add_subsystem(std::make_unique<AnimationSystem>(*world));
  world->add_subsystem(std::make_unique<TweenSystem>(*world));
  return world;
}

void BM_AlbumFill(benchmark::State& state) {
  const bool main_thread = state.range(0) == 1;
  const int width = int(state.range(1)), height = width * 16 / 9;
  prepare_album_run();
  double worst_frame = 0, open_page_fill = 0, all_filled = 0;
  for (auto _ : state) {
    auto prefs = Store::open_in_memory();
    for (std::size_t i = 0; i < photos().size(); ++i)
      prefs->set_string("PhotoSaved" + std::to_string(i), photos()[i]);
    prefs->set_int("PhotoId", int(photos().size()));
    std::unique_ptr<World> made = album_world(prefs.get(), width, height, true);
    World& world = *made;
    auto* renderer = world.subsystem<FrameRenderer>();
    if (!world.load_scene_now("Album")) {
      state.SkipWithError("the album scene does not load");
      return;
    }
    AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
    // Frames at 60 per second of real time, each rendered, until every slot is done.
    const auto frame = std::chrono::microseconds(16667);
    auto start = Clock::now(), next = start;
    std::vector<Clock::time_point> asked, shown;
    MainThreadAlbum simple;
    worst_frame = 0;
    for (int f = 0; f < 60 * 20; ++f) {
      auto t0 = Clock::now();
      if (main_thread) simple.before_step(world);
      world.step(1.0 / 60);
      if (main_thread) simple.after_step(world);
      renderer->render();
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (f > 0) worst_frame = std::max(worst_frame, ms);  // the first frame builds the scene
      // The page the player sees first with photos on it: the last page, or the one before it
      // when the last holds only the way on (100 photos fill 25 pages exactly).
      if (album && !album->pages.empty()) {
        std::size_t k = album->pages.size() - 1;
        if (k > 0 && 4 * int(k) >= int(photos().size())) --k;
        auto* page = album->pages[k]->get_component<NewPageManager>();
        if (asked.empty())
          asked.assign(page->SortingLayerOrder_3.size(), {}),
              shown.assign(page->SortingLayerOrder_3.size(), {});
        for (std::size_t i = 0; i < page->SortingLayerOrder_3.size(); ++i) {
          auto* slot = page->SortingLayerOrder_3[i]->game_object().get_component<SSRetrive>();
          if (!slot || slot->id >= int(photos().size())) continue;
          if (asked[i] == Clock::time_point{} &&
              (slot->decoding() || slot->sp || simple.waiting(slot)))
            asked[i] = Clock::now();
          if (shown[i] == Clock::time_point{} && slot->sp) shown[i] = Clock::now();
        }
      }
      // The game's album fills the pages near the one in view; the simple one fills them all.
      bool all_done = true;
      for (SSRetrive* s : world.find_all<SSRetrive>())
        if (s->id < int(photos().size()) && !s->sp && (main_thread || pages_from_view(s) <= 1))
          all_done = false;
      if (all_done && f > 10) {
        all_filled = std::chrono::duration<double>(Clock::now() - start).count();
        break;
      }
      next += frame;
      std::this_thread::sleep_until(next);
    }
    open_page_fill = 0;
    for (std::size_t i = 0; i < asked.size(); ++i)
      if (asked[i] != Clock::time_point{} && shown[i] != Clock::time_point{})
        open_page_fill = std::max(
            open_page_fill, std::chrono::duration<double, std::milli>(shown[i] - asked[i]).count());
    photo::wait_for_decodes();
  }
  services::uninstall_sandbox();
  state.counters["worst_frame_ms"] = worst_frame;
  state.counters["open_page_filled_ms"] = open_page_fill;
  state.counters["all_filled_s"] = all_filled;
  state.SetLabel(main_thread ? "decoded on the main thread, full size"
                             : "decoded in the background");
}
// Photos are always 1080 x 1920; the album runs in the default window and at the photos' size.
BENCHMARK(BM_AlbumFill)
    ->ArgsProduct({{0, 1}, {540, 1080}})
    ->ArgNames({"main_thread", "screen_w"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_AlbumThousand(benchmark::State& state) {
  const bool keep_order = state.range(0) != 0;
  const int photo_count = int(state.range(1));
  const bool leaf = state.range(2) != 0;
  const int width = 540, height = 960;
  prepare_album_run();
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("bench_album_" + std::to_string(::getpid()) + "_" + std::to_string(photo_count) +
       (keep_order ? "k" : "o") + (leaf ? "l" : ""));
  std::filesystem::remove_all(dir);
  double worst = 0, rss = 0, peak_rss = 0, median = 0, decoded_mb = 0;
  int blank_frames = 0, pages_turned = 0;
  std::size_t canvases = 0;
  for (auto _ : state) {
    {
      auto prefs = Store::open(dir);
      for (int i = 0; i < photo_count; ++i)
        prefs->set_string("PhotoSaved" + std::to_string(i), window_photos()[std::size_t(i % 2)]);
      prefs->set_int("PhotoId", photo_count);
      prefs->flush();
    }
    auto prefs = Store::open(dir);
    std::unique_ptr<World> made = album_world(prefs.get(), width, height, keep_order);
    World& world = *made;
    auto* renderer = world.subsystem<FrameRenderer>();
    if (!world.load_scene_now("Album")) {
      state.SkipWithError("the album scene does not load");
      return;
    }
    AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
    // Whether a slot with a photo on the page in view, or on the next one either way, shows no
    // photo in this frame.
    auto blank_near_view = [&] {
      for (SSRetrive* slot : world.find_all<SSRetrive>())
        if (slot->id < photo_count && pages_from_view(slot) <= 1 && !slot->sp) return true;
      return false;
    };
    // Sixty frames a second of real time. Leafing: two seconds to open, then a page back every two
    // thirds of a second, as the photos far behind are decoded again.
    std::vector<double> ms;
    const auto frame = std::chrono::microseconds(16667);
    auto next = Clock::now();
    blank_frames = 0;
    peak_rss = 0;
    for (int f = 0; f < 60 * 10; ++f) {
      auto t0 = Clock::now();
      if (leaf && f >= 120 && f % 40 == 0 && album) album->Prev_btn();
      world.step(1.0 / 60);
      renderer->render();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (f >= 120 && blank_near_view()) ++blank_frames;
      if (f % 60 == 0) peak_rss = std::max(peak_rss, bench::resident_mb());
      next += frame;
      std::this_thread::sleep_until(next);
    }
    pages_turned = album ? int(album->pages.size()) - 1 - album->CurrentPage : 0;
    photo::wait_for_decodes();
    // The first frames build the 250 pages; what a player waits through is after them.
    worst = *std::max_element(ms.begin() + 10, ms.end());
    std::sort(ms.begin() + 10, ms.end());
    median = ms[10 + (ms.size() - 10) / 2];
    rss = bench::resident_mb();
    peak_rss = std::max(peak_rss, rss);
    canvases = world.find_all<Canvas>(true).size();
    decoded_mb = 0;
    for (SSRetrive* slot : world.find_all<SSRetrive>(true))
      if (slot->sp && slot->sp->texture)
        decoded_mb += double(slot->sp->texture->width()) * slot->sp->texture->height() * 4 / 1e6;
  }
  std::filesystem::remove_all(dir);
  services::uninstall_sandbox();
  state.counters["worst_frame_ms"] = worst;
  state.counters["median_frame_ms"] = median;
  state.counters["rss_mb"] = rss;
  state.counters["peak_rss_mb"] = peak_rss;
  state.counters["pages_turned"] = pages_turned;
  state.counters["blank_frames"] = blank_frames;
  state.counters["canvases"] = double(canvases);
  state.counters["photos_decoded_mb"] = decoded_mb;
  state.counters["photo_text_mb"] = double(window_photos()[0].size()) * photo_count / 1e6;
  state.SetLabel(
      std::string(keep_order ? "canvas order kept" : "canvas order worked out every frame") +
      (leaf ? ", leafing back" : ", open at the last page"));
}
// Each in a process of its own gives the honest memory figure: run with
// --benchmark_filter=AlbumThousand/keep_order:1/photos:1000/leaf:1 and the others separately.
BENCHMARK(BM_AlbumThousand)
    ->Args({1, 1000, 0})
    ->Args({1, 1000, 1})
    ->Args({0, 1000, 0})
    ->ArgNames({"keep_order", "photos", "leaf"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
