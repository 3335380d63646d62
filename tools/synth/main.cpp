// salon_synth OUTPUT_DIR [NAME...]: renders every clip of the game, or only the named ones.

#include "platform/log.h"

#include <string>
#include <vector>

#include "tools/synth/synth.h"

// Exit status is 2 for bad arguments and 1 when writing fails.
int main(int argc, char** argv) {
  if (argc < 2) {
    spdlog::error("usage: salon_synth OUTPUT_DIR [NAME...]");
    return 2;
  }
  // Stays empty when only OUTPUT_DIR is given, which is the request for the whole catalogue.
  const std::vector<std::string> names(argv + 2, argv + argc);
  // Check the names before rendering starts, so that one misspelt name ends the run with no file
  // written.
  for (const std::string& n : names) {
    if (!synth::find_clip(n)) {
      std::string known;
      for (const synth::ClipInfo& c : synth::clip_catalogue()) {
        known += known.empty() ? "" : ", ";
        known += c.name;
      }
      spdlog::error("unknown clip '{}'; known clips: {}", n, known);
      return 2;
    }
  }
  const auto written = synth::write_clips(argv[1], names);
  if (!written.ok()) {
    spdlog::error("{}", written.error);
    return 1;
  }
  for (const auto& path : *written.value) spdlog::info("wrote {}", path.string());
  return 0;
}
