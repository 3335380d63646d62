// A scenario script of any bytes, parsed as the program parses --script before anything starts.
#include "app/scenario.h"
#include "tests/fuzz/fuzz.h"

namespace {

int fuzz_script(const std::uint8_t* data, std::size_t size) {
  app::ScriptError error;
  if (auto script = app::parse_script(fuzz::text(data, size), &error)) {
    for (const app::Command& c : script->commands) {
      if (c.kind == app::Command::Kind::Expect) (void)c.value.literal.to_string();
    }
  } else {
    (void)error.to_string();
  }
  return 0;
}

}  // namespace

SALON_FUZZ_TARGET("script", fuzz_script)
