/*
 * Turns SVG text or an SVG file into straight-alpha RGBA pixels through librsvg and Cairo, or
 * reports the document's size without drawing it. The entry points obtain a parsed handle, either
 * directly or through parse_text, and pass it to render, or to checked_size when only measuring.
 * render goes through the same checked_size before it scales, so drawing and measuring agree on
 * the document's size. Failures leave their message through fail and come back as an empty
 * optional, and the public functions turn standard exceptions into that same form.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <cstdlib>
#include <memory>
#include <string>

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <spdlog/fmt/fmt.h>

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {

using image_detail::fail;
using image_detail::svg_output_side;

namespace {

// Set before main, while the program is still one thread: librsvg's filter pool reads it when it
// starts, and would otherwise start one spinning thread per core for every rasterising thread
// to share.
const bool g_filter_threads_set = [] {
  // With overwrite at 0, a value already present in the environment wins over kSvgFilterThreads.
  setenv("RAYON_NUM_THREADS", std::to_string(kSvgFilterThreads).c_str(), /*overwrite=*/0);
  return true;
}();

// One deleter serves handles, files and streams, since all are GObjects. It drops just the
// reference held here, so an object that something else still references lives on. unique_ptr
// skips the deleter for null, so a failed constructor needs no special case.
struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using RsvgHandlePtr = std::unique_ptr<RsvgHandle, GObjectDeleter>;
using GFilePtr = std::unique_ptr<GFile, GObjectDeleter>;

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes ownership of a GError and returns its text.
std::string take_error(GError* err) {
  if (!err) return "unknown librsvg error";
  // The text is copied out before g_error_free releases the memory it sits in.
  std::string msg = err->message ? err->message : "unknown librsvg error";
  g_error_free(err);
  // libxml2's messages end in a newline, which would split our log line.
  while (!msg.empty() && std::isspace(static_cast<unsigned char>(msg.back()))) msg.pop_back();
  return msg;
}

// The document's size in CSS pixels: its width/height when they are absolute, else its
// viewBox (a template drawn with only a viewBox renders at that size).
bool intrinsic_size(RsvgHandle* handle, double& width, double& height) {
  // This succeeds only when both sides convert to pixels without a viewport; a percentage or a
  // missing side makes it return false. The viewBox then decides: viewBox "0 0 100 50" with no
  // width or height gives 100x50.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
  gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewbox{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox,
                                       &viewbox);
  if (!has_viewbox) return false;
  width = viewbox.width;
  height = viewbox.height;
  return true;
}

// Cairo ARGB32 is premultiplied, one native-endian 32-bit word per pixel (alpha in the top
// byte), rows `stride` bytes apart.
void unpremultiply_into(const unsigned char* data, int stride, Image& img) {
  for (int y = 0; y < img.height; ++y) {
    // Rows are found through the stride, not width * 4, because Cairo may pad them. The cast makes
    // the offset a size_t product, which an int could overflow on a large picture.
    const unsigned char* row = data + static_cast<std::size_t>(y) * stride;
    std::uint8_t* out = img.pixel(0, y);
    for (int x = 0; x < img.width; ++x, out += 4) {
      std::uint32_t p;
      // Reading the pixel as a whole word keeps the shifts below right on either byte order, and
      // memcpy does it without alignment or aliasing trouble.
      std::memcpy(&p, row + static_cast<std::size_t>(x) * 4, 4);
      const std::uint32_t a = p >> 24;
      std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // Zero alpha has no colour to recover and would divide by zero below, so the pixel becomes
      // transparent black.
      if (a == 0) {
        r = g = b = 0;
      } else if (a < 255) {
        // Undoes the premultiplication, with a / 2 added to round to nearest. For a = 128 and r =
        // 64 this is (16320 + 64) / 128 = 128. The cap holds a channel that is larger than its
        // alpha at 255 instead of letting it wrap in the byte. Opaque pixels skip this, as their
        // channels are already straight.
        r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
      }
      out[0] = static_cast<std::uint8_t>(r);
      out[1] = static_cast<std::uint8_t>(g);
      out[2] = static_cast<std::uint8_t>(b);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
}

// The document's size, or a failure naming why it has none.
std::optional<SvgSize> checked_size(RsvgHandle* handle, std::string_view call, std::string* error) {
  double width = 0, height = 0;
  if (!intrinsic_size(handle, width, height)) {
    return fail(error, call, "the SVG has neither an absolute width/height nor a viewBox");
  }
  // A viewBox or width of zero parses but leaves nothing to draw, and infinities or NaN would
  // spoil the size arithmetic in render.
  if (!(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)) {
    return fail(error, call, fmt::format("the SVG size {}x{} is empty or invalid", width, height));
  }
  return SvgSize{width, height};
}

// Parses text; with a base file, relative references resolve beside it, else none is loaded.
RsvgHandlePtr parse_text(std::string_view svg_text, const std::string& base_file,
                         std::string_view call, std::string* error) {
  GError* err = nullptr;
  if (base_file.empty()) {
    RsvgHandlePtr handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg_text.data()),
                                                   svg_text.size(), &err));
    // fail is called here just to record the message; its nullopt is dropped and the null handle
    // tells the caller to stop.
    if (!handle) fail(error, call, "not a readable SVG: " + take_error(err));
    return handle;
  }
  RsvgHandlePtr handle(rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE));
  GFilePtr base(g_file_new_for_path(base_file.c_str()));
  // The base has to be set before the stream is read, because references are resolved against it
  // while loading. Only its location matters here: the document itself comes from svg_text.
  rsvg_handle_set_base_gfile(handle.get(), base.get());
  // The stream reads svg_text in place, without a copy or a free function, so the text must stay
  // alive until the synchronous read below has finished.
  std::unique_ptr<GInputStream, GObjectDeleter> stream(
      g_memory_input_stream_new_from_data(svg_text.data(), gssize(svg_text.size()), nullptr));
  if (!rsvg_handle_read_stream_sync(handle.get(), stream.get(), nullptr, &err)) {
    fail(error, call, "'" + base_file + "': " + take_error(err));
    return nullptr;
  }
  return handle;
}

