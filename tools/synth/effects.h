#pragma once
// Sound effects of the game. Each generator returns an unnormalised signal at dsp::kRate; the
// catalogue sets the final level. Loops are built to be exactly periodic over their length.

#include "tools/synth/dsp.h"

namespace synth::effects {

/// Soft UI pop: a sine whose pitch drops quickly, with a faint tick (~60 ms).
dsp::Signal button_click(dsp::Rng& rng);
/// Rising blip with an airy whoosh for picking a tool up (~200 ms).
dsp::Signal tool_pick_up(dsp::Rng& rng);
/// Muted two-note descending thud for something that cannot be chosen (~250 ms).
dsp::Signal locked_selection(dsp::Rng& rng);
/// Bright rising bell arpeggio with sparkles for choosing a client (~700 ms).
dsp::Signal scene_selection(dsp::Rng& rng);
/// Camera shutter: click, short mechanism whirr and clack (~300 ms).
dsp::Signal camera_shutter(dsp::Rng& rng);
/// Paper page flip: band-passed noise swoosh with grain and a soft flap (~400 ms).
dsp::Signal page_change(dsp::Rng& rng);
/// Completion jingle: marimba arpeggio into a bell chord with sparkles (~1.2 s).
dsp::Signal register_jingle(dsp::Rng& rng);
/// Gentle attention ping with a quiet echo (~400 ms).
dsp::Signal indicator(dsp::Rng& rng);
/// Hair dryer loop: motor hum, fan whine and airy noise (2 s, seamless).
dsp::Signal hair_dryer(dsp::Rng& rng);
/// Electric trimmer loop: band-limited buzz through casing resonances (1.5 s, seamless).
dsp::Signal machine(dsp::Rng& rng);
/// Razor loop: two filtered-noise scrape strokes with stubble crackle (0.8 s, seamless).
dsp::Signal razor(dsp::Rng& rng);
/// Aerosol spray hiss loop (1.5 s, seamless).
dsp::Signal hair_grow(dsp::Rng& rng);
/// Softer brush-on dye spray loop with brushing strokes (1.5 s, seamless).
dsp::Signal hair_colour(dsp::Rng& rng);
/// Running shower loop: water noise and droplets (3 s, seamless).
dsp::Signal shower(dsp::Rng& rng);
/// Foamy squelch with bubbles (~0.8 s).
dsp::Signal shampoo(dsp::Rng& rng);
/// Towel rub: three soft cloth-friction strokes (~0.6 s).
dsp::Signal towel(dsp::Rng& rng);
/// Brush stroke through hair: swish plus bristle ticks (~0.5 s).
dsp::Signal hair_brush(dsp::Rng& rng);
/// Scissors snip: blade slide ending in a metallic click (~150 ms).
dsp::Signal scissor(dsp::Rng& rng);
/// Hair straightener: clamp click then hot sizzle (~0.7 s).
dsp::Signal straightener(dsp::Rng& rng);
/// Curling iron: click, short sizzle and a springy release (~0.7 s).
dsp::Signal curler(dsp::Rng& rng);
/// Wax strip pressed on: soft thump and a sticky smoothing (~0.4 s).
dsp::Signal wax_strip_apply(dsp::Rng& rng);
/// Wax strip ripped off: sharp crackling noise burst with fast decay (~0.3 s).
dsp::Signal wax_strip_remove(dsp::Rng& rng);

}  // namespace synth::effects
