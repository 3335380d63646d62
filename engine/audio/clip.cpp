#include <SDL.h>
#include <SDL_mixer.h>
#include "platform/log.h"

#include <fstream>
#include <map>
#include <mutex>

#include "engine/audio/mixer_state.h"
#include "platform/audio.h"

namespace engine {

namespace audio_detail {
namespace {
std::uint64_t g_generation = 0;
bool g_open = false;
}  // namespace

std::uint64_t mixer_generation() {
  return g_generation;
}
bool mixer_open() {
  return g_open;
}
void set_mixer_open(bool open) {
  if (open) ++g_generation;
  g_open = open;
}
}  // namespace audio_detail

AudioClip::~AudioClip() {
  // Mix_FreeChunk only touches the mixer's channel table when one exists, so this is safe after
  // the device closed; while it is open it first stops any channel still using the chunk.
  if (chunk_) Mix_FreeChunk(chunk_);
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
  if (!audio_detail::mixer_open()) return nullptr;
  std::uint64_t gen = audio_detail::mixer_generation();
  if (chunk_ && chunk_generation_ == gen) return chunk_;
  if (chunk_) {
    // Converted for a device that has closed since; its format may differ from this one's.
    Mix_FreeChunk(chunk_);
    chunk_ = nullptr;
  }
  if (conversion_failed_ && chunk_generation_ == gen) return nullptr;
  chunk_generation_ = gen;
  conversion_failed_ = false;
  SDL_RWops* rw = SDL_RWFromConstMem(wav_.data(), int(wav_.size()));
  chunk_ = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
  // The mixer converts into a buffer sized for the worst case of its conversion steps (for a mono
  // 22 kHz clip on a stereo 44 kHz device, four times what the sound needs) and keeps all of it;
  // the held sound gives the rest back.
  if (chunk_ && chunk_->allocated && chunk_->alen > 0)
    if (auto* fitted = static_cast<Uint8*>(SDL_realloc(chunk_->abuf, chunk_->alen)))
      chunk_->abuf = fitted;
  if (!chunk_) {
    conversion_failed_ = true;
    spdlog::error("audio clip {}: the mixer cannot convert it ({}); it plays silently", id,
                  Mix_GetError());
  }
  return chunk_;
}

namespace {
struct CacheEntry {
  std::weak_ptr<AudioClip> clip;
  std::filesystem::file_time_type mtime;
  std::uintmax_t size = 0;
};
std::mutex g_cache_mutex;
std::map<std::string, CacheEntry> g_cache;
}  // namespace

std::shared_ptr<AudioClip> load_audio_clip_file(const std::filesystem::path& file,
                                                const std::string& id, std::string* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<AudioClip> {
    spdlog::error("audio clip {}", why);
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
  g_cache[key] = {clip, mtime, size};
  return clip;
}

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
