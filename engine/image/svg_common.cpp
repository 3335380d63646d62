// The SVG helpers that do not rasterise, the same on every build (svg.cpp draws with librsvg,
// svg_web.cpp reads back what the native game drew).
#include <cmath>
#include <string>

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {

// A float scale such as 1.1f is slightly above 1.1, so 10 * 1.1f would ceil to 12 pixels;
// rounding errors below a thousandth of a pixel are not allowed to add a column.
int image_detail::svg_output_side(double scaled) {
  return static_cast<int>(std::ceil(scaled - 1e-3));
}

int svg_pixels(double css, float scale) {
  return image_detail::svg_output_side(css * scale);
}

std::string fill_svg_template(std::string_view svg_text, std::string_view placeholder,
                              std::string_view value) {
  if (placeholder.empty()) return std::string(svg_text);
  std::string out;
  out.reserve(svg_text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = svg_text.find(placeholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(svg_text, pos, hit - pos);
    out.append(value);
    pos = hit + placeholder.size();
  }
  out.append(svg_text, pos);
  return out;
}

}  // namespace engine
