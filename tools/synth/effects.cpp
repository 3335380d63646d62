/*
 * Synthesises short mono sound effects, with each public function filling one buffer and returning
 * it unnormalised. One-shot clips mix oscillators, filtered noise and struck modes at fixed times,
 * and those still ringing near the end finish with a fade-out. Looping clips build their layers at
 * exactly the loop length, with whole-cycle oscillators, circular filtering and wrapped grains, so
 * the end joins the start. The random clips draw all their noise and placement from the one
 * generator passed in, so adding, removing or moving a draw changes everything random after it in
 * that clip. Tones with a gliding pitch accumulate phase sample by sample.
 */
#include "tools/synth/effects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace synth::effects {

using dsp::Biquad;
using dsp::Crackle;
using dsp::kPi;
using dsp::kRate;
using dsp::kTwoPi;
using dsp::Mode;
using dsp::OnePole;
using dsp::Rng;
using dsp::samples_for;
using dsp::Signal;
using dsp::Svf;

namespace {

double time_of(std::size_t i) {
  return static_cast<double>(i) / kRate;
}

// Log-uniform pick, so low and high pitches are equally likely per octave.
double log_range(Rng& rng, double lo, double hi) {
  // Both bounds must be positive. The uniform value is an exponent, so 0 gives lo and 0.5 gives
  // the geometric mean: from 3000 to 6000 that is about 4243, half an octave up.
  return lo * std::pow(hi / lo, rng.uniform());
}

// FM bell: a 1:2 modulator gives the bright struck attack; the index is reduced for high notes
// so the sidebands stay below the Nyquist frequency.
void add_bell(Signal& s, double start, double hz, double tau, double gain) {
  const std::size_t begin = samples_for(start);
  // Up to 1200 Hz the scale stays at 1. At 2093 Hz it is about 0.57, so the starting modulation
  // index drops from 1.1 to about 0.63.
  const double index_scale = std::min(1.0, 1200.0 / hz);
  // The bell rings until the buffer ends, so the caller has to fade out whatever is left. A start
  // beyond the end adds nothing.
  for (std::size_t i = 0; begin + i < s.size(); ++i) {
    const double t = time_of(i);
    const double index = 1.1 * index_scale * std::exp(-t / 0.12);
    double v = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * 2.0 * hz * t)) *
               dsp::perc(t, 0.002, tau);
    // The limit is 9922.5 Hz, a little under half the sample rate. The extra partial is therefore
    // skipped for notes above about 3595 Hz, where it would come close to folding back as a false
    // pitch.
    if (hz * 2.76 < kRate * 0.45) {
      v += 0.2 * std::sin(kTwoPi * 2.76 * hz * t) * dsp::perc(t, 0.001, tau * 0.3);
    }
    s[begin + i] += gain * v;
  }
}

// Marimba bar: strong fundamental plus the short inharmonic overtones of a wooden bar.
void add_marimba(Signal& s, double start, double hz, double gain) {
  const std::size_t begin = samples_for(start);
  // After 1.2 s the fundamental, with its 0.22 s decay, is below one percent of its peak, so
  // stopping there leaves no audible step.
  const std::size_t count = samples_for(1.2);
  for (std::size_t i = 0; i < count && begin + i < s.size(); ++i) {
    const double t = time_of(i);
    double v = std::sin(kTwoPi * hz * t) * dsp::perc(t, 0.0015, 0.22);
    v += 0.3 * std::sin(kTwoPi * 3.93 * hz * t) * dsp::perc(t, 0.001, 0.03);
    // The same 9922.5 Hz limit puts the cut at notes of about 1078 Hz. A 1046.5 Hz note just keeps
    // this partial, at about 9628 Hz.
    if (hz * 9.2 < kRate * 0.45) {
      v += 0.1 * std::sin(kTwoPi * 9.2 * hz * t) * dsp::perc(t, 0.0005, 0.008);
    }
    s[begin + i] += gain * v;
  }
}

// Feedback echo, darkened on each repeat like a room would.
void add_echo(Signal& s, double delay, double feedback, double lowpass_hz) {
  const std::size_t d = samples_for(delay);
  OnePole lp;
  lp.set_cutoff(lowpass_hz);
  // Ascending order matters: s[i - d] already contains its own echo, so a single pass yields the
  // whole series of repeats. With feedback 0.25 they arrive at about 0.25, then 0.06, each
  // filtered once more. Starting at d keeps the unsigned index from going below zero, and a buffer
  // no longer than d is left unchanged.
  for (std::size_t i = d; i < s.size(); ++i) s[i] += feedback * lp.lowpass(s[i - d]);
}

