// Decodes saved photos (Base64 text of a JPEG) on the engine's background workers, newest request
// first, so the album's frames stay smooth and the page the player sees fills before the pages
// behind it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/image.h"

namespace photo {

// One decode: the album slot keeps it and looks at `ready` each frame.
struct DecodeJob {
  std::atomic<bool> ready{false};
  // Set by a slot that no longer wants the picture: a decode not yet begun is skipped.
  std::atomic<bool> cancelled{false};
  // Set before `ready`: the picture, or nothing with `error` saying why.
  std::optional<engine::Image> image;
  std::string error;
  int scale_denom = 1;  // the picture is this many times smaller than the photo
};

// The largest JPEG reduction (1, 2, 4 or 8) that still gives at least `need_w` x `need_h`
// pixels for a `w` x `h` photo.
int pick_scale_denom(int w, int h, int need_w, int need_h);

// Decodes Base64 `text` into a picture at least need_w x need_h where the photo allows
// (0 = full size), on the calling thread.
void decode_photo(DecodeJob& job, const std::string& text, int need_w, int need_h);

// Queues a decode on the engine's background workers; the text is moved in. Urgent decodes (the
// page in view) are taken before all others.
std::shared_ptr<DecodeJob> decode_photo_async(std::string text, int need_w, int need_h,
                                              bool urgent = false);

// Taking a saved photo's text out of the store copies a few hundred kilobytes; a frame allows a
// few of those (the page in view always goes first). True when this frame still has room; frames
// are told apart by their number.
bool take_read_budget(std::int64_t frame);

// Waits until every queued decode has finished (for tests and benchmarks).
void wait_for_decodes();

}  // namespace photo
