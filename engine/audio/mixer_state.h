// Which mixer device is open now, shared by the clips and the audio system.
#pragma once
#include <cstdint>

namespace engine::audio_detail {

// Counts device openings; a chunk converted for an earlier opening is made again.
std::uint64_t mixer_generation();
// Whether a device is open now.
bool mixer_open();
// Records an opened device (a new generation) or its closing.
void set_mixer_open(bool open);

}  // namespace engine::audio_detail
