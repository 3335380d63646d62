/*
 * Turns a clip name into 16-bit samples, packs samples into WAV bytes and reads such bytes back.
 * One static table joins each clip's public description to the function that generates it, and the
 * lookups, the catalogue and the renderer all draw on it. Rendering works on floating-point
 * samples, scales them to the levels in the table and converts to integers last. Writing to disk
 * checks the names first, then renders, encodes and stores one clip at a time. Expected failures
 * come back as the error text of a Result.
 */
#include "tools/synth/synth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "tools/synth/dsp.h"
#include "tools/synth/effects.h"
#include "tools/synth/music.h"

namespace synth {

namespace {

using EffectFn = dsp::Signal (*)(dsp::Rng&);
using MusicFn = Result<dsp::Signal> (*)();

// A row must set one of the two function pointers: render_clip tests music and otherwise calls
// effect without a further check.
struct Entry {
  ClipInfo info;
  EffectFn effect;  // set for one-shots and loops
  MusicFn music;    // set for music
};

// Levels: effects peak near -3 dBFS; steady loops that may run for a long time sit lower. Music
// is set by its average level, well below the effects, so they stay on top of it.
const std::vector<Entry>& entries() {
  using K = ClipKind;
  // Built on the first call and kept until exit, so pointers into the rows stay valid. The empty
  // braces leave rms_dbfs and timing unset, which makes the peak level the only target.
  static const std::vector<Entry> list = {
      {{"ButtonClick", K::kOneShot, -5.0, {}, {}}, effects::button_click, nullptr},
      {{"ToolPickUp", K::kOneShot, -4.0, {}, {}}, effects::tool_pick_up, nullptr},
      {{"lockedSelection", K::kOneShot, -4.0, {}, {}}, effects::locked_selection, nullptr},
      {{"SceneSelection", K::kOneShot, -3.0, {}, {}}, effects::scene_selection, nullptr},
      {{"cameraShutter", K::kOneShot, -3.0, {}, {}}, effects::camera_shutter, nullptr},
      {{"pagechange", K::kOneShot, -4.0, {}, {}}, effects::page_change, nullptr},
      {{"register", K::kOneShot, -3.0, {}, {}}, effects::register_jingle, nullptr},
      {{"indicator", K::kOneShot, -4.0, {}, {}}, effects::indicator, nullptr},
      {{"HairDryer", K::kLoop, -8.0, {}, {}}, effects::hair_dryer, nullptr},
      {{"Machine", K::kLoop, -6.0, {}, {}}, effects::machine, nullptr},
      {{"Razer", K::kLoop, -5.0, {}, {}}, effects::razor, nullptr},
      {{"HairGrow", K::kLoop, -10.0, {}, {}}, effects::hair_grow, nullptr},
      {{"HairColour", K::kLoop, -8.0, {}, {}}, effects::hair_colour, nullptr},
      {{"Shower", K::kLoop, -8.0, {}, {}}, effects::shower, nullptr},
      {{"Shampoo", K::kOneShot, -4.0, {}, {}}, effects::shampoo, nullptr},
      {{"Towel", K::kOneShot, -5.0, {}, {}}, effects::towel, nullptr},
      {{"HairBrush", K::kOneShot, -5.0, {}, {}}, effects::hair_brush, nullptr},
      {{"Scissor", K::kOneShot, -3.0, {}, {}}, effects::scissor, nullptr},
      {{"Straightner", K::kOneShot, -3.0, {}, {}}, effects::straightener, nullptr},
      {{"Curler", K::kOneShot, -3.0, {}, {}}, effects::curler, nullptr},
      {{"WaxStripApply", K::kOneShot, -4.0, {}, {}}, effects::wax_strip_apply, nullptr},
      {{"WaxStripRemove", K::kOneShot, -3.0, {}, {}}, effects::wax_strip_remove, nullptr},
      {{"MainMenu", K::kMusic, -6.0, -23.0, music::kMainMenuTiming}, nullptr, music::main_menu},
      {{"Selection", K::kMusic, -6.0, -23.0, music::kSelectionTiming}, nullptr, music::selection},
      {{"UncleGamePlay", K::kMusic, -6.0, -23.0, music::kGamePlayTiming},
       nullptr,
       music::game_play},
  };
  return list;
}

const Entry* find_entry(std::string_view name) {
  for (const Entry& e : entries()) {
    if (e.info.name == name) return &e;
  }
  return nullptr;
}

// Clamping before scaling keeps the result within -32767..32767, so the narrowing cast cannot
// overflow. For example 0.5 gives 16383.5, which rounds to 16384, and 1.7 gives 32767.
std::vector<std::int16_t> to_pcm16(const dsp::Signal& s) {
  std::vector<std::int16_t> out(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double v = std::clamp(s[i], -1.0, 1.0) * 32767.0;
    out[i] = static_cast<std::int16_t>(std::lround(v));
  }
  return out;
}

// Shifting writes the low byte first whatever the host's byte order: 22050 (0x5622) becomes 22 56
// 00 00.
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& b, const char* tag) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The caller must have checked that four bytes exist from `at`. Each byte is widened before its
// shift, so a high top byte cannot reach the sign bit of an int.
std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t get_u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Needs four readable bytes from `at`; decode_wav tests the length before calling it.
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
  for (int i = 0; i < 4; ++i) {
    if (b[at + i] != static_cast<std::uint8_t>(tag[i])) return false;
  }
  return true;
}

}  // namespace

