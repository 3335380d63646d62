// Which mixer device is open now, shared by the clips and the audio system.
#pragma once
#include <cstdint>
#include <memory>
#include <shared_mutex>

#include <nlohmann/json_fwd.hpp>

namespace engine::audio_detail {

// Counts device openings; a chunk converted for an earlier opening is made again.
std::uint64_t mixer_generation();
// Whether a device is open now.
bool mixer_open();
// Records an opened device (a new generation) or its closing.
void set_mixer_open(bool open);
// Held shared while a clip is converted (the conversion reads the open device's format) or freed,
// and exclusively while the device closes, so it never closes under a conversion on a worker.
std::shared_mutex& device_mutex();
// Has every clip still held converted ahead for the device just opened, on the job queue.
void convert_live_clips_ahead();
// Loads ahead the clips a scene document names and converts them for the open device, when the
// current world reads its scenes in the background: on a worker (such a read) it waits for the
// conversions, on the frame's thread it leaves them to the job queue. What keeps them, or nullptr.
std::shared_ptr<void> prefetch_clips(const nlohmann::json& doc);

}  // namespace engine::audio_detail