// Smooth random wobble that repeats exactly every `length` samples: a few sines with integer
// cycle counts and random phases, scaled to roughly [-1, 1].
Signal loop_wobble(std::size_t length, Rng& rng, std::uint64_t min_cycles,
                   std::uint64_t max_cycles) {
  Signal w(length, 0.0);
  // The step of 2 skips every other count: 3 to 17 gives eight sines, while 2 to 11 gives five (2,
  // 4, 6, 8, 10). Each sine takes two random draws, so changing the range also shifts the random
  // values used afterwards.
  for (std::uint64_t c = min_cycles; c <= max_cycles; c += 2) {
    const double phase = rng.range(0.0, kTwoPi);
    const double amp = rng.range(0.5, 1.0);
    for (std::size_t i = 0; i < length; ++i) {
      w[i] += amp * std::sin(kTwoPi * dsp::loop_phase(i, length, c) + phase);
    }
  }
  const double p = dsp::peak(w);
  // Dividing by the peak makes the largest swing exactly 1. The guard covers an empty range or
  // zero length, where the peak is 0 and the division would be undefined.
  if (p > 0.0) {
    for (double& x : w) x /= p;
  }
  return w;
}

// Hot-metal sizzle: high-passed hiss plus crisp pops whose density follows the envelope.
void add_sizzle(Signal& s, double start, double rise, double tau, double gain, Rng& rng) {
  // Two identical high-passes in series double the slope, which clears the low end out of the
  // hiss. The separate steam path then adds a softer low layer back under it.
  Biquad hp1 = Biquad::highpass(2800.0, 0.7);
  Biquad hp2 = Biquad::highpass(2800.0, 0.7);
  Biquad lp = Biquad::lowpass(8500.0, 0.7);
  Biquad pop_band = Biquad::bandpass(5200.0, 0.8);
  OnePole steam;
  steam.set_cutoff(1500.0);
  Crackle pops(0.55);
  const std::size_t begin = samples_for(start);
  for (std::size_t i = 0; begin + i < s.size(); ++i) {
    const double t = time_of(i);
    // The decay runs from the start, not from the end of the rise, so the envelope peaks below 1.
    // With a rise of 0.04 and a tau of 0.28 it is about 0.87 when the rise completes.
    const double env = dsp::ramp_in(t, rise) * std::exp(-t / tau);
    const double hiss = lp.process(hp2.process(hp1.process(rng.bipolar())));
    // The envelope acts twice on the pops: it sets how often they start, up to 180 per second, and
    // scales their level below. They therefore thin out as well as fade.
    const double pop = pop_band.process(pops.next(180.0 * env, rng));
    const double low = steam.lowpass(rng.bipolar());
    s[begin + i] += gain * env * (0.45 * hiss + 1.4 * pop + 0.6 * low);
  }
}

}  // namespace

// The body is a sine gliding from 1400 Hz towards 560 Hz, with a 2 ms tick of filtered noise on
// top. The 60 ms buffer spans about five decay constants of the body, which is why it ends without
// a fade.
Signal button_click(Rng& rng) {
  Signal s(samples_for(0.06));
  Biquad tick = Biquad::bandpass(3000.0, 1.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // A fast downward glide is what makes a sine read as a "pop" rather than a beep.
    const double hz = 560.0 + 840.0 * std::exp(-t / 0.005);
    // The phase sums the current frequency step by step. Multiplying a changing frequency by the
    // elapsed time instead would bend the pitch further than intended, because each change would
    // also rescale all the time already passed.
    phase += kTwoPi * hz / kRate;
    const double body = std::sin(phase) + 0.18 * std::sin(2.0 * phase) * std::exp(-t / 0.006);
    const double noise = tick.process(rng.bipolar()) * dsp::perc(t, 0.0005, 0.002);
    s[i] = body * dsp::perc(t, 0.0015, 0.012) + 0.3 * noise;
  }
  return s;
}

Signal tool_pick_up(Rng& rng) {
  Signal s(samples_for(0.2));
  Svf whoosh;
  Svf whoosh2;
  double phase = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    const double sweep = 1.0 - std::exp(-t / 0.05);
    // Interpolating by ratio makes the glide even in musical pitch. After 50 ms the sweep is about
    // 0.63, which puts the tone near 837 Hz on its way from 420 to 1250.
    const double hz = 420.0 * std::pow(1250.0 / 420.0, sweep);
    phase += kTwoPi * hz / kRate;
    const double tone = (std::sin(phase) + 0.25 * std::sin(2.0 * phase)) * dsp::ramp_in(t, 0.012) *
                        std::exp(-t / 0.06);
    // Two band-passes in a row keep the whoosh narrow, so it reads as air and not as hiss.
    whoosh.set(700.0 + 3300.0 * sweep, 1.4);
    whoosh2.set(700.0 + 3300.0 * sweep, 1.4);
    const double air =
        whoosh2.process(whoosh.process(rng.bipolar()).band).band * dsp::hump(t, 0.06, 0.19);
    s[i] = 0.8 * tone + 0.6 * air;
  }
  return s;
}

