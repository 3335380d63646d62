#pragma once
// Music loops: a tiny sequencer with a note notation, a few instruments and the game's three
// tunes. Loops are rendered circularly, so note tails and reverb wrap from the end to the start.

#include <cstdint>
#include <string_view>
#include <vector>

#include "tools/synth/dsp.h"
#include "tools/synth/synth.h"

namespace synth::music {

inline constexpr MusicTiming kMainMenuTiming{90, 3, 8};
inline constexpr MusicTiming kSelectionTiming{120, 4, 8};
inline constexpr MusicTiming kGamePlayTiming{100, 4, 8};

/// One note or chord: start and length in beats, MIDI pitches (empty never), velocity 0..1.
struct Note {
  double beat = 0.0;
  double length = 0.0;
  std::vector<int> pitches;
  double velocity = 1.0;
};

/// Parses a note name such as "C4", "F#5" or "Bb2" to a MIDI number; an error for anything else.
Result<int> parse_pitch(std::string_view text);

/// Parses a line of consecutive notes "PITCH[+PITCH...]:BEATS[@VELOCITY]" or "r:BEATS" (rest),
/// separated by spaces; "|" marks bars for the reader and is ignored.
Result<std::vector<Note>> parse_line(std::string_view text);

/// Parses a drum grid with four steps per beat: '.' rest, 'o' soft, 'x' normal, 'X' accent; bars
/// are separated by '|' and repeated to fill `timing` when fewer bars are given.
Result<std::vector<Note>> parse_drums(std::string_view pattern, const MusicTiming& timing);

/// Renders the relaxed main-menu waltz (D major, 3/4).
Result<dsp::Signal> main_menu();
/// Renders the playful client-selection tune (G major, 4/4).
Result<dsp::Signal> selection();
/// Renders the light, bouncy shuffle for gameplay in the salon (F major, 4/4).
Result<dsp::Signal> game_play();

}  // namespace synth::music
