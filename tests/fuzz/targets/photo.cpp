// A saved photo of any bytes: the Base64 text as the album decodes it for a slot (the first byte
// picks the slot's size), and the bytes themselves as a JPEG or PNG file.
#include "photo/PhotoDecoder.h"
#include "platform/image.h"
#include "tests/fuzz/fuzz.h"

namespace {

int fuzz_photo(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int need = data[0] * 4;  // 0: full size
  const std::string text(fuzz::text(data + 1, size - 1));
  photo::DecodeJob job;
  photo::decode_photo(job, text, need, need * 16 / 9);
  if (job.image && (job.image->empty() || job.error.size() > 0)) std::abort();

  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  int w = 0, h = 0;
  if (engine::image_size(bytes, &w, &h)) {
    if (auto img = engine::decode_image(bytes)) {
      if (img->width != w || img->height != h) std::abort();
      (void)engine::shrink_image(*img, 1 + data[0] % 7);
    }
    if (engine::is_jpeg(bytes)) (void)engine::decode_jpeg(bytes, 8);
  }
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("photo", fuzz_photo)
