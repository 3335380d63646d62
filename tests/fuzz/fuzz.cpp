#include "tests/fuzz/fuzz.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#ifdef SALON_LIBFUZZER
// Every input the game refuses is a logged warning: millions of lines that only slow the run down.
// SALON_FUZZ_LOG=1 keeps them, to follow one input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!std::getenv("SALON_FUZZ_LOG")) spdlog::set_level(spdlog::level::off);
  return 0;
}
#endif

namespace fuzz {

std::filesystem::path scratch_dir(const char* target) {
  std::error_code ec;
  const auto dir = std::filesystem::temp_directory_path(ec) /
                   ("salon-fuzz-" + std::string(target) + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir, ec);
  return dir;
}

}  // namespace fuzz
