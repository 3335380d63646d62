/*
 * Renders the background loops from short text scores. A score function passes note lines and drum
 * patterns to SongBuilder, which parses them into timed notes and hands the finished Song to
 * render_song. That function synthesises one voice per pitch and mixes it into a dry and a
 * reverb-send buffer of exactly the loop's length, both treated as circular so that tails cross
 * the seam. Timing jitter, level variation and voice noise, except the kick's, draw on one seeded
 * generator in track order, so editing an early note changes the random details of later ones.
 */
#include "tools/synth/music.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace synth::music {

using dsp::kPi;
using dsp::kRate;
using dsp::kTwoPi;
using dsp::Rng;
using dsp::samples_for;
using dsp::Signal;

namespace {

// A new value also needs a case in render_voice, which otherwise returns an empty signal for it.
enum class Instrument {
  kPiano,     // FM electric piano for chords
  kMarimba,   // wooden bar, natural decay
  kFlute,     // soft breathy lead
  kClarinet,  // hollow odd-harmonic lead
  kBass,      // round additive bass
  kPluck,     // plucked string (Karplus-Strong) for offbeat chords
  kPizzBass,  // plucked low string
  kPad,       // slow detuned pad
  kBell,      // glockenspiel
  // The voices from here down have a fixed length and ignore both the pitch and the held time.
  kKick,
  kSnare,
  kHat,
  kShaker,
  kRim,
};

struct Track {
  Instrument instrument;
  double gain;
  double reverb;        // send to the room, 0..1
  double articulation;  // fraction of the written length a note is held
  int transpose;        // semitones
  std::vector<Note> notes;
};

struct Song {
  MusicTiming timing;
  double swing;  // where the offbeat eighth lands within the beat: 0.5 straight, ~0.6 shuffle
  double reverb_feedback;
  double reverb_damping;
  double reverb_mix;
  // Starts the generator for the whole song; another seed gives different jitter, levels and
  // noise.
  std::uint64_t seed;
  std::vector<Track> tracks;
};

double time_of(std::size_t i) {
  return static_cast<double>(i) / kRate;
}

// Used as a factor on a partial: 0 mutes one that lies at or above 45% of the sample rate, where
// it would soon fold back as a false lower tone.
double nyquist_guard(double hz) {
  return hz < kRate * 0.45 ? 1.0 : 0.0;
}

// Release applied after note-off by voices that have no natural end of their own.
double release_gain(double t, double held, double release) {
  if (t < held) return 1.0;
  const double r = t - held;
  if (r >= release) return 0.0;
  // Half a cosine leaves 1 and reaches 0 with no slope, which avoids a click. With a release of
  // 0.08 s the gain is 0.5 at 0.04 s after note-off.
  return 0.5 + 0.5 * std::cos(kPi * r / release);
}

// Phase modulation by a sine at the note's own frequency. The depth sets the brightness, so
// letting it decay gives a bright strike and a mellow sustain. The buffer runs past held by the
// release time, leaving the envelope room to finish.
Signal piano(double hz, double held) {
  const double release = 0.15;
  Signal s(samples_for(held + release));
  // Brighter low notes, gentler high notes, as on a real electric piano.
  const double index_scale = std::sqrt(std::min(1.0, 500.0 / hz));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // The depth starts at 1.85 and settles towards 0.25 before scaling. At 2000 Hz index_scale is
    // sqrt(500 / 2000) = 0.5, so the note starts at 0.925.
    const double index = (1.6 * std::exp(-t / 0.2) + 0.25) * index_scale;
    double v = std::sin(kTwoPi * hz * t + index * std::sin(kTwoPi * hz * t));
    v += 0.12 * nyquist_guard(4.0 * hz) * std::sin(kTwoPi * 4.0 * hz * t) *
         dsp::perc(t, 0.001, 0.03);
    s[i] = v * dsp::note_env(t, held, 0.004, 1.0, 0.15, release);
  }
  return s;
}

Signal marimba(double hz, double held) {
  // Higher bars ring for less time: 260 Hz gives 0.5 s and 1040 Hz gives 0.25 s. The clamp bounds
  // both extremes.
  const double tau = std::clamp(0.5 * std::sqrt(260.0 / hz), 0.12, 0.6);
  // The buffer ends with the release or after six time constants, whichever is sooner. At 260 Hz
  // the cap is 3 s, when an exponential decay is down to about 0.25%.
  const double length = std::min(held + 0.08, tau * 6.0);
  Signal s(samples_for(length));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    double v = std::sin(kTwoPi * hz * t) * dsp::perc(t, 0.0015, tau);
    // The upper partials are not whole multiples of the pitch, which makes the tone wooden, and
    // they last only milliseconds, so they are heard as the mallet strike.
    v += 0.3 * nyquist_guard(3.93 * hz) * std::sin(kTwoPi * 3.93 * hz * t) *
         dsp::perc(t, 0.001, 0.03);
    v += 0.08 * nyquist_guard(9.2 * hz) * std::sin(kTwoPi * 9.2 * hz * t) *
         dsp::perc(t, 0.0005, 0.008);
    s[i] = v * release_gain(t, held, 0.08);
  }
  return s;
}