// Takes the generator only to share the signature of the other effects. Nothing is random here, so
// the result is the same for any seed.
Signal locked_selection(Rng& /*rng*/) {
  Signal s(samples_for(0.25));
  const auto note = [&](double start, double hz, double tau) {
    // The filter and phase belong to one note, so the second note starts from a clean state while
    // the first is still decaying beneath it.
    Biquad lp = Biquad::lowpass(900.0, 0.7);
    double phase = 0.0;
    for (std::size_t i = samples_for(start); i < s.size(); ++i) {
      const double t = time_of(i) - start;
      // A small downward pitch bend gives the thud; odd partials through a low-pass sound muted.
      const double f = hz * (1.0 + 0.12 * std::exp(-t / 0.012));
      phase += kTwoPi * f / kRate;
      const double v =
          std::sin(phase) + 0.35 * std::sin(3.0 * phase) + 0.12 * std::sin(5.0 * phase);
      // Half the phase gives a tone one octave lower that follows the same bend. It relies on
      // phase growing without being wrapped: subtracting a full turn from phase would shift this
      // sine by half a turn and click.
      const double sub = std::sin(0.5 * phase) * dsp::perc(t, 0.002, 0.035);
      s[i] += lp.process(v) * dsp::perc(t, 0.003, tau) + 0.6 * sub;
    }
  };
  note(0.0, 233.08, 0.05);
  // The second note lies a perfect fourth below the first, giving a falling two-note figure.
  note(0.115, 174.61, 0.06);
  return s;
}

Signal scene_selection(Rng& rng) {
  Signal s(samples_for(0.7));
  // C major arpeggio up to the octave: the happiest four notes there are.
  const std::array<double, 4> notes = {1046.50, 1318.51, 1567.98, 2093.00};
  const std::array<double, 4> gains = {0.55, 0.55, 0.6, 0.7};
  for (std::size_t k = 0; k < notes.size(); ++k) {
    add_bell(s, 0.06 * static_cast<double>(k), notes[k], 0.33, gains[k]);
  }
  for (int k = 0; k < 14; ++k) {
    const double at = rng.range(0.15, 0.5);
    dsp::add_ping(s, samples_for(at), log_range(rng, 3000.0, 6000.0), 0.001, rng.range(0.02, 0.05),
                  rng.range(0.08, 0.18), false);
  }
  // The echo runs after the bells and sparkles are mixed, so it repeats both. The fade has to come
  // last, because the final bell is still at about a fifth of its level when the buffer ends and
  // the echoes need closing too.
  add_echo(s, 0.09, 0.25, 3000.0);
  dsp::fade_out(s, 0.12);
  return s;
}

Signal camera_shutter(Rng& rng) {
  Signal s(samples_for(0.3));
  const std::array<Mode, 3> click = {
      {{1850.0, 0.010, 1.0}, {3300.0, 0.006, 0.6}, {4900.0, 0.004, 0.35}}};
  dsp::add_strike(s, 0.0, click, 0.8, 3500.0, 0.003, 0.55, rng);
  // The mirror and blades moving between the two clicks.
  Biquad whirr = Biquad::bandpass(1400.0, 2.0);
  // The loop is bounded by its own end time and not by the buffer size, so the clip must stay at
  // least 0.1 s long. The hump lasts 0.09 s from the 0.01 s start and is back at zero where the
  // loop stops.
  for (std::size_t i = samples_for(0.01); i < samples_for(0.1); ++i) {
    const double t = time_of(i);
    // The 180 Hz term swings the level between 0.4 and 1.0, which gives the noise a motor-like
    // purr.
    const double env = dsp::hump(t - 0.01, 0.03, 0.09) * (0.7 + 0.3 * std::sin(kTwoPi * 180.0 * t));
    s[i] += 0.1 * whirr.process(rng.bipolar()) * env;
  }
  const std::array<Mode, 3> clack = {
      {{980.0, 0.018, 1.0}, {2150.0, 0.012, 0.7}, {3600.0, 0.007, 0.4}}};
  // The second click is lower, longer and louder than the first. The quiet bounce follows it 27 ms
  // later.
  dsp::add_strike(s, 0.105, clack, 1.0, 2500.0, 0.005, 0.9, rng);
  const std::array<Mode, 2> bounce = {{{1250.0, 0.008, 1.0}, {2700.0, 0.005, 0.5}}};
  dsp::add_strike(s, 0.132, bounce, 0.5, 3000.0, 0.003, 0.25, rng);
  return s;
}

Signal page_change(Rng& rng) {
  Signal s(samples_for(0.4));
  Svf band;
  OnePole rough;
  rough.set_cutoff(300.0);
  Biquad hp = Biquad::highpass(250.0, 0.7);
  Biquad soft = Biquad::lowpass(6500.0, 0.7);
  Crackle crinkle(0.6);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    const double env = dsp::hump(t, 0.15, 0.36);
    band.set(900.0 + 2600.0 * dsp::hump(t, 0.17, 0.4), 0.9);
    // The 300 Hz low-pass leaves a small, slowly changing random value. Its magnitude, scaled up
    // by 4 over a floor of 0.5, roughens the level of the air without ever silencing it.
    const double texture = 0.5 + 4.0 * std::abs(rough.lowpass(rng.bipolar()));
    const double air = band.process(rng.bipolar()).band * texture;
    const double grain = 0.25 * crinkle.next(220.0 * env, rng);
    // This assigns rather than adds, so the settling flap has to be mixed in by the later loop.
    s[i] = soft.process(hp.process((air + grain) * env));
  }
  // The page settling flat at the end.
  OnePole flap;
  flap.set_cutoff(700.0);
  for (std::size_t i = samples_for(0.29); i < s.size(); ++i) {
    const double t = time_of(i) - 0.29;
    s[i] += 1.2 * flap.lowpass(rng.bipolar()) * dsp::perc(t, 0.004, 0.02);
  }
  return s;
}

