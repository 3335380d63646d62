#include "photo/SavedPhotos.h"

namespace photo {

std::string saved_photo_key(int n) {
  return "PhotoSaved" + std::to_string(n);
}

int saved_photo_count(const engine::Store& store) {
  const int claimed = store.get_int("PhotoId");
  // A save writes the photo and the count in one frame, so they are flushed together: the photos
  // below the count are all there unless the file was changed by something else.
  int n = 0;
  while (n < claimed && store.has_key(saved_photo_key(n))) ++n;
  return n;
}

}  // namespace photo
