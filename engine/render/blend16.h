// Premultiplied blending of pixels widened to 16-bit lanes, shared by the sprite and strip
// rasterisers.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

namespace engine::blend16 {

// x * m / 255 in 16-bit lanes (x, m at most 255).
inline __m128i mul255(__m128i x, __m128i m) {
  const __m128i one = _mm_set1_epi16(1);
  x = _mm_mullo_epi16(x, m);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
}

// Premultiplied source-over of two pixels in 16-bit lanes over two target pixels.
inline __m128i over16(__m128i s16, __m128i d16) {
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
  return _mm_add_epi16(s16, mul255(d16, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}

}  // namespace engine::blend16
#endif