const std::vector<ClipInfo>& clip_catalogue() {
  static const std::vector<ClipInfo> infos = [] {
    std::vector<ClipInfo> v;
    for (const Entry& e : entries()) v.push_back(e.info);
    return v;
  }();
  return infos;
}

// The result points into the table, not into the vector of clip_catalogue, so compare clips by
// name and not by address.
const ClipInfo* find_clip(std::string_view name) {
  const Entry* e = find_entry(name);
  return e ? &e->info : nullptr;
}

// Returns 0 when a field is not positive, which also keeps the division defined. The main menu has
// 8 * 3 = 24 beats at 90 bpm, so 24 * 60 * 22050 / 90 = 352800 samples, or 16 seconds.
std::size_t music_length(const MusicTiming& timing) {
  if (timing.bpm <= 0 || timing.beats_per_bar <= 0 || timing.bars <= 0) return 0;
  const double beats = static_cast<double>(timing.bars) * timing.beats_per_bar;
  return static_cast<std::size_t>(std::llround(beats * 60.0 * kSampleRate / timing.bpm));
}

Result<std::vector<std::int16_t>> render_clip(std::string_view name) {
  const Entry* e = find_entry(name);
  if (!e) return {std::nullopt, "unknown clip '" + std::string(name) + "'"};
  dsp::Signal s;
  if (e->music) {
    Result<dsp::Signal> r = e->music();
    if (!r.ok()) return {std::nullopt, std::string(name) + ": " + r.error};
    s = std::move(*r.value);
  } else {
    // The generator is seeded from the name on every call, so a clip's noise does not depend on
    // which clips were rendered before it.
    dsp::Rng rng(dsp::seed_from(name));
    s = e->effect(rng);
    // Effect loops are left unfaded, because a fade would be heard as a dip at every repeat.
    if (e->info.kind == ClipKind::kOneShot) {
      // Every one-shot starts and ends on silence, whatever its generator did.
      dsp::fade_in(s, 0.001);
      dsp::fade_out(s, 0.008);
    }
  }
  // Must come before the gain is computed, which divides by the peak.
  if (s.empty() || dsp::peak(s) <= 1e-9) {
    return {std::nullopt, std::string(name) + ": rendered silence"};
  }
  double gain = dsp::db_to_gain(e->info.peak_dbfs) / dsp::peak(s);
  // The smaller gain wins, so the peak level stays a ceiling. With a peak of 0.8 and an average of
  // 0.1, -6 dB allows about 0.63 and -23 dB asks for about 0.71; 0.63 is used and the tune ends up
  // below its average target.
  if (e->info.rms_dbfs) {
    gain = std::min(gain, dsp::db_to_gain(*e->info.rms_dbfs) / dsp::rms(s));
  }
  for (double& x : s) x *= gain;
  return {to_pcm16(s), {}};
}

std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> b;
  b.reserve(44 + data_bytes);
  put_tag(b, "RIFF");
  // Counts what follows this field: 4 bytes of WAVE, 24 of fmt chunk, 8 of data header, then the
  // samples. 100 samples give 236 here and a file of 244 bytes.
  put_u32(b, 36 + data_bytes);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put_u32(b, 16);
  put_u16(b, 1);  // PCM
  put_u16(b, 1);  // mono
  put_u32(b, static_cast<std::uint32_t>(sample_rate));
  put_u32(b, static_cast<std::uint32_t>(sample_rate) * 2);
  put_u16(b, 2);
  put_u16(b, 16);
  put_tag(b, "data");
  put_u32(b, data_bytes);
  for (std::int16_t s : samples) put_u16(b, static_cast<std::uint16_t>(s));
  return b;
}

