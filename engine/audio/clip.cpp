#include <SDL.h>
#include <SDL_mixer.h>
#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/audio/mixer_state.h"
#include "platform/audio.h"
#include "platform/jobs.h"

namespace engine {

namespace audio_detail {
namespace {
std::atomic<std::uint64_t> g_generation{0};
std::atomic<bool> g_open{false};
std::atomic<std::int64_t> g_on_workers{0}, g_elsewhere{0}, g_waits{0};
}  // namespace

std::uint64_t mixer_generation() {
  return g_generation.load(std::memory_order_acquire);
}
bool mixer_open() {
  return g_open.load(std::memory_order_acquire);
}
void set_mixer_open(bool open) {
  if (open) g_generation.fetch_add(1, std::memory_order_acq_rel);
  g_open.store(open, std::memory_order_release);
}
std::shared_mutex& device_mutex() {
  // Never destroyed: a clip a static holds may be freed at exit, after the statics made later.
  static auto* m = new std::shared_mutex;
  return *m;
}
}  // namespace audio_detail

AudioConversions audio_conversions() {
  return {audio_detail::g_on_workers.load(), audio_detail::g_elsewhere.load(),
          audio_detail::g_waits.load()};
}

struct AudioClip::Conversion {
  std::mutex mutex;
  std::condition_variable made;
  bool busy = false;  // a thread is converting now
  Mix_Chunk* chunk = nullptr;
  std::uint64_t generation = 0;  // the device opening `chunk` (or the failure) is for
  bool failed = false;
};

AudioClip::AudioClip() : conversion_(std::make_unique<Conversion>()) {}

AudioClip::~AudioClip() {
  // Mix_FreeChunk only touches the mixer's channel table when one exists, so this is safe after
  // the device closed; while it is open it first stops any channel still using the chunk. A clip
  // a job held last goes on that job's worker, so the device must not close meanwhile.
  std::shared_lock device(audio_detail::device_mutex());
  if (conversion_->chunk) Mix_FreeChunk(conversion_->chunk);
}

std::shared_ptr<AudioClip> AudioClip::from_wav(std::vector<std::uint8_t> bytes,
                                               const std::string& name, std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    if (error) *error = name + ": " + why;
    return nullptr;
  };
  if (bytes.empty()) return fail("empty file, not a WAV file");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) return fail(std::string("cannot read: ") + SDL_GetError());
  SDL_AudioSpec spec{};
  Uint8* pcm = nullptr;
  Uint32 len = 0;
  // SDL's decoder needs no initialised audio subsystem, so clips load in silent mode too.
  if (!SDL_LoadWAV_RW(rw, 1, &spec, &pcm, &len))
    return fail(std::string("not a readable WAV file (") + SDL_GetError() + ")");
  SDL_FreeWAV(pcm);
  int frame_bytes = int(SDL_AUDIO_BITSIZE(spec.format) / 8) * spec.channels;
  if (frame_bytes <= 0 || spec.freq <= 0) return fail("WAV file with an invalid sample format");
  std::int64_t frames = len / frame_bytes;
  if (frames == 0) return fail("WAV file holds no samples");
  auto clip = std::make_shared<AudioClip>();
  clip->id = name;
  clip->wav_ = std::move(bytes);
  clip->frequency_ = spec.freq;
  clip->channels_ = spec.channels;
  clip->frames_ = frames;
  return clip;
}

Mix_Chunk* AudioClip::chunk() {
  return convert(/*wait=*/true, /*for_frame=*/true);
}

void AudioClip::convert_ahead(bool wait) {
  convert(wait, /*for_frame=*/false);
}

bool AudioClip::converted() const {
  std::shared_lock device(audio_detail::device_mutex());
  if (!audio_detail::mixer_open()) return false;
  std::lock_guard lock(conversion_->mutex);
  return conversion_->chunk && conversion_->generation == audio_detail::mixer_generation();
}