// Four rising marimba notes 85 ms apart lead to a bell chord at 0.36 s, with its top note an
// octave above the lowest, quieter and shorter. Sparkles follow, then the reverb is applied to the
// full mix and the fade closes its tail.
Signal register_jingle(Rng& rng) {
  Signal s(samples_for(1.2));
  const std::array<double, 4> arpeggio = {523.25, 659.26, 783.99, 1046.50};
  for (std::size_t k = 0; k < arpeggio.size(); ++k) {
    add_marimba(s, 0.085 * static_cast<double>(k), arpeggio[k], 0.6);
  }
  for (double hz : {1046.50, 1318.51, 1567.98}) add_bell(s, 0.36, hz, 0.45, 0.3);
  add_bell(s, 0.36, 2093.00, 0.35, 0.15);
  for (int k = 0; k < 24; ++k) {
    const double u = static_cast<double>(k) / 24.0;
    // Sparkles drift upward and thin out as the chord rings.
    const double at = 0.38 + 0.57 * u + rng.range(0.0, 0.03);
    // Only the lower pitch limit climbs, from 3000 to about 4440 Hz, while the upper stays at
    // 6500. The gain falls from 0.16 to about 0.07 at the last sparkle.
    dsp::add_ping(s, samples_for(at), log_range(rng, 3000.0 + 1500.0 * u, 6500.0), 0.001,
                  rng.range(0.02, 0.05), 0.16 * (1.0 - 0.6 * u), false);
  }
  dsp::Reverb room(0.8, 0.3);
  // The reverb receives the dry sample before the wet part is added, so its output is not fed back
  // through this buffer.
  for (double& x : s) x += 0.35 * room.process(x);
  dsp::fade_out(s, 0.2);
  return s;
}

Signal indicator(Rng& /*rng*/) {
  Signal s(samples_for(0.4));
  const auto ping = [&](double start, double gain) {
    const double hz = 1174.66;
    for (std::size_t i = samples_for(start); i < s.size(); ++i) {
      const double t = time_of(i) - start;
      const double index = 0.5 * std::exp(-t / 0.05);
      // Modulator and carrier share one frequency, so the sidebands land on whole multiples of the
      // note and the ping stays in tune. The index falls from 0.5 to about 0.18 in 50 ms, leaving
      // nearly a pure sine.
      const double v = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * hz * t)) *
                           dsp::perc(t, 0.004, 0.11) +
                       0.15 * std::sin(kTwoPi * 2.0 * hz * t) * dsp::perc(t, 0.003, 0.04);
      s[i] += gain * v;
    }
  };
  ping(0.0, 1.0);
  ping(0.14, 0.3);
  dsp::fade_out(s, 0.08);
  return s;
}

// Two layers, a harmonic motor hum and filtered air noise, are levelled separately and then mixed
// under a slow flutter. Every modulation uses a whole number of cycles over the 2 s loop; a
// fractional one would click at the join.
Signal hair_dryer(Rng& rng) {
  const std::size_t n = samples_for(2.0);
  // Motor at 118 Hz: 236 whole cycles in the loop, so the hum repeats exactly.
  const std::uint64_t motor_cycles = 236;
  Signal hum(n, 0.0);
  for (std::uint64_t k = 1; k <= 10; ++k) {
    const double amp = 1.0 / std::pow(static_cast<double>(k), 1.3);
    const double phase = rng.range(0.0, kTwoPi);
    for (std::size_t i = 0; i < n; ++i) {
      hum[i] += amp * std::sin(kTwoPi * dsp::loop_phase(i, n, motor_cycles * k) + phase);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double wobble = 1.0 + 0.3 * std::sin(kTwoPi * dsp::loop_phase(i, n, 8));
    // 3540 cycles in 2 s make a 1770 Hz whine, the fifteenth multiple of the motor. Its level
    // wavers four times a second.
    hum[i] += 0.12 * wobble * std::sin(kTwoPi * dsp::loop_phase(i, n, 3540));
  }
  // Levels are set after the layer is complete, since partial sums and filters change loudness. At
  // 0.07 the hum sits about 9 dB under the air at 0.2.
  dsp::set_rms(hum, 0.07);

  Signal air = dsp::white_noise(n, rng);
  Biquad hp = Biquad::highpass(300.0, 0.7);
  Biquad lp1 = Biquad::lowpass(4200.0, 0.7);
  Biquad lp2 = Biquad::lowpass(4200.0, 0.7);
  Biquad body = Biquad::peaking(1300.0, 0.8, 5.0);
  // The filters are captured by reference so that their state survives from the discarded warm-up
  // pass into the kept one. Captured copies or filters created inside the step would lose that and
  // break the seam.
  dsp::filter_circular(air, [&](double x, std::size_t) {
    return body.process(lp2.process(lp1.process(hp.process(x))));
  });
  dsp::set_rms(air, 0.2);

  Signal s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double flutter = 1.0 + 0.05 * std::sin(kTwoPi * dsp::loop_phase(i, n, 6)) +
                           0.03 * std::sin(kTwoPi * dsp::loop_phase(i, n, 15) + 1.0);
    s[i] = air[i] * flutter + hum[i];
  }
  return s;
}

