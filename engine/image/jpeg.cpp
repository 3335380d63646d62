#include <climits>
#include <exception>
#include <memory>

#include <turbojpeg.h>

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {

using image_detail::fail;

namespace {

// One TurboJPEG handle per call: handles hold per-image state and are not shareable, and
// creating one costs microseconds next to any real image.
struct TjHandleDeleter {
  void operator()(void* h) const { tjDestroy(h); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
  void operator()(unsigned char* p) const { tjFree(p); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

std::string tj_error(tjhandle h) {
  const char* msg = tjGetErrorStr2(h);
  return msg ? msg : "unknown TurboJPEG error";
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_jpeg(const Image& img, int quality,
                                                     std::string* error) {
  constexpr std::string_view kCall = "encode_jpeg";
  if (std::string why = image_detail::check_image(img); !why.empty()) {
    return fail(error, kCall, why);
  }
  if (quality < 1 || quality > 100) {
    return fail(error, kCall, "quality " + std::to_string(quality) + " is outside 1..100");
  }
  try {
    TjHandle handle(tjInitCompress());
    if (!handle) return fail(error, kCall, "tjInitCompress: " + tj_error(nullptr));

    // A worst-case buffer up front lets TurboJPEG write straight into it (no regrowth); it is
    // malloc'ed, not zeroed, so only the pages actually written cost anything.
    unsigned long capacity = tjBufSize(img.width, img.height, TJSAMP_420);
    if (capacity == static_cast<unsigned long>(-1) || capacity > INT_MAX) {
      return fail(error, kCall, "tjBufSize: " + tj_error(nullptr));
    }
    TjBuffer buffer(tjAlloc(static_cast<int>(capacity)));
    if (!buffer) return fail(error, kCall, "out of memory for the JPEG buffer");
    unsigned char* out = buffer.get();
    unsigned long size = capacity;
    if (tjCompress2(handle.get(), img.rgba.data(), img.width, 0, img.height, TJPF_RGBA, &out, &size,
                    TJSAMP_420, quality, TJFLAG_NOREALLOC) != 0) {
      return fail(error, kCall, "tjCompress2: " + tj_error(handle.get()));
    }
    return std::vector<std::uint8_t>(out, out + size);
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

std::optional<Image> decode_jpeg(std::span<const std::uint8_t> bytes, int scale_denom,
                                 std::string* error) {
  constexpr std::string_view kCall = "decode_jpeg";
  if (scale_denom != 1 && scale_denom != 2 && scale_denom != 4 && scale_denom != 8) {
    return fail(error, kCall,
                "scale_denom " + std::to_string(scale_denom) + " is not 1, 2, 4 or 8");
  }
  if (bytes.empty()) return fail(error, kCall, "no data");
  try {
    TjHandle handle(tjInitDecompress());
    if (!handle) return fail(error, kCall, "tjInitDecompress: " + tj_error(nullptr));

    const auto size = static_cast<unsigned long>(bytes.size());
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), bytes.data(), size, &width, &height, &subsamp,
                            &colorspace) != 0) {
      return fail(error, kCall, "not a readable JPEG: " + tj_error(handle.get()));
    }
    // The declared size decides the decoder's own buffers too, whatever the reduction.
    if (std::string why = image_detail::check_size(width, height); !why.empty()) {
      return fail(error, kCall, "declared " + why);
    }
    const tjscalingfactor factor{1, scale_denom};
    const int out_w = TJSCALED(width, factor), out_h = TJSCALED(height, factor);
    if (std::string why = image_detail::check_size(out_w, out_h); !why.empty()) {
      return fail(error, kCall, why);
    }

    Image img;
    img.width = out_w;
    img.height = out_h;
    img.rgba.resize(static_cast<std::size_t>(out_w) * out_h * 4);
    // Warnings (truncated or corrupt data) fail the call either way; STOPONWARNING just stops
    // at the first one instead of decoding the rest of the picture as grey.
    // LIMITSCANS: guards against progressive files built to take minutes to decode.
    if (tjDecompress2(handle.get(), bytes.data(), size, img.rgba.data(), out_w, 0, out_h, TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
      return fail(error, kCall, "tjDecompress2: " + tj_error(handle.get()));
    }
    return img;
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

namespace image_detail {

bool jpeg_size(std::span<const std::uint8_t> bytes, int* width, int* height, std::string* error) {
  TjHandle handle(tjInitDecompress());
  if (!handle) return report(error, "jpeg_size", "tjInitDecompress: " + tj_error(nullptr)), false;
  int subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                          width, height, &subsamp, &colorspace) != 0) {
    report(error, "jpeg_size", "not a readable JPEG: " + tj_error(handle.get()));
    return false;
  }
  return true;
}

}  // namespace image_detail

}  // namespace engine
