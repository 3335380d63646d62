// Art: textures drawn from vector pictures, rasterised at the density of the frame that draws
// them, on a few worker threads, with the cache folder standing in for librsvg when it can.
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <thread>

#include "engine/render/render_internal.h"

namespace engine {

namespace fs = std::filesystem;

// Rasterising threads beside the one that draws (which rasterises too while it waits): enough to
// overlap a scene's art with building the scene, few enough to leave the other cores alone.
constexpr int kArtWorkers = 2;

struct Art::Job {
  enum class State { Queued, Running, Done };
  float ratio = 1;
  State state = State::Queued;  // guarded by the art's mutex
};

namespace {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  return fnv1a(std::string_view(reinterpret_cast<const char*>(&v), sizeof v), h);
}

std::atomic<std::uint64_t> g_level_serial{0};

struct Counters {
  std::atomic<std::uint64_t> svg_files_read{0}, svgs_parsed{0}, cache_files_read{0},
      cache_files_written{0}, rasterised{0}, pixels_rasterised{0}, rasterise_ns{0};
};
Counters& counters() {
  static auto* c = new Counters;
  return *c;
}

// Never destroyed: workers may still be finishing a picture while the program exits.
struct CacheDir {
  std::mutex mutex;
  fs::path dir;
};
CacheDir& cache_dir_state() {
  static auto* d = new CacheDir;
  return *d;
}

fs::path cache_dir() {
  CacheDir& d = cache_dir_state();
  std::lock_guard lock(d.mutex);
  return d.dir;
}

// A cache entry: this header, then width * height RGBA pixels.
struct CacheHeader {
  char magic[8] = {'S', 'A', 'L', 'O', 'N', 'A', 'R', 'T'};
  std::uint32_t version = 1;
  std::uint32_t width = 0, height = 0;
  std::uint32_t opaque = 0;
  std::uint64_t key = 0;
};

bool read_entry(const fs::path& file, std::uint64_t key, int w, int h, ArtLevel& out) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  CacheHeader want, got;
  bool ok = std::fread(&got, sizeof got, 1, f) == 1 &&
            std::memcmp(got.magic, want.magic, sizeof want.magic) == 0 &&
            got.version == want.version && got.key == key && int(got.width) == w &&
            int(got.height) == h;
  if (ok) {
    Image img = make_image(w, h);
    ok = !img.empty() && std::fread(img.rgba.data(), 1, img.rgba.size(), f) == img.rgba.size() &&
         std::fgetc(f) == EOF;
    if (ok) {
      out.pixels = std::move(img);
      out.opaque = got.opaque != 0;
    }
  }
  std::fclose(f);
  return ok;
}

void write_entry(const fs::path& file, std::uint64_t key, const ArtLevel& level) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Written aside and renamed, so a reader never sees half an entry (another run may be reading).
  fs::path tmp = file;
  tmp += ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return;
  CacheHeader hd;
  hd.width = std::uint32_t(level.pixels.width);
  hd.height = std::uint32_t(level.pixels.height);
  hd.opaque = level.opaque ? 1 : 0;
  hd.key = key;
  bool ok = std::fwrite(&hd, sizeof hd, 1, f) == 1 &&
            std::fwrite(level.pixels.rgba.data(), 1, level.pixels.rgba.size(), f) ==
                level.pixels.rgba.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) fs::rename(tmp, file, ec);
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return;
  }
  counters().cache_files_written++;
}

// A size entry: what an earlier run measured of a picture, so that a later one need not parse it.
struct SizeEntry {
  char magic[8] = {'S', 'A', 'L', 'O', 'N', 'S', 'V', 'G'};
  std::uint32_t version = 1;
  std::uint32_t reserved = 0;
  std::uint64_t key = 0;
  double width = 0, height = 0;
};

bool all_opaque(const Image& img) {
  for (std::size_t i = 3; i < img.rgba.size(); i += 4)
    if (img.rgba[i] != 255) return false;
  return true;
}

}  // namespace

// The worker threads, started with the first picture queued.
struct ArtWorkers {
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<std::pair<std::weak_ptr<Art>, std::shared_ptr<Art::Job>>> queue;
  int busy = 0;
  bool stopping = false;
  std::vector<std::thread> threads;