Signal machine(Rng& rng) {
  const std::size_t n = samples_for(1.5);
  const std::uint64_t buzz_cycles = 180;  // 120 Hz over 1.5 s
  Signal buzz(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double p = dsp::loop_phase(i, n, buzz_cycles);
    double v = 0.0;
    // Additive saw-like buzz: band-limited by construction, so nothing folds back.
    for (int k = 1; k * 120 < 9000; ++k) {
      // The harmonics stop at number 74, or 8880 Hz, safely under the 11025 Hz Nyquist limit. Even
      // ones are weighted by 0.7. The loop's fixed 120 must match buzz_cycles divided by the loop
      // length, or the cut-off lands elsewhere.
      const double amp = (k % 2 == 1 ? 1.0 : 0.7) / std::pow(static_cast<double>(k), 1.15);
      v += amp * std::sin(kTwoPi * static_cast<double>(k) * p);
    }
    buzz[i] = v;
  }
  Biquad shell1 = Biquad::peaking(1650.0, 2.5, 9.0);
  Biquad shell2 = Biquad::peaking(3300.0, 3.0, 5.0);
  Biquad lp = Biquad::lowpass(5500.0, 0.7);
  Biquad hp = Biquad::highpass(90.0, 0.7);
  dsp::filter_circular(buzz, [&](double x, std::size_t) {
    return hp.process(lp.process(shell2.process(shell1.process(x))));
  });
  dsp::set_rms(buzz, 0.2);

  // Blade rattle: noise that flares once per stroke of the cutter.
  Signal rattle = dsp::white_noise(n, rng);
  Biquad band = Biquad::bandpass(4200.0, 1.5);
  dsp::filter_circular(rattle, [&](double x, std::size_t) { return band.process(x); });
  for (std::size_t i = 0; i < n; ++i) {
    const double p = dsp::loop_phase(i, n, buzz_cycles);
    // The sixth power narrows the cosine into a short burst: 1 at the start of a cycle, about
    // 0.016 a quarter of the way in and 0 halfway. It uses the buzz's own cycle count, so the
    // bursts stay locked to it.
    rattle[i] *= std::pow(0.5 + 0.5 * std::cos(kTwoPi * p), 6.0);
  }
  dsp::set_rms(rattle, 0.03);

  Signal s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double flutter = 1.0 + 0.04 * std::sin(kTwoPi * dsp::loop_phase(i, n, 6));
    s[i] = (buzz[i] + rattle[i]) * flutter;
  }
  return s;
}

Signal razor(Rng& rng) {
  const std::size_t n = samples_for(0.8);
  // Two strokes per loop; the envelope never reaches zero so the scrape feels continuous.
  const auto stroke = [&](std::size_t i) {
    // The phase stays in [0, 1), which keeps the sine from going negative; a negative base with
    // exponent 1.5 would give NaN. The result runs from 0.08 between strokes to 1.0 in the middle,
    // twice per 0.8 s loop.
    const double u = dsp::loop_phase(i, n, 2);
    return 0.08 + 0.92 * std::pow(std::sin(kPi * u), 1.5);
  };
  Signal scrape = dsp::white_noise(n, rng);
  Svf band;
  Biquad hp = Biquad::highpass(1200.0, 0.7);
  dsp::filter_circular(scrape, [&](double x, std::size_t i) {
    // The centre moves between 3000 and 4200 Hz as a function of the sample index alone, so both
    // passes of the circular filter see the same sweep and it meets itself at the join.
    band.set(3600.0 + 600.0 * std::sin(kTwoPi * dsp::loop_phase(i, n, 1)), 1.2);
    return hp.process(band.process(x).band);
  });
  dsp::set_rms(scrape, 0.15);

  Signal drag = dsp::white_noise(n, rng);
  OnePole lp;
  lp.set_cutoff(700.0);
  dsp::filter_circular(drag, [&](double x, std::size_t) { return lp.lowpass(x); });
  dsp::set_rms(drag, 0.04);

  Signal s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = (scrape[i] + drag[i]) * stroke(i);
  // Stubble being cut: tiny bright ticks, denser where the stroke is strongest.
  for (int k = 0; k < 260; ++k) {
    // Positions are uniform over the loop, and the stroke value where a tick lands sets its gain.
    // Wrapping carries a tick that starts near the end over into the beginning.
    const std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(n)));
    dsp::add_ping(s, at, rng.range(5000.0, 7500.0), 0.0002, 0.0006,
                  0.25 * stroke(at) * rng.range(0.3, 1.0), true);
  }
  return s;
}

