#pragma once
// The game's sound synthesiser: every clip the player hears is rendered here from code.
// Clips are 16-bit mono PCM at kSampleRate; rendering is deterministic (fixed seeds).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace synth {

inline constexpr int kSampleRate = 22050;

/// A value, or a message saying why there is none.
template <typename T>
struct Result {
  std::optional<T> value;
  std::string error;
  /// True when the value is present.
  bool ok() const { return value.has_value(); }
};

/// How a clip is played: once, as a seamless effect loop, or as a seamless music loop.
enum class ClipKind { kOneShot, kLoop, kMusic };

/// Tempo and length of a music loop; the clip lasts exactly bars * beats_per_bar beats.
struct MusicTiming {
  int bpm;
  int beats_per_bar;
  int bars;
};

/// Everything known about a clip before rendering it.
struct ClipInfo {
  std::string_view name;
  ClipKind kind;
  double peak_dbfs;                   // peak level; a ceiling when rms_dbfs is set
  std::optional<double> rms_dbfs;     // average level to aim for (music)
  std::optional<MusicTiming> timing;  // set for music only
};

/// All clips of the game, in a fixed order.
const std::vector<ClipInfo>& clip_catalogue();

/// Looks a clip up by its exact (case-sensitive) name; nullptr when there is no such clip.
const ClipInfo* find_clip(std::string_view name);

/// Number of samples of a music loop with `timing` (a whole number of bars).
std::size_t music_length(const MusicTiming& timing);

/// Renders the named clip to 16-bit samples at kSampleRate; an error for an unknown name.
Result<std::vector<std::int16_t>> render_clip(std::string_view name);

/// A decoded WAV file.
struct WavData {
  int sample_rate = 0;
  int channels = 0;
  int bits_per_sample = 0;
  std::vector<std::int16_t> samples;  // interleaved when channels > 1
};

/// Encodes mono 16-bit samples as a canonical 44-byte-header RIFF/WAVE file.
std::vector<std::uint8_t> encode_wav(std::span<const std::int16_t> samples, int sample_rate);

/// Parses a 16-bit PCM WAV file, checking every header field; an error says what is wrong.
Result<WavData> decode_wav(std::span<const std::uint8_t> bytes);

/// Renders the named clips (every clip when `names` is empty) into `dir` as NAME.wav, creating
/// `dir` if needed. Unknown names fail before anything is written. Returns the written paths.
Result<std::vector<std::filesystem::path>> write_clips(const std::filesystem::path& dir,
                                                       std::span<const std::string> names);

}  // namespace synth
