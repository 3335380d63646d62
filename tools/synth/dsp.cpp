/*
 * Generates, filters and mixes buffers of double samples at the fixed rate kRate. Unit conversions
 * and a seeded generator feed the sources; one-pole, biquad, state-variable and reverb processors
 * work one sample at a time and carry state between calls, so samples must arrive in order.
 * Envelope functions are stateless and depend just on time in seconds. The add functions sum into
 * an existing buffer, never resizing it, and the strike, ping and bubble voices combine an
 * oscillator with a percussive envelope. Level and fade helpers then rescale a finished buffer in
 * place.
 */
#include "tools/synth/dsp.h"

#include <algorithm>

namespace synth::dsp {

// Rounds to the nearest sample; zero or negative durations give 0, which keeps the cast to
// unsigned from wrapping. At 22050 Hz, 0.001 s is 22.05 and becomes 22.
std::size_t samples_for(double seconds) {
  if (seconds <= 0.0) return 0;
  return static_cast<std::size_t>(std::llround(seconds * kRate));
}

double midi_to_hz(double midi) {
  // Note 69 is 440 Hz and twelve steps double it, so 81 gives 880. Fractional notes work too.
  return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

double db_to_gain(double db) {
  return std::pow(10.0, db / 20.0);
}

// SplitMix64: the state steps by an odd constant and the shifts and multiplies scramble a copy, so
// a given seed always replays the same sequence.
std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Rng::uniform() {
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
  // is at least 0 and below 1.
  return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

double Rng::bipolar() {
  return 2.0 * uniform() - 1.0;
}

double Rng::range(double lo, double hi) {
  return lo + (hi - lo) * uniform();
}

int Rng::below(int n) {
  // Returns without drawing, so the generator's sequence does not advance here.
  if (n <= 0) return 0;
  return static_cast<int>(next() % static_cast<std::uint64_t>(n));
}

// 64-bit FNV-1a hash, giving the same seed for the same text on every run.
std::uint64_t seed_from(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (char c : text) {
    // The unsigned cast stops bytes above 127 from sign-extending into the high bits where char is
    // signed.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

Signal white_noise(std::size_t count, Rng& rng) {
  Signal s(count);
  for (double& x : s) x = rng.bipolar();
  return s;
}

namespace {

// Keeps filter corners inside the band the sample rate can represent.
double clamp_hz(double hz) {
  // The upper limit sits below half the sample rate, where the tangent in Svf::set would blow up.
  return std::clamp(hz, 5.0, kRate * 0.45);
}

}  // namespace

void OnePole::set_cutoff(double hz) {
  // The clamped corner keeps the coefficient strictly between 0 and 1, so the filter always moves
  // toward its input without overshooting.
  a_ = 1.0 - std::exp(-kTwoPi * clamp_hz(hz) / kRate);
}

double OnePole::lowpass(double x) {
  y_ += a_ * (x - y_);
  return y_;
}

// Subtracts the low-passed signal and advances the same state, so use one of the two methods per
// sample, not both.
double OnePole::highpass(double x) {
  return x - lowpass(x);
}

// Coefficients are divided by a0 up front so process needs no division. q must be non-zero. Gain
// at 0 Hz is 1.
Biquad Biquad::lowpass(double hz, double q) {
  const double w = kTwoPi * clamp_hz(hz) / kRate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  Biquad f;
  f.b0_ = (1.0 - c) / 2.0 / a0;
  f.b1_ = (1.0 - c) / a0;
  f.b2_ = f.b0_;
  f.a1_ = -2.0 * c / a0;
  f.a2_ = (1.0 - alpha) / a0;
  return f;
}

Biquad Biquad::highpass(double hz, double q) {
  const double w = kTwoPi * clamp_hz(hz) / kRate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  Biquad f;
  f.b0_ = (1.0 + c) / 2.0 / a0;
  f.b1_ = -(1.0 + c) / a0;
  f.b2_ = f.b0_;
  f.a1_ = -2.0 * c / a0;
  f.a2_ = (1.0 - alpha) / a0;
  return f;
}

// With b0 equal to alpha the gain is 1 at the centre frequency, whatever q is; q just sets the
// width.
Biquad Biquad::bandpass(double hz, double q) {
  const double w = kTwoPi * clamp_hz(hz) / kRate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double c = std::cos(w);
  const double a0 = 1.0 + alpha;
  Biquad f;
  f.b0_ = alpha / a0;
  f.b1_ = 0.0;
  f.b2_ = -alpha / a0;
  f.a1_ = -2.0 * c / a0;
  f.a2_ = (1.0 - alpha) / a0;
  return f;
}

Biquad Biquad::peaking(double hz, double q, double gain_db) {
  const double w = kTwoPi * clamp_hz(hz) / kRate;
  const double alpha = std::sin(w) / (2.0 * q);
  const double c = std::cos(w);
  // Divides by 40 rather than 20 because the centre gain is a squared: 6 dB gives a = 1.413 and a
  // gain of about 2. At 0 dB both halves match and the signal passes unchanged.
  const double a = std::pow(10.0, gain_db / 40.0);
  const double a0 = 1.0 + alpha / a;
  Biquad f;
  f.b0_ = (1.0 + alpha * a) / a0;
  f.b1_ = -2.0 * c / a0;
  f.b2_ = (1.0 - alpha * a) / a0;
  f.a1_ = -2.0 * c / a0;
  f.a2_ = (1.0 - alpha / a) / a0;
  return f;
}

double Biquad::process(double x) {
  const double y = b0_ * x + z1_;
  // Transposed direct form II: z1_ must be updated first, since it needs z2_ from the previous
  // sample.
  z1_ = b1_ * x - a1_ * y + z2_;
  z2_ = b2_ * x - a2_ * y;
  return y;
}

// Leaves the integrator states alone, so the corner can be moved while sound is running. The floor
// on q caps the damping k_ at 20.
void Svf::set(double hz, double q) {
  const double g = std::tan(kPi * clamp_hz(hz) / kRate);
  k_ = 1.0 / std::max(q, 0.05);
  a1_ = 1.0 / (1.0 + g * (g + k_));
  a2_ = g * a1_;
  a3_ = g * a2_;
}

Svf::Out Svf::process(double x) {
  const double v3 = x - ic2_;
  const double v1 = a1_ * ic1_ + a2_ * v3;
  const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
  ic1_ = 2.0 * v1 - ic1_;
  ic2_ = 2.0 * v2 - ic2_;
  // Low-pass, band-pass and high-pass outputs, in that order, all from one update.
  return {v2, v1, x - k_ * v1 - v2};
}

Reverb::Reverb(double feedback, double damping) : feedback_(feedback), damping_(damping) {
  // Freeverb's tunings, halved for 22050 Hz; mutually prime so the echoes do not pile up.
  for (std::size_t len : {558u, 594u, 638u, 678u, 711u, 745u, 778u, 808u}) {
    combs_.push_back({std::vector<double>(len, 0.0), 0, 0.0});
  }
  for (std::size_t len : {278u, 220u, 170u, 112u}) {
    allpasses_.push_back({std::vector<double>(len, 0.0), 0});
  }
}

double Reverb::process(double x) {
  // Scaled down because eight parallel combs are summed below. The result holds no direct copy of
  // x; the caller mixes that in.
  const double in = x * 0.03;
  double out = 0.0;
  for (Comb& c : combs_) {
    // Read before the slot is overwritten, so the delay is exactly the line's length.
    const double y = c.line[c.pos];
    // A one-pole low-pass inside the loop: higher damping makes high frequencies die faster on
    // each pass. Its gain at 0 Hz is 1, so feedback_ alone sets the decay there and must stay
    // below 1.
    c.store = y * (1.0 - damping_) + c.store * damping_;
    c.line[c.pos] = in + c.store * feedback_;
    c.pos = (c.pos + 1) % c.line.size();
    out += y;
  }
  for (Allpass& a : allpasses_) {
    const double buffered = a.line[a.pos];
    // Stores the incoming value before out is replaced on the next line.
    a.line[a.pos] = out + buffered * 0.5;
    out = buffered - out;
    a.pos = (a.pos + 1) % a.line.size();
  }
  return out;
}

double ramp_in(double t, double seconds) {
  if (t <= 0.0) return 0.0;
  // Also covers a zero-length ramp, so the division below never sees zero.
  if (t >= seconds) return 1.0;
  return 0.5 - 0.5 * std::cos(kPi * t / seconds);
}

double perc(double t, double attack, double tau) {
  if (t < 0.0) return 0.0;
  return ramp_in(t, attack) * std::exp(-t / tau);
}

double note_env(double t, double held, double attack, double decay_tau, double sustain,
                double release) {
  if (t < 0.0) return 0.0;
  const auto body = [&](double u) {
    return ramp_in(u, attack) * (sustain + (1.0 - sustain) * std::exp(-u / decay_tau));
  };
  if (t < held) return body(t);
  const double r = t - held;
  if (r >= release) return 0.0;
  // Release starts from the level reached at held, even mid-attack, and a half cosine takes it to
  // zero without a jump.
  return body(held) * (0.5 + 0.5 * std::cos(kPi * r / release));
}

// Quarter sine up to peak_at, quarter cosine down to length; both equal 1 at the peak, so they
// join smoothly.
double hump(double t, double peak_at, double length) {
  if (t <= 0.0 || t >= length) return 0.0;
  if (t < peak_at) return std::sin(0.5 * kPi * t / peak_at);
  return std::cos(0.5 * kPi * (t - peak_at) / (length - peak_at));
}

void add(Signal& dst, const Signal& src, std::ptrdiff_t offset, double gain) {
  for (std::size_t i = 0; i < src.size(); ++i) {
    const std::ptrdiff_t j = offset + static_cast<std::ptrdiff_t>(i);
    // A negative offset drops the start of src: with -3, src[3] lands on dst[0].
    if (j < 0) continue;
    if (j >= static_cast<std::ptrdiff_t>(dst.size())) break;
    dst[static_cast<std::size_t>(j)] += src[i] * gain;
  }
}

// Mixes into a loop: whatever runs past the end continues from the start, several times over if
// src is longer than dst.
void add_wrapped(Signal& dst, const Signal& src, std::size_t offset, double gain) {
  if (dst.empty()) return;
  std::size_t j = offset % dst.size();
  for (double x : src) {
    dst[j] += x * gain;
    if (++j == dst.size()) j = 0;
  }
}

double peak(std::span<const double> s) {
  double p = 0.0;
  for (double x : s) p = std::max(p, std::abs(x));
  return p;
}

double rms(std::span<const double> s) {
  if (s.empty()) return 0.0;
  double sum = 0.0;
  for (double x : s) sum += x * x;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

void normalize_peak(Signal& s, double dbfs) {
  const double p = peak(s);
  // Near-silent buffers stay as they are, since dividing by their peak would give a huge or
  // infinite gain.
  if (p <= 1e-12) return;
  const double g = db_to_gain(dbfs) / p;
  for (double& x : s) x *= g;
}

void fade_in(Signal& s, double seconds) {
  // Capped at the buffer length; when n is 0 the loop, and its division, never runs.
  const std::size_t n = std::min(samples_for(seconds), s.size());
  for (std::size_t i = 0; i < n; ++i) {
    s[i] *= 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(n));
  }
}

void fade_out(Signal& s, double seconds) {
  const std::size_t n = std::min(samples_for(seconds), s.size());
  for (std::size_t i = 0; i < n; ++i) {
    // i counts back from the last sample, which lands exactly on zero.
    s[s.size() - 1 - i] *=
        0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / static_cast<double>(n));
  }
}

// Phase in turns, from 0 up to but not including 1, for an oscillator making a whole number of
// cycles per loop. Integer remainder avoids drift: n = 5, length = 8, cycles = 3 gives 15 mod 8 =
// 7, so 0.875.
double loop_phase(std::size_t n, std::size_t length, std::uint64_t cycles) {
  if (length == 0) return 0.0;
  const std::uint64_t turns = (static_cast<std::uint64_t>(n) * cycles) % length;
  return static_cast<double>(turns) / static_cast<double>(length);
}

void add_strike(Signal& s, double start, std::span<const Mode> modes, double noise_gain,
                double noise_hz, double noise_tau, double gain, Rng& rng) {
  double longest = noise_tau;
  for (const Mode& m : modes) longest = std::max(longest, m.tau);
  const std::size_t begin = samples_for(start);
  // After seven time constants the envelope is down to about 0.001, so stopping there is barely
  // audible.
  const std::size_t count = samples_for(longest * 7.0);
  Biquad bp = Biquad::bandpass(noise_hz, 0.9);
  for (std::size_t i = 0; i < count && begin + i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    for (const Mode& m : modes) {
      // Partials this close to half the sample rate are dropped, as they would otherwise risk
      // aliasing.
      if (m.hz >= kRate * 0.47) continue;
      v += m.gain * std::sin(kTwoPi * m.hz * t) * perc(t, 0.0004, m.tau);
    }
    v += noise_gain * bp.process(rng.bipolar()) * perc(t, 0.0003, noise_tau);
    s[begin + i] += v * gain;
  }
}

void add_ping(Signal& s, std::size_t at, double hz, double attack, double tau, double gain,
              bool wrap) {
  if (s.empty() || hz >= kRate * 0.47) return;
  const std::size_t count = samples_for(attack + tau * 7.0);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t j = at + i;
    if (j >= s.size()) {
      if (!wrap) break;
      // Folds the tail back to the start so a looped buffer has no cut at its seam.
      j %= s.size();
    }
    const double t = static_cast<double>(i) / kRate;
    s[j] += gain * std::sin(kTwoPi * hz * t) * perc(t, attack, tau);
  }
}

void set_rms(Signal& s, double level) {
  const double r = rms(s);
  if (r <= 1e-12) return;
  for (double& x : s) x *= level / r;
}

double Crackle::next(double rate_hz, Rng& rng) {
  // A per-sample chance of rate_hz / kRate averages rate_hz pops a second. Taking the maximum
  // keeps a weak pop from cutting a louder one still decaying.
  if (rng.uniform() < rate_hz / kRate) level_ = std::max(level_, rng.range(0.3, 1.0));
  const double out = level_ * rng.bipolar();
  level_ *= decay_;
  return out;
}

void add_bubble(Signal& s, std::size_t at, double hz, double rise, double tau, double gain,
                bool wrap) {
  if (s.empty()) return;
  const std::size_t count = samples_for(tau * 6.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t j = at + i;
    if (j >= s.size()) {
      if (!wrap) break;
      j %= s.size();
    }
    const double t = static_cast<double>(i) / kRate;
    // The pitch glides up as the bubble shrinks toward the surface.
    const double f = hz * (1.0 + rise * (1.0 - std::exp(-t / tau)));
    // Phase is accumulated because the frequency changes each sample. With hz = 400 and rise =
    // 0.5, the pitch is about 526 at t = tau and approaches 600.
    phase += kTwoPi * f / kRate;
    s[j] += gain * std::sin(phase) * perc(t, 0.0015, tau);
  }
}

}  // namespace synth::dsp
