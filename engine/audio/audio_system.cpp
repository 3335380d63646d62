#include <SDL.h>
#include <SDL_mixer.h>
#include "platform/log.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/audio/mixer_state.h"
#include "platform/audio.h"
#include "platform/bind.h"

namespace engine {

namespace {
AudioSystem* g_device_owner = nullptr;
bool g_failure_logged = false;
bool g_no_device_logged = false;

void log_silent(const std::string& why) {
  // Headless tools create many worlds; one line tells the story.
  if (!g_failure_logged)
    spdlog::warn("audio: no mixer device ({}); sound is silent, play state is still kept", why);
  else
    spdlog::debug("audio: no mixer device ({})", why);
  g_failure_logged = true;
}

// The player needs one line; why the device did not open is for the debug log.
void log_no_device(const std::string& why) {
  if (!g_no_device_logged) spdlog::warn("no audio device: sound off");
  g_no_device_logged = true;
  spdlog::debug("audio: {}; play state is still kept", why);
}

// The sound libraries behind SDL (ALSA, sndio, JACK) print their own errors straight to the
// standard error while a device is opened: on a machine without a sound device, a screenful.
// What is written there meanwhile is held in a file and handed back afterwards.
class HeldStderr {
 public:
  HeldStderr() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = file_ ? dup(STDERR_FILENO) : -1;
    if (saved_ < 0 || dup2(fileno(file_), STDERR_FILENO) < 0) restore();
  }
  ~HeldStderr() {
    restore();
    if (file_) std::fclose(file_);
  }
  HeldStderr(const HeldStderr&) = delete;
  HeldStderr& operator=(const HeldStderr&) = delete;

