// Scenario scripts: a line-oriented language that plays the game through the same input path as
// a person (pointer and back key fed between frames) and checks what the game shows and stores.
//
// Reading rules worth knowing when writing scripts:
// - '#' starts a comment at the start of a line, and at the start of a later word unless a
//   letter or '_' follows it ("#Class" is a target); never inside a double-quoted string.
// - Words split on blanks outside double quotes; an object path with blanks or dots is quoted
//   after the '@': @"Main Camera".active.
// - #Class is the first behaviour of that class (or a subclass) that is active and enabled, else
//   the first live one; it is the behaviour in hand, so `.field` reads that behaviour's field.
// - `.count`, `.active`, `.text` and `.fill` are always the special steps, even where a bound
//   field has that name. `.text` looks at the object, then its descendants (a button's label).
// - A store key that is absent equals both 0 and "" (and orders as 0), but not none.
// - A target that resolves to nothing at run time fails the run like an expect (exit code 1).
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/binding.h"
#include "platform/engine.h"

namespace app {

// One step applied to the value in hand after a path's root.
struct PathStep {
  enum class Kind {
    Field,      // .name: a bound field
    Index,      // [i]: a list element
    Component,  // :Class: a component of the object in hand
    Count,      // .count: list length
    Active,     // .active: object active in the hierarchy
    Text,       // .text: the text of a text widget
    Fill,       // .fill: an image's fill fraction
  };
  Kind kind = Kind::Field;
  std::string name;  // field or class name
  int index = 0;
};

struct Operand;

// What an `expect` reads, or where a target's object is found.
struct Path {
  enum class Root {
    Store,      // store:KEY
    Scene,      // scene
    TimeScale,  // timescale
    Events,     // events:NAME
    Object,     // @a/b/c
    Behaviour,  // #Class or #Class[field=VALUE]
  };
  Root root = Root::Scene;
  std::string name;          // store key, event name, object path or class name
  std::string filter_field;  // #Class[filter_field=filter_value]; empty when there is no filter
  std::shared_ptr<Operand> filter_value;
  std::vector<PathStep> steps;
  std::string text;  // as written in the script
};

// A VALUE of an `expect`: a literal or another path.
struct Operand {
  bool is_path = false;
  engine::Value literal;
  Path path;
};

// Where the pointer goes.
struct Target {
  enum class Kind {
    Point,   // X,Y in reference pixels (1080x1920, origin top-left)
    Path,    // @path or #Class with steps: an object
    Button,  // button:Method or button:Method(ARG)
  };
  Kind kind = Kind::Point;
  engine::Vec2 point;
  Path path;
  std::string method;
  std::optional<nlohmann::json> arg;
  std::string text;  // as written in the script
};

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge, Near };

struct Command {
  enum class Kind {
    Wait,
    Frames,
    Tap,
    Press,
    Move,
    Release,
    Drag,
    KeyBack,
    Scene,
    Service,
    Store,
    Screenshot,
    Expect
  };
  Kind kind = Kind::Wait;
  int line = 0;
  std::string source;  // the line as written, comment removed and trimmed
  double seconds = 0;  // wait, drag
  int frames = 0;
  Target a, b;                // tap/press/move use a; drag goes from a to b
  std::string name;           // scene name, service key, store key, screenshot file
  std::string text;           // service value as written
  engine::Value store_value;  // store: the integer or string to write
  Path path;                  // expect
  CompareOp op = CompareOp::Eq;
  Operand value;
};

struct Script {
  std::vector<Command> commands;
};

// A script problem found while reading it.
struct ScriptError {
  int line = 0;  // 0 when the problem is not on a line (a missing file)
  std::string message;
  // "line N: message" (just the message without a line).
  std::string to_string() const;
};

// Parses a script; nullopt and the first problem when a line is not understood.
std::optional<Script> parse_script(std::string_view text, ScriptError* error);
// Reads and parses a script file.
std::optional<Script> load_script(const std::filesystem::path& file, ScriptError* error);
// Parses a lone PATH ("store:coins", "#GameManager.ExitPanal.active"); nullopt and a message
// when malformed.
std::optional<Path> parse_path(std::string_view text, std::string* error);
// Parses a lone TARGET ("540,960", "@Canvas/Play", "button:Play").
std::optional<Target> parse_target(std::string_view text, std::string* error);
// Parses a VALUE: a number, true/false, a double-quoted string, none, or a PATH.
std::optional<Operand> parse_operand(std::string_view text, std::string* error);

// The result of reading a path: a value, or a store key that is absent (reads as 0 and as "").
struct Reading {
  engine::Value value;
  bool store_absent = false;
  // As printed in failure messages.
  std::string to_string() const;
};

// Reads a path in the world. Missing objects, behaviours and fields read as none.
Reading evaluate(const Path& path, engine::World& world);
// Reads an operand (literal or path).
Reading evaluate(const Operand& operand, engine::World& world);
// Applies a comparison; mismatched kinds are unequal and unordered.
bool compare(const Reading& actual, CompareOp op, const Reading& expected);

// The object a target names (nullptr for points and unresolved paths), with a reason when none.
engine::GameObject* target_object(const Target& target, engine::World& world, std::string* why);
// The screen point a target aims at: the centre of its UI rectangle, else of its collider, else
// its world position through the main camera. nullopt with a reason when it cannot be aimed at.
std::optional<engine::Vec2> resolve_target(const Target& target, engine::World& world,
                                           std::string* why);

// Outcome of running a script.
struct RunResult {
  int exit_code = 0;    // 0 every expect held, 1 one failed (or a target was missing), 2 error
  int line = 0;         // the failing line
  std::string message;  // "line N: <line>: actual <value>" and the like; empty on success
};

// Runs scripts against a world, one command after the other.
class ScenarioRunner {
 public:
  struct Hooks {
    // Runs one frame (the runtime's frame: world step plus its end-of-frame work).
    std::function<void()> step;
    // Writes a screenshot; false and a reason on failure.
    std::function<bool(const std::filesystem::path&, std::string*)> screenshot;
    // Changes a sandbox setting.
    std::function<void(const std::string& key, const std::string& value)> service;
    // Whether the run must stop now (the window was closed, a signal came); checked before every
    // frame, so a long wait stops too.
    std::function<bool()> interrupted;
  };
  // `step` defaults to world.step(); `service` to the installed services config.
  ScenarioRunner(engine::World& world, Hooks hooks);
  // Runs every command; stops at the first failed expect or missing target.
  RunResult run(const Script& script);
  // Runs one command; exit code 0 when it went through.
  RunResult run_command(const Command& cmd);

 private:
  void frame();
  RunResult fail(const Command& cmd, int code, const std::string& detail);
  std::optional<engine::Vec2> aim(const Command& cmd, const Target& t, RunResult* failure);

  engine::World& world_;
  Hooks hooks_;
  engine::Vec2 pointer_;
  bool pressed_ = false;
  bool stopped_ = false;
};

}  // namespace app