Signal hair_grow(Rng& rng) {
  const std::size_t n = samples_for(1.5);
  Signal s = dsp::white_noise(n, rng);
  Biquad hp1 = Biquad::highpass(2200.0, 0.7);
  Biquad hp2 = Biquad::highpass(2200.0, 0.7);
  Biquad shine = Biquad::peaking(6000.0, 1.0, 4.0);
  Biquad lp = Biquad::lowpass(9000.0, 0.7);
  dsp::filter_circular(s, [&](double x, std::size_t) {
    return lp.process(shine.process(hp2.process(hp1.process(x))));
  });
  // The nozzle sputters a little; a constant hiss sounds synthetic.
  const Signal wobble = loop_wobble(n, rng, 3, 17);
  // The wobble keeps the gain between 0.9 and 1.1. No RMS target is applied, so the output level
  // depends on the filters above.
  for (std::size_t i = 0; i < n; ++i) s[i] *= 1.0 + 0.1 * wobble[i];
  return s;
}

Signal hair_colour(Rng& rng) {
  const std::size_t n = samples_for(1.5);
  Signal s = dsp::white_noise(n, rng);
  Biquad band = Biquad::bandpass(1600.0, 0.6);
  Biquad lp = Biquad::lowpass(3800.0, 0.7);
  Biquad hp = Biquad::highpass(350.0, 0.7);
  dsp::filter_circular(
      s, [&](double x, std::size_t) { return hp.process(lp.process(band.process(x))); });
  // The level is fixed before the strokes are shaped, so the finished noise ends up somewhat below
  // 0.2.
  dsp::set_rms(s, 0.2);
  for (std::size_t i = 0; i < n; ++i) {
    // Three brush strokes per loop.
    const double stroke = std::sin(kPi * dsp::loop_phase(i, n, 3));
    // Squaring the sine rounds off the sharp corner where one stroke meets the next. The gain
    // swings between 0.55 and 1.0.
    s[i] *= 0.55 + 0.45 * stroke * stroke;
  }
  // Wet dye: a few faint small bubbles.
  for (int k = 0; k < 40; ++k) {
    const std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(n)));
    dsp::add_bubble(s, at, log_range(rng, 900.0, 2200.0), rng.range(0.2, 0.6),
                    rng.range(0.004, 0.01), rng.range(0.05, 0.12), true);
  }
  return s;
}

Signal shower(Rng& rng) {
  const std::size_t n = samples_for(3.0);
  Signal s = dsp::white_noise(n, rng);
  Biquad hp = Biquad::highpass(350.0, 0.7);
  Biquad lp1 = Biquad::lowpass(5500.0, 0.7);
  Biquad lp2 = Biquad::lowpass(5500.0, 0.7);
  Biquad presence = Biquad::peaking(2400.0, 0.7, 3.0);
  dsp::filter_circular(s, [&](double x, std::size_t) {
    return presence.process(lp2.process(lp1.process(hp.process(x))));
  });
  dsp::set_rms(s, 0.18);
  const Signal wobble = loop_wobble(n, rng, 2, 11);
  // The wobble is applied before the drops are mixed in, so it varies only the steady spray.
  for (std::size_t i = 0; i < n; ++i) s[i] *= 1.0 + 0.12 * wobble[i];

  // Drops hitting water and tiles: many small bubbles spread evenly around the loop.
  Signal drops(n, 0.0);
  // 900 bubbles over 3 s average 300 per second. They are gathered in a separate buffer so that
  // their level can be set as a group, to a third of the spray's, without touching the spray.
  for (int k = 0; k < 900; ++k) {
    const std::size_t at = static_cast<std::size_t>(rng.below(static_cast<int>(n)));
    dsp::add_bubble(drops, at, log_range(rng, 700.0, 3800.0), rng.range(0.1, 0.6),
                    rng.range(0.002, 0.009), rng.range(0.05, 0.25), true);
  }
  dsp::set_rms(drops, 0.06);
  for (std::size_t i = 0; i < n; ++i) s[i] += drops[i];
  return s;
}