// Draws a parsed document at `scale` and converts the result to an Image. `call` is the public
// function's name, used as the prefix of each message.
std::optional<Image> render(RsvgHandle* handle, float scale, std::string_view call,
                            std::string* error) {
  if (!std::isfinite(scale) || scale <= 0.0f) {
    return fail(error, call, fmt::format("scale {} must be positive and finite", scale));
  }
  auto size = checked_size(handle, call, error);
  if (!size) return std::nullopt;
  const double width = size->width, height = size->height;
  const double scaled_w = width * scale, scaled_h = height * scale;
  // Tested on the doubles, before svg_output_side casts to int, since a value beyond int's range
  // would make that cast undefined.
  if (scaled_w > kMaxImageSide || scaled_h > kMaxImageSide) {
    return fail(
        error, call,
        fmt::format("size {}x{} at scale {} exceeds the rasteriser limit", width, height, scale));
  }
  // Sides round up, so a scaled width of 10.5 gets 11 columns.
  const int out_w = svg_output_side(scaled_w), out_h = svg_output_side(scaled_h);
  if (std::string why = image_detail::check_size(out_w, out_h); !why.empty()) {
    return fail(error, call, why);
  }

  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, out_w, out_h));
  // Cairo reports failure through an object in an error state, not a null pointer, so the status
  // is what has to be checked. The same goes for the context below.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    return fail(error, call,
                std::string("cairo surface: ") +
                    cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    return fail(error, call,
                std::string("cairo context: ") + cairo_status_to_string(cairo_status(cr.get())));
  }
  // The viewport keeps the unrounded size, so the drawing is not stretched to the rounded-up
  // surface; at 10.5 wide, the eleventh column is half covered.
  const RsvgRectangle viewport{0.0, 0.0, scaled_w, scaled_h};
  GError* err = nullptr;
  if (!rsvg_handle_render_document(handle, cr.get(), &viewport, &err)) {
    return fail(error, call, "render: " + take_error(err));
  }
  // Finishes any pending drawing; Cairo requires this before the pixel memory is read directly.
  cairo_surface_flush(surface.get());

  Image img;
  img.width = out_w;
  img.height = out_h;
  img.rgba.resize(static_cast<std::size_t>(out_w) * out_h * 4);
  unpremultiply_into(cairo_image_surface_get_data(surface.get()),
                     cairo_image_surface_get_stride(surface.get()), img);
  return img;
}

}  // namespace

// Takes text alone and needs no path. The error text is prefixed with this function's name, also
// when the failure happens inside render.
std::optional<Image> rasterize_svg(std::string_view svg_text, float scale, std::string* error) {
  constexpr std::string_view kCall = "rasterize_svg";
  if (svg_text.empty()) return fail(error, kCall, "no SVG text");
  try {
    // Without a base file librsvg refuses every external reference, which is what we want for
    // text that may come from anywhere.
    GError* err = nullptr;
    RsvgHandlePtr handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg_text.data()),
                                                   svg_text.size(), &err));
    if (!handle) return fail(error, kCall, "not a readable SVG: " + take_error(err));
    return render(handle.get(), scale, kCall, error);
  } catch (const std::exception& e) {
    // Allocation failures, such as an image buffer that does not fit in memory, end up here as an
    // ordinary error.
    return fail(error, kCall, e.what());
  }
}

std::optional<Image> rasterize_svg_file(const std::string& path, float scale, std::string* error) {
  constexpr std::string_view kCall = "rasterize_svg_file";
  try {
    // A GFile for a plain path, so a name that looks like a URI is never fetched.
    GFilePtr file(g_file_new_for_path(path.c_str()));
    GError* err = nullptr;
    // Loading from a GFile also makes that file the base for relative references, so no separate
    // base has to be set as in parse_text.
    RsvgHandlePtr handle(
        rsvg_handle_new_from_gfile_sync(file.get(), RSVG_HANDLE_FLAGS_NONE, nullptr, &err));
    if (!handle) return fail(error, kCall, "'" + path + "': " + take_error(err));
    return render(handle.get(), scale, kCall, error);
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

std::optional<Image> rasterize_svg_from(std::string_view svg_text, const std::string& base_file,
                                        float scale, std::string* error) {
  constexpr std::string_view kCall = "rasterize_svg_from";
  if (svg_text.empty()) return fail(error, kCall, "no SVG text");
  try {
    RsvgHandlePtr handle = parse_text(svg_text, base_file, kCall, error);
    // parse_text has already reported the reason, so a second fail here would overwrite it.
    if (!handle) return std::nullopt;
    return render(handle.get(), scale, kCall, error);
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

// Returns the unscaled size in CSS pixels. Passing a side of it to svg_pixels with some scale
// gives the same pixel count that render computes for that scale.
std::optional<SvgSize> measure_svg(std::string_view svg_text, const std::string& base_file,
                                   std::string* error) {
  constexpr std::string_view kCall = "measure_svg";
  if (svg_text.empty()) return fail(error, kCall, "no SVG text");
  try {
    RsvgHandlePtr handle = parse_text(svg_text, base_file, kCall, error);
    if (!handle) return std::nullopt;
    return checked_size(handle.get(), kCall, error);
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

}  // namespace engine
