/*
 * Drives audio sources, their system and their clips through short stretches of simulated time and
 * compares two views of each sound: the state the engine tracks and what SDL_mixer reports for the
 * channel. The fixture gives each test a temporary content folder with two generated WAV files and
 * a world whose audio system competes for the one mixer device. Time moves only when a world is
 * stepped, so expected positions are exact sums of frame steps. Without a device the mixer checks
 * pass trivially, and the tracked state is still tested. The last two tests count clip
 * conversions, on job workers and elsewhere.
 */
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

#include "harness.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/jobs.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Frame step used throughout: a binary fraction, so sums of steps are exact.
constexpr double kDt = 0.125;

// A PCM WAV file: RIFF header, "fmt " and "data" chunks, then a square wave.
std::vector<std::uint8_t> wav_bytes(int freq, int channels, int frames, int bits = 16) {
  std::vector<std::uint8_t> out;
  // WAV numbers are little-endian, so the lowest byte goes out first whatever the host's byte
  // order.
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  // Size of the samples alone: 4000 mono frames of 16 bits make 4000 * 1 * 2 = 8000 bytes.
  std::uint32_t data = std::uint32_t(frames) * channels * (bits / 8);
  tag("RIFF");
  // The RIFF size leaves out its own eight-byte header: 4 bytes of "WAVE", 24 of the fmt chunk and
  // 8 of the data chunk's header make 36, then the samples follow.
  u32(36 + data);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(std::uint16_t(channels));
  u32(std::uint32_t(freq));
  u32(std::uint32_t(freq) * channels * (bits / 8));
  u16(std::uint16_t(channels * (bits / 8)));
  u16(std::uint16_t(bits));
  tag("data");
  u32(data);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      // Twenty frames high, then twenty low, is one wave of 40 frames, or 200 Hz at a rate of
      // 8000. All channels of a frame get the same value.
      bool high = (f / 20) % 2 == 0;
      // Eight-bit WAV samples are unsigned around 128, so 200 and 56 lie 72 above and below
      // silence; 16-bit samples are signed around zero.
      if (bits == 8)
        out.push_back(high ? 200 : 56);
      else
        u16(std::uint16_t(high ? 8000 : -8000));
    }
  return out;
}

// True only for an exact match, so an unset variable or any other driver name leaves the device
// optional for the fixture.
bool dummy_driver() {
  const char* d = std::getenv("SDL_AUDIODRIVER");
  return d && std::strcmp(d, "dummy") == 0;
}

// Plays its sibling source from inside a frame, to see that the starting frame is not counted.
class StartInUpdate : public Component {
 public:
  bool fire = false;
  void update() override {
    // The comma keeps both actions under the if: the flag is cleared along with the play, so later
    // frames don't restart the sound. The object must already carry an AudioSource.
    if (fire) get_component<AudioSource>()->play(), fire = false;
  }
};

// Owns the folder, the world and the two clips for one test. Tests that replace the world must
// also fetch the audio system again before using it.
struct AudioTest : ::testing::Test {
  harness::TempDir dir{"audio_test"};
  std::unique_ptr<World> world;
  // Borrowed from the world and dangling once that world is reset.
  AudioSystem* sys = nullptr;
  std::shared_ptr<AudioClip> half, quarter;