Signal shampoo(Rng& rng) {
  Signal s(samples_for(0.8));
  const std::array<double, 3> squeezes = {0.0, 0.27, 0.52};
  // Each squeeze gets a fresh filter and lasts 0.22 s, so the squelches do not overlap and the
  // last ends at 0.74 s. Its bubbles can start up to 0.25 s in, slightly after the squelch has
  // closed.
  for (double start : squeezes) {
    Svf wet;
    const double length = 0.22;
    for (std::size_t i = samples_for(start); i < s.size(); ++i) {
      const double u = time_of(i) - start;
      if (u >= length) break;
      // Resonant sweep opening and closing: the "squelch" of foam between the fingers.
      wet.set(350.0 + 1300.0 * dsp::hump(u, 0.09, length), 4.0);
      s[i] += 0.35 * wet.process(rng.bipolar()).band * dsp::hump(u, 0.07, length);
    }
    for (int k = 0; k < 27; ++k) {
      const double at = start + rng.range(0.0, 0.25);
      dsp::add_bubble(s, samples_for(at), log_range(rng, 350.0, 1800.0), rng.range(0.3, 1.0),
                      rng.range(0.004, 0.015), rng.range(0.1, 0.35), false);
    }
  }
  Biquad lp = Biquad::lowpass(5000.0, 0.7);
  dsp::filter(s, [&](double x) { return lp.process(x); });
  dsp::fade_out(s, 0.05);
  return s;
}

Signal towel(Rng& rng) {
  Signal s(samples_for(0.6));
  Svf cloth;
  OnePole fibre;
  fibre.set_cutoff(300.0);
  Biquad lp = Biquad::lowpass(3500.0, 0.7);
  const double stroke_len = 0.2;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // Strokes last 0.2 s, giving indices 0, 1 and 2. The clamp keeps any time from 0.6 s on in the
    // third stroke.
    const int stroke = std::min(2, static_cast<int>(t / stroke_len));
    const double u = t - stroke * stroke_len;
    // Push and pull strokes rub a little differently.
    cloth.set(stroke % 2 == 0 ? 1200.0 : 1750.0, 0.7);
    const double texture = 0.45 + 4.0 * std::abs(fibre.lowpass(rng.bipolar()));
    const double env = dsp::hump(u, 0.07, stroke_len);
    // The envelope is applied after the filters, so the output is zero where strokes meet. That
    // hides the jump in the cloth filter's centre frequency.
    s[i] = lp.process(cloth.process(rng.bipolar()).band * texture) * env;
  }
  return s;
}

Signal hair_brush(Rng& rng) {
  Signal s(samples_for(0.5));
  Svf swish;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    swish.set(3200.0 - 1200.0 * t / 0.5, 0.9);
    s[i] = 0.5 * swish.process(rng.bipolar()).band * dsp::hump(t, 0.12, 0.48);
  }
  // Bristles flicking through hair; placed more densely where the stroke is strongest.
  int placed = 0;
  while (placed < 220) {
    const double t = rng.range(0.0, 0.48);
    // Rejection sampling: a random time is kept with probability equal to the hump there, so at
    // the peak none is refused and near the edges few survive. Only kept flicks are counted, which
    // gives exactly 220 but makes the number of random draws depend on the seed.
    if (rng.uniform() > dsp::hump(t, 0.12, 0.48)) continue;
    dsp::add_ping(s, samples_for(t), rng.range(4000.0, 7000.0), 0.0002, 0.0008, rng.range(0.2, 0.5),
                  false);
    ++placed;
  }
  Biquad lp = Biquad::lowpass(8000.0, 0.7);
  dsp::filter(s, [&](double x) { return lp.process(x); });
  return s;
}

Signal scissor(Rng& rng) {
  Signal s(samples_for(0.15));
  Biquad slide = Biquad::bandpass(5500.0, 3.0);
  // The blades' slide peaks at 28 ms, just ahead of the snip at 30 ms. The bound is a fixed time,
  // so the clip must not be made shorter than 0.035 s.
  for (std::size_t i = 0; i < samples_for(0.035); ++i) {
    const double t = time_of(i);
    s[i] += 0.35 * slide.process(rng.bipolar()) * dsp::hump(t, 0.028, 0.035);
  }
  // Inharmonic, quickly decaying modes: small steel blades.
  const std::array<Mode, 4> snip = {
      {{2950.0, 0.030, 1.0}, {4420.0, 0.022, 0.7}, {6180.0, 0.014, 0.5}, {7730.0, 0.009, 0.3}}};
  dsp::add_strike(s, 0.03, snip, 0.7, 5000.0, 0.002, 1.0, rng);
  const std::array<Mode, 2> touch = {{{3500.0, 0.010, 1.0}, {5200.0, 0.006, 0.6}}};
  dsp::add_strike(s, 0.044, touch, 0.3, 5000.0, 0.002, 0.3, rng);
  dsp::fade_out(s, 0.03);
  return s;
}

Signal straightener(Rng& rng) {
  Signal s(samples_for(0.7));
  const std::array<Mode, 3> clamp = {
      {{720.0, 0.016, 1.0}, {1640.0, 0.011, 0.7}, {3050.0, 0.006, 0.4}}};
  dsp::add_strike(s, 0.0, clamp, 0.9, 2200.0, 0.004, 1.0, rng);
  // With a 0.28 s decay the sizzle is still at nearly a tenth of its level when the clip ends, so
  // the fade below is needed to avoid a cut-off.
  add_sizzle(s, 0.03, 0.04, 0.28, 0.5, rng);
  dsp::fade_out(s, 0.1);
  return s;
}

