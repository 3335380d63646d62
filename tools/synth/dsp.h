#pragma once
// Building blocks of the synthesiser: noise, filters, envelopes and mixing helpers.
// Everything works on double-precision mono signals at kRate and is fully deterministic.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace synth::dsp {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kRate = 22050.0;

using Signal = std::vector<double>;

/// Number of samples in `seconds` of audio, rounded to the nearest sample.
std::size_t samples_for(double seconds);

/// Frequency in Hz of a MIDI note number (69 = A4 = 440 Hz).
double midi_to_hz(double midi);

/// Converts a level in dBFS to a linear gain.
double db_to_gain(double db);

/// SplitMix64 generator: tiny, fast and identical on every platform, unlike std distributions.
class Rng {
 public:
  /// Starts the sequence from `seed`; equal seeds give equal sequences.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  /// Next raw 64-bit value.
  std::uint64_t next();
  /// Uniform value in [0, 1).
  double uniform();
  /// Uniform value in [-1, 1).
  double bipolar();
  /// Uniform value in [lo, hi).
  double range(double lo, double hi);
  /// Uniform integer in [0, n); returns 0 when n <= 0.
  int below(int n);

 private:
  std::uint64_t state_;
};

/// FNV-1a hash of `text`, used to give every clip its own fixed noise seed.
std::uint64_t seed_from(std::string_view text);

/// White noise in [-1, 1) of `count` samples.
Signal white_noise(std::size_t count, Rng& rng);

/// One-pole smoother; cheap tilt and smoothing where a biquad would be overkill.
class OnePole {
 public:
  /// Sets the -3 dB corner frequency.
  void set_cutoff(double hz);
  /// Low-passed output for input `x`.
  double lowpass(double x);
  /// High-passed output for input `x` (input minus its low-passed part).
  double highpass(double x);

 private:
  double a_ = 1.0;
  double y_ = 0.0;
};

/// Second-order filter (RBJ cookbook), transposed direct form II in double precision.
class Biquad {
 public:
  /// Low-pass with corner `hz` and resonance `q` (0.707 is flat).
  static Biquad lowpass(double hz, double q);
  /// High-pass with corner `hz` and resonance `q`.
  static Biquad highpass(double hz, double q);
  /// Band-pass centred on `hz` with 0 dB gain at the centre; higher `q` is narrower.
  static Biquad bandpass(double hz, double q);
  /// Peaking equaliser boosting or cutting `gain_db` around `hz`.
  static Biquad peaking(double hz, double q, double gain_db);
  /// Filters one sample.
  double process(double x);

 private:
  double b0_ = 1.0, b1_ = 0.0, b2_ = 0.0, a1_ = 0.0, a2_ = 0.0;
  double z1_ = 0.0, z2_ = 0.0;
};

/// Zero-delay-feedback state-variable filter; stays stable when the cutoff moves every sample.
class Svf {
 public:
  struct Out {
    double low;
    double band;
    double high;
  };
  /// Sets cutoff `hz` and resonance `q`; cheap enough to call per sample for sweeps.
  void set(double hz, double q);
  /// Filters one sample and returns all three responses.
  Out process(double x);

 private:
  double a1_ = 0.0, a2_ = 0.0, a3_ = 0.0, k_ = 1.0;
  double ic1_ = 0.0, ic2_ = 0.0;
};

/// Small Schroeder/Freeverb-style mono room for a touch of space on music and chimes.
class Reverb {
 public:
  /// `feedback` sets the decay (0.7 short .. 0.88 long), `damping` darkens the tail (0..1).
  Reverb(double feedback, double damping);
  /// Wet output for input `x`.
  double process(double x);

 private:
  struct Comb {
    std::vector<double> line;
    std::size_t pos = 0;
    double store = 0.0;
  };
  struct Allpass {
    std::vector<double> line;
    std::size_t pos = 0;
  };
  std::vector<Comb> combs_;
  std::vector<Allpass> allpasses_;
  double feedback_;
  double damping_;
};