  static void SetUpTestSuite() {
    // Run directly (not through CTest) the tests still get a device without sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Scene files name components by type, so the audio classes are registered before a test loads
    // one.
    register_audio_classes();
  }
  void SetUp() override {
    fs::create_directories(dir / "audio");
    fs::create_directories(dir / "scenes");
    // 4000 frames at 8000 Hz last 0.5 s; the stereo file below has 2000 frames at the same rate,
    // so 0.25 s. Both are whole numbers of 0.125 s steps.
    write("audio/Half.wav", wav_bytes(8000, 1, 4000));
    write("audio/Quarter.wav", wav_bytes(8000, 2, 2000));
    world = make_world();
    sys = world->subsystem<AudioSystem>();
    // A real driver may fail to open on a machine without sound, so an open device is demanded
    // only of the dummy one.
    if (dummy_driver()) {
      ASSERT_TRUE(sys->device_open()) << "the dummy driver always opens";
    }
    std::string err;
    half = load_audio_clip("audio/Half.wav", &err);
    quarter = load_audio_clip("audio/Quarter.wav", &err);
    ASSERT_TRUE(half && quarter) << err;
  }
  // The world and its channels go before the clips they may still be playing.
  void TearDown() override { world.reset(); }
  std::unique_ptr<World> make_world() { return harness::make_world<AudioSystem>(dir); }
  // A world that reads its scenes in the background, as the game's window does.
  std::unique_ptr<World> make_window_world() {
    WorldOptions o;
    o.content_dir = dir;
    o.load_scenes_in_background = true;
    return harness::make_world<AudioSystem>(std::move(o));
  }
  // A scene of one looping source that plays `clip` as it starts.
  void write_music_scene(const std::string& name, const std::string& clip) {
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and can be loaded straight away.
    std::ofstream(dir / ("scenes/" + name + ".json"))
        << R"({"objects": [{"name": "Music", "components": [{"type": "AudioSource", "clip": ")"
        << clip << R"(", "loop": true, "play_on_awake": true}]}]})";
  }
  void write(const std::string& rel, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / rel, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Makes an object with a configured source but doesn't play it. The clip may be null, and the
  // world keeps ownership of the returned component.
  AudioSource* source(const std::string& name, std::shared_ptr<AudioClip> clip, bool loop = false,
                      float volume = 1) {
    auto* s = world->create(name)->add_component<AudioSource>();
    s->clip = std::move(clip);
    s->loop = loop;
    s->volume = volume;
    return s;
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) world->step(kDt);
  }
  // Playing accepts a paused channel as well, because SDL_mixer still counts one as playing.
  // Running asks for a channel that is playing and not paused.
  enum class Mixer { Playing, Stopped, Paused, Running };
  // Whether the mixer itself agrees about the source's channel; silent mode has nothing to ask
  // (the fixture makes sure the dummy driver gives a device).
  ::testing::AssertionResult mixer_is(const AudioSource& s, Mixer want) {
    // Asks the source's own world rather than the fixture's pointer, so the check also works for
    // sources in a replacement world.
    AudioSystem* owner = s.game_object().world().subsystem<AudioSystem>();
    if (!owner->device_open()) return ::testing::AssertionSuccess();
    if (s.channel() < 0) return ::testing::AssertionFailure() << "no channel";
    bool playing = Mix_Playing(s.channel()), paused = Mix_Paused(s.channel());
    bool ok = want == Mixer::Playing   ? playing
              : want == Mixer::Stopped ? !playing
              : want == Mixer::Paused  ? playing && paused
                                       : playing && !paused;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "channel " << s.channel() << " playing=" << playing << " paused=" << paused;
  }
};

}  // namespace

