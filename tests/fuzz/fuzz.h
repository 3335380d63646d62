// One fuzz target per input the game reads from outside. Each target file defines its entry with
// SALON_FUZZ_TARGET: under libFuzzer (SALON_LIBFUZZER) that is LLVMFuzzerTestOneInput; in the unit
// tests it joins the list the regression test replays its saved inputs through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

// Every target of this program, by name.
inline std::map<std::string, Entry>& targets() {
  static std::map<std::string, Entry> all;
  return all;
}

struct Registration {
  Registration(const char* name, Entry entry) { targets()[name] = entry; }
};

// The input as text.
inline std::string_view text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own for files a target writes, made once and emptied by the caller.
std::filesystem::path scratch_dir(const char* target);

}  // namespace fuzz

#ifdef SALON_LIBFUZZER
#define SALON_FUZZ_TARGET(name, fn)                                                   \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return fn(data, size);                                                            \
  }
#else
// Named after the function, so that several targets can share one translation unit.
#define SALON_FUZZ_TARGET(name, fn) \
  static const fuzz::Registration fuzz_registration_##fn{name, fn};
#endif