Mix_Chunk* AudioClip::convert(bool wait, bool for_frame) {
  // Mix_LoadWAV_RW reads the open device's format and touches no channel, so it runs on any
  // thread while the device stays open.
  std::shared_lock device(audio_detail::device_mutex());
  if (!audio_detail::mixer_open()) return nullptr;
  const std::uint64_t gen = audio_detail::mixer_generation();
  Conversion& c = *conversion_;
  std::unique_lock lock(c.mutex);
  if (c.busy) {
    if (!wait) return nullptr;
    if (for_frame) audio_detail::g_waits.fetch_add(1);
    c.made.wait(lock, [&] { return !c.busy; });
  }
  if (c.generation == gen && (c.chunk || c.failed)) return c.chunk;
  // Anything held now was converted for a device that has closed since; its format may differ.
  Mix_Chunk* stale = std::exchange(c.chunk, nullptr);
  c.busy = true;
  lock.unlock();
  if (stale) Mix_FreeChunk(stale);
  SDL_RWops* rw = SDL_RWFromConstMem(wav_.data(), int(wav_.size()));
  Mix_Chunk* made = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
  // The mixer converts into a buffer sized for the worst case of its conversion steps (for a mono
  // 22 kHz clip on a stereo 44 kHz device, four times what the sound needs) and keeps all of it;
  // the held sound gives the rest back.
  if (made && made->allocated && made->alen > 0)
    if (auto* fitted = static_cast<Uint8*>(SDL_realloc(made->abuf, made->alen)))
      made->abuf = fitted;
  const std::string why = made ? std::string() : std::string(Mix_GetError());
  (jobs().on_worker_thread() ? audio_detail::g_on_workers : audio_detail::g_elsewhere).fetch_add(1);
  lock.lock();
  c.chunk = made;
  c.generation = gen;
  c.failed = !made;
  c.busy = false;
  c.made.notify_all();
  lock.unlock();
  if (!made)
    spdlog::error("audio clip {}: the mixer cannot convert it ({}); it plays silently", id, why);
  return made;
}

namespace {
struct CacheEntry {
  std::weak_ptr<AudioClip> clip;
  std::filesystem::file_time_type mtime;
  std::uintmax_t size = 0;
};
std::mutex g_cache_mutex;
std::map<std::string, CacheEntry> g_cache;

// `report`: a file that does not load is logged; a prefetch leaves that to the build.
std::shared_ptr<AudioClip> load_clip(const std::filesystem::path& file, const std::string& id,
                                     std::string* error, bool report) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    if (report) spdlog::error("audio clip {}", why);
    if (error) *error = why;
    return nullptr;
  };
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (ec) return fail(id + ": file not found (" + file.string() + ")");
  auto mtime = std::filesystem::last_write_time(file, ec);
  std::string key = std::filesystem::absolute(file, ec).lexically_normal().string();
  {
    std::lock_guard lock(g_cache_mutex);
    auto it = g_cache.find(key);
    if (it != g_cache.end() && it->second.mtime == mtime && it->second.size == size)
      if (auto held = it->second.clip.lock()) return held;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(id + ": cannot open " + file.string());
  std::vector<std::uint8_t> bytes(size);
  if (size && !in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
    return fail(id + ": read error in " + file.string());
  std::string why;
  auto clip = AudioClip::from_wav(std::move(bytes), id, &why);
  if (!clip) return fail(why);
  std::lock_guard lock(g_cache_mutex);
  // A prefetch on a worker and the build may read the same file at once: the first one kept wins.
  auto& entry = g_cache[key];
  if (auto other = entry.clip.lock(); other && entry.mtime == mtime && entry.size == size)
    return other;
  entry = {clip, mtime, size};
  return clip;
}

bool lower_ends_with(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i])
      return false;
  return true;
}

