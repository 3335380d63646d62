/*
 * Checks the sound synthesiser from rendered samples to files on disk. A shared fixture writes the
 * clips into a temporary directory once, decodes them back and keeps the samples in static
 * storage, so the tests on levels, ends, loop seams, length and repeatability read the same data.
 * Those tests first assert that writing succeeded, because the clip map stays empty otherwise. The
 * remaining tests need no fixture and cover refused names, WAV header checks and the text notation
 * for notes and drums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "tools/synth/music.h"
#include "tools/synth/synth.h"

namespace {

namespace fs = std::filesystem;

// The clip names the game loads; file names must match exactly, case included.
const std::vector<std::string> kGameClips = {
    "ButtonClick",   "ToolPickUp",     "lockedSelection", "SceneSelection", "cameraShutter",
    "pagechange",    "register",       "indicator",       "HairDryer",      "Machine",
    "Razer",         "HairGrow",       "HairColour",      "Shower",         "Shampoo",
    "Towel",         "HairBrush",      "Scissor",         "Straightner",    "Curler",
    "WaxStripApply", "WaxStripRemove", "MainMenu",        "Selection",      "UncleGamePlay"};

// A file that cannot be opened gives an empty vector and no error, so the failure only shows in
// what the caller does with the bytes.
std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int peak_of(const std::vector<std::int16_t>& s) {
  int p = 0;
  // Widening to int before taking the absolute value lets -32768 count as 32768, which a 16-bit
  // sample cannot hold.
  for (std::int16_t v : s) p = std::max(p, std::abs(static_cast<int>(v)));
  return p;
}

// Step a waveform takes between neighbouring samples, at the given quantile.
double step_quantile(const std::vector<std::int16_t>& s, double q) {
  // Needs at least two samples. With fewer there are no steps, and the index below would have
  // nothing to point at.
  std::vector<int> steps;
  for (std::size_t i = 1; i < s.size(); ++i) steps.push_back(std::abs(s[i] - s[i - 1]));
  std::sort(steps.begin(), steps.end());
  // The index is cut to a whole number: 10001 steps at q = 0.999 give index 9990, leaving the ten
  // largest steps above it.
  return steps[static_cast<std::size_t>(q * static_cast<double>(steps.size() - 1))];
}

// Level of the half-open range [begin, end) relative to full scale: a constant 32767 gives 0 dB
// and half of that about -6 dB. The range must not be empty, since the mean divides by its length.
double rms_db(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
  double sum = 0.0;
  for (std::size_t i = begin; i < end; ++i) sum += static_cast<double>(s[i]) * s[i];
  // The tiny addend keeps the logarithm finite for pure silence, which comes out as -300 dB.
  return 10.0 * std::log10(sum / static_cast<double>(end - begin) / (32767.0 * 32767.0) + 1e-30);
}

// Renders and writes every clip once; the tests below inspect the result.
class SynthClips : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture. The results are held through static pointers
  // because gtest builds a new fixture object for each test.
  static void SetUpTestSuite() {
    root_ = new harness::TempDir("salon_test_synth");
    dir_ = new fs::path(*root_ / "clips");
    written_ = new synth::Result<std::vector<fs::path>>(synth::write_clips(*dir_, {}));
    clips_ = new std::map<std::string, synth::WavData>();
    // The map already exists at this point, so teardown and the tests can use the pointers even
    // when writing failed.
    if (!written_->ok()) return;
    for (const fs::path& p : *written_->value) {
      const std::vector<std::uint8_t> bytes = read_file(p);
      synth::Result<synth::WavData> wav = synth::decode_wav(bytes);
      // The key is the file name without its extension, so "Razer.wav" is stored as "Razer". A
      // clip that does not decode is left out of the map.
      if (wav.ok()) (*clips_)[p.stem().string()] = std::move(*wav.value);
    }
  }
  static void TearDownTestSuite() {
    delete clips_;
    delete written_;
    delete dir_;
    delete root_;
  }
  // Throws when the clip is missing, so a name that failed to decode cannot pass as an empty clip.
  static const synth::WavData& clip(const std::string& name) { return clips_->at(name); }

  static harness::TempDir* root_;
  static fs::path* dir_;
  static synth::Result<std::vector<fs::path>>* written_;
  static std::map<std::string, synth::WavData>* clips_;
};

harness::TempDir* SynthClips::root_ = nullptr;
fs::path* SynthClips::dir_ = nullptr;
synth::Result<std::vector<fs::path>>* SynthClips::written_ = nullptr;
std::map<std::string, synth::WavData>* SynthClips::clips_ = nullptr;

TEST_F(SynthClips, WritesEveryGameClipAsValidMonoWav) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  // Comparing sets ignores the order of writing but reports both missing and surplus files.
  std::set<std::string> files;
  for (const fs::path& p : *written_->value) files.insert(p.filename().string());
  std::set<std::string> expected;
  for (const std::string& n : kGameClips) expected.insert(n + ".wav");
  EXPECT_EQ(files, expected);
  for (const std::string& n : kGameClips) {
    ASSERT_TRUE(clips_->count(n)) << n << " did not decode";
    const synth::WavData& w = clip(n);
    EXPECT_EQ(w.sample_rate, 22050) << n;
    EXPECT_EQ(w.channels, 1) << n;
    EXPECT_EQ(w.bits_per_sample, 16) << n;
  }
}

TEST_F(SynthClips, LevelsAreAudibleWithoutClipping) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  // Music must sit under the effects: below the steady loops on average level and below the
  // one-shots on peak level.
  int music_peak = 0;
  // The minima start at the top of their range and the maxima at the bottom, so the first clip of
  // a kind replaces them.
  int one_shot_peak = 32767;
  double music_rms = -200.0;
  double loop_rms = 0.0;
  for (const synth::ClipInfo& info : synth::clip_catalogue()) {
    const std::string name(info.name);
    const auto& s = clip(name).samples;
    const int p = peak_of(s);
    EXPECT_LT(p, 32767) << name << " clips";
    // Three quarters of full scale is 20 * log10(0.75), about -2.5 dB.
    EXPECT_LE(p, 32767 * 0.75) << name << " has less than 2.5 dB of headroom";
    EXPECT_GE(p, 32767 * 0.15) << name << " is nearly silent";
    const double level = rms_db(s, 0, s.size());
    switch (info.kind) {
      case synth::ClipKind::kMusic:
        // Keeping the loudest music and the quietest effect lets one comparison after the loop
        // stand for all pairs.
        music_peak = std::max(music_peak, p);
        music_rms = std::max(music_rms, level);
        break;
      case synth::ClipKind::kLoop:
        loop_rms = std::min(loop_rms, level);
        break;
      case synth::ClipKind::kOneShot:
        one_shot_peak = std::min(one_shot_peak, p);
        break;
    }
  }
  EXPECT_LT(music_peak, one_shot_peak);
  EXPECT_LT(music_rms, loop_rms);
}

TEST_F(SynthClips, OneShotsStartAndEndOnSilence) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  for (const synth::ClipInfo& info : synth::clip_catalogue()) {
    if (info.kind != synth::ClipKind::kOneShot) continue;
    const auto& s = clip(std::string(info.name)).samples;
    // Also guards front() and back(), which must not be called on an empty vector.
    ASSERT_GT(s.size(), 100u) << info.name;
    // 16 out of 32767 is about -66 dB, low enough that the jump from silence is not heard as a
    // click.
    EXPECT_LE(std::abs(s.front()), 16) << info.name << " starts with a click";
    EXPECT_LE(std::abs(s.back()), 16) << info.name << " ends with a click";
  }
}

TEST_F(SynthClips, LoopsJoinWithoutAClick) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  for (const synth::ClipInfo& info : synth::clip_catalogue()) {
    if (info.kind == synth::ClipKind::kOneShot) continue;
    const auto& s = clip(std::string(info.name)).samples;
    // Music is compared over a quarter second, since its downbeat is meant to be louder.
    const bool music = info.kind == synth::ClipKind::kMusic;
    // At 22050 Hz, 5512 samples are a quarter second and 441 are 20 ms.
    const std::size_t edge = music ? 5512 : 441;
    // Four edges of length keep the head and tail ranges from overlapping.
    ASSERT_GT(s.size(), 4 * edge) << info.name;
    // The jump from the last sample back to the first must look like any other step.
    const int seam = std::abs(s.front() - s.back());
    // Using the 99.9% quantile instead of the maximum stops a single steep step elsewhere in the
    // clip from excusing a jump at the seam.
    EXPECT_LE(seam, step_quantile(s, 0.999)) << info.name << " clicks at the loop point";
    // Neither end may be faded or cut: the level carries on across the seam.
    const double head = rms_db(s, 0, edge);
    const double tail = rms_db(s, s.size() - edge, s.size());
    // 6 dB is about a factor of two in amplitude.
    EXPECT_NEAR(head, tail, 6.0) << info.name << " changes level across the loop point";
    if (music) {
      EXPECT_LE(std::abs(s.front()), 1000) << info.name << " does not start near zero";
      EXPECT_LE(std::abs(s.back()), 1000) << info.name << " does not end near zero";
    }
  }
}

TEST_F(SynthClips, MusicLastsWholeBars) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  int music = 0;
  for (const synth::ClipInfo& info : synth::clip_catalogue()) {
    if (info.kind != synth::ClipKind::kMusic) continue;
    ++music;
    ASSERT_TRUE(info.timing.has_value()) << info.name;
    const synth::MusicTiming t = *info.timing;
    // Bars times beats gives the beat count, and 60 / bpm the seconds per beat: 8 bars of 3 beats
    // at 90 bpm last 16 s, or 352800 samples.
    const double seconds = 60.0 * t.bars * t.beats_per_bar / t.bpm;
    // The comparison is exact, so a tempo and bar count that do not give a whole number of samples
    // fail here.
    EXPECT_EQ(static_cast<double>(clip(std::string(info.name)).samples.size()), seconds * 22050.0)
        << info.name;
    EXPECT_GE(seconds, 12.0) << info.name;
  }
  // Without this count the test would pass if the catalogue held no music.
  EXPECT_EQ(music, 3);
}

TEST_F(SynthClips, RenderingIsDeterministicAndMatchesCommittedFiles) {
  ASSERT_TRUE(written_->ok()) << written_->error;
  const fs::path committed = fs::path(SALON_SOURCE_DIR) / "content" / "audio";
  for (const std::string& n : kGameClips) {
    const synth::Result<std::vector<std::int16_t>> again = synth::render_clip(n);
    ASSERT_TRUE(again.ok()) << again.error;
    // The second render is compared with the file from the suite setup byte by byte, header
    // included.
    EXPECT_EQ(synth::encode_wav(*again.value, synth::kSampleRate), read_file(*dir_ / (n + ".wav")))
        << n << " differs between two renders";

    // A different maths library may round the last bit differently; anything more means the
    // committed clip was not regenerated after the synthesiser changed.
    const synth::Result<synth::WavData> stored =
        synth::decode_wav(read_file(committed / (n + ".wav")));
    ASSERT_TRUE(stored.ok()) << n << ": " << stored.error;
    // Equal lengths are required before the loop indexes both vectors with the same i.
    ASSERT_EQ(stored.value->samples.size(), again.value->size()) << n;
    int worst = 0;
    for (std::size_t i = 0; i < again.value->size(); ++i) {
      worst = std::max(worst, std::abs(stored.value->samples[i] - (*again.value)[i]));
    }
    EXPECT_LE(worst, 2) << n << " in content/audio is stale: run salon_synth content/audio";
  }
}

TEST(SynthNames, UnknownOrMiscasedNamesFailWithoutWriting) {
  const harness::TempDir root{"salon_test_synth_names"};
  const fs::path dir = root / "clips";
  // The valid name comes first, so a writer that checked names one at a time would already have
  // left ButtonClick.wav behind.
  const std::vector<std::string> names = {"ButtonClick", "NoSuchClip"};
  const auto written = synth::write_clips(dir, names);
  EXPECT_FALSE(written.ok());
  EXPECT_NE(written.error.find("NoSuchClip"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "ButtonClick.wav"));

  // These two differ from listed clip names only in case.
  EXPECT_FALSE(synth::render_clip("buttonclick").ok());
  EXPECT_EQ(synth::find_clip("Register"), nullptr);

  const std::vector<std::string> one = {"Scissor"};
  const auto only = synth::write_clips(dir, one);
  ASSERT_TRUE(only.ok()) << only.error;
  // The directory is the one from the refused call, so a count of one also shows that call left no
  // file in it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::exists(dir / "Scissor.wav"));
}

TEST(SynthWav, RoundTripsAndRejectsDamagedHeaders) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  const std::vector<std::uint8_t> good = synth::encode_wav(samples, 22050);
  // A 44-byte header and six samples of two bytes make 56 bytes.
  ASSERT_EQ(good.size(), 44u + 2 * samples.size());
  const auto decoded = synth::decode_wav(good);
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  EXPECT_EQ(decoded.value->samples, samples);
  EXPECT_EQ(decoded.value->sample_rate, 22050);

  struct Damage {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // Each case overwrites one byte of a valid file. The data size is 12, so 0xFF claims more bytes
  // than exist, while 11 would fit but split a sample.
  const Damage cases[] = {
      {"RIFF tag", 0, 'X'},    {"RIFF size", 4, 0x00},  {"WAVE tag", 8, 'X'},
      {"float format", 20, 3}, {"24-bit", 34, 24},      {"block align", 32, 4},
      {"byte rate", 28, 0x11}, {"data size", 40, 0xFF}, {"odd data size", 40, 11},
  };
  for (const Damage& d : cases) {
    // A fresh copy keeps the damage to one byte, so a refusal can be traced to that case.
    std::vector<std::uint8_t> bad = good;
    bad[d.offset] = d.value;
    EXPECT_FALSE(synth::decode_wav(bad).ok()) << d.what;
  }
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 30);
  EXPECT_FALSE(synth::decode_wav(truncated).ok());
}

TEST(SynthNotation, ParsesNotesChordsAndRests) {
  const auto line = synth::music::parse_line("C4+E4:1 | r:.5 F#5:.5@0.7 Bb2:2");
  ASSERT_TRUE(line.ok()) << line.error;
  const auto& n = *line.value;
  // The rest adds no note but moves time on: the chord fills beat 0 to 1, the rest ends at 1.5 and
  // F#5 ends at 2.
  ASSERT_EQ(n.size(), 3u);
  EXPECT_EQ(n[0].pitches, (std::vector<int>{60, 64}));
  EXPECT_DOUBLE_EQ(n[1].beat, 1.5);
  EXPECT_EQ(n[1].pitches, std::vector<int>{78});
  EXPECT_DOUBLE_EQ(n[1].velocity, 0.7);
  EXPECT_DOUBLE_EQ(n[2].beat, 2.0);
  EXPECT_EQ(n[2].pitches, std::vector<int>{46});

  // In order: unknown letter, no length, zero length, length not a number, octave out of range,
  // velocity above 1, chord with nothing after the plus, note without octave.
  for (const char* bad : {"H4:1", "C4", "C4:0", "C4:x", "C9:1", "C4:1@2", "C4+:1", "C#:1"}) {
    EXPECT_FALSE(synth::music::parse_line(bad).ok()) << bad;
  }
}

TEST(SynthNotation, DrumGridsTileAndRejectBadBars) {
  // Three beats in a bar and four bars in all; twelve grid characters per bar make four steps to a
  // beat.
  const synth::MusicTiming waltz{90, 3, 4};
  const auto tiled = synth::music::parse_drums("x.....o.....|X...........", waltz);
  ASSERT_TRUE(tiled.ok()) << tiled.error;
  // The two written bars repeat to fill four. The hits fall on beats 0, 1.5 and 3, then on 6, 7.5
  // and 9.
  ASSERT_EQ(tiled.value->size(), 6u);
  EXPECT_DOUBLE_EQ((*tiled.value)[1].beat, 1.5);
  EXPECT_DOUBLE_EQ((*tiled.value)[1].velocity, 0.5);
  EXPECT_DOUBLE_EQ((*tiled.value)[2].beat, 3.0);
  EXPECT_DOUBLE_EQ((*tiled.value)[5].beat, 9.0);

  // Refused in turn: a bar of 4 steps where 12 are needed, three bars that do not divide four, and
  // an unknown character.
  EXPECT_FALSE(synth::music::parse_drums("x...", waltz).ok());
  EXPECT_FALSE(synth::music::parse_drums("x...........|x...........|x...........", waltz).ok());
  EXPECT_FALSE(synth::music::parse_drums("x....?......", waltz).ok());
}

}  // namespace