Signal flute(double hz, double held, Rng& rng) {
  const double release = 0.15;
  Signal s(samples_for(held + release));
  dsp::OnePole breath;
  breath.set_cutoff(2500.0);
  double phase = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // Vibrato only blooms on held notes, as a player would do it.
    const double vibrato = 1.0 + 0.005 * std::sin(kTwoPi * 5.0 * t) * dsp::ramp_in(t - 0.2, 0.3);
    // The phase is accumulated because the vibrato changes the frequency. Multiplying the varying
    // frequency by t instead would make the pitch swing grow wider as the note goes on.
    phase += kTwoPi * hz * vibrato / kRate;
    double v = std::sin(phase) + 0.18 * nyquist_guard(2.0 * hz) * std::sin(2.0 * phase) +
               0.06 * nyquist_guard(3.0 * hz) * std::sin(3.0 * phase);
    // The breath noise starts at four times its steady level and settles within a few multiples of
    // 40 ms, giving the note a puffed onset.
    v += 0.05 * breath.lowpass(rng.bipolar()) * (1.0 + 3.0 * std::exp(-t / 0.04));
    s[i] = v * dsp::note_env(t, held, 0.05, 0.6, 0.8, release);
  }
  return s;
}

Signal clarinet(double hz, double held) {
  const double release = 0.07;
  Signal s(samples_for(held + release));
  double phase = 0.0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    const double vibrato = 1.0 + 0.003 * std::sin(kTwoPi * 5.5 * t) * dsp::ramp_in(t - 0.15, 0.2);
    phase += kTwoPi * hz * vibrato / kRate;
    double v = 0.0;
    // Odd harmonics only. The weight 1 / (0.6 k² + 0.4) is 1 for the fundamental, about 0.17 for k
    // = 3 and 0.06 for k = 5. The harmonics rise in order, so the first one too high for the
    // sample rate ends the loop.
    for (int k = 1; k <= 9; k += 2) {
      if (k * hz >= kRate * 0.45) break;
      v += std::sin(k * phase) / (k * k * 0.6 + 0.4);
    }
    // A trace of the second harmonic softens the purely hollow tone.
    v += 0.1 * std::sin(2.0 * phase);
    s[i] = v * dsp::note_env(t, held, 0.012, 0.3, 0.7, release);
  }
  return s;
}

Signal bass(double hz, double held) {
  const double release = 0.06;
  Signal s(samples_for(held + release));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // The pitch is constant here, so the phase can come straight from t without an accumulator.
    const double p = kTwoPi * hz * t;
    // Upper harmonics keep the bass line audible on small phone speakers.
    const double v =
        std::sin(p) + 0.5 * std::sin(2.0 * p) + 0.22 * std::sin(3.0 * p) + 0.08 * std::sin(4.0 * p);
    s[i] = v * dsp::note_env(t, held, 0.008, 0.5, 0.6, release);
  }
  return s;
}

// Karplus-Strong string: a noise burst circulating in a delay line with a lossy average.
Signal pluck(double hz, double held, double brightness_hz, double loss, Rng& rng) {
  const double release = 0.06;
  // Caps the work and memory for long notes at two seconds of string.
  const double ring = std::min(held + release, 2.0);
  Signal s(samples_for(ring));
  const double delay = kRate / hz - 0.5;  // the two-point average adds half a sample
  // One period of noise, rounded up, sets the string going; after that it lives only on what the
  // delay feeds back.
  const std::size_t burst = static_cast<std::size_t>(std::ceil(kRate / hz));
  dsp::OnePole tone;
  tone.set_cutoff(brightness_hz);
  Signal excitation(burst);
  double mean = 0.0;
  for (double& x : excitation) {
    x = tone.lowpass(rng.bipolar());
    mean += x;
  }
  // The mean is subtracted when the burst is fed in. The two-point average passes a constant
  // unchanged, so an offset would outlast the harmonics and shift the whole note.
  mean /= static_cast<double>(burst);
  // Reads the string between samples by linear interpolation, since the delay need not be whole
  // and rounding it would put the note out of tune. Positions before the start count as silence,
  // which covers the first period.
  const auto past = [&](double at) {
    if (at < 0.0) return 0.0;
    const auto i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    const double a = s[i];
    const double b = i + 1 < s.size() ? s[i + 1] : 0.0;
    return a + (b - a) * frac;
  };
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double t = time_of(n);
    // Releasing the note damps the string instead of cutting it.
    const double g = t < held ? loss : 0.9;
    const double in = n < burst ? excitation[n] - mean : 0.0;
    const double d = static_cast<double>(n) - delay;
    // The average weakens high harmonics more on each pass, so the tone darkens as it rings, while
    // g sets the overall loss per period. On its own 0.996 leaves about 67% after 100 periods; the
    // damping value 0.9 leaves about 35% after ten.
    s[n] = in + g * 0.5 * (past(d) + past(d - 1.0));
  }
  // The fades need their own pass: applied inside the loop above, they would be fed back into the
  // string and change how it decays.
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double t = time_of(n);
    s[n] *= dsp::ramp_in(t, 0.0015) * release_gain(t, held, release);
  }
  return s;
}