  static ArtWorkers& get() {
    counters();  // made first, so it is still there while the workers stop
    cache_dir_state();
    static ArtWorkers w;
    return w;
  }
  ~ArtWorkers() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      queue.clear();
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
  }

  void push(std::weak_ptr<Art> art, std::shared_ptr<Art::Job> job) {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      if (threads.empty())
        for (int i = 0; i < kArtWorkers; ++i) {
          threads.emplace_back([this] { run(); });
          pthread_setname_np(threads.back().native_handle(), "salon-art");
        }
      queue.emplace_back(std::move(art), std::move(job));
    }
    wake.notify_one();
  }

  void wait_idle() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [&] { return queue.empty() && busy == 0; });
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      if (stopping) return;
      auto [weak, job] = std::move(queue.front());
      queue.pop_front();
      ++busy;
      lock.unlock();
      // A texture that went away, or a job that another thread took or that a newer density
      // replaced, is left alone.
      if (std::shared_ptr<Art> art = weak.lock()) {
        bool mine = false;
        {
          std::lock_guard al(art->mutex_);
          if (job->state == Art::Job::State::Queued && art->pending_ == job) {
            job->state = Art::Job::State::Running;
            mine = true;
          }
        }
        if (mine) art->finish(job, art->rasterise(job->ratio));
      }
      lock.lock();
      --busy;
      if (queue.empty() && busy == 0) idle.notify_all();
    }
  }
};

Art::Art(Source s) : src_(std::move(s)) {
  width_ = svg_pixels(src_.size.width, src_.scale);
  height_ = svg_pixels(src_.size.height, src_.scale);
  text_hash_ = fnv1a(src_.text);
}

float Art::ratio_for(float density) const {
  float r = src_.scale * density * magnified_.load(std::memory_order_relaxed);
  if (src_.max_scale > 0) r = std::min(r, src_.max_scale);
  return r >= src_.scale ? 1.0f : r / src_.scale;
}

void Art::note_drawn(float magnification) {
  // A few steps, so that art drawn at changing sizes is rasterised again only a few times; a
  // tenth larger still draws well enough from the rasterisation it has.
  static constexpr float kSteps[] = {1, 1.25f, 1.5f, 2, 3, 4, 6, 8, 16};
  float have = magnified_.load(std::memory_order_relaxed);
  if (!(magnification > have * 1.1f)) return;
  float step = kSteps[std::size(kSteps) - 1];
  for (float s : kSteps)
    if (s >= magnification) {
      step = s;
      break;
    }
  if (step > have) magnified_.store(step, std::memory_order_relaxed);
}

std::shared_ptr<const ArtLevel> Art::rasterise(float ratio) {
  auto level = std::make_shared<ArtLevel>();
  level->ratio = ratio;
  level->serial = ++g_level_serial;
  const float s = src_.scale * ratio;
  const int w = svg_pixels(src_.size.width, s), h = svg_pixels(src_.size.height, s);
  // Content, size and density name an entry. A picture that draws other files is left out:
  // their content is not part of the name.
  fs::path entry;
  std::uint64_t key = 0;
  if (fs::path dir = cache_dir(); !dir.empty() && src_.text.find("<image") == std::string::npos) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    key = mix(mix(mix(text_hash_, bits), std::uint64_t(w)), std::uint64_t(h));
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.px", static_cast<unsigned long long>(key));
    entry = dir / "art" / name;
    if (read_entry(entry, key, w, h, *level)) {
      counters().cache_files_read++;
      return level;
    }
  }
  auto t0 = std::chrono::steady_clock::now();
  std::string why;
  std::optional<Image> img = rasterize_svg_from(src_.text, src_.file, s, &why);
  counters().rasterise_ns += std::uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
          .count());
  counters().rasterised++;
  if (!img || img->empty()) {
    std::lock_guard lock(mutex_);
    if (!warned_) spdlog::warn("art: cannot rasterise {}: {}", src_.file, why);
    warned_ = true;
    return level;
  }
  counters().pixels_rasterised += std::uint64_t(img->width) * std::uint64_t(img->height);
  level->pixels = std::move(*img);
  level->opaque = all_opaque(level->pixels);
  if (!entry.empty()) write_entry(entry, key, *level);
  return level;
}

void Art::finish(const std::shared_ptr<Job>& job, std::shared_ptr<const ArtLevel> level) {
  {
    std::lock_guard lock(mutex_);
    job->state = Job::State::Done;
    if (pending_ == job) {
      pending_.reset();
      ready_ = std::move(level);
    }
  }
  done_.notify_all();
}

std::shared_ptr<const ArtLevel> Art::level(float ratio) {
  std::unique_lock lock(mutex_);
  while (true) {
    if (ready_ && ready_->ratio == ratio) return ready_;
    std::shared_ptr<Job> job = pending_;
    if (job && job->ratio == ratio && job->state == Job::State::Running) {
      done_.wait(lock);
      continue;
    }
    if (!job || job->ratio != ratio) {
      job = std::make_shared<Job>();
      job->ratio = ratio;
      pending_ = job;
    }
    // Queued or new: this thread makes it rather than wait for a worker to get to it.
    job->state = Job::State::Running;
    lock.unlock();
    finish(job, rasterise(ratio));
    lock.lock();
  }
}