Signal curler(Rng& rng) {
  Signal s(samples_for(0.7));
  const std::array<Mode, 3> click = {
      {{1250.0, 0.012, 1.0}, {2780.0, 0.009, 0.7}, {4150.0, 0.006, 0.45}}};
  dsp::add_strike(s, 0.0, click, 0.8, 3000.0, 0.003, 0.9, rng);
  add_sizzle(s, 0.02, 0.03, 0.12, 0.45, rng);
  // The clamp springing open: a wobbling metallic tone.
  const double start = 0.33;
  double phase = 0.0;
  for (std::size_t i = samples_for(start); i < s.size(); ++i) {
    const double t = time_of(i) - start;
    // The wobble is 16 Hz and at most 22 percent deep, dying away over about 90 ms. Its sine
    // starts at zero, so the spring begins exactly at 330 Hz and settles there again.
    const double f = 330.0 * (1.0 + 0.22 * std::exp(-t / 0.09) * std::sin(kTwoPi * 16.0 * t));
    phase += kTwoPi * f / kRate;
    // 2.41 is not a whole multiple, which makes the tone metallic. It also means phase must not be
    // wrapped, or this partial would jump at each turn.
    const double v = std::sin(phase) + 0.3 * std::sin(2.41 * phase);
    s[i] += 0.6 * v * dsp::perc(t, 0.003, 0.14);
  }
  const std::array<Mode, 1> latch = {{{900.0, 0.01, 1.0}}};
  dsp::add_strike(s, start, latch, 0.4, 2000.0, 0.003, 0.4, rng);
  dsp::fade_out(s, 0.08);
  return s;
}

Signal wax_strip_apply(Rng& rng) {
  Signal s(samples_for(0.4));
  Biquad thud_noise = Biquad::lowpass(500.0, 0.7);
  double phase = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    const double f = 70.0 + 90.0 * std::exp(-t / 0.015);
    phase += kTwoPi * f / kRate;
    s[i] = std::sin(phase) * dsp::perc(t, 0.004, 0.045) +
           2.0 * thud_noise.process(rng.bipolar()) * dsp::perc(t, 0.002, 0.025);
  }
  // Smoothing the strip down: soft low noise with a few tacky crackles.
  Biquad lp1 = Biquad::lowpass(1100.0, 0.7);
  Biquad lp2 = Biquad::lowpass(1100.0, 0.7);
  Biquad hp = Biquad::highpass(150.0, 0.7);
  Biquad tack_lp = Biquad::lowpass(2500.0, 0.7);
  Crackle tack(0.8);
  // This adds to the thud while it is still dying away. The hump starts at zero at 0.04 s and ends
  // at 0.38 s, inside the 0.4 s clip.
  for (std::size_t i = samples_for(0.04); i < s.size(); ++i) {
    const double u = time_of(i) - 0.04;
    const double env = dsp::hump(u, 0.12, 0.34);
    const double press = hp.process(lp2.process(lp1.process(rng.bipolar())));
    const double crackle = tack_lp.process(tack.next(70.0 * env, rng));
    s[i] += env * (1.2 * press + 0.9 * crackle);
  }
  return s;
}

// Noise and dense crackle share one moving filter, whose centre falls from 4800 to 1700 Hz over
// 0.12 s and then stays there; halfway it is near 2857 Hz. A short falling tone beneath has its
// own envelope and bypasses the filter.
Signal wax_strip_remove(Rng& rng) {
  Signal s(samples_for(0.3));
  Svf tear;
  Crackle fibres(0.85);
  const double start = 0.01;
  double phase = 0.0;
  for (std::size_t i = samples_for(start); i < s.size(); ++i) {
    const double u = time_of(i) - start;
    // The level holds at 1 until 0.07 s and then decays. Subtracting 0.07 makes the exponential
    // start at exactly 1, so the two parts meet without a step, and by the end it is near 0.002,
    // so no fade is needed.
    const double env = dsp::ramp_in(u, 0.003) * (u < 0.07 ? 1.0 : std::exp(-(u - 0.07) / 0.035));
    // The tear runs from bright to duller as the strip leaves the skin.
    tear.set(4800.0 * std::pow(1700.0 / 4800.0, std::min(u / 0.12, 1.0)), 1.1);
    const double grain = fibres.next(900.0, rng);
    const Svf::Out o = tear.process(0.5 * rng.bipolar() + grain);
    // Some of the high response is mixed into the band so that the rip keeps an edge as the centre
    // frequency drops.
    const double rip = o.band + 0.35 * o.high;
    const double f = 90.0 + 240.0 * std::exp(-u / 0.05);
    phase += kTwoPi * f / kRate;
    const double thwip = std::sin(phase) * dsp::perc(u, 0.002, 0.025);
    s[i] = env * rip + 0.35 * thwip;
  }
  return s;
}

}  // namespace synth::effects