Signal pad(double hz, double held) {
  const double release = 0.5;
  Signal s(samples_for(held + release));
  // Two copies 0.35% below and above the pitch beat slowly against each other, at about 3 Hz for a
  // 440 Hz note.
  for (double detune : {-0.0035, 0.0035}) {
    const double f = hz * (1.0 + detune);
    for (int k = 1; k <= 12; ++k) {
      const double fk = f * k;
      if (fk > 5000.0) break;
      // Saw spectrum through a gentle low-pass: warm, no buzz.
      const double amp = (1.0 / k) / (1.0 + (fk / 1200.0) * (fk / 1200.0));
      for (std::size_t i = 0; i < s.size(); ++i) {
        // The 0.7 * k offset gives each harmonic a different starting phase, so they do not line
        // up into the sharp edge of a saw.
        s[i] += amp * std::sin(kTwoPi * fk * time_of(i) + 0.7 * k);
      }
    }
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The 0.5 makes up for summing two copies. The slow attack means that short notes are released
    // before they reach full level.
    s[i] *= 0.5 * dsp::note_env(time_of(i), held, 0.35, 1.0, 0.85, release);
  }
  return s;
}

Signal bell(double hz, double held) {
  // A long note is cut at 2.5 s, since the slowest partial decays with a time constant of 0.7 s.
  const double length = std::min(held + 0.1, 2.5);
  Signal s(samples_for(length));
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    double v = std::sin(kTwoPi * hz * t) * dsp::perc(t, 0.001, 0.7);
    // The inharmonic partials give the metallic colour, and the higher one fades faster, so the
    // bell starts bright and ends almost as a pure tone.
    v += 0.25 * nyquist_guard(2.76 * hz) * std::sin(kTwoPi * 2.76 * hz * t) *
         dsp::perc(t, 0.001, 0.28);
    v +=
        0.1 * nyquist_guard(5.4 * hz) * std::sin(kTwoPi * 5.4 * hz * t) * dsp::perc(t, 0.001, 0.12);
    s[i] = v * release_gain(t, held, 0.1);
  }
  return s;
}

Signal kick() {
  Signal s(samples_for(0.35));
  double phase = 0.0;
  dsp::OnePole click;
  click.set_cutoff(3000.0);
  // A fixed local seed makes each kick identical and leaves the song's generator untouched, so
  // adding kicks does not shift its sequence through this voice.
  Rng rng(7);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // The pitch falls from 140 Hz towards 50 Hz and is near 83 Hz after 25 ms. Accumulating the
    // phase keeps the sweep continuous.
    phase += kTwoPi * (50.0 + 90.0 * std::exp(-t / 0.025)) / kRate;
    s[i] = std::sin(phase) * dsp::perc(t, 0.001, 0.12) +
           0.3 * click.lowpass(rng.bipolar()) * dsp::perc(t, 0.0005, 0.003);
  }
  dsp::fade_out(s, 0.05);
  return s;
}

Signal snare(Rng& rng) {
  Signal s(samples_for(0.3));
  // The filter is created anew for each hit, so nothing of the previous one leaks in. The noise
  // comes from the song's generator, so repeated hits differ slightly.
  dsp::Biquad band = dsp::Biquad::bandpass(2000.0, 0.8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    s[i] = band.process(rng.bipolar()) * dsp::perc(t, 0.001, 0.07) +
           0.4 * std::sin(kTwoPi * 185.0 * t) * dsp::perc(t, 0.001, 0.05);
  }
  dsp::fade_out(s, 0.05);
  return s;
}