TEST_F(AudioTest, ClipsDecodeAndBadFilesAreNamedInTheError) {
  EXPECT_DOUBLE_EQ(half->length_seconds(), 0.5);
  EXPECT_EQ(half->frequency(), 8000);
  EXPECT_EQ(quarter->channels(), 2);
  EXPECT_DOUBLE_EQ(quarter->length_seconds(), 0.25);
  // 22050 stereo frames at 22050 Hz last one second; counting samples or bytes instead of frames
  // would give two.
  write("audio/Eight.wav", wav_bytes(22050, 2, 22050, 8));
  auto eight = load_audio_clip("audio/Eight.wav");
  ASSERT_TRUE(eight);
  EXPECT_DOUBLE_EQ(eight->length_seconds(), 1.0);
  // Comparing shared pointers tests identity: the second load must return the same object, not an
  // equal copy.
  EXPECT_EQ(load_audio_clip("audio/Half.wav"), half) << "an unchanged file loads once";

  auto good = wav_bytes(8000, 1, 800);
  write("audio/Noise.wav", {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e', '!', '!'});
  // Thirty bytes end inside the fmt chunk, whose body runs from byte 20 to byte 36, so the header
  // starts well but no data chunk follows.
  write("audio/Cut.wav", std::vector<std::uint8_t>(good.begin(), good.begin() + 30));
  // A complete header with no samples, unlike the next file, which has no bytes at all; each must
  // get its own message.
  write("audio/Empty.wav", wav_bytes(8000, 1, 0));
  write("audio/Zero.wav", {});
  struct Case {
    std::string path, needle;
  } cases[] = {
      {"audio/Missing.wav", "not found"}, {"audio/Noise.wav", "WAV"},  {"audio/Cut.wav", "WAV"},
      {"audio/Empty.wav", "no samples"},  {"audio/Zero.wav", "empty"},
  };
  for (auto& c : cases) {
    std::string err;
    // A failed load returns null and fills the error with both the path asked for and the reason.
    EXPECT_EQ(load_audio_clip(c.path, &err), nullptr) << c.path;
    EXPECT_NE(err.find(c.path), std::string::npos) << err;
    EXPECT_NE(err.find(c.needle), std::string::npos) << err;
  }

  // A changed file is read again rather than served from the cache.
  write("audio/Half.wav", wav_bytes(8000, 1, 8000));
  // Moving the time forward five seconds makes the change visible even where file times are coarse
  // and both writes would share a stamp.
  fs::last_write_time(dir / "audio/Half.wav",
                      fs::last_write_time(dir / "audio/Half.wav") + std::chrono::seconds(5));
  auto again = load_audio_clip("audio/Half.wav");
  ASSERT_TRUE(again);
  EXPECT_DOUBLE_EQ(again->length_seconds(), 1.0);

  std::ofstream(dir / "scenes/Bad.json")
      << R"({"objects": [{"name": "S", "components": [{"type": "AudioSource", "clip": "audio/Noise.wav"}]}]})";
  std::vector<ContentError> errs;
  // The same decoding failure, met through a scene, must fail the load and name the component and
  // field that held the path.
  EXPECT_FALSE(world->load_scene_now("Bad", &errs));
  ASSERT_FALSE(errs.empty());
  EXPECT_NE(errs[0].to_string().find("AudioSource.clip: audio/Noise.wav"), std::string::npos)
      << errs[0].to_string();
}

TEST_F(AudioTest, SceneSourcePlaysOnAwakeAndAnswersByName) {
  std::ofstream(dir / "scenes/S.json") << R"({"objects": [{"name": "Music", "components": [
      {"type": "AudioSource", "clip": "audio/Quarter.wav", "loop": true, "volume": 0.5,
       "play_on_awake": true}]}]})";
  ASSERT_TRUE(world->load_scene_now("S"));
  auto* s = world->find_path("Music")->get_component<AudioSource>();
  ASSERT_NE(s, nullptr);
  // No step has run yet, so loading the scene is itself enough to start the source.
  EXPECT_TRUE(s->is_playing());
  EXPECT_EQ(s->clip, quarter) << "the scene shares the cached clip";
  // Full volume is 128 in SDL_mixer, so 0.5 gives 64. Passing -1 to Mix_Volume below reads the
  // value without changing it.
  EXPECT_EQ(s->channel_volume(), 64);
  EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
  if (sys->device_open()) {
    EXPECT_EQ(Mix_Volume(s->channel(), -1), 64);
  }
  EXPECT_TRUE(read_field(*s, "is_playing").b);
  EXPECT_TRUE(call_method(*s, "Stop"));
  EXPECT_FALSE(read_field(*s, "is_playing").b);
  // A clip field reads back as its content path, and stopping the source doesn't clear it.
  EXPECT_EQ(read_field(*s, "clip").str, "audio/Quarter.wav");
}

