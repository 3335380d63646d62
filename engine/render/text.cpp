/*
 * Lays out UTF-8 text in lines and draws single lines as RGBA images, using SDL_ttf with a regular
 * and a bold DejaVu face. layout_text cuts text at newlines, wraps each paragraph to the box and
 * measures the result; measure_text keeps just the size of that layout. render_text_line draws one
 * line and does no wrapping. Both layout and drawing take the lock, then fetch a font from a
 * shared cache that opens it on first use.
 */
#include <SDL_ttf.h>
#include "platform/log.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/render/render_internal.h"

namespace engine {

namespace {

constexpr const char* kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// SDL_ttf keeps shared FreeType state, so every use goes through this lock.
std::mutex g_ttf_mutex;
bool g_ttf_ready = false;
// Set once TTF_Init fails, so later calls return null at once instead of trying and logging again.
bool g_ttf_failed = false;

// Open fonts by (pixel size, bold); closed when the program ends.
struct FontCache {
  std::map<std::pair<int, bool>, TTF_Font*> fonts;
  ~FontCache() {
    for (auto& [key, f] : fonts)
      if (f) TTF_CloseFont(f);
    if (g_ttf_ready) TTF_Quit();
  }
} g_fonts_cache;
auto& g_fonts = g_fonts_cache.fonts;

int pixel_size(float size_px) {
  // Sizes that round alike share one cached font: 12.6 and 13.2 both give 13, while 0.2 is raised
  // to 1.
  return std::max(1, int(std::lround(size_px)));
}

// The caller must hold g_ttf_mutex. The cache owns the returned font, so callers never close it;
// null means no text can be drawn.
TTF_Font* font_locked(int px, bool bold) {
  if (!g_ttf_ready) {
    if (g_ttf_failed) return nullptr;
    if (TTF_Init() != 0) {
      spdlog::error("text: TTF_Init failed: {}", TTF_GetError());
      g_ttf_failed = true;
      return nullptr;
    }
    g_ttf_ready = true;
  }
  auto key = std::make_pair(px, bold);
  if (auto it = g_fonts.find(key); it != g_fonts.end()) return it->second;
  TTF_Font* f = TTF_OpenFont(bold ? kBold : kRegular, px);
  if (!f)
    spdlog::error("text: cannot open {} at {} px: {}", bold ? kBold : kRegular, px, TTF_GetError());
  // A failed open is remembered too, so a missing font logs once per size.
  g_fonts[key] = f;
  return f;
}

int line_width(TTF_Font* f, const std::string& s) {
  int w = 0, h = 0;
  if (s.empty() || TTF_SizeUTF8(f, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

// Byte length of the UTF-8 sequence starting with `c`.
std::size_t utf8_len(unsigned char c) {
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xE) return 3;
  if ((c >> 3) == 0x1E) return 4;
  // A stray continuation byte counts as one byte, so the splitting loop still advances on
  // malformed text.
  return 1;
}

// Greedy wrapping of one paragraph: breaks at spaces, and inside a word only when the word alone
// is wider than the box.
void wrap_paragraph(TTF_Font* f, const std::string& para, int wrap, std::vector<std::string>& out) {
  // A limit of zero or less means no wrapping. An empty paragraph measures 0 and yields one empty
  // line, which keeps blank lines in the layout.
  if (wrap <= 0 || line_width(f, para) <= wrap) {
    out.push_back(para);
    return;
  }
  std::vector<std::string> words;
  std::size_t start = 0;
  // Consecutive spaces produce empty words, so joining words again restores the spacing inside a
  // line.
  while (start <= para.size()) {
    std::size_t sp = para.find(' ', start);
    if (sp == std::string::npos) sp = para.size();
    words.push_back(para.substr(start, sp - start));
    start = sp + 1;
  }
  std::string line;
  for (auto& word : words) {
    std::string candidate = line.empty() ? word : line + " " + word;
    if (line_width(f, candidate) <= wrap) {
      line = std::move(candidate);
      continue;
    }
    if (!line.empty()) out.push_back(line);
    line.clear();
    if (line_width(f, word) <= wrap) {
      line = word;
      continue;
    }
    std::string piece;
    for (std::size_t i = 0; i < word.size();) {
      // Clamped because a sequence cut short at the word's end would claim more bytes than remain.
      std::size_t n = std::min(utf8_len(static_cast<unsigned char>(word[i])), word.size() - i);
      std::string next = piece + word.substr(i, n);
      // Each piece takes at least one character, even in a box narrower than that character.
      if (!piece.empty() && line_width(f, next) > wrap) {
        out.push_back(piece);
        piece = word.substr(i, n);
      } else {
        piece = std::move(next);
      }
      i += n;
    }
    // The tail stays open so the next word can still join it.
    line = piece;
  }
  out.push_back(line);
}

}  // namespace

TextLayout layout_text(const std::string& text, float size_px, float wrap_width, bool bold) {
  TextLayout l;
  if (text.empty()) return l;
  std::lock_guard lock(g_ttf_mutex);
  TTF_Font* f = font_locked(pixel_size(size_px), bold);
  if (!f) return l;
  std::size_t start = 0;
  // With <=, a trailing newline counts: "a\n" gives "a" and an empty line.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    // Rounded down so lines stay inside the box; a width of 0.5 becomes 0 and turns wrapping off.
    wrap_paragraph(f, text.substr(start, nl - start), int(std::floor(wrap_width)), l.lines);
    start = nl + 1;
  }
  l.line_skip = TTF_FontLineSkip(f);
  for (auto& s : l.lines) {
    l.widths.push_back(line_width(f, s));
    l.width = std::max(l.width, l.widths.back());
  }
  l.height = l.line_skip * int(l.lines.size());
  return l;
}

std::optional<Image> render_text_line(const std::string& line, float size_px, bool bold, Color c) {
  if (line.empty()) return std::nullopt;
  auto byte = [](float v) { return Uint8(std::lround(clamp01(v) * 255.0f)); };
  SDL_Surface* s = nullptr;
  {
    std::lock_guard lock(g_ttf_mutex);
    TTF_Font* f = font_locked(pixel_size(size_px), bold);
    if (!f) return std::nullopt;
    // Drawn opaque; the colour's own alpha is applied to the pixels below.
    s = TTF_RenderUTF8_Blended(f, line.c_str(), SDL_Color{byte(c.r), byte(c.g), byte(c.b), 255});
    if (!s) {
      spdlog::warn("text: cannot render \"{}\": {}", line, TTF_GetError());
      return std::nullopt;
    }
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  if (!rgba) return std::nullopt;
  Image img = make_image(rgba->w, rgba->h);
  int alpha = byte(c.a);
  for (int y = 0; y < rgba->h; ++y) {
    // Copied row by row because the surface's pitch may exceed width * 4.
    std::memcpy(img.pixel(0, y), static_cast<std::uint8_t*>(rgba->pixels) + y * rgba->pitch,
                std::size_t(rgba->w) * 4);
    if (alpha < 255)
      for (int x = 0; x < rgba->w; ++x) {
        // Adding 127 rounds to nearest: coverage 200 at alpha 128 gives 25727 / 255 = 100.
        std::uint8_t* p = img.pixel(x, y) + 3;
        *p = std::uint8_t((*p * alpha + 127) / 255);
      }
  }
  SDL_FreeSurface(rgba);
  return img;
}

// Takes the lock through layout_text, so it must not be called with g_ttf_mutex held.
Vec2 measure_text(const std::string& text, float size_px, float wrap_width, bool bold) {
  TextLayout l = layout_text(text, size_px, wrap_width, bold);
  return {float(l.width), float(l.height)};
}

}  // namespace engine