  // Puts the standard error back and returns what was written to it meanwhile.
  std::string release() {
    restore();
    std::string text;
    if (!file_) return text;
    std::rewind(file_);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// What was held back while the device opened: as it was when it opened; otherwise the
// libraries' lines go to the debug log, and the program's own (other threads' log lines, which
// start with their time stamp in brackets) still reach the standard error.
void hand_back(const std::string& held, bool opened) {
  if (opened) {
    std::fwrite(held.data(), 1, held.size(), stderr);
    return;
  }
  std::size_t at = 0;
  while (at < held.size()) {
    std::size_t end = held.find('\n', at);
    if (end == std::string::npos) end = held.size();
    std::string line = held.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[')
      std::fprintf(stderr, "%s\n", line.c_str());
    else
      spdlog::debug("audio: the sound library said: {}", line);
  }
}

bool silent_driver() {
  const char* d = SDL_getenv("SDL_AUDIODRIVER");
  return d && (std::strcmp(d, "dummy") == 0 || std::strcmp(d, "disk") == 0);
}
}  // namespace

// ---- AudioSystem ----

AudioSystem::AudioSystem(World& w) : world_(w) {
  if (g_device_owner) {
    log_silent("another AudioSystem holds the mixer");
    return;
  }
  // The silent drivers print nothing and tests make many of them.
  std::optional<HeldStderr> held;
  if (!silent_driver()) held.emplace();
  auto done = [&](bool opened) {
    if (held) hand_back(held->release(), opened);
  };
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::string why = std::string("SDL audio: ") + SDL_GetError();
    done(false);
    log_no_device(why);
    return;
  }
  sdl_audio_ = true;
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0 &&
      Mix_OpenAudio(22050, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    std::string why = std::string("Mix_OpenAudio: ") + Mix_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdl_audio_ = false;
    done(false);
    log_no_device(why);
    return;
  }
  done(true);
  // The mixer stamps a pause with the millisecond clock and reads a stamp of 0 as "not paused",
  // so a pause in the first millisecond after start-up would be lost.
  while (SDL_GetTicks() == 0) SDL_Delay(1);
  open_ = true;
  g_device_owner = this;
  audio_detail::set_mixer_open(true);
  channel_count_ = Mix_AllocateChannels(-1);
  int freq = 0, chans = 0;
  Uint16 fmt = 0;
  Mix_QuerySpec(&freq, &fmt, &chans);
  spdlog::info("audio: mixer open at {} Hz, {} channels out, driver {}", freq, chans,
               SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?");
  // Clips kept from before were converted for another device, if any; a window has them made
  // again off its frames.
  if (w.options().load_scenes_in_background) audio_detail::convert_live_clips_ahead();
}

AudioSystem::~AudioSystem() {
  for (AudioSource* s : sources_) {
    s->system_ = nullptr;
    s->channel_ = -1;
    s->applied_volume_ = -1;
  }
  sources_.clear();
  if (open_) {
    // Waits for the conversions running on workers, which read the device's format.
    std::unique_lock device(audio_detail::device_mutex());
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    audio_detail::set_mixer_open(false);
    g_device_owner = nullptr;
  }
  if (sdl_audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioSystem::attach(AudioSource& s) {
  if (s.system_ == this) return;
  if (s.system_) s.system_->detach(s);
  s.system_ = this;
  sources_.push_back(&s);
}

void AudioSystem::detach(AudioSource& s) {
  if (s.system_ != this) return;
  halt(s);
  if (s.channel_ >= 0) release_channel(s.channel_);
  s.channel_ = -1;
  s.applied_volume_ = -1;
  s.system_ = nullptr;
  std::erase(sources_, &s);
}

int AudioSystem::acquire_channel() {
  if (!free_channels_.empty()) {
    // Lowest first, so channel numbers stay small and reuse is predictable.
    auto it = std::min_element(free_channels_.begin(), free_channels_.end());
    int ch = *it;
    free_channels_.erase(it);
    return ch;
  }
  int ch = next_channel_++;
  if (ch >= channel_count_) {
    int grown = std::max({8, channel_count_ * 2, ch + 1});
    channel_count_ = open_ ? Mix_AllocateChannels(grown) : grown;
    if (channel_count_ <= ch) {
      spdlog::error("audio: the mixer refused to grow to {} channels", grown);
      channel_count_ = std::max(channel_count_, ch + 1);
    }
  }
  return ch;
}

void AudioSystem::release_channel(int ch) {
  if (open_) Mix_HaltChannel(ch);
  free_channels_.push_back(ch);
}

void AudioSystem::start(AudioSource& s) {
  if (s.channel_ < 0) s.channel_ = acquire_channel();
  apply_volume(s);
  if (!open_) return;
  Mix_HaltChannel(s.channel_);
  Mix_Chunk* chunk = s.playing_clip_->chunk();
  if (!chunk) return;
  if (Mix_PlayChannel(s.channel_, chunk, s.loop ? -1 : 0) < 0) {
    spdlog::error("audio: {} on {} does not sound: {}", s.playing_clip_->id, s.game_object().path(),
                  Mix_GetError());
    return;
  }
  if (paused_) Mix_Pause(s.channel_);
}

void AudioSystem::halt(AudioSource& s) {
  if (open_ && s.channel_ >= 0) Mix_HaltChannel(s.channel_);
}

void AudioSystem::set_channel_paused(AudioSource& s, bool held) {
  if (!open_ || s.channel_ < 0) return;
  if (held)
    Mix_Pause(s.channel_);
  else
    Mix_Resume(s.channel_);
}

void AudioSystem::apply_volume(AudioSource& s) {
  int v = s.channel_volume();
  if (s.channel_ < 0 || v == s.applied_volume_) return;
  s.applied_volume_ = v;
  if (open_) Mix_Volume(s.channel_, v);
}

void AudioSystem::set_listener_volume(float v) {
  listener_volume_ = std::isnan(v) ? 0.0f : clamp01(v);
  for (AudioSource* s : sources_) apply_volume(*s);
}

void AudioSystem::set_paused(bool p) {
  if (p == paused_) return;
  paused_ = p;
  for (AudioSource* s : sources_)
    if (s->playing_ && !s->paused_) set_channel_paused(*s, p);
}

void AudioSystem::on_end_frame() {
  const Time& t = world_.time();
  for (AudioSource* s : sources_) {
    if (!s->playing_) continue;
    // Volume and mute are plain fields; scripts change them between frames.
    apply_volume(*s);
    if (paused_ || s->paused_ || s->started_frame_ == t.frame) continue;
    s->elapsed_ += t.unscaled_delta;
    double len = s->playing_clip_->length_seconds();
    if (s->loop) {
      if (len > 0) s->elapsed_ = std::fmod(s->elapsed_, len);
    } else if (s->elapsed_ >= len) {
      s->stop();
    }
  }
}

AudioSystem* audio() {
  World* w = World::current_or_null();
  return w ? w->subsystem<AudioSystem>() : nullptr;
}

// ---- AudioSource ----

AudioSource::~AudioSource() {
  // Normally gone through on_destroy; this covers components freed without their steps.
  if (system_) system_->detach(*this);
}

AudioSystem* AudioSource::find_system() {
  if (system_) return system_;
  if (AudioSystem* sys = game_object().world().subsystem<AudioSystem>()) {
    sys->attach(*this);
    return sys;
  }
  return nullptr;
}

void AudioSource::play() {
  if (!is_active_and_enabled()) {
    spdlog::warn("audio: cannot play the inactive AudioSource on {}", game_object().path());
    return;
  }
  if (!clip) {
    spdlog::warn("audio: AudioSource on {} has no clip to play", game_object().path());
    return;
  }
  AudioSystem* sys = find_system();
  if (!sys) {
    spdlog::warn("audio: AudioSource on {} plays nothing: the world has no AudioSystem",
                 game_object().path());
    return;
  }
  playing_clip_ = clip;
  playing_ = true;
  paused_ = false;
  elapsed_ = 0;
  started_frame_ = game_object().world().time().frame;
  sys->start(*this);
}

void AudioSource::stop() {
  if (system_) system_->halt(*this);
  playing_ = false;
  paused_ = false;
  elapsed_ = 0;
  playing_clip_.reset();
}

void AudioSource::pause() {
  if (!playing_ || paused_) return;
  paused_ = true;
  if (system_ && !system_->paused()) system_->set_channel_paused(*this, true);
}

void AudioSource::unpause() {
  if (!playing_ || !paused_) return;
  paused_ = false;
  if (system_ && !system_->paused()) system_->set_channel_paused(*this, false);
}

double AudioSource::time() const {
  return playing_ ? elapsed_ : 0;
}

int AudioSource::channel_volume() const {
  if (mute || !system_) return mute ? 0 : int(std::lround(clamp01(volume) * MIX_MAX_VOLUME));
  return int(std::lround(clamp01(volume) * system_->listener_volume() * MIX_MAX_VOLUME));
}

void AudioSource::on_enable() {
  find_system();
  if (play_on_awake) play();
}

void AudioSource::on_disable() {
  stop();
}

void AudioSource::on_destroy() {
  stop();
  if (system_) system_->detach(*this);
}

void AudioSource::bind(ClassBuilder<AudioSource>& b) {
  b.field("clip", &AudioSource::clip)
      .field("loop", &AudioSource::loop)
      .field("volume", &AudioSource::volume)
      .field("play_on_awake", &AudioSource::play_on_awake)
      .field("mute", &AudioSource::mute)
      .property("is_playing", [](const AudioSource& s) { return Value::of(s.is_playing()); })
      .property("time", [](const AudioSource& s) { return Value::of(s.time()); })
      .method("Play", &AudioSource::play)
      .method("Stop", &AudioSource::stop)
      .method("Pause", &AudioSource::pause)
      .method("UnPause", &AudioSource::unpause);
}

void register_audio_classes() {
  register_class<AudioSource>("AudioSource");
  register_asset_prefetcher(typeid(AudioClip), audio_detail::prefetch_clips);
  register_asset_loader(
      typeid(AudioClip),
      [](const nlohmann::json& desc, std::string* error) -> std::shared_ptr<Asset> {
        if (!desc.is_string()) {
          if (error) *error = "expected an audio clip path (\"audio/x.wav\")";
          return nullptr;
        }
        return load_audio_clip(desc.get<std::string>(), error);
      });
}

}  // namespace engine