TEST_F(AudioTest, PlayRestartsFromTheBeginningAndStopRewinds) {
  auto* s = source("A", half);
  EXPECT_FALSE(s->is_playing());
  EXPECT_EQ(s->channel(), -1) << "a channel is taken on the first play";
  s->play();
  EXPECT_TRUE(s->is_playing());
  EXPECT_GE(s->channel(), 0);
  EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
  steps(2);
  EXPECT_DOUBLE_EQ(s->time(), 0.25);
  // Two plays in a row, with no frame between them, must leave one sound at its start.
  s->play();
  s->play();
  EXPECT_TRUE(s->is_playing());
  EXPECT_DOUBLE_EQ(s->time(), 0) << "play cuts off and restarts";
  EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
  // Without the restart the sound would stand at 0.25 + 0.375 = 0.625 s, past its 0.5 s length,
  // and would have ended.
  steps(3);
  EXPECT_TRUE(s->is_playing()) << "the restart gets the whole length again";
  EXPECT_DOUBLE_EQ(s->time(), 0.375);
  s->stop();
  EXPECT_FALSE(s->is_playing());
  EXPECT_DOUBLE_EQ(s->time(), 0);
  EXPECT_TRUE(mixer_is(*s, Mixer::Stopped));
  // Frames that pass after a stop must not move the position.
  steps(2);
  EXPECT_DOUBLE_EQ(s->time(), 0);

  // Playing with a null clip is allowed and leaves the source not playing.
  source("NoClip", nullptr)->play();
  EXPECT_FALSE(world->find_path("NoClip")->get_component<AudioSource>()->is_playing());
}

TEST_F(AudioTest, OneShotEndsAfterItsLengthInUnscaledTimeAndLoopGoesOn) {
  world->set_time_scale(0);  // a paused game still hears its sounds end
  auto* once = source("Once", half);
  auto* looped = source("Loop", quarter, true);
  once->play();
  looped->play();
  steps(3);
  EXPECT_TRUE(once->is_playing());
  EXPECT_DOUBLE_EQ(once->time(), 0.375);
  // The fourth step reaches 0.5 s: exactly the end of the one-shot, and two full laps of the 0.25
  // s loop, so both positions read 0 but only the loop still plays.
  steps(1);
  EXPECT_FALSE(once->is_playing()) << "0.5 s clip after 0.5 s";
  EXPECT_DOUBLE_EQ(once->time(), 0);
  EXPECT_TRUE(mixer_is(*once, Mixer::Stopped));
  EXPECT_TRUE(looped->is_playing());
  EXPECT_DOUBLE_EQ(looped->time(), 0);
  // 45 steps in all make 5.625 s, which is 22 laps of 0.25 s and 0.125 s left over.
  steps(41);
  EXPECT_TRUE(looped->is_playing());
  EXPECT_DOUBLE_EQ(looped->time(), 0.125) << "time wraps within the clip";
  EXPECT_TRUE(mixer_is(*looped, Mixer::Playing));

  // Started from inside a frame: that frame's time was spent before the sound began.
  auto* starter = once->game_object().add_component<StartInUpdate>();
  starter->fire = true;
  steps(1);
  EXPECT_TRUE(once->is_playing());
  EXPECT_DOUBLE_EQ(once->time(), 0);
  // Three steps reach 0.375 s. Had the starting frame counted, the sound would already have ended
  // here at 0.5 s.
  steps(3);
  EXPECT_TRUE(once->is_playing());
  steps(1);
  EXPECT_FALSE(once->is_playing());
}