// Walks the chunks in order, skips unknown ones and returns at the first data chunk, so chunks
// after it are not examined.
Result<WavData> decode_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE")) {
    return {std::nullopt, "not a RIFF/WAVE file"};
  }
  if (get_u32(bytes, 4) != bytes.size() - 8) {
    return {std::nullopt, "RIFF size does not match the file size"};
  }
  WavData wav;
  bool have_format = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = get_u32(bytes, at + 4);
    const std::size_t body = at + 8;
    // Compares with the bytes left instead of adding size to body, so a huge size cannot wrap
    // round. The loop condition keeps body within the file.
    if (size > bytes.size() - body) return {std::nullopt, "chunk runs past the end of the file"};
    if (tag_is(bytes, at, "fmt ")) {
      if (size < 16) return {std::nullopt, "fmt chunk too short"};
      const std::uint16_t format = get_u16(bytes, body);
      wav.channels = get_u16(bytes, body + 2);
      // A rate too large for int turns negative here and is refused by the range test below.
      wav.sample_rate = static_cast<int>(get_u32(bytes, body + 4));
      const std::uint32_t byte_rate = get_u32(bytes, body + 8);
      const std::uint16_t block_align = get_u16(bytes, body + 12);
      wav.bits_per_sample = get_u16(bytes, body + 14);
      if (format != 1) return {std::nullopt, "not PCM (format " + std::to_string(format) + ")"};
      if (wav.bits_per_sample != 16) return {std::nullopt, "not 16-bit"};
      if (wav.channels < 1 || wav.sample_rate <= 0) {
        return {std::nullopt, "bad channel count or sample rate"};
      }
      if (block_align != wav.channels * 2 ||
          byte_rate != static_cast<std::uint32_t>(wav.sample_rate) * block_align) {
        return {std::nullopt, "block align or byte rate inconsistent"};
      }
      have_format = true;
    } else if (tag_is(bytes, at, "data")) {
      // The channel count is zero until a fmt chunk is read, so this also protects the remainder
      // below from dividing by zero.
      if (!have_format) return {std::nullopt, "data chunk before fmt chunk"};
      if (size % (2u * static_cast<std::uint32_t>(wav.channels)) != 0) {
        return {std::nullopt, "data size is not a whole number of frames"};
      }
      wav.samples.resize(size / 2);
      for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        wav.samples[i] = static_cast<std::int16_t>(get_u16(bytes, body + 2 * i));
      }
      return {std::move(wav), {}};
    }
    // A chunk of 5 bytes with its body at 44 puts the next header at 50.
    at = body + size + (size & 1u);  // chunks are padded to even sizes
  }
  return {std::nullopt, "no data chunk"};
}

// Stops at the first failure. Files already written by then stay on disk, but their paths are not
// returned.
Result<std::vector<std::filesystem::path>> write_clips(const std::filesystem::path& dir,
                                                       std::span<const std::string> names) {
  std::vector<std::string> wanted(names.begin(), names.end());
  if (wanted.empty()) {
    for (const ClipInfo& c : clip_catalogue()) wanted.emplace_back(c.name);
  }
  for (const std::string& n : wanted) {
    if (!find_clip(n)) return {std::nullopt, "unknown clip '" + n + "'"};
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return {std::nullopt, "cannot create " + dir.string() + ": " + ec.message()};

  std::vector<std::filesystem::path> written;
  for (const std::string& n : wanted) {
    Result<std::vector<std::int16_t>> pcm = render_clip(n);
    if (!pcm.ok()) return {std::nullopt, pcm.error};
    const std::vector<std::uint8_t> bytes = encode_wav(*pcm.value, kSampleRate);
    const std::filesystem::path path = dir / (n + ".wav");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also catches a write that fails late, as well
    // as a failed open.
    out.close();
    if (!out) return {std::nullopt, "cannot write " + path.string()};
    written.push_back(path);
  }
  return {std::move(written), {}};
}

}  // namespace synth