Signal hat(Rng& rng) {
  Signal s(samples_for(0.12));
  dsp::Biquad hp = dsp::Biquad::highpass(7000.0, 0.7);
  for (std::size_t i = 0; i < s.size(); ++i) {
    s[i] = hp.process(rng.bipolar()) * dsp::perc(time_of(i), 0.0005, 0.018);
  }
  dsp::fade_out(s, 0.02);
  return s;
}

Signal shaker(Rng& rng) {
  Signal s(samples_for(0.15));
  dsp::Biquad band = dsp::Biquad::bandpass(5500.0, 1.0);
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The 6 ms attack is much slower than the hat's 0.5 ms, which turns the noise into a swish
    // instead of a tick.
    s[i] = band.process(rng.bipolar()) * dsp::perc(time_of(i), 0.006, 0.035);
  }
  dsp::fade_out(s, 0.02);
  return s;
}

Signal rim(Rng& rng) {
  Signal s(samples_for(0.12));
  dsp::Biquad band = dsp::Biquad::bandpass(3000.0, 1.0);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const double t = time_of(i);
    // Two short unrelated tones make the hollow knock, and a noise burst of a few milliseconds
    // adds the stick contact.
    s[i] = std::sin(kTwoPi * 1750.0 * t) * dsp::perc(t, 0.0005, 0.01) +
           0.6 * std::sin(kTwoPi * 820.0 * t) * dsp::perc(t, 0.0005, 0.018) +
           0.4 * band.process(rng.bipolar()) * dsp::perc(t, 0.0003, 0.003);
  }
  dsp::fade_out(s, 0.02);
  return s;
}

// Plucked and pizzicato strings share one model: the bass variant starts from darker noise and
// loses slightly more per period.
Signal render_voice(Instrument instrument, int midi, double held, Rng& rng) {
  const double hz = dsp::midi_to_hz(midi);
  switch (instrument) {
    case Instrument::kPiano:
      return piano(hz, held);
    case Instrument::kMarimba:
      return marimba(hz, held);
    case Instrument::kFlute:
      return flute(hz, held, rng);
    case Instrument::kClarinet:
      return clarinet(hz, held);
    case Instrument::kBass:
      return bass(hz, held);
    case Instrument::kPluck:
      return pluck(hz, held, 3200.0, 0.996, rng);
    case Instrument::kPizzBass:
      return pluck(hz, held, 1400.0, 0.994, rng);
    case Instrument::kPad:
      return pad(hz, held);
    case Instrument::kBell:
      return bell(hz, held);
    case Instrument::kKick:
      return kick();
    case Instrument::kSnare:
      return snare(rng);
    case Instrument::kHat:
      return hat(rng);
    case Instrument::kShaker:
      return shaker(rng);
    case Instrument::kRim:
      return rim(rng);
  }
  return {};
}

// Moves offbeat eighths later for a shuffle; everything else stays on the grid.
double swung(double beat, double swing) {
  const double whole = std::floor(beat);
  const double frac = beat - whole;
  // Only the exact half beat moves, within a rounding tolerance: with a swing of 0.62, beat 3.5
  // becomes 3.62, while 3.25 and 3.75 stay. The note's length is unchanged, so its end moves as
  // well.
  if (std::abs(frac - 0.5) < 1e-9) return whole + swing;
  return beat;
}

// Starts the loop at the quietest sample pair just before the downbeat, so the file begins and
// ends near zero; the loop stays a whole number of bars long, only its first sample moves.
void rotate_to_quiet_seam(Signal& s) {
  if (s.size() < 2) return;
  // The window is at most size - 1, so r starts at 1 or later and s[r - 1] below is valid.
  const std::size_t window = std::min(s.size() - 1, samples_for(0.01));
  std::size_t best = 0;
  double best_level = std::max(std::abs(s[0]), std::abs(s.back()));
  for (std::size_t r = s.size() - window; r < s.size(); ++r) {
    // After a rotation to r, s[r] is the first sample and s[r - 1] the last, so the louder of the
    // two is the level at the seam. The strict comparison keeps the original start on a tie.
    const double level = std::max(std::abs(s[r]), std::abs(s[r - 1]));
    if (level < best_level) {
      best_level = level;
      best = r;
    }
  }
  if (best != 0) std::rotate(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(best), s.end());
}

