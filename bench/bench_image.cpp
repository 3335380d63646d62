// Image codec costs on one core. Budgets: Base64 of 400 KB under 2 ms each way; a JPEG q75
// encode of a 1080x1920 frame well under 20 ms (it shares that budget with the screen grab).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/image.h"

namespace {

using engine::Image;

// A portrait-like frame: vertical backdrop gradient, a shaded face disc, wavy hair strands and
// sensor-like noise, so the encoder sees edges, texture and smooth areas as in a real capture.
Image portrait_frame(int w, int h) {
  Image img = engine::make_image(w, h);
  // The fixed seed gives the same noise on each run, so encoded sizes and timings can be compared
  // between runs.
  std::minstd_rand rng(42);
  const double cx = w * 0.5, cy = h * 0.42, radius = w * 0.3;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double r = 40 + 120.0 * y / h, g = 60 + 80.0 * x / w, b = 150 - 90.0 * y / h;
      // Scaling dy by 0.8 makes the disc an upright ellipse: at 1080x1920 it reaches 324 pixels
      // sideways and 324 / 0.8 = 405 pixels up and down.
      const double dx = x - cx, dy = (y - cy) * 0.8;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (d < radius) {
        const double shade = 1.0 - 0.35 * d / radius;
        r = 235 * shade, g = 190 * shade, b = 160 * shade;
      }
      // Strands repeat about every 70 pixels across (2 pi / 0.09), and the inner sine shifts them
      // by up to 6 radians, about 67 pixels, as y changes. Testing this after the disc lets hair
      // cover the face, but only above the disc's centre.
      const double strand = std::sin(x * 0.09 + std::sin(y * 0.013) * 6.0);
      if (y < cy && strand > 0.55) {
        const double k = 0.5 + 0.5 * std::sin(y * 0.05);
        r = 90 + 60 * k, g = 50 + 30 * k, b = 20 + 10 * k;
      }
      // One draw from -6 to 6 is shared by all three channels, so the noise changes brightness
      // more than hue.
      const int n = static_cast<int>(rng() % 13) - 6;
      std::uint8_t* p = img.pixel(x, y);
      // Converting an out-of-range double to a byte is undefined, hence the clamp. The present
      // colours with noise stay within 14 to 241, so it matters only if the palette changes.
      p[0] = static_cast<std::uint8_t>(std::clamp(r + n, 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + n, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + n, 0.0, 255.0));
      p[3] = 255;
    }
  }
  return img;
}

const Image& frame() {
  // Built on the first call and then shared, so the returned reference stays valid for the
  // benchmarks that use it.
  static const Image img = portrait_frame(1080, 1920);
  return img;
}

std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::mt19937 rng(1);
  for (auto& v : bytes) v = static_cast<std::uint8_t>(rng());
  return bytes;
}

// 409,600 raw bytes, which become roughly 546,000 Base64 characters.
constexpr std::size_t kBase64Size = 400 * 1024;

void BM_JpegEncodeQ75_1080x1920(benchmark::State& state) {
  // Fetching the frame before the loop keeps its construction out of the timing.
  const Image& img = frame();
  std::size_t out = 0;
  for (auto _ : state) {
    auto jpeg = engine::encode_jpeg(img, 75);
    if (!jpeg) {
      state.SkipWithError("encode_jpeg failed");
      return;
    }
    out = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  // The size comes from the last iteration, which is enough because each one encodes the same
  // frame.
  state.counters["jpeg_KiB"] = static_cast<double>(out) / 1024.0;
  // Throughput counts the raw RGBA input, 1080 * 1920 * 4 = 8,294,400 bytes a frame, not the JPEG
  // output.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(img.rgba.size()));
}
BENCHMARK(BM_JpegEncodeQ75_1080x1920)->Unit(benchmark::kMillisecond);

// The album's thumbnail and full-size paths.
void BM_JpegDecode_1080x1920(benchmark::State& state) {
  const auto jpeg = engine::encode_jpeg(frame(), 75);
  // The Arg values registered below arrive here: 1 for the full-size path, 4 for the thumbnail.
  const int denom = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto img = engine::decode_jpeg(*jpeg, denom);
    if (!img) {
      state.SkipWithError("decode_jpeg failed");
      return;
    }
    benchmark::DoNotOptimize(img->rgba.data());
  }
}
BENCHMARK(BM_JpegDecode_1080x1920)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PngEncode_1080x1920(benchmark::State& state) {
  for (auto _ : state) {
    auto png = engine::encode_png(frame());
    if (!png) {
      state.SkipWithError("encode_png failed");
      return;
    }
    benchmark::DoNotOptimize(png->data());
  }
}
BENCHMARK(BM_PngEncode_1080x1920)->Unit(benchmark::kMillisecond);

void BM_Base64Encode_400KB(benchmark::State& state) {
  const auto bytes = random_bytes(kBase64Size);
  for (auto _ : state) {
    std::string text = engine::base64_encode(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Size));
}
BENCHMARK(BM_Base64Encode_400KB)->Unit(benchmark::kMicrosecond);

void BM_Base64Decode_400KB(benchmark::State& state) {
  const std::string text = engine::base64_encode(random_bytes(kBase64Size));
  for (auto _ : state) {
    auto bytes = engine::base64_decode(text);
    if (!bytes) {
      state.SkipWithError("base64_decode failed");
      return;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
  // Counts decoded bytes rather than characters read, so the rate compares directly with the
  // encoder's.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBase64Size));
}
BENCHMARK(BM_Base64Decode_400KB)->Unit(benchmark::kMicrosecond);

// One hair strand in one colour at 2x, as the wardrobe bakes them.
void BM_SvgStrandTemplate(benchmark::State& state) {
  const std::string_view strand =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="256">)"
      R"(<path d="M32 0 C 10 80, 54 170, 28 256" stroke="{{COLOR}}" stroke-width="9" )"
      R"(fill="none" stroke-linecap="round"/></svg>)";
  for (auto _ : state) {
    // The colour is substituted inside the loop, so the time covers filling the template as well
    // as parsing and drawing it.
    auto img =
        engine::rasterize_svg(engine::fill_svg_template(strand, "{{COLOR}}", "#8a4b22"), 2.0f);
    if (!img) {
      state.SkipWithError("rasterize_svg failed");
      return;
    }
    benchmark::DoNotOptimize(img->rgba.data());
  }
}
BENCHMARK(BM_SvgStrandTemplate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