TEST_F(AudioTest, PauseHoldsTimeForOneSourceOrAll) {
  auto* s = source("A", half);
  s->play();
  steps(1);
  s->pause();
  EXPECT_FALSE(s->is_playing());
  EXPECT_TRUE(s->is_paused());
  EXPECT_TRUE(mixer_is(*s, Mixer::Paused));
  // Ten steps are 1.25 s, longer than the whole clip, so a pause that let time run would show.
  steps(10);
  EXPECT_DOUBLE_EQ(s->time(), 0.125);
  s->unpause();
  EXPECT_TRUE(s->is_playing());
  EXPECT_TRUE(mixer_is(*s, Mixer::Running));
  steps(1);
  EXPECT_DOUBLE_EQ(s->time(), 0.25);

  // The system's hold is separate from each source's own pause, and a channel runs only when
  // neither applies. The steps below try the two in both orders of release.
  sys->set_paused(true);
  EXPECT_TRUE(s->is_playing()) << "holding everything is not the source's own pause";
  EXPECT_TRUE(mixer_is(*s, Mixer::Paused));
  steps(10);
  EXPECT_DOUBLE_EQ(s->time(), 0.25);
  s->pause();
  s->unpause();
  EXPECT_TRUE(mixer_is(*s, Mixer::Paused)) << "still held by the system";
  auto* late = source("Late", quarter);
  late->play();
  EXPECT_TRUE(mixer_is(*late, Mixer::Paused)) << "a play while held starts held";
  s->pause();
  sys->set_paused(false);
  EXPECT_TRUE(mixer_is(*s, Mixer::Paused)) << "the source's own pause outlasts the system's";
  EXPECT_TRUE(mixer_is(*late, Mixer::Running));
  s->unpause();
  // The two sources end on the same step: the first goes from 0.25 to 0.5 s, the late one from 0
  // to its full 0.25 s.
  steps(2);
  EXPECT_FALSE(s->is_playing()) << "0.25 + 0.25 s";
  EXPECT_FALSE(late->is_playing());
}

TEST_F(AudioTest, ListenerVolumeScalesEveryChannelAndKeepsState) {
  auto* a = source("A", half, true);
  auto* b = source("B", half, true, 0.5f);
  auto* c = source("C", half, true);
  c->mute = true;
  for (auto* s : {a, b, c}) s->play();
  // Returns the tracked volumes and, on an open device, checks each against the mixer's, so every
  // later comparison covers both.
  auto volumes = [&] {
    std::vector<int> v;
    for (auto* s : {a, b, c}) {
      v.push_back(s->channel_volume());
      if (sys->device_open()) {
        EXPECT_EQ(Mix_Volume(s->channel(), -1), s->channel_volume()) << s->game_object().name;
      }
    }
    return v;
  };
  EXPECT_EQ(volumes(), (std::vector<int>{128, 64, 0}));
  // The listener's volume multiplies each source's own: 128 * 0.5 = 64 and 64 * 0.5 = 32, while
  // the muted source stays at 0.
  sys->set_listener_volume(0.5f);
  EXPECT_EQ(volumes(), (std::vector<int>{64, 32, 0}));

  sys->set_listener_volume(0);
  EXPECT_EQ(volumes(), (std::vector<int>{0, 0, 0}));
  // The channel's current chunk is remembered to show that the replay below really swaps the
  // sound, which silence would otherwise hide.
  Mix_Chunk* before = sys->device_open() ? Mix_GetChunk(a->channel()) : nullptr;
  a->clip = quarter;
  a->loop = false;
  a->play();
  EXPECT_TRUE(a->is_playing());
  EXPECT_TRUE(mixer_is(*a, Mixer::Playing)) << "a muted game keeps playing, silently";
  if (sys->device_open()) {
    EXPECT_NE(Mix_GetChunk(a->channel()), before) << "and switches clips";
  }
  EXPECT_EQ(a->channel_volume(), 0);
  steps(1);
  EXPECT_DOUBLE_EQ(a->time(), 0.125);
  steps(1);
  EXPECT_FALSE(a->is_playing()) << "the quarter-second clip ended while silent";
  EXPECT_TRUE(b->is_playing());

  // Values above 1 are clamped to 1, so the half-volume source returns to 64 rather than to 256.
  sys->set_listener_volume(4);
  EXPECT_FLOAT_EQ(sys->listener_volume(), 1);
  EXPECT_EQ(b->channel_volume(), 64);
  b->volume = 1;
  c->mute = false;
  // These are plain field writes that don't touch the mixer, so a frame must run before its
  // volumes are compared.
  steps(1);
  EXPECT_EQ(volumes()[1], 128) << "field changes reach the channel within a frame";
  EXPECT_EQ(volumes()[2], 128);
}