std::shared_ptr<const ArtLevel> Art::level_if_ready(float ratio) {
  {
    std::lock_guard lock(mutex_);
    if (ready_ && ready_->ratio == ratio) return ready_;
    if (pending_ && pending_->ratio == ratio) return ready_;
  }
  prefetch(ratio);
  std::lock_guard lock(mutex_);
  return ready_;
}

void Art::prefetch(float ratio) {
  std::shared_ptr<Job> job;
  {
    std::lock_guard lock(mutex_);
    if (ready_ && ready_->ratio == ratio) return;
    if (pending_ && pending_->ratio == ratio) return;
    job = std::make_shared<Job>();
    job->ratio = ratio;
    pending_ = job;
  }
  ArtWorkers::get().push(weak_from_this(), std::move(job));
}

Image Art::reference() {
  {
    std::lock_guard lock(mutex_);
    if (ready_ && ready_->ratio == 1 && !ready_->pixels.empty()) return ready_->pixels;
    if (reference_) {
      Image made = std::move(*reference_);
      reference_.reset();
      return made;
    }
  }
  std::shared_ptr<const ArtLevel> own = rasterise(1);
  if (own->pixels.empty()) return make_image(width_, height_);
  return own->pixels;
}

void Art::prepare_reference() {
  bool drawn_at_own_size = false;
  {
    std::lock_guard lock(mutex_);
    if (reference_ || (ready_ && ready_->ratio == 1)) return;
    drawn_at_own_size = pending_ && pending_->ratio == 1;
  }
  // Drawn at its own size anyway: that rasterisation is the reference.
  if (drawn_at_own_size) {
    level(1);
    return;
  }
  std::shared_ptr<const ArtLevel> own = rasterise(1);
  if (own->pixels.empty()) return;
  std::lock_guard lock(mutex_);
  if (!reference_) reference_ = own->pixels;
}

std::shared_ptr<Texture> TextureAccess::from_art(std::shared_ptr<Art> art) {
  auto t = Texture::create(0, 0);
  t->has_pixels_ = false;
  t->art_ = std::move(art);
  return t;
}

void note_svg_file_read() {
  counters().svg_files_read++;
}

std::optional<SvgSize> measure_art(const std::string& text, const std::string& file,
                                   std::string* why) {
  fs::path dir = cache_dir();
  fs::path entry;
  const std::uint64_t key = fnv1a(text);
  if (!dir.empty() && text.find("<image") == std::string::npos) {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.size", static_cast<unsigned long long>(key));
    entry = dir / "art" / name;
    if (std::FILE* f = std::fopen(entry.c_str(), "rb")) {
      SizeEntry want, got;
      bool ok = std::fread(&got, sizeof got, 1, f) == 1 &&
                std::memcmp(got.magic, want.magic, sizeof want.magic) == 0 &&
                got.version == want.version && got.key == key && got.width > 0 && got.height > 0;
      std::fclose(f);
      if (ok) return SvgSize{got.width, got.height};
    }
  }
  counters().svgs_parsed++;
  std::optional<SvgSize> size = measure_svg(text, file, why);
  if (size && !entry.empty()) {
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    fs::path tmp = entry;
    tmp += ".tmp" + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
      SizeEntry e;
      e.key = key;
      e.width = size->width;
      e.height = size->height;
      bool ok = std::fwrite(&e, sizeof e, 1, f) == 1;
      ok = std::fclose(f) == 0 && ok;
      if (ok) fs::rename(tmp, entry, ec);
      if (!ok || ec) fs::remove(tmp, ec);
    }
  }
  return size;
}

void set_art_cache_dir(const fs::path& dir) {
  CacheDir& d = cache_dir_state();
  std::lock_guard lock(d.mutex);
  d.dir = dir;
}

fs::path art_cache_dir() {
  return cache_dir();
}

ArtStats art_stats() {
  Counters& c = counters();
  ArtStats s;
  s.svg_files_read = c.svg_files_read;
  s.svgs_parsed = c.svgs_parsed;
  s.cache_files_read = c.cache_files_read;
  s.cache_files_written = c.cache_files_written;
  s.rasterised = c.rasterised;
  s.pixels_rasterised = c.pixels_rasterised;
  s.rasterise_seconds = double(c.rasterise_ns.load()) * 1e-9;
  return s;
}

void wait_for_art_workers() {
  ArtWorkers::get().wait_idle();
}

}  // namespace engine