// The clips a document names (content paths of WAV files), in it and in the prefabs it
// instances, each once.
void collect_clips(const nlohmann::json& j, const std::filesystem::path& content_dir,
                   std::set<std::string>& seen, std::set<std::string>& prefabs,
                   std::vector<std::string>& out) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (lower_ends_with(s, ".wav") && seen.insert(s).second) out.push_back(s);
    return;
  }
  if (j.is_array()) {
    for (auto& e : j) collect_clips(e, content_dir, seen, prefabs, out);
    return;
  }
  if (!j.is_object()) return;
  for (auto& [key, v] : j.items()) {
    if (key == "prefab" && v.is_string() && prefabs.insert(v.get<std::string>()).second) {
      std::ifstream in(content_dir / "prefabs" / (v.get<std::string>() + ".json"));
      nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
      if (!doc.is_discarded()) collect_clips(doc, content_dir, seen, prefabs, out);
    }
    collect_clips(v, content_dir, seen, prefabs, out);
  }
}
}  // namespace

std::shared_ptr<AudioClip> load_audio_clip_file(const std::filesystem::path& file,
                                                const std::string& id, std::string* error) {
  return load_clip(file, id, error, /*report=*/true);
}

namespace audio_detail {

namespace {
// Longest first: the music, which takes longest and is what a scene plays first.
void longest_first(std::vector<std::shared_ptr<AudioClip>>& clips) {
  std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
    return a->frames() * a->channels() > b->frames() * b->channels();
  });
}

// Converts `clips` one after another on one worker, so the frames' own jobs (the pictures) keep
// the other workers.
void convert_on_one_worker(std::shared_ptr<std::vector<std::shared_ptr<AudioClip>>> clips) {
  longest_first(*clips);
  jobs().post([clips] {
    for (auto& clip : *clips) clip->convert_ahead();
  });
}
}  // namespace

void convert_live_clips_ahead() {
  auto live = std::make_shared<std::vector<std::shared_ptr<AudioClip>>>();
  {
    std::lock_guard lock(g_cache_mutex);
    for (auto& [key, entry] : g_cache)
      if (auto clip = entry.clip.lock()) live->push_back(std::move(clip));
  }
  if (!live->empty()) convert_on_one_worker(std::move(live));
}

std::shared_ptr<void> prefetch_clips(const nlohmann::json& doc) {
  // Headless worlds load a scene in the frame that asks and convert a clip when it first plays,
  // as they always have; a window has frames to keep free of the conversion.
  World* w = World::current_or_null();
  if (!w || !w->options().load_scenes_in_background || !mixer_open()) return nullptr;
  const std::filesystem::path dir = w->options().content_dir;
  std::set<std::string> seen, prefabs;
  std::vector<std::string> paths;
  collect_clips(doc, dir, seen, prefabs, paths);
  auto clips = std::make_shared<std::vector<std::shared_ptr<AudioClip>>>();
  for (const auto& path : paths)
    if (auto clip = load_clip(dir / path, path, nullptr, /*report=*/false))
      clips->push_back(std::move(clip));
  if (clips->empty()) return nullptr;
  // A background read waits for its clips, so the built scene finds them converted: the workers
  // take them first and the reading thread converts whatever nobody has started. A load in the
  // frame (the first scene of a window) waits for nothing: its clips are converted on one worker
  // while the scene plays, and one played before that converts (or waits) as it starts.
  JobQueue& q = jobs();
  if (!q.on_worker_thread()) {
    convert_on_one_worker(clips);
    return clips;
  }
  longest_first(*clips);
  for (auto& clip : *clips) q.post([clip] { clip->convert_ahead(); }, JobLane::urgent);
  for (auto& clip : *clips) clip->convert_ahead(/*wait=*/true);
  return clips;
}

}  // namespace audio_detail

std::shared_ptr<AudioClip> load_audio_clip(const std::string& content_path, std::string* error) {
  World* w = World::current_or_null();
  if (!w) {
    std::string why = content_path + ": no world to find the content folder from";
    spdlog::error("audio clip {}", why);
    if (error) *error = why;
    return nullptr;
  }
  return load_audio_clip_file(w->options().content_dir / content_path, content_path, error);
}

}  // namespace engine