Result<Signal> render_song(const Song& song) {
  const std::size_t length = music_length(song.timing);
  if (length == 0) return {std::nullopt, "song has no length"};
  const double samples_per_beat = kRate * 60.0 / song.timing.bpm;
  const double song_beats = static_cast<double>(song.timing.bars * song.timing.beats_per_bar);
  Rng rng(song.seed);
  Signal dry(length, 0.0);
  Signal send(length, 0.0);
  for (const Track& track : song.tracks) {
    for (const Note& note : track.notes) {
      // A swung or jittered start is not tested again; add_wrapped deals with whatever passes the
      // end of the loop.
      if (note.beat < 0.0 || note.beat >= song_beats) {
        return {std::nullopt, "note at beat " + std::to_string(note.beat) + " is outside the loop"};
      }
      const double start_beat = swung(note.beat, song.swing);
      // Converts the written length from beats to seconds. At 120 bpm, one beat with an
      // articulation of 0.9 is held for 0.45 s.
      const double held = note.length * track.articulation * 60.0 / song.timing.bpm;
      // Each pitch of a chord draws its own timing and level, so the chord is very slightly
      // spread, as if played by hand.
      for (int pitch : note.pitches) {
        // Slight, always-late timing and level variation so the loop does not sound mechanical.
        const auto jitter = static_cast<std::size_t>(rng.below(static_cast<int>(kRate * 0.004)));
        const double velocity = note.velocity * (1.0 + 0.06 * rng.bipolar());
        const auto start =
            static_cast<std::size_t>(std::llround(start_beat * samples_per_beat)) + jitter;
        const Signal voice = render_voice(track.instrument, pitch + track.transpose, held, rng);
        dsp::add_wrapped(dry, voice, start, track.gain * velocity);
        // The send carries the track's own reverb share on top of the dry level, so a track with
        // reverb 0 stays entirely out of the room.
        dsp::add_wrapped(send, voice, start, track.gain * velocity * track.reverb);
      }
    }
  }
  dsp::Reverb room(song.reverb_feedback, song.reverb_damping);
  // The reverb keeps state from sample to sample, so it is run around the loop; a plain single
  // pass would start from a silent room and be heard at the repeat.
  dsp::filter_circular(send, [&](double x, std::size_t) { return room.process(x); });
  dsp::OnePole dc;
  dc.set_cutoff(25.0);
  for (std::size_t i = 0; i < length; ++i) dry[i] += song.reverb_mix * send[i];
  // Removes offset and rumble below about 25 Hz. It follows the mix so that the reverb's
  // contribution is covered too.
  dsp::filter_circular(dry, [&](double x, std::size_t) { return dc.highpass(x); });
  // Must come last, because filtering afterwards would change the levels at the chosen seam.
  rotate_to_quiet_seam(dry);
  return {std::move(dry), {}};
}

// Builds a line from a one-bar rhythm in which "X" stands for each bar's chord in turn.
std::string comp(std::string_view rhythm, const std::vector<std::string>& chords) {
  std::string out;
  for (std::size_t b = 0; b < chords.size(); ++b) {
    std::string bar(rhythm);
    // With the chord "A3+D4", the rhythm "r:1 X:1" becomes "r:1 A3+D4:1". The search resumes after
    // the inserted text, so a chord is never expanded again.
    for (std::size_t at = bar.find('X'); at != std::string::npos; at = bar.find('X', at)) {
      bar.replace(at, 1, chords[b]);
      at += chords[b].size();
    }
    out += bar;
    // The trailing bar line is harmless to parse_line, which skips it as a separator. In a drum
    // pattern it would open an empty bar and be rejected.
    out += " | ";
  }
  return out;
}

// Gives times + 1 bars in all, with no bar line after the last one, as parse_drums requires.
std::string repeat_bar(std::string_view bar, int times, std::string_view last) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += bar;
    out += '|';
  }
  out += last;
  return out;
}

// Collects parse results into tracks, keeping the first error.
class SongBuilder {
 public:
  explicit SongBuilder(Song song) : song_(std::move(song)) {}

  // The text is parsed even after an earlier failure, but add then discards the result, so a score
  // can make its calls in a row and leave the error to render().
  void line(Instrument instrument, double gain, double reverb, double articulation,
            std::string_view text, int transpose = 0) {
    add(instrument, gain, reverb, articulation, transpose, parse_line(text), true);
  }

  void drums(Instrument instrument, double gain, double reverb, std::string_view pattern) {
    // No length check is needed: parse_drums places its steps only within the bars of the loop.
    add(instrument, gain, reverb, 1.0, 0, parse_drums(pattern, song_.timing), false);
  }

  Result<Signal> render() {
    if (!error_.empty()) return {std::nullopt, error_};
    return render_song(song_);
  }

