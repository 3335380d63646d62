// The native game, recording every picture it rasterises and every size it measures into the
// folder named by SALON_BAKE_ART, under the names the browser build looks them up by
// (engine/image/baked_art.h). Played through every scene at the browser's screen size, it makes the
// art the browser shows: the same librsvg pixels the desktop draws.
//
// The recording sits between the engine and its SVG rasteriser through the linker's --wrap, so
// the engine runs exactly as it does in build/salon.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "app/program.h"
#include "platform/image.h"
#include "engine/image/baked_art.h"

std::optional<engine::Image>
real_rasterize_svg_from(std::string_view text, const std::string& base, float scale, std::string* error) __asm__(
    "__real__ZN6engine18rasterize_svg_fromESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__"
    "cxx1112basic_stringIcS2_SaIcEEEfPS7_");
std::optional<engine::SvgSize>
real_measure_svg(std::string_view text, const std::string& base, std::string* error) __asm__(
    "__real__ZN6engine11measure_svgESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__"
    "cxx1112basic_stringIcS2_SaIcEEEPS7_");

namespace {

struct Recorder {
  std::mutex mutex;
  std::filesystem::path dir;
  std::FILE* index = nullptr;
  std::set<std::string> written;

  Recorder() {
    const char* d = std::getenv("SALON_BAKE_ART");
    if (!d || !*d) return;
    dir = d;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // One index a process: several runs record side by side, and the script joins them.
    const std::string name = "index-" + std::to_string(::getpid()) + ".part";
    index = std::fopen((dir / name).c_str(), "a");
  }
  void line(const std::string& text) {
    if (!index) return;
    std::lock_guard lock(mutex);
    if (!written.insert(text).second) return;
    std::fputs(text.c_str(), index);
    std::fflush(index);
  }
};

Recorder& recorder() {
  static auto* r = new Recorder;
  return *r;
}

}  // namespace

std::optional<engine::Image>
wrap_rasterize_svg_from(std::string_view text, const std::string& base, float scale, std::string* error) __asm__(
    "__wrap__ZN6engine18rasterize_svg_fromESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__"
    "cxx1112basic_stringIcS2_SaIcEEEfPS7_");
std::optional<engine::SvgSize>
wrap_measure_svg(std::string_view text, const std::string& base, std::string* error) __asm__(
    "__wrap__ZN6engine11measure_svgESt17basic_string_viewIcSt11char_traitsIcEERKNSt7__"
    "cxx1112basic_stringIcS2_SaIcEEEPS7_");

std::optional<engine::Image> wrap_rasterize_svg_from(std::string_view text, const std::string& base,
                                                     float scale, std::string* error) {
  std::optional<engine::Image> img = real_rasterize_svg_from(text, base, scale, error);
  Recorder& r = recorder();
  if (!img || img->empty() || r.dir.empty()) return img;
  const std::uint64_t key = web::baked_text_key(text);
  const std::uint32_t bits = web::baked_scale_bits(scale);
  const std::filesystem::path file = r.dir / web::baked_picture_name(key, bits);
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // Written aside and renamed: another run may be writing the same picture.
    std::filesystem::path tmp = file;
    tmp += ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (engine::save_png(*img, tmp.string())) std::filesystem::rename(tmp, file, ec);
  }
  char text_line[96];
  std::snprintf(text_line, sizeof text_line, "P %016llx %08x %d %d\n",
                static_cast<unsigned long long>(key), static_cast<unsigned>(bits), img->width,
                img->height);
  r.line(text_line);
  return img;
}

std::optional<engine::SvgSize> wrap_measure_svg(std::string_view text, const std::string& base,
                                                std::string* error) {
  std::optional<engine::SvgSize> size = real_measure_svg(text, base, error);
  if (size) {
    char text_line[96];
    std::snprintf(text_line, sizeof text_line, "S %016llx %.17g %.17g\n",
                  static_cast<unsigned long long>(web::baked_text_key(text)), size->width,
                  size->height);
    recorder().line(text_line);
  }
  return size;
}

int main(int argc, char** argv) {
  return app::program_main(argc, argv);
}
