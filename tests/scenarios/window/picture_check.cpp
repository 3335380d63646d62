// Checks that a screenshot of a window of another shape shows the game's default picture,
// scaled, with black bars around it:
//   picture_check WINDOW.png DEFAULT.png [NAME:X,Y,W,H ...]
// The game's rectangle is the largest 9:16 one in the window, centred. Each box (in 1080x1920
// reference pixels) must match the default picture scaled to that rectangle within a mean
// difference of kTolerance per channel; the whole picture is always checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/image.h"
#include "platform/render.h"

namespace {

// Art rasterised at another density and strands antialiased at another size differ a little.
constexpr double kTolerance = 6.0;

struct Box {
  std::string name;
  double x, y, w, h;  // reference pixels
};

// The mean of `img` over the source rectangle [x0, x1) x [y0, y1) (fractional pixels).
void area_mean(const engine::Image& img, double x0, double y0, double x1, double y1,
               double out[3]) {
  double sum[3] = {0, 0, 0}, weight = 0;
  for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y)
    for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
      if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
      double wx = std::min(x1, x + 1.0) - std::max(x0, double(x));
      double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
      double w = wx * wy;
      const std::uint8_t* p = img.pixel(x, y);
      for (int c = 0; c < 3; ++c) sum[c] += p[c] * w;
      weight += w;
    }
  for (int c = 0; c < 3; ++c) out[c] = weight > 0 ? sum[c] / weight : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: picture_check WINDOW.png DEFAULT.png [NAME:X,Y,W,H ...]\n");
    return 2;
  }
  std::string error;
  auto wide = engine::load_image_file(argv[1], &error);
  auto ref = wide ? engine::load_image_file(argv[2], &error) : std::nullopt;
  if (!wide || !ref) {
    std::fprintf(stderr, "picture_check: %s\n", error.c_str());
    return 2;
  }
  std::vector<Box> boxes{{"whole picture", 0, 0, 1080, 1920}};
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    auto colon = a.find(':');
    Box b{a.substr(0, colon), 0, 0, 0, 0};
    if (colon == std::string::npos ||
        std::sscanf(a.c_str() + colon + 1, "%lf,%lf,%lf,%lf", &b.x, &b.y, &b.w, &b.h) != 4) {
      std::fprintf(stderr, "picture_check: a box is NAME:X,Y,W,H, got \"%s\"\n", a.c_str());
      return 2;
    }
    boxes.push_back(b);
  }

  const engine::Letterbox lb = engine::Letterbox::fit(wide->width, wide->height);
  std::printf("window %dx%d: game %dx%d at %d,%d\n", wide->width, wide->height, lb.width, lb.height,
              lb.x, lb.y);
  int failures = 0;

  // The bars: every pixel outside the game's rectangle is opaque black.
  long long lit = 0, bar_pixels = 0;
  for (int y = 0; y < wide->height; ++y)
    for (int x = 0; x < wide->width; ++x) {
      if (lb.contains({x + 0.5f, y + 0.5f})) continue;
      ++bar_pixels;
      const std::uint8_t* p = wide->pixel(x, y);
      if (p[0] || p[1] || p[2] || p[3] != 255) ++lit;
    }
  std::printf("bars: %lld pixels, %lld not black\n", bar_pixels, lit);
  if (lit > 0) ++failures;

  // The game: the default picture scaled to the game's rectangle.
  const double sx = double(ref->width) / lb.width, sy = double(ref->height) / lb.height;
  for (const Box& b : boxes) {
    const int x0 = int(std::floor(b.x / 1080 * lb.width)),
              x1 = int(std::ceil((b.x + b.w) / 1080 * lb.width));
    const int y0 = int(std::floor(b.y / 1920 * lb.height)),
              y1 = int(std::ceil((b.y + b.h) / 1920 * lb.height));
    double diff = 0;
    long long n = 0;
    for (int y = std::max(0, y0); y < std::min(lb.height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(lb.width, x1); ++x) {
        double want[3];
        area_mean(*ref, x * sx, y * sy, (x + 1) * sx, (y + 1) * sy, want);
        const std::uint8_t* p = wide->pixel(lb.x + x, lb.y + y);
        for (int c = 0; c < 3; ++c) diff += std::fabs(p[c] - want[c]);
        ++n;
      }
    const double mean = n > 0 ? diff / (3.0 * n) : 255;
    const bool ok = n > 0 && mean <= kTolerance;
    std::printf("%s: mean difference %.2f per channel over %lld pixels (at most %.1f)%s\n",
                b.name.c_str(), mean, n, kTolerance, ok ? "" : "  <-- differs");
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