 private:
  void add(Instrument instrument, double gain, double reverb, double articulation, int transpose,
           Result<std::vector<Note>> notes, bool check_length) {
    if (!error_.empty()) return;
    if (!notes.ok()) {
      error_ = notes.error;
      return;
    }
    if (check_length) {
      double end = 0.0;
      // Only sounding notes count, so a rest at the end may run past the loop. A line that is too
      // short is accepted and leaves silence.
      for (const Note& n : *notes.value) end = std::max(end, n.beat + n.length);
      const double beats = song_.timing.bars * song_.timing.beats_per_bar;
      // The tolerance absorbs rounding in the sum of fractional lengths.
      if (!notes.value->empty() && end > beats + 1e-9) {
        error_ = "line lasts " + std::to_string(end) + " beats but the loop has " +
                 std::to_string(beats);
        return;
      }
    }
    // Tracks are rendered in the order they are added, which also fixes the order of the random
    // draws.
    song_.tracks.push_back(
        {instrument, gain, reverb, articulation, transpose, std::move(*notes.value)});
  }

  Song song_;
  std::string error_;
};

}  // namespace

Result<int> parse_pitch(std::string_view text) {
  static constexpr int kSteps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') {
    return {std::nullopt, "bad note name '" + std::string(text) + "'"};
  }
  // Semitones above C, since octave numbers change at C and not at A.
  int semitone = kSteps[text[0] - 'A'];
  std::size_t pos = 1;
  if (text[pos] == '#') {
    ++semitone;
    ++pos;
  } else if (text[pos] == 'b') {
    --semitone;
    ++pos;
  }
  int octave = 0;
  const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), octave);
  // The end check rejects trailing characters, as in "A4x". A name such as "A#" leaves no digits
  // and fails here too.
  if (ec != std::errc{} || end != text.data() + text.size() || octave < 0 || octave > 8) {
    return {std::nullopt, "bad octave in note '" + std::string(text) + "'"};
  }
  // MIDI numbering, with C4 at 60: "A4" gives 12 * 5 + 9 = 69 and "Bb3" gives 12 * 4 + 10 = 58.
  // "Cb4" correctly falls to 59, the same key as B3.
  return {12 * (octave + 1) + semitone, {}};
}