/// Smooth 0 to 1 ramp (raised cosine) over `seconds`; 1 afterwards.
double ramp_in(double t, double seconds);

/// Percussive envelope: raised-cosine attack of `attack` seconds, then exp decay with constant tau.
double perc(double t, double attack, double tau);

/// Note envelope: soft attack, exponential fall toward `sustain` while held for `held` seconds,
/// then a raised-cosine release that reaches exactly zero `release` seconds after note-off.
double note_env(double t, double held, double attack, double decay_tau, double sustain,
                double release);

/// Hump that rises from 0 to 1 at `peak_at` and back to 0 at `length` (sine-shaped halves).
double hump(double t, double peak_at, double length);

/// Adds `src * gain` into `dst` starting at sample `offset`; parts outside `dst` are dropped.
void add(Signal& dst, const Signal& src, std::ptrdiff_t offset, double gain);

/// Adds `src * gain` into `dst` at `offset`, wrapping past the end back to the start (loops).
void add_wrapped(Signal& dst, const Signal& src, std::size_t offset, double gain);

/// Largest absolute sample value.
double peak(std::span<const double> s);

/// Root-mean-square level.
double rms(std::span<const double> s);

/// Scales `s` so its peak sits at `dbfs`; silent signals are left untouched.
void normalize_peak(Signal& s, double dbfs);

/// Raised-cosine fade from silence over the first `seconds`.
void fade_in(Signal& s, double seconds);

/// Raised-cosine fade to silence over the last `seconds`.
void fade_out(Signal& s, double seconds);

/// Runs a per-sample processor over `s` in place.
template <typename Step>
void filter(Signal& s, Step&& step) {
  for (double& x : s) x = step(x);
}

/// Runs a stateful processor `step(x, index)` over a looping signal: a first, discarded pass warms
/// the state up with the end of the loop, so the kept second pass joins its own end seamlessly.
template <typename Step>
void filter_circular(Signal& s, Step&& step) {
  for (std::size_t i = 0; i < s.size(); ++i) step(s[i], i);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = step(s[i], i);
}

/// Phase in [0, 1) of an oscillator doing exactly `cycles` turns over a loop of `length` samples;
/// integer arithmetic keeps loops bit-exactly periodic.
double loop_phase(std::size_t n, std::size_t length, std::uint64_t cycles);

/// Struck resonance of a small object: one decaying sine per mode.
struct Mode {
  double hz;
  double tau;
  double gain;
};

/// Adds a strike at `start` seconds: decaying `modes` plus a short band-passed noise transient.
void add_strike(Signal& s, double start, std::span<const Mode> modes, double noise_gain,
                double noise_hz, double noise_tau, double gain, Rng& rng);

/// Adds a short decaying sine ping at sample `at` (ticks, sparkles, bristles).
void add_ping(Signal& s, std::size_t at, double hz, double attack, double tau, double gain,
              bool wrap);

/// Scales `s` so its RMS level is `level`; silent signals are left untouched.
void set_rms(Signal& s, double level);

/// Sparse random noise grains: crackle of sizzles, paper and stubble.
class Crackle {
 public:
  /// `decay` is the per-sample factor each grain fades by (0.5 crisp .. 0.95 soft).
  explicit Crackle(double decay) : decay_(decay) {}
  /// Next sample; grains start at random with `rate_hz` grains per second on average.
  double next(double rate_hz, Rng& rng);

 private:
  double decay_;
  double level_ = 0.0;
};

/// Adds a bubble (rising-pitch decaying sine, as a collapsing air pocket sounds) at sample `at`;
/// `wrap` lets it run past the end into the start of a loop.
void add_bubble(Signal& s, std::size_t at, double hz, double rise, double tau, double gain,
                bool wrap);

}  // namespace synth::dsp
