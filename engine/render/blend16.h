// Premultiplied blending of pixels widened to 16-bit lanes, shared by the sprite and strip
// rasterisers.
#pragma once
#if defined(__SSE2__)
#include <emmintrin.h>

namespace engine::blend16 {

// x * m / 255 rounded down, in 16-bit lanes (x, m at most 255). For every product p up to
// 255 * 255 the quotient is (p + 1 + (p >> 8)) >> 8, and also p * 0x8081 / 2^23: natively one
// multiply-high and a shift instead of two adds and two shifts. wasm SIMD has no multiply-high
// (the browser's _mm_mulhi_epu16 is two widening multiplies and a shuffle), so the browser adds.
inline __m128i mul255(__m128i x, __m128i m) {
  x = _mm_mullo_epi16(x, m);
#if defined(__EMSCRIPTEN__)
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), _mm_set1_epi16(1)),
                        8);
#else
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(short(0x8081))), 7);
#endif
}

// Premultiplied source-over of two pixels in 16-bit lanes over two target pixels.
inline __m128i over16(__m128i s16, __m128i d16) {
  __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xff), 0xff);
  return _mm_add_epi16(s16, mul255(d16, _mm_sub_epi16(_mm_set1_epi16(255), a)));
}

}  // namespace engine::blend16
#endif