Result<std::vector<Note>> parse_line(std::string_view text) {
  std::vector<Note> notes;
  double beat = 0.0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = text.find_first_not_of(" \t\n|", pos);
    if (begin == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n|", begin);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(begin, end - begin);
    pos = end;

    const std::size_t colon = token.find(':');
    if (colon == std::string_view::npos) {
      return {std::nullopt, "note '" + std::string(token) + "' has no ':length'"};
    }
    std::string_view length_text = token.substr(colon + 1);
    double velocity = 1.0;
    // Split the velocity off first, as the length must then use up all the remaining text.
    if (const std::size_t at = length_text.find('@'); at != std::string_view::npos) {
      const std::string_view vel = length_text.substr(at + 1);
      const auto [vend, vec] = std::from_chars(vel.data(), vel.data() + vel.size(), velocity);
      if (vec != std::errc{} || vend != vel.data() + vel.size() || velocity < 0.0 ||
          velocity > 1.0) {
        return {std::nullopt, "bad velocity in '" + std::string(token) + "'"};
      }
      length_text = length_text.substr(0, at);
    }
    double length = 0.0;
    const auto [lend, lec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    if (lec != std::errc{} || lend != length_text.data() + length_text.size() || length <= 0.0) {
      return {std::nullopt, "bad length in '" + std::string(token) + "'"};
    }

    const std::string_view pitches = token.substr(0, colon);
    if (pitches != "r") {
      Note note{beat, length, {}, velocity};
      std::size_t p = 0;
      // The <= lets an empty piece reach parse_pitch and fail, so "A3+" and a missing pitch are
      // errors. For "A3+D4", p goes 0, 3, 6 and stops beyond the size of 5.
      while (p <= pitches.size()) {
        std::size_t plus = pitches.find('+', p);
        if (plus == std::string_view::npos) plus = pitches.size();
        const Result<int> midi = parse_pitch(pitches.substr(p, plus - p));
        if (!midi.ok()) return {std::nullopt, midi.error};
        note.pitches.push_back(*midi.value);
        p = plus + 1;
      }
      notes.push_back(std::move(note));
    }
    // Rests advance the time as well; that is their only effect.
    beat += length;
  }
  return {std::move(notes), {}};
}

Result<std::vector<Note>> parse_drums(std::string_view pattern, const MusicTiming& timing) {
  // Starts with one bar because each bar line opens another. A bar line at either end therefore
  // leaves an empty bar, which the step count rejects.
  std::vector<std::string> bars(1);
  for (char c : pattern) {
    if (c == '|') {
      bars.emplace_back();
    } else if (c != ' ') {
      bars.back().push_back(c);
    }
  }
  // Four steps per beat: a bar of 3 beats needs 12 characters and one of 4 needs 16, not counting
  // spaces.
  const auto steps = static_cast<std::size_t>(timing.beats_per_bar * 4);
  for (const std::string& bar : bars) {
    if (bar.size() != steps) {
      return {std::nullopt, "drum bar '" + bar + "' needs " + std::to_string(steps) + " steps"};
    }
  }
  // The pattern must fit a whole number of times, or the last repeat would be cut off at the loop
  // point.
  if (timing.bars % static_cast<int>(bars.size()) != 0) {
    return {std::nullopt, "drum pattern of " + std::to_string(bars.size()) +
                              " bars does not divide a loop of " + std::to_string(timing.bars)};
  }
  std::vector<Note> notes;
  for (int b = 0; b < timing.bars; ++b) {
    const std::string& bar = bars[static_cast<std::size_t>(b) % bars.size()];
    for (std::size_t i = 0; i < steps; ++i) {
      double velocity = 0.0;
      switch (bar[i]) {
        case '.':
          continue;
        case 'o':
          velocity = 0.5;
          break;
        case 'x':
          velocity = 0.8;
          break;
        case 'X':
          velocity = 1.0;
          break;
        default:
          return {std::nullopt, std::string("unknown drum step '") + bar[i] + "'"};
      }
      // In 4/4, step 6 of the third bar (b = 2) falls on beat 8 + 1.5 = 9.5. Such half-beat steps
      // are the ones that swing moves later.
      const double beat = b * timing.beats_per_bar + static_cast<double>(i) * 0.25;
      // The drum voices ignore the pitch, but one entry is needed because render_song makes one
      // voice per pitch.
      notes.push_back({beat, 0.25, {60}, velocity});
    }
  }
  return {std::move(notes), {}};
}

// The lines are written as eight bars of three beats, 24 in all. A different metre would also need
// new drum patterns, which have 12 steps per bar.
Result<dsp::Signal> main_menu() {
  SongBuilder song(Song{kMainMenuTiming, 0.5, 0.84, 0.3, 0.3, dsp::seed_from("MainMenu"), {}});
  const std::vector<std::string> chords = {"A3+D4+F#4", "B3+D4+F#4", "B3+E4+G4", "A3+C#4+E4",
                                           "A3+D4+F#4", "B3+D4+G4",  "B3+E4+G4", "A3+C#4+G4"};
  song.line(Instrument::kPiano, 0.22, 0.5, 0.9, comp("r:1 X:1 X:1", chords));
  song.line(Instrument::kPad, 0.05, 0.6, 1.0, comp("X:3", chords));
  song.line(Instrument::kBass, 0.32, 0.2, 0.9,
            "D3:2 A2:1 | B2:2 F#3:1 | E3:2 B2:1 | A2:2 E3:1 | D3:2 A2:1 | G2:2 D3:1 | "
            "E3:2 B2:1 | A2:2 E3:1");
  song.line(Instrument::kFlute, 0.42, 0.6, 0.95,
            "F#5:2 E5:.5 D5:.5 | D5:1 B4:2 | G4:1 B4:1 E5:1 | C#5:2 A4:1 | "
            "F#5:1.5 G5:.5 A5:1 | B5:2 G5:1 | G5:1 F#5:1 E5:1 | E5:1 C#5:1 D5:.5 E5:.5");
  // A rest may span several bars: 12 + 3 + 3 + 6 gives the full 24 beats, with the bell heard only
  // in bars five and six.
  song.line(Instrument::kBell, 0.12, 0.7, 1.0, "r:12 | F#6:1.5 G6:.5 A6:1 | B6:2 G6:1 | r:6");
  song.drums(Instrument::kShaker, 0.5, 0.2, "o.x.o.x.o.x.");
  song.drums(Instrument::kKick, 0.45, 0.0, "x...........");
  song.drums(Instrument::kRim, 0.4, 0.3, "........o...");
  return song.render();
}

Result<dsp::Signal> selection() {
  SongBuilder song(Song{kSelectionTiming, 0.5, 0.78, 0.35, 0.22, dsp::seed_from("Selection"), {}});
  const std::vector<std::string> chords = {"G3+B3+D4", "G3+B3+E4", "G3+C4+E4", "F#3+A3+D4",
                                           "G3+B3+D4", "G3+B3+E4", "A3+C4+E4", "F#3+A3+D4"};
  // The chords fall on the four offbeats of each bar, between the bass notes on the beat.
  song.line(Instrument::kPluck, 0.55, 0.3, 0.8,
            comp("r:.5 X:.5 r:.5 X:.5 r:.5 X:.5 r:.5 X:.5", chords));
  song.line(Instrument::kPizzBass, 0.95, 0.15, 0.85,
            "G2:1 G2:.5 D3:.5 G3:1 D3:1 | E2:1 E2:.5 B2:.5 E3:1 B2:1 | "
            "C3:1 C3:.5 G2:.5 C3:1 G2:1 | D3:1 D3:.5 A2:.5 D3:1 A2:1 | "
            "G2:1 G2:.5 D3:.5 G3:1 D3:1 | E2:1 E2:.5 B2:.5 E3:1 B2:1 | "
            "A2:1 A2:.5 E3:.5 A3:1 E3:1 | D3:1 D3:.5 A2:.5 D3:1 F#2:1");
  song.line(Instrument::kMarimba, 0.45, 0.35, 1.0,
            "B4:.5 D5:.5 G5:1 F#5:.5 G5:.5 D5:1 | E5:.5 D5:.5 B4:1 G4:.5 B4:.5 E5:1 | "
            "C5:.5 E5:.5 G5:1 A5:.5 G5:.5 E5:1 | F#5:1 E5:.5 D5:.5 A4:1 r:1 | "
            "B4:.5 D5:.5 G5:1 A5:.5 B5:.5 G5:1 | G5:.5 F#5:.5 E5:1 B4:1 E5:1 | "
            "C5:.5 E5:.5 A5:1 G5:.5 E5:.5 C5:1 | D5:1 F#5:.5 A5:.5 F#5:1 r:.5 A4:.5");
  song.line(Instrument::kBell, 0.1, 0.6, 1.0, "D6:.5 r:15.5 | D6:.5 r:13.5 E6:.5 F#6:.5 r:1");
  song.drums(Instrument::kKick, 0.32, 0.0, "x.......x.......");
  // Seven plain bars and one with an extra soft hit make an eight-bar pattern, so the loop's bar
  // count must be a multiple of eight.
  song.drums(Instrument::kSnare, 0.6, 0.3, repeat_bar("....x.......x...", 7, "....x.......x.o."));
  song.drums(Instrument::kHat, 0.45, 0.1, "o.x.o.x.o.x.o.x.");
  return song.render();
}

Result<dsp::Signal> game_play() {
  SongBuilder song(
      Song{kGamePlayTiming, 0.62, 0.75, 0.4, 0.18, dsp::seed_from("UncleGamePlay"), {}});
  const std::vector<std::string> chords = {"A3+C4+F4", "A3+D4+F4", "Bb3+D4+F4", "G3+C4+E4",
                                           "A3+C4+F4", "A3+D4+F4", "G3+Bb3+D4", "G3+Bb3+E4"};
  // The chords land on the second and fourth beats, together with the rim below.
  song.line(Instrument::kPiano, 0.32, 0.3, 0.5, comp("r:1 X:.5 r:1.5 X:.5 r:.5", chords));
  song.line(Instrument::kBass, 0.25, 0.1, 0.65,
            "F2:1 r:1 C3:1 r:.5 A2:.5 | D3:1 r:1 A2:1 r:.5 C3:.5 | "
            "Bb2:1 r:1 F2:1 r:.5 A2:.5 | C3:1 r:1 G2:1 r:.5 E2:.5 | "
            "F2:1 r:1 C3:1 r:.5 A2:.5 | D3:1 r:1 A2:1 r:.5 F2:.5 | "
            "G2:1 r:1 D3:1 r:.5 Bb2:.5 | C3:1 r:1 G2:1 r:.5 E2:.5");
  const std::string melody =
      "A4:.5 C5:.5 F5:1 E5:.5 F5:.5 C5:1 | D5:.5 F5:.5 A5:1 G5:.5 F5:.5 D5:1 | "
      "Bb4:.5 D5:.5 F5:1 G5:.5 F5:.5 D5:1 | E5:1 G5:.5 E5:.5 C5:1.5 r:.5 | "
      "F5:.5 E5:.5 F5:.5 G5:.5 A5:1 F5:1 | A5:.5 G5:.5 F5:.5 E5:.5 D5:1 A4:1 | "
      "Bb4:.5 D5:.5 G5:1 F5:.5 D5:.5 Bb4:1 | C5:1 E5:.5 G5:.5 Bb4:1 r:.5 G4:.5";
  song.line(Instrument::kClarinet, 0.3, 0.3, 0.8, melody);
  // Doubles the clarinet an octave lower from the same text, so a change to the melody reaches
  // both parts.
  song.line(Instrument::kMarimba, 0.2, 0.2, 1.0, melody, -12);
  song.drums(Instrument::kKick, 0.34, 0.0, "x.......x.......");
  song.drums(Instrument::kRim, 0.36, 0.2, "....x.......x...");
  song.drums(Instrument::kHat, 0.4, 0.1, "X.o.x.o.X.o.x.o.");
  return song.render();
}

}  // namespace synth::music
