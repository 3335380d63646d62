// Sound: clips decoded from WAV files, audio sources that play them on mixer channels, the
// listener's master volume and the pause of everything while the app is in the background.
//
// Play state is kept in game time (the unscaled frame deltas), never read back from the mixer:
// headless runs step far faster than real time and must repeat exactly. The mixer is told the
// same commands, so a window hears what the state says; without a device the state is the same.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"

struct Mix_Chunk;

namespace engine {

class AudioSystem;

// A decoded sound. The mixer's copy (converted to the device format) is made ahead on a job
// worker where a window's scene load or a newly opened device asks for it, otherwise when the clip
// first plays; it is made again for each device opened and freed with the clip, also after the
// mixer has closed.
struct AudioClip : Asset {
  AudioClip();
  ~AudioClip() override;
  // A clip from the bytes of a WAV file; nullptr and an error naming `name` when they do not
  // decode or hold no samples.
  static std::shared_ptr<AudioClip> from_wav(std::vector<std::uint8_t> bytes,
                                             const std::string& name, std::string* error = nullptr);
  // Duration in seconds.
  double length_seconds() const { return frequency_ > 0 ? double(frames_) / frequency_ : 0; }
  // Sample frames per second of the file.
  int frequency() const { return frequency_; }
  // Interleaved channels of the file (1 mono, 2 stereo).
  int channels() const { return channels_; }
  // Sample frames in the file.
  std::int64_t frames() const { return frames_; }

  // Makes the mixer's copy for the device open now unless it is made already; on any thread.
  // With `wait`, a copy another thread is making is waited for; without, that thread is left to it.
  void convert_ahead(bool wait = false);
  // Whether the mixer's copy for the device open now is made (false without a device).
  bool converted() const;

 private:
  friend class AudioSystem;
  struct Conversion;
  // The mixer's copy for the device open now, made (or waited for) on the calling thread when it
  // is not there yet; nullptr when no device is open or conversion failed.
  Mix_Chunk* chunk();
  Mix_Chunk* convert(bool wait, bool for_frame);

  std::vector<std::uint8_t> wav_;
  int frequency_ = 0;
  int channels_ = 0;
  std::int64_t frames_ = 0;
  std::unique_ptr<Conversion> conversion_;
};

// How the mixer's copies of clips have been made since the program started: on the engine's job
// workers, on other threads (the frame, when a clip plays before its copy was made ahead), and how
// many times a clip's first play waited for the copy a worker was still making.
struct AudioConversions {
  std::int64_t on_workers = 0;
  std::int64_t elsewhere = 0;
  std::int64_t waits = 0;
};
AudioConversions audio_conversions();

// Loads a clip from a path under the current world's content folder ("audio/Click.wav"); the
// same unchanged file gives the same clip while someone holds it. nullptr and an error naming
// the file when it is missing or does not decode.
std::shared_ptr<AudioClip> load_audio_clip(const std::string& content_path,
                                           std::string* error = nullptr);
// Loads a clip from any file; `id` is the name it is known and reported by.
std::shared_ptr<AudioClip> load_audio_clip_file(const std::filesystem::path& file,
                                                const std::string& id,
                                                std::string* error = nullptr);

// Plays a clip on its own mixer channel. Deactivating the object (or disabling the component)
// stops it rather than pausing it, so a reactivated object starts over cleanly; with
// play_on_awake it plays again from the beginning.
class AudioSource : public Component {
 public:
  std::shared_ptr<AudioClip> clip;  // read by play(); changing it leaves the current sound alone
  bool loop = false;
  float volume = 1;  // 0..1
  bool play_on_awake = false;
  bool mute = false;

  ~AudioSource() override;
  // Restarts the clip from its beginning, cutting off what this source was playing.
  void play();
  // Stops playback and rewinds to the beginning.
  void stop();
  // Holds playback where it is; is_playing() reads false until unpause().
  void pause();
  // Continues a playback held by pause() from where it was.
  void unpause();
  // Whether a clip is sounding: played, not ended or stopped, not held by pause().
  bool is_playing() const { return playing_ && !paused_; }
  // Whether playback is held by pause().
  bool is_paused() const { return playing_ && paused_; }
  // Seconds into the clip (0 when stopped).
  double time() const;
  // The mixer channel of this source (-1 until it first plays).
  int channel() const { return channel_; }
  // The channel volume this source asks for now, 0..MIX_MAX_VOLUME (128).
  int channel_volume() const;

  void on_enable() override;
  void on_disable() override;
  void on_destroy() override;
  static void bind(ClassBuilder<AudioSource>& b);

 private:
  friend class AudioSystem;
  AudioSystem* find_system();

  AudioSystem* system_ = nullptr;  // the system this source is registered with
  std::shared_ptr<AudioClip> playing_clip_;
  bool playing_ = false;
  bool paused_ = false;
  double elapsed_ = 0;  // seconds of the current playback, paused time left out
  std::int64_t started_frame_ = -1;
  int channel_ = -1;
  int applied_volume_ = -1;  // last volume given to the mixer channel
};

// The audio facility: opens the mixer, hands out channels, advances play state every frame and
// applies the listener's volume and pause. Only one system holds the device at a time; another
// one created meanwhile runs silent.
class AudioSystem : public Subsystem {
 public:
  // Opens the mixer (SDL audio, 44100 Hz, else 22050 Hz); when it cannot, runs silent with the
  // same state tracking and logs why once.
  explicit AudioSystem(World& w);
  ~AudioSystem() override;
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // Sets the master volume (clamped to 0..1), applied to every channel at once. At 0 every
  // source keeps playing, silently.
  void set_listener_volume(float v);
  // The master volume.
  float listener_volume() const { return listener_volume_; }
  // Holds (or releases) every source at once, e.g. while the app is in the background; held time
  // does not count toward the sources' play time, and is_playing() is unchanged.
  void set_paused(bool p);
  // Whether every source is held.
  bool paused() const { return paused_; }
  // Whether a mixer device is open (false: silent mode).
  bool device_open() const { return open_; }
  // Mixer channels allocated so far.
  int channel_count() const { return channel_count_; }
  // Advances the play state of every source by the frame's unscaled time.
  void on_end_frame() override;

 private:
  friend class AudioSource;
  void attach(AudioSource& s);
  void detach(AudioSource& s);
  int acquire_channel();
  void release_channel(int ch);
  void start(AudioSource& s);
  void halt(AudioSource& s);
  void set_channel_paused(AudioSource& s, bool held);
  void apply_volume(AudioSource& s);

  World& world_;
  bool open_ = false;
  bool sdl_audio_ = false;
  float listener_volume_ = 1;
  bool paused_ = false;
  std::vector<AudioSource*> sources_;
  std::vector<int> free_channels_;
  int next_channel_ = 0;
  int channel_count_ = 0;
};

// The current world's audio system, or nullptr.
AudioSystem* audio();
// Registers AudioSource and the AudioClip asset loader (content paths like "audio/Click.wav").
void register_audio_classes();

}  // namespace engine