TEST_F(AudioTest, DeactivationStopsAndDestroyReleasesTheChannel) {
  auto* a = source("A", half, true);
  auto* b = source("B", half);
  // The two sources differ in this flag, which decides what reactivation does: one stays stopped,
  // the other starts over.
  b->play_on_awake = true;
  a->play();
  b->play();
  steps(2);
  a->game_object().set_active(false);
  b->game_object().set_active(false);
  EXPECT_FALSE(a->is_playing());
  EXPECT_FALSE(b->is_playing());
  EXPECT_TRUE(mixer_is(*a, Mixer::Stopped));
  a->play();
  EXPECT_FALSE(a->is_playing()) << "an inactive source does not play";
  a->game_object().set_active(true);
  b->game_object().set_active(true);
  EXPECT_FALSE(a->is_playing()) << "stopped, not paused: it does not resume";
  EXPECT_TRUE(b->is_playing()) << "play_on_awake plays again on enable";
  // It had reached 0.25 s before the deactivation, so zero shows a fresh start instead of a
  // resumed one.
  EXPECT_DOUBLE_EQ(b->time(), 0);
  // Disabling just the component stops the sound too, with its object still active.
  b->set_enabled(false);
  EXPECT_FALSE(b->is_playing());

  a->play();
  // Saved now because the source must not be read once its object is destroyed.
  int ch = a->channel();
  world->destroy(&a->game_object());
  steps(1);
  if (sys->device_open()) {
    EXPECT_FALSE(Mix_Playing(ch)) << "a destroyed source halts";
  }
  std::vector<AudioSource*> many;
  // Twenty looping sources play at once, and the one left from above still holds its channel,
  // which gives the minimum of 21 expected below.
  for (int i = 0; i < 20; ++i) many.push_back(source(std::to_string(i), quarter, true));
  for (auto* s : many) s->play();
  EXPECT_EQ(many[0]->channel(), ch) << "the freed channel is reused first";
  std::vector<int> channels;
  for (auto* s : many) channels.push_back(s->channel());
  // std::unique only finds neighbouring duplicates, so the channels are sorted first.
  std::sort(channels.begin(), channels.end());
  EXPECT_EQ(std::unique(channels.begin(), channels.end()), channels.end()) << "one channel each";
  EXPECT_GE(sys->channel_count(), 21);
  if (sys->device_open()) {
    // An argument of -1 asks SDL_mixer for its channel count without changing it.
    EXPECT_EQ(Mix_AllocateChannels(-1), sys->channel_count());
  }
  for (auto* s : many) EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
}

TEST_F(AudioTest, ClipOutlivesItsMixerAndPlaysOnTheNextOne) {
  auto* s = source("A", half, true);
  s->play();
  // With the fixture's own references dropped below and the source destroyed with its world, this
  // becomes the test's only hold on the clip.
  std::shared_ptr<AudioClip> kept = half;
  half.reset();
  quarter.reset();
  world.reset();  // closes the mixer while the clip still holds its converted copy
  world = make_world();
  sys = world->subsystem<AudioSystem>();
  auto* again = source("B", kept, true);
  again->play();
  EXPECT_TRUE(again->is_playing());
  EXPECT_TRUE(mixer_is(*again, Mixer::Playing));
  if (sys->device_open()) {
    EXPECT_NE(Mix_GetChunk(again->channel()), nullptr);
  }
  world.reset();
  kept.reset();  // freed after the mixer closed
}

