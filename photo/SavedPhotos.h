// The photos the player saved: the Base64 JPEG text of photo n under "PhotoSaved<n>", n counting
// from 0, and their number under "PhotoId".
#pragma once
#include <string>

#include "platform/store.h"

namespace photo {

// The key photo `n` is saved under.
std::string saved_photo_key(int n);

// How many photos there are to show and where the next save goes: "PhotoId", but never more than
// the photos actually stored one after another from the first, so a count that came from
// somewhere else never decides how much the album builds or where a save writes.
int saved_photo_count(const engine::Store& store);

}  // namespace photo
