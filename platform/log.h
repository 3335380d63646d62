// The log of the engine, the services and the program: spdlog, included through here.
//
// fmt 9 defines the formatting loop (detail::vformat_to) in its header and declares no instance
// of it extern, so every file that logs compiled the whole formatter, float printing included,
// again (some 80 KB of code and seconds of compile time per file). The fmt library already holds
// the char instance; declaring it extern here makes every file call that one.
#pragma once
#include <spdlog/spdlog.h>

// GCC only: the library's instance was compiled by GCC, and clang spells the instance's
// signature differently (it keeps fmt's conditional context type in the mangled name), so a clang
// build (the fuzz targets) would not find it and instantiates its own.
#if defined(__GNUC__) && !defined(__clang__) && !defined(FMT_HEADER_ONLY) && \
    defined(FMT_VERSION) && FMT_VERSION >= 90000 && FMT_VERSION < 100000
FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>,
                                      basic_format_args<FMT_BUFFER_CONTEXT(char)>, locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