TEST_F(AudioTest, WithoutAMixerStateIsTrackedTheSame) {
  struct Case {
    const char* why;
    std::function<std::unique_ptr<World>()> make;
  } cases[] = {
      {"unknown audio driver",
       [&] {
         world.reset();  // gives the device up, so the next system tries to open it
         // Copied into a string first, since the pointer from getenv may not survive the setenv
         // that follows.
         std::string old = std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "";
         setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
         // The bad driver name is in place only while this world is built, then the earlier value,
         // or its absence, is restored for later tests.
         auto w = make_world();
         if (old.empty())
           unsetenv("SDL_AUDIODRIVER");
         else
           setenv("SDL_AUDIODRIVER", old.c_str(), 1);
         return w;
       }},
      {"device held by another system", [&] { return make_world(); }},
  };
  for (auto& c : cases) {
    // The first case gives up the fixture's world. The second needs one holding the device, so
    // that the world it makes is refused.
    if (!world) world = make_world();
    auto w = c.make();
    auto* quiet = w->subsystem<AudioSystem>();
    EXPECT_FALSE(quiet->device_open()) << c.why;
    auto* s = w->create("Q")->add_component<AudioSource>();
    s->clip = load_audio_clip("audio/Half.wav");
    ASSERT_TRUE(s->clip) << "clips decode without a device";
    s->volume = 0.5f;
    s->play();
    EXPECT_TRUE(s->is_playing()) << c.why;
    // A channel number is handed out even in silent mode.
    EXPECT_GE(s->channel(), 0);
    quiet->set_listener_volume(0.5f);
    // Source and listener volumes combine as they do with a device: 128 * 0.5 * 0.5 = 32.
    EXPECT_EQ(s->channel_volume(), 32);
    for (int i = 0; i < 2; ++i) w->step(kDt);
    s->pause();
    for (int i = 0; i < 5; ++i) w->step(kDt);
    // Only the two steps before the pause count. One more then gives 0.375 s, still playing, and
    // the last reaches the clip's 0.5 s.
    EXPECT_DOUBLE_EQ(s->time(), 0.25) << c.why;
    s->unpause();
    for (int i = 0; i < 1; ++i) w->step(kDt);
    EXPECT_TRUE(s->is_playing());
    w->step(kDt);
    EXPECT_FALSE(s->is_playing()) << c.why << ": ends after its length";
    w.reset();
  }
}

// In a window the mixer's copy of a clip is made on a job worker: for a scene read in the
// background before its first frame plays it, and again for every clip held when a device opens.
TEST_F(AudioTest, AWindowConvertsClipsOnWorkersBeforeTheyPlay) {
  if (!sys->device_open()) GTEST_SKIP() << "no mixer device to convert for";
  // Reopening a device converts the clips still held, so these are let go; otherwise the counts of
  // exactly one below would include them.
  half.reset();
  quarter.reset();
  world.reset();
  write("audio/Music.wav", wav_bytes(22050, 1, 22050 * 3));
  write_music_scene("S", "audio/Music.wav");
  world = make_window_world();
  // The counters are compared as differences, so conversions made earlier in the run don't matter.
  const AudioConversions before = audio_conversions();
  world->load_scene("S");
  // The background read finishes at its own pace, so the world is stepped until the scene appears,
  // giving up after 1000 tries of at least 2 ms each.
  for (int i = 0; i < 1000 && world->scene_name() != "S"; ++i) {
    world->step(kDt);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(world->scene_name(), "S");
  auto* s = world->find_path("Music")->get_component<AudioSource>();
  EXPECT_TRUE(s->is_playing());
  EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
  const AudioConversions built = audio_conversions();
  EXPECT_EQ(built.on_workers - before.on_workers, 1);
  EXPECT_EQ(built.elsewhere, before.elsewhere) << "the frame's thread converted the clip";
  EXPECT_EQ(built.waits, before.waits) << "the scene's first frame waited for the conversion";
  // Converted for the device that is open: three seconds at its rate and in its layout.
  int freq = 0, chans = 0;
  Uint16 fmt = 0;
  ASSERT_TRUE(Mix_QuerySpec(&freq, &fmt, &chans));
  // Bytes expected after conversion: a 44100 Hz stereo 16-bit device would need 3 * 44100 * 2 * 2
  // = 529200. One percent is allowed for rounding in the resampling.
  const double want = 3.0 * freq * chans * (SDL_AUDIO_BITSIZE(fmt) / 8);
  EXPECT_NEAR(double(Mix_GetChunk(s->channel())->alen), want, want * 0.01);

  // This reference carries the clip across the world's end, so the next device finds it held.
  std::shared_ptr<AudioClip> music = s->clip;
  world.reset();
  world = make_window_world();
  ASSERT_TRUE(world->subsystem<AudioSystem>()->device_open());
  // No frame is stepped while waiting, so the conversion must come from opening the device and not
  // from a play.
  for (int i = 0; i < 1000 && !music->converted(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(music->converted()) << "the held clip is not converted for the reopened device";
  auto* again = source("Again", music, true);
  again->play();
  EXPECT_TRUE(mixer_is(*again, Mixer::Playing));
  const AudioConversions reopened = audio_conversions();
  EXPECT_EQ(reopened.on_workers - built.on_workers, 1);
  EXPECT_EQ(reopened.elsewhere, before.elsewhere);
  world.reset();
}

// A clip that plays before the worker asked to convert it has started is converted as it plays,
// once: the queued conversion then finds it made. Headless worlds convert nothing ahead.
TEST_F(AudioTest, AClipPlayedBeforeItsConversionIsConvertedAsItPlaysAndOnlyOnce) {
  if (!sys->device_open()) GTEST_SKIP() << "no mixer device to convert for";
  write("audio/Early.wav", wav_bytes(11025, 1, 11025));
  write_music_scene("Early", "audio/Early.wav");
  struct Case {
    const char* what;
    bool window;
    std::int64_t queued_conversions;  // posted for the scene's clip and left to the workers
  } cases[] = {{"a window's first scene, built in the frame", true, 1},
               {"a headless scene", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old world goes first, because a system built while another holds the device would be
    // silent and have nothing to convert for.
    world.reset();
    world = c.window ? make_window_world() : make_world();
    JobQueue& q = jobs();
    const int workers = q.worker_count();
    // Every worker held, so what the load posts waits in the queue.
    std::promise<void> release;
    // Each job holds its own copy of the future. If a failed assertion leaves the test early,
    // destroying the promise also readies it, so the workers don't stay blocked.
    std::shared_future<void> released = release.get_future().share();
    // The latches are shared with the jobs: a worker may still be inside one as the test goes on.
    auto holding = std::make_shared<std::latch>(workers);
    // One job per worker is enough: each blocks the worker that takes it, so none can take two.
    for (int i = 0; i < workers; ++i)
      q.post([holding, released] {
        holding->count_down();
        released.wait();
      });
    holding->wait();
    const AudioConversions before = audio_conversions();
    // Counted once all the holding jobs have started, so any growth after this comes from the
    // scene load.
    const std::size_t pending = q.pending();
    ASSERT_TRUE(world->load_scene_now("Early"));
    EXPECT_EQ(std::int64_t(q.pending() - pending), c.queued_conversions);
    auto* s = world->find_path("Music")->get_component<AudioSource>();
    EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
    // With the workers blocked, this conversion can only have happened on the thread that loaded
    // the scene and started the sound.
    EXPECT_EQ(audio_conversions().elsewhere - before.elsewhere, 1);
    release.set_value();
    // Once every worker is back in one job, each queued before has ended.
    auto gathered = std::make_shared<std::latch>(workers);
    // Each job waits inside the latch for the others, so a worker can't take a second one and all
    // must be free of earlier work before the test goes on.
    for (int i = 0; i < workers; ++i) q.post([gathered] { gathered->arrive_and_wait(); });
    gathered->wait();
    // The window's queued conversion has run by now and must have left the count alone, having
    // found the clip already converted.
    EXPECT_EQ(audio_conversions().on_workers, before.on_workers) << "converted a second time";
    EXPECT_TRUE(mixer_is(*s, Mixer::Playing));
    world.reset();
  }
}
