/*
 * Parses a line-based script into commands and runs them against a live world: pointer and key
 * input, waits, scene, service and store changes, screenshots and expectations. Text goes through
 * a comment stripper, a tokenizer and cursor-based readers, which build paths, operands and
 * targets without touching the world. These are resolved against the world when their command
 * runs, so they see the state at that moment. The runner feeds input and then steps frames through
 * a hook, since input has to be fed before the frame that should see it. A command that fails, or
 * an interruption, ends the run.
 */
#include "app/scenario.h"

#include "platform/log.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/control.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "platform/physics.h"

namespace app {

using engine::Component;
using engine::GameObject;
using engine::Value;

// A line of 0 means the error belongs to no particular line, as when the script file cannot be
// opened, so the prefix is left out.
std::string ScriptError::to_string() const {
  return line > 0 ? "line " + std::to_string(line) + ": " + message : message;
}

// ---- lexical helpers ------------------------------------------------------------------------

namespace {

bool ident_start(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The casts to unsigned char here and in the other character tests are required: isspace and its
// relatives are undefined for negative values, which a plain char holds for UTF-8 bytes on many
// platforms. A carriage return counts as a blank too, so scripts with CRLF line ends parse the
// same.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Cuts the comment off a line. A '#' starts a comment at the start of the line, or at the start
// of a word when no class name follows it ("#Class" targets are words too); never inside quotes.
std::string_view strip_comment(std::string_view line) {
  bool quoted = false;
  bool first_word = true;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      // Skips the escaped character, so that \" does not end the string. The tokenizer follows the
      // same rule, and the two must agree on where a string ends.
      if (c == '\\' && i + 1 < line.size())
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
      continue;
    }
    bool word_start = i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]));
    if (c == '#' && word_start) {
      // With "tap #Shop # open it" the first '#' is followed by a letter and is not in the first
      // word, so it stays; the second is followed by a blank and cuts the line there. "#Shop" as
      // the first word is a comment.
      bool names_class = i + 1 < line.size() && ident_start(line[i + 1]);
      if (first_word || !names_class) return line.substr(0, i);
    }
    if (!std::isspace(static_cast<unsigned char>(c)) && word_start) first_word = false;
  }
  return line;
}

// One word of a line. The text is a view into the line and must not outlive it; the offset lets a
// command take the rest of the line unsplit, as "service" does.
struct Token {
  std::string_view text;
  std::size_t offset;
};

// Splits on blanks outside double quotes.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string* error) {
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    bool quoted = false;
    // Quotes may open in the middle of a word, so @"Main Menu/Play".active stays one token
    // although its name holds a blank. The quotes and escapes are left in the text for the readers
    // to decode.
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (quoted) {
        if (c == '\\' && i + 1 < line.size())
          ++i;
        else if (c == '"')
          quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        break;
      }
    }
    if (quoted) {
      *error = "unterminated string";
      return false;
    }
    out.push_back({line.substr(start, i - start), start});
  }
  return true;
}

// A cursor over a word that the path, target and literal readers share.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  bool done() const { return i >= s.size(); }
  // Gives a NUL at the end, so callers can test the next character without a bounds check, and
  // eat() fails there for every character the readers ask for.
  char peek() const { return done() ? '\0' : s[i]; }
  bool eat(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
  // Returns an empty string and leaves the cursor in place when no identifier starts here; callers
  // turn that into their own error message.
  std::string ident() {
    std::size_t start = i;
    if (!ident_start(peek())) return {};
    while (!done() && ident_char(s[i])) ++i;
    return std::string(s.substr(start, i - start));
  }
};

bool read_string(Cursor& c, std::string& out, std::string* error) {
  if (!c.eat('"')) return *error = "expected '\"'", false;
  out.clear();
  while (!c.done()) {
    char ch = c.s[c.i++];
    if (ch == '"') return true;
    if (ch == '\\') {
      if (c.done()) break;
      char e = c.s[c.i++];
      if (e != '"' && e != '\\') return *error = std::string("unknown escape \\") + e, false;
      out += e;
    } else {
      out += ch;
    }
  }
  *error = "unterminated string";
  return false;
}

bool number_start(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.';
}

// Reads a number at the cursor; the end is where strtod stops.
bool read_number(Cursor& c, double& out, bool* integral = nullptr) {
  // Checking the first character keeps strtod from skipping leading blanks or accepting words such
  // as "nan" and "inf"; a signed "-inf" gets past this and is refused by the isfinite test below.
  if (!number_start(c.peek())) return false;
  // strtod needs a terminated string, which a view does not promise, so the rest is copied. `used`
  // points into this copy.
  std::string rest(c.s.substr(c.i));
  char* end = nullptr;
  double v = std::strtod(rest.c_str(), &end);
  if (end == rest.c_str() || !std::isfinite(v)) return false;
  std::string_view used(rest.c_str(), static_cast<std::size_t>(end - rest.c_str()));
  // Integral depends on the spelling as well as the value: "3" is integral, "3.0" and "3e0" are
  // not. The 9e15 limit lies below 2^53 (about 9.007e15), so such a double holds the integer
  // exactly and converts to long long without loss.
  if (integral)
    *integral = used.find_first_of(".eE") == std::string_view::npos && v == std::floor(v) &&
                std::abs(v) < 9e15;
  c.i += used.size();
  out = v;
  return true;
}

// The whole word has to be a number: "1.5" passes, while "1.5s" leaves the cursor at 's' and
// fails.
bool parse_number_word(std::string_view word, double& out) {
  Cursor c{word};
  return read_number(c, out) && c.done();
}

// A literal: number, true/false, none or a double-quoted string. False (with no message) when
// the text at the cursor is not a literal at all.
bool read_literal(Cursor& c, Value& out, bool* integral, std::string* error) {
  // After an opening quote the text can be nothing but a string, so a failure here carries a
  // message. Callers use an empty message to tell "not a literal" from "a broken literal".
  if (c.peek() == '"') {
    std::string s;
    if (!read_string(c, s, error)) return false;
    out = Value::of(std::move(s));
    return true;
  }
  double n;
  std::size_t save = c.i;
  if (read_number(c, n, integral)) {
    out = Value::of(n);
    return true;
  }
  c.i = save;
  for (const char* word : {"true", "false", "none"}) {
    std::string_view w(word);
    // The word must end here: "true" matches, but "trueish" does not, because an identifier
    // character follows.
    if (c.s.substr(c.i, w.size()) == w &&
        (c.i + w.size() >= c.s.size() || !ident_char(c.s[c.i + w.size()]))) {
      c.i += w.size();
      out = w == "none" ? Value::none() : Value::of(w == "true");
      return true;
    }
  }
  return false;
}

// Reads steps until the word ends, so a path has to be the last thing in its word. For example
// ".items[2]:Tool.count" gives Field items, Index 2, Component Tool and Count. Nothing is looked
// up here, so an unknown field or class parses and shows up only on evaluation.
bool read_steps(Cursor& c, std::vector<PathStep>& steps, std::string* error) {
  while (!c.done()) {
    PathStep st;
    if (c.eat('.')) {
      st.name = c.ident();
      if (st.name.empty()) return *error = "expected a field name after '.'", false;
      // These four names are reserved: after a '.' they select the built-in step and are not
      // looked up as fields.
      if (st.name == "count")
        st.kind = PathStep::Kind::Count;
      else if (st.name == "active")
        st.kind = PathStep::Kind::Active;
      else if (st.name == "text")
        st.kind = PathStep::Kind::Text;
      else if (st.name == "fill")
        st.kind = PathStep::Kind::Fill;
      else
        st.kind = PathStep::Kind::Field;
    } else if (c.eat('[')) {
      std::size_t start = c.i;
      while (!c.done() && std::isdigit(static_cast<unsigned char>(c.peek()))) ++c.i;
      const std::string_view digits = c.s.substr(start, c.i - start);
      if (c.i == start || !c.eat(']')) return *error = "expected [index]", false;
      st.kind = PathStep::Kind::Index;
      // The digits are known to be non-empty here, so what can go wrong is a number larger than
      // the index type holds, which from_chars reports instead of wrapping.
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), st.index);
      if (ec != std::errc() || end != digits.data() + digits.size())
        return *error = "index [" + std::string(digits) + "] is too large", false;
    } else if (c.eat(':')) {
      st.kind = PathStep::Kind::Component;
      st.name = c.ident();
      if (st.name.empty()) return *error = "expected a class name after ':'", false;
    } else {
      return *error = std::string("unexpected '") + c.peek() + "'", false;
    }
    steps.push_back(std::move(st));
  }
  return true;
}

// Reads an object or behaviour path (@... or #...) with its steps.
bool read_object_path(Cursor& c, Path& p, std::string* error) {
  if (c.eat('@')) {
    p.root = Path::Root::Object;
    if (c.peek() == '"') {
      if (!read_string(c, p.name, error)) return false;
    } else {
      // An unquoted name runs up to the first '.', '[' or ':', where the steps begin. A name
      // containing one of these has to be quoted: @"Level 1.5".active.
      std::size_t start = c.i;
      while (!c.done() && c.peek() != '.' && c.peek() != '[' && c.peek() != ':') ++c.i;
      p.name = std::string(c.s.substr(start, c.i - start));
    }
    while (!p.name.empty() && p.name.front() == '/') p.name.erase(0, 1);
    // This follows the removal of leading slashes, so "@/" is refused like a bare "@", and
    // "@/UI/Play" names the same object as "@UI/Play".
    if (p.name.empty()) return *error = "expected an object path after '@'", false;
  } else if (c.eat('#')) {
    p.root = Path::Root::Behaviour;
    p.name = c.ident();
    if (p.name.empty()) return *error = "expected a class name after '#'", false;
    // A letter or underscore after '[' means a filter, a digit means an index step. #Tool[id=3]
    // filters on the field id, while #Tool[3] leaves its bracket to read_steps. A filter can stand
    // only directly after the class name.
    if (c.peek() == '[' && c.i + 1 < c.s.size() && ident_start(c.s[c.i + 1])) {
      c.eat('[');
      p.filter_field = c.ident();
      if (!c.eat('=')) return *error = "expected [field=VALUE]", false;
      Value v;
      std::string err;
      if (!read_literal(c, v, nullptr, &err))
        return *error = err.empty() ? "expected a literal in [field=VALUE]" : err, false;
      if (!c.eat(']')) return *error = "expected ']' after [field=VALUE]", false;
      p.filter_value = std::make_shared<Operand>();
      p.filter_value->literal = std::move(v);
    }
  } else {
    return *error = "expected '@' or '#'", false;
  }
  return read_steps(c, p.steps, error);
}

}  // namespace

// Tries the fixed words and prefixes before the object forms. `error` may be null, and the
// original text is kept in the path.
std::optional<Path> parse_path(std::string_view text, std::string* error) {
  std::string err;
  Path p;
  p.text = std::string(text);
  // The name is everything after the prefix, taken as it stands: "store:a.b" means the key "a.b",
  // not a field step. Store and event paths therefore have no steps.
  auto with_name = [&](std::string_view prefix, Path::Root root) -> std::optional<Path> {
    p.root = root;
    p.name = std::string(text.substr(prefix.size()));
    if (p.name.empty()) {
      if (error) *error = "expected a name after \"" + std::string(prefix) + "\"";
      return std::nullopt;
    }
    return p;
  };
  if (text == "scene") {
    p.root = Path::Root::Scene;
    return p;
  }
  if (text == "timescale") {
    p.root = Path::Root::TimeScale;
    return p;
  }
  if (text.starts_with("store:")) return with_name("store:", Path::Root::Store);
  if (text.starts_with("events:")) return with_name("events:", Path::Root::Events);
  if (text.starts_with("@") || text.starts_with("#")) {
    Cursor c{text};
    if (read_object_path(c, p, &err)) return p;
    if (error) *error = "malformed path \"" + std::string(text) + "\": " + err;
    return std::nullopt;
  }
  if (error) *error = "malformed path \"" + std::string(text) + "\"";
  return std::nullopt;
}

// A literal is tried before a path, so true, false and none are values here, while scene and
// timescale are paths.
std::optional<Operand> parse_operand(std::string_view text, std::string* error) {
  Operand op;
  Cursor c{text};
  std::string err;
  if (read_literal(c, op.literal, nullptr, &err)) {
    // Once a literal has been read, leftover text is an error and not a reason to try a path: "3x"
    // fails here.
    if (c.done()) return op;
    err = "unexpected text after the value";
  }
  if (!err.empty()) {
    if (error) *error = "malformed value \"" + std::string(text) + "\": " + err;
    return std::nullopt;
  }
  std::string perr;
  if (auto p = parse_path(text, &perr)) {
    op.is_path = true;
    op.path = std::move(*p);
    return op;
  }
  if (error) *error = "malformed value \"" + std::string(text) + "\"";
  return std::nullopt;
}

// Three forms are accepted: "button:Method" with an optional argument in parentheses, an object or
// behaviour path, and "x,y".
std::optional<Target> parse_target(std::string_view text, std::string* error) {
  Target t;
  t.text = std::string(text);
  std::string err;
  auto bad = [&](const std::string& why) -> std::optional<Target> {
    if (error)
      *error = "malformed target \"" + std::string(text) + "\"" + (why.empty() ? "" : ": " + why);
    return std::nullopt;
  };
  if (text.starts_with("button:")) {
    t.kind = Target::Kind::Button;
    Cursor c{text.substr(7)};
    t.method = c.ident();
    if (t.method.empty()) return bad("expected a method name");
    // Parentheses need exactly one literal inside. A button action without an argument is written
    // "button:Open", since "button:Open()" is refused.
    if (c.eat('(')) {
      Value v;
      bool integral = false;
      if (!read_literal(c, v, &integral, &err))
        return bad(err.empty() ? "expected an argument" : err);
      if (!c.eat(')')) return bad("expected ')'");
      switch (v.kind) {
        case Value::Kind::Bool:
          t.arg = v.b;
          break;
        case Value::Kind::Number:
          // "button:Pick(3)" keeps a JSON integer and "button:Pick(3.0)" a JSON float, so the
          // argument also prints in messages as it was written.
          t.arg = integral ? nlohmann::json(static_cast<long long>(v.number))
                           : nlohmann::json(v.number);
          break;
        case Value::Kind::String:
          t.arg = v.str;
          break;
        default:
          // The remaining literal is none, which becomes a JSON null. That is still an argument
          // and differs from having no parentheses at all.
          t.arg = nlohmann::json(nullptr);
          break;
      }
    }
    if (!c.done()) return bad("unexpected text after the method");
    return t;
  }
  if (text.starts_with("@") || text.starts_with("#")) {
    t.kind = Target::Kind::Path;
    Cursor c{text};
    t.path.text = t.text;
    if (!read_object_path(c, t.path, &err)) return bad(err);
    return t;
  }
  auto comma = text.find(',');
  double x, y;
  if (comma != std::string_view::npos && parse_number_word(text.substr(0, comma), x) &&
      parse_number_word(text.substr(comma + 1), y)) {
    // Far past any screen, and past what a float holds.
    if (std::abs(x) > 1e9 || std::abs(y) > 1e9) return bad("a coordinate beyond 1e9 pixels");
    t.kind = Target::Kind::Point;
    t.point = {static_cast<float>(x), static_cast<float>(y)};
    return t;
  }
  return bad("");
}

// Stops at the first bad line and reports its number, counted from 1 with blank and comment lines
// included. Tokens are views into `text`, so commands copy what they keep.
std::optional<Script> parse_script(std::string_view text, ScriptError* error) {
  Script script;
  int line_no = 0;
  std::size_t pos = 0;
  // The comparison is <= so that text after the last newline, possibly empty, is still visited as
  // a line; with no newline left, pos becomes size + 1 and ends the loop.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    std::string_view line = trim(strip_comment(raw));
    if (line.empty()) continue;
    auto fail = [&](const std::string& msg) -> std::optional<Script> {
      if (error) *error = {line_no, msg};
      return std::nullopt;
    };
    std::vector<Token> tok;
    std::string err;
    if (!tokenize(line, tok, &err)) return fail(err);
    Command cmd;
    cmd.line = line_no;
    cmd.source = std::string(line);
    // The line is not empty after trimming, so there is at least one token.
    std::string_view word = tok[0].text;
    // Checks the number of words after the command. It has to come first in each && chain, because
    // the helpers below index `tok` without a bounds check.
    auto args = [&](std::size_t n) {
      return tok.size() == n + 1 ? true
                                 : (err = "\"" + std::string(word) + "\" takes " +
                                          std::to_string(n) + (n == 1 ? " argument" : " arguments"),
                                    false);
    };
    auto target = [&](std::size_t i, Target& out) {
      auto t = parse_target(tok[i].text, &err);
      if (!t) return false;
      out = std::move(*t);
      return true;
    };
    auto seconds = [&](std::size_t i, double& out) {
      if (parse_number_word(tok[i].text, out) && out >= 0) return true;
      err = "expected seconds, got \"" + std::string(tok[i].text) + "\"";
      return false;
    };
    bool ok = true;
    if (word == "wait") {
      cmd.kind = Command::Kind::Wait;
      ok = args(1) && seconds(1, cmd.seconds);
    } else if (word == "frames") {
      cmd.kind = Command::Kind::Frames;
      double n = 0;
      ok = args(1);
      // The range is checked before the cast to int, which would be undefined for a value that
      // does not fit. "1e2" is accepted as 100 frames, "1.5" is not.
      if (ok && (!parse_number_word(tok[1].text, n) || n < 0 || n != std::floor(n) || n > INT_MAX))
        ok = false, err = "expected a frame count, got \"" + std::string(tok[1].text) + "\"";
      if (ok) cmd.frames = static_cast<int>(n);
    } else if (word == "tap" || word == "press" || word == "move") {
      cmd.kind = word == "tap"     ? Command::Kind::Tap
                 : word == "press" ? Command::Kind::Press
                                   : Command::Kind::Move;
      ok = args(1) && target(1, cmd.a);
    } else if (word == "release") {
      cmd.kind = Command::Kind::Release;
      ok = args(0);
    } else if (word == "drag") {
      cmd.kind = Command::Kind::Drag;
      ok = args(3) && target(1, cmd.a) && target(2, cmd.b) && seconds(3, cmd.seconds);
    } else if (word == "key") {
      cmd.kind = Command::Kind::KeyBack;
      ok = args(1);
      if (ok && tok[1].text != "back")
        ok = false, err = "unknown key \"" + std::string(tok[1].text) + "\" (only back)";
    } else if (word == "scene") {
      cmd.kind = Command::Kind::Scene;
      ok = args(1);
      if (ok) cmd.name = std::string(tok[1].text);
    } else if (word == "service") {
      cmd.kind = Command::Kind::Service;
      if (tok.size() < 3) {
        ok = false, err = "\"service\" takes a key and a value";
      } else {
        cmd.name = std::string(tok[1].text);
        // The value is the rest of the line from the third word on, with inner blanks and any
        // quotes kept: "service motd hello  world" sets "hello  world".
        cmd.text = std::string(trim(line.substr(tok[2].offset)));
      }
    } else if (word == "store") {
      // Sets a progress-store key, as earlier play would have left it (an unlocked tool, a
      // finished tutorial): store KEY NUMBER or store KEY "TEXT".
      cmd.kind = Command::Kind::Store;
      ok = args(2);
      if (ok) {
        cmd.name = std::string(tok[1].text);
        Cursor c{tok[2].text};
        bool integral = false;
        // The integral flag refuses fractions and also "3.0", and the literals true, false and
        // none are refused by their kind.
        ok = read_literal(c, cmd.store_value, &integral, &err) && c.done() &&
             (cmd.store_value.kind == Value::Kind::String ||
              (cmd.store_value.kind == Value::Kind::Number && integral));
        if (!ok && err.empty()) err = "store takes an integer or a double-quoted string";
        // The store keeps 32-bit integers.
        if (ok && cmd.store_value.kind == Value::Kind::Number &&
            (cmd.store_value.number < INT32_MIN || cmd.store_value.number > INT32_MAX))
          ok = false, err = "store takes an integer from " + std::to_string(INT32_MIN) + " to " +
                            std::to_string(INT32_MAX);
      }
    } else if (word == "screenshot") {
      cmd.kind = Command::Kind::Screenshot;
      ok = args(1);
      if (ok) {
        std::string_view f = tok[1].text;
        if (f.starts_with("\"")) {
          Cursor c{f};
          ok = read_string(c, cmd.name, &err) && c.done();
          if (ok && cmd.name.empty()) ok = false, err = "empty file name";
        } else {
          cmd.name = std::string(f);
        }
      }
    } else if (word == "expect") {
      cmd.kind = Command::Kind::Expect;
      ok = args(3);
      if (ok) {
        // The path, comparison and value are separate words, so blanks are needed around the
        // operator: "expect store:coins >= 10". The three blocks run in order and each is skipped
        // once one has failed, which keeps the first error message.
        auto p = parse_path(tok[1].text, &err);
        ok = p.has_value();
        if (ok) cmd.path = std::move(*p);
      }
      if (ok) {
        static const std::pair<const char*, CompareOp> ops[] = {
            {"==", CompareOp::Eq},  {"!=", CompareOp::Ne}, {"<", CompareOp::Lt},
            {"<=", CompareOp::Le},  {">", CompareOp::Gt},  {">=", CompareOp::Ge},
            {"~=", CompareOp::Near}};
        ok = false;
        for (auto& [name, op] : ops)
          if (tok[2].text == name) cmd.op = op, ok = true;
        if (!ok) err = "unknown comparison \"" + std::string(tok[2].text) + "\"";
      }
      if (ok) {
        auto v = parse_operand(tok[3].text, &err);
        ok = v.has_value();
        if (ok) cmd.value = std::move(*v);
      }
    } else {
      return fail("unknown command \"" + std::string(word) + "\"");
    }
    if (!ok) return fail(err);
    script.commands.push_back(std::move(cmd));
  }
  return script;
}

std::optional<Script> load_script(const std::filesystem::path& file, ScriptError* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error) *error = {0, "cannot read script " + file.string()};
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return parse_script(ss.str(), error);
}

// ---- evaluation -----------------------------------------------------------------------------

namespace {

// The object a value stands for: itself, or the one that owns a component. Null for other kinds
// and for a reference that no longer leads anywhere, so callers need just one check.
GameObject* object_of(const Value& v) {
  if (v.kind == Value::Kind::Object) return v.object.get();
  if (v.kind == Value::Kind::Component)
    if (Component* c = v.component.get()) return &c->game_object();
  return nullptr;
}

bool class_matches(const Component& c, const engine::ClassInfo& cls) {
  const engine::ClassInfo* info = c.class_info();
  return info && info->is_a(cls);
}

// The first component of `o` whose class is (or derives from) the class named `name`.
Component* component_named(const GameObject& o, std::string_view name) {
  const engine::ClassInfo* cls = engine::find_class(name);
  if (!cls) return nullptr;
  for (auto& c : o.components())
    if (c->alive() && class_matches(*c, *cls)) return c.get();
  return nullptr;
}

// Goes from the most specific to the least: the component itself when it is a Text, then a Text on
// the same object, then one found among its children. With several labels, name the Text component
// in the path to choose.
Value text_of(const Value& v) {
  GameObject* o = object_of(v);
  if (!o) return Value::none();
  if (v.kind == Value::Kind::Component)
    if (auto* t = dynamic_cast<engine::Text*>(v.component.get())) return Value::of(t->text);
  if (auto* t = o->get_component<engine::Text>()) return Value::of(t->text);
  // A button's label is usually a child of it.
  if (auto* t = o->get_component_in_children<engine::Text>(true)) return Value::of(t->text);
  return Value::none();
}

// Looks at the component itself and then at its object. Children are not searched, unlike for
// text, so the path has to name the object that carries the image.
Value fill_of(const Value& v) {
  if (v.kind == Value::Kind::Component)
    if (auto* img = dynamic_cast<engine::UiImage*>(v.component.get()))
      return Value::of(static_cast<double>(img->fill_amount()));
  if (GameObject* o = object_of(v))
    if (auto* img = o->get_component<engine::UiImage>())
      return Value::of(static_cast<double>(img->fill_amount()));
  return Value::none();
}

// Applies one step to the value reached so far. A step that does not fit the value, such as an
// index into something that is no list, gives None and not an error, so an expectation can compare
// the result with none.
Value apply_step(const Value& v, const PathStep& st) {
  switch (st.kind) {
    case PathStep::Kind::Field: {
      if (v.kind == Value::Kind::Component) {
        Component* c = v.component.get();
        return c ? engine::read_field(*c, st.name) : Value::none();
      }
      // On an object the first live component whose class has the field supplies the value. Where
      // two components share a field name, a ':Class' step before the field picks one.
      if (GameObject* o = object_of(v))
        for (auto& c : o->components()) {
          const engine::ClassInfo* info = c->class_info();
          if (c->alive() && info && info->field(st.name)) return engine::read_field(*c, st.name);
        }
      return Value::none();
    }
    case PathStep::Kind::Index:
      if (v.kind == Value::Kind::List && st.index >= 0 &&
          static_cast<std::size_t>(st.index) < v.list.size())
        return v.list[st.index];
      return Value::none();
    case PathStep::Kind::Component: {
      GameObject* o = object_of(v);
      return o ? Value::of(component_named(*o, st.name)) : Value::none();
    }
    case PathStep::Kind::Count:
      return v.kind == Value::Kind::List ? Value::of(static_cast<double>(v.list.size()))
                                         : Value::none();
    case PathStep::Kind::Active: {
      GameObject* o = object_of(v);
      return o ? Value::of(o->active_in_hierarchy()) : Value::none();
    }
    case PathStep::Kind::Text:
      return text_of(v);
    case PathStep::Kind::Fill:
      return fill_of(v);
  }
  return Value::none();
}

// Finds the component that a '#Class' path means, derived classes included. An unknown class name
// gives null, just like a class with no match.
Component* find_behaviour(const Path& p, engine::World& world) {
  const engine::ClassInfo* cls = engine::find_class(p.name);
  if (!cls) return nullptr;
  Reading wanted;
  if (p.filter_value) wanted.value = p.filter_value->literal;
  // Active behaviours first; an inactive one (a hidden page, a closed dialog) only when no active
  // one matches.
  Component* fallback = nullptr;
  for (Component* c : world.components()) {
    if (!c->alive() || !class_matches(*c, *cls)) continue;
    // The filter uses the same equality as "expect", so a bool field that is true also matches
    // [open=1].
    if (p.filter_value &&
        !compare(Reading{engine::read_field(*c, p.filter_field)}, CompareOp::Eq, wanted))
      continue;
    if (c->is_active_and_enabled()) return c;
    if (!fallback) fallback = c;
  }
  return fallback;
}

// Views a reading as a number for ordering: an absent store key counts as 0, a bool as 0 or 1.
// Strings are not converted, so "5" is no number here.
bool numeric(const Reading& r, double& out) {
  if (r.store_absent) return out = 0, true;
  if (r.value.kind == Value::Kind::Number) return out = r.value.number, true;
  if (r.value.kind == Value::Kind::Bool) return out = r.value.b ? 1 : 0, true;
  return false;
}

// Equality across kinds. A tolerance of 0 asks for exact equality; otherwise it applies to
// numbers, including those inside lists. Kinds that cannot be matched are unequal, so 3 and "3"
// differ.
bool values_equal(const Value& a, const Value& b, double tolerance) {
  using K = Value::Kind;
  // None equals only None. Handling it first keeps a missing value from matching 0, false or an
  // empty string.
  if (a.kind == K::None || b.kind == K::None) return a.kind == b.kind;
  auto num = [](const Value& v, double& out) {
    if (v.kind == K::Number) return out = v.number, true;
    if (v.kind == K::Bool) return out = v.b ? 1 : 0, true;
    return false;
  };
  double x, y;
  if (a.kind == K::Bool && b.kind == K::Bool) return a.b == b.b;
  // At least one side is a number here, so a bool is compared as 0 or 1 and true equals 1.
  if (num(a, x) && num(b, y)) return tolerance > 0 ? std::abs(x - y) <= tolerance : x == y;
  if (a.kind == K::String && b.kind == K::String) return a.str == b.str;
  if (a.kind == K::List && b.kind == K::List) {
    if (a.list.size() != b.list.size()) return false;
    for (std::size_t i = 0; i < a.list.size(); ++i)
      if (!values_equal(a.list[i], b.list[i], tolerance)) return false;
    return true;
  }
  if (a.kind == K::Component && b.kind == K::Component) return a.component == b.component;
  GameObject* oa = object_of(a);
  GameObject* ob = object_of(b);
  // Reached with an object on at least one side when the two match: a component equals the object
  // that owns it. Two references that lead nowhere are not equal, because `oa` must be non-null.
  return oa && oa == ob;
}

// A store key that was never written equals another absent key, 0 and "", matching what a read
// with the usual defaults would give. It does not equal false or none, so "expect store:k == none"
// fails for an absent key.
bool readings_equal(const Reading& a, const Reading& b, double tolerance) {
  if (a.store_absent || b.store_absent) {
    const Reading& other = a.store_absent ? b : a;
    if (other.store_absent) return true;
    const Value& v = other.value;
    return (v.kind == Value::Kind::Number && std::abs(v.number) <= tolerance) ||
           (v.kind == Value::Kind::String && v.str.empty());
  }
  return values_equal(a.value, b.value, tolerance);
}

}  // namespace

std::string Reading::to_string() const {
  if (store_absent) return "absent (0 / \"\")";
  // This text goes into failure messages, so a value that cannot be printed becomes a placeholder
  // and does not end the run with an exception.
  try {
    return value.to_string();
  } catch (const std::exception&) {
    return "<unprintable text>";
  }
}

Reading evaluate(const Path& p, engine::World& world) {
  Reading r;
  switch (p.root) {
    case Path::Root::Store: {
      engine::Store& s = world.store();
      // Absence is kept as its own flag and not turned into 0 or "", since the key's type is
      // unknown and the comparison has to accept either.
      if (!s.has_key(p.name)) {
        r.store_absent = true;
        return r;
      }
      // An int key gives its value whatever the default; a string key gives the default back.
      std::int32_t lo = s.get_int(p.name, INT32_MIN), hi = s.get_int(p.name, INT32_MAX);
      r.value = lo == hi ? Value::of(static_cast<double>(lo)) : Value::of(s.get_string(p.name));
      return r;
    }
    case Path::Root::Scene:
      r.value = Value::of(world.scene_name());
      return r;
    case Path::Root::TimeScale:
      r.value = Value::of(static_cast<double>(world.time().time_scale));
      return r;
    case Path::Root::Events:
      r.value = Value::of(static_cast<double>(services::events().count(p.name)));
      return r;
    case Path::Root::Object:
      r.value = Value::of(world.find_path(p.name));
      break;
    case Path::Root::Behaviour:
      r.value = Value::of(find_behaviour(p, world));
      break;
  }
  for (auto& st : p.steps) {
    // None ends the walk: with three items, ".items[5].name" becomes None at [5] and the name step
    // is not tried.
    if (r.value.kind == Value::Kind::None) break;
    r.value = apply_step(r.value, st);
  }
  return r;
}

Reading evaluate(const Operand& op, engine::World& world) {
  if (op.is_path) return evaluate(op.path, world);
  return Reading{op.literal};
}

// Equality works for every kind, ordering just for two numbers or two strings. Ne is the exact
// opposite of Eq, so it holds for values of unrelated kinds.
bool compare(const Reading& a, CompareOp op, const Reading& b) {
  switch (op) {
    case CompareOp::Eq:
      return readings_equal(a, b, 0);
    case CompareOp::Ne:
      return !readings_equal(a, b, 0);
    case CompareOp::Near:
      // The tolerance is for float values read back as double: a float 0.1 becomes about
      // 0.1000000015, so == 0.1 fails and ~= 0.1 holds.
      return readings_equal(a, b, 1e-4);
    default:
      break;
  }
  double x, y;
  int order;
  if (numeric(a, x) && numeric(b, y)) {
    order = x < y ? -1 : (x > y ? 1 : 0);
  } else if (a.value.kind == Value::Kind::String && b.value.kind == Value::Kind::String) {
    // Strings are ordered character by character, so "10" comes before "9".
    int c = a.value.str.compare(b.value.str);
    order = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    // Values without an order fail all four comparisons. With None on one side both < and >= are
    // false, so one cannot stand in for the negation of the other.
    return false;
  }
  switch (op) {
    case CompareOp::Lt:
      return order < 0;
    case CompareOp::Le:
      return order <= 0;
    case CompareOp::Gt:
      return order > 0;
    case CompareOp::Ge:
      return order >= 0;
    default:
      return false;
  }
}

// ---- targets --------------------------------------------------------------------------------

GameObject* target_object(const Target& t, engine::World& world, std::string* why) {
  auto none = [&](const std::string& reason) -> GameObject* {
    if (why) *why = reason;
    return nullptr;
  };
  if (t.kind == Target::Kind::Point) return none("a point names no object");
  if (t.kind == Target::Kind::Button) {
    // The first button that matches wins. A target without an argument passes null to calls(),
    // while one with none passes a JSON null.
    for (auto* b : world.find_all<engine::Button>())
      if (b->calls(t.method, t.arg ? &*t.arg : nullptr)) return &b->game_object();
    return none("no active button calls " + t.method +
                (t.arg ? "(" + t.arg->dump() + ")" : std::string()));
  }
  Reading r = evaluate(t.path, world);
  // A path that ends at a component is accepted and stands for its object. A path ending at a
  // number or text is refused, with the value in the reason.
  if (GameObject* o = object_of(r.value)) return o;
  return none(r.value.kind == Value::Kind::None ? "nothing there"
                                                : "not an object: " + r.to_string());
}

std::optional<engine::Vec2> resolve_target(const Target& t, engine::World& world,
                                           std::string* why) {
  // Points are written for a 1080 by 1920 picture and scaled to the real screen: on a 540 by 960
  // screen "540,960" becomes (270, 480), again the centre. Scripts therefore do not depend on the
  // window size.
  if (t.kind == Target::Kind::Point)
    return engine::Vec2{t.point.x * world.screen_width() / 1080.0f,
                        t.point.y * world.screen_height() / 1920.0f};
  GameObject* o = target_object(t, world, why);
  if (!o) return std::nullopt;
  // An element on a canvas is aimed at by its middle: (0.5, 0.5) in its own rectangle, mapped to
  // the screen. Without a canvas it is treated as a world object below.
  if (auto* rt = o->get_component<engine::RectTransform>(); rt && rt->canvas())
    return rt->screen_transform().apply({0.5f, 0.5f});
  engine::Camera* cam = world.main_camera();
  if (!cam) {
    if (why) *why = "no camera to aim at @" + o->path() + " through";
    return std::nullopt;
  }
  engine::Vec3 p = o->transform.position();
  // The centre of the collider is preferred to the object's position, because the collider may be
  // offset from it. The depth stays that of the object.
  if (auto* col = o->get_component<engine::Collider2D>()) {
    engine::Vec2 c = col->bounds().center();
    p = {c.x, c.y, p.z};
  }
  engine::Vec3 s = cam->world_to_screen(p);
  return engine::Vec2{s.x, s.y};
}

// ---- runner ---------------------------------------------------------------------------------

ScenarioRunner::ScenarioRunner(engine::World& world, Hooks hooks)
    : world_(world), hooks_(std::move(hooks)) {
  // The default hook captures `this`, so a runner using it must stay at the same address: a copy
  // or a moved-to runner would still call through the old one.
  if (!hooks_.step) hooks_.step = [this] { world_.step(); };
  if (!hooks_.service)
    hooks_.service = [](const std::string& k, const std::string& v) {
      services::config().set(k, v);
    };
  // Starts from where the input already has the pointer, so a "release" before any other pointer
  // command does not make it jump.
  pointer_ = world_.input().pointer();
}

// All frames of a script go through here. The interruption is checked before the step and
// remembered in `stopped_`, which the loops in run_command test so that they end early.
void ScenarioRunner::frame() {
  if (!stopped_ && hooks_.interrupted && hooks_.interrupted()) stopped_ = true;
  if (!stopped_) hooks_.step();
}

// Builds a failure with the command's line and source. Code 1 is used for unmet expectations,
// missing targets and interruptions, 2 for screenshots that could not be made.
RunResult ScenarioRunner::fail(const Command& cmd, int code, const std::string& detail) {
  return {code, cmd.line, "line " + std::to_string(cmd.line) + ": " + cmd.source + ": " + detail};
}

// Resolves a target to a screen point when the command runs. On nullopt `*failure` has been filled
// in and the caller returns it.
std::optional<engine::Vec2> ScenarioRunner::aim(const Command& cmd, const Target& t,
                                                RunResult* failure) {
  std::string why;
  auto p = resolve_target(t, world_, &why);
  if (!p) *failure = fail(cmd, 1, "target " + t.text + " not found: " + why);
  return p;
}

RunResult ScenarioRunner::run_command(const Command& cmd) {
  using K = Command::Kind;
  RunResult failure;
  engine::Input& in = world_.input();
  switch (cmd.kind) {
    // Waiting 0 seconds runs no frame, and 0.5 s at 1/60 s runs 30. Without the 1e-9, sixty
    // additions of 1/60 could end just below 1 and cost a 61st frame. Unscaled time is used so
    // that a game paused by its time scale does not hold the script; the step hook has to advance
    // it.
    case K::Wait: {
      // Whole fixed steps until the clock has moved on by the asked time (float noise aside).
      double until = world_.time().unscaled_time + cmd.seconds - 1e-9;
      while (!stopped_ && world_.time().unscaled_time < until) frame();
      break;
    }
    case K::Frames:
      for (int i = 0; i < cmd.frames && !stopped_; ++i) frame();
      break;
    // Takes two frames, one with the pointer down and one with it up, so the world sees both
    // states. The point is fixed before the first, so a target that moves in between is not
    // followed.
    case K::Tap: {
      auto p = aim(cmd, cmd.a, &failure);
      if (!p) return failure;
      pointer_ = *p;
      in.feed_pointer(pointer_, true);
      frame();
      in.feed_pointer(pointer_, false);
      pressed_ = false;
      frame();
      break;
    }
    case K::Press: {
      auto p = aim(cmd, cmd.a, &failure);
      if (!p) return failure;
      pointer_ = *p;
      // Remembered so that later "move" commands keep the pointer down until a release, a tap or a
      // drag ends the press.
      pressed_ = true;
      in.feed_pointer(pointer_, true);
      frame();
      break;
    }
    case K::Move: {
      auto p = aim(cmd, cmd.a, &failure);
      if (!p) return failure;
      pointer_ = *p;
      in.feed_pointer(pointer_, pressed_);
      frame();
      break;
    }
    case K::Release:
      pressed_ = false;
      in.feed_pointer(pointer_, false);
      frame();
      break;
    case K::Drag: {
      auto from = aim(cmd, cmd.a, &failure);
      if (!from) return failure;
      // Both ends are resolved before the pointer goes down. A missing second target thus fails
      // without leaving a press behind, and an end object that moves along with the drag does not
      // shift the goal.
      auto to = aim(cmd, cmd.b, &failure);
      if (!to) return failure;
      pointer_ = *from;
      pressed_ = true;
      in.feed_pointer(pointer_, true);
      frame();
      double dt = world_.options().fixed_dt > 0 ? world_.options().fixed_dt : 1.0 / 60.0;
      // 0.5 s at 1/60 s gives 30 moves, besides one frame for the press and one for the release.
      // At least one move is made, so a drag of 0 seconds jumps straight to the end.
      int steps = std::max(1, static_cast<int>(std::lround(cmd.seconds / dt)));
      for (int i = 1; i <= steps && !stopped_; ++i) {
        // Counting from 1 makes f reach 1 on the last move; with 4 steps it is 0.25, 0.5, 0.75 and
        // 1.
        float f = static_cast<float>(i) / steps;
        pointer_ = *from + (*to - *from) * f;
        in.feed_pointer(pointer_, true);
        frame();
      }
      // Runs even when the loop was cut short, so the input is not left pressed.
      pressed_ = false;
      in.feed_pointer(pointer_, false);
      frame();
      break;
    }
    case K::KeyBack:
      in.feed_key(engine::Key::Back, true);
      frame();
      in.feed_key(engine::Key::Back, false);
      frame();
      break;
    // Requests the scene by name and runs one frame. Waiting for anything that takes longer is up
    // to the script.
    case K::Scene:
      world_.load_scene(cmd.name);
      frame();
      break;
    case K::Service:
      hooks_.service(cmd.name, cmd.text);
      break;
    // The parser has checked that a number is whole and fits 32 bits, which the cast below relies
    // on; a Command built another way has to keep to that.
    case K::Store:
      if (cmd.store_value.kind == Value::Kind::String)
        world_.store().set_string(cmd.name, cmd.store_value.str);
      else
        world_.store().set_int(cmd.name, static_cast<std::int32_t>(cmd.store_value.number));
      break;
    case K::Screenshot: {
      if (!hooks_.screenshot) return fail(cmd, 2, "screenshots need a renderer");
      std::string err;
      if (!hooks_.screenshot(cmd.name, &err)) return fail(cmd, 2, "screenshot failed: " + err);
      break;
    }
    case K::Expect: {
      // No frame runs here, so both sides are read from the state the previous command left.
      Reading actual = evaluate(cmd.path, world_);
      Reading expected = evaluate(cmd.value, world_);
      if (!compare(actual, cmd.op, expected)) {
        std::string detail = "actual " + actual.to_string();
        // A literal is already visible in the quoted source line, so the expected side is added
        // just when it was read through a path.
        if (cmd.value.is_path) detail += ", expected " + expected.to_string();
        return fail(cmd, 1, detail);
      }
      break;
    }
  }
  return {};
}

// Runs the commands in order up to the first failure. The world is not reset before or after, so
// scripts run one after another build on each other's state.
RunResult ScenarioRunner::run(const Script& script) {
  for (const Command& cmd : script.commands) {
    RunResult r = run_command(cmd);
    // Checked before the command's own result, because a command cut short may fail merely for
    // lack of frames; the stop is then reported as the cause. An interruption during the last
    // command also counts as a failure.
    if (stopped_ || (hooks_.interrupted && hooks_.interrupted()))
      return fail(cmd, 1, "stopped before the end of the script");
    if (r.exit_code != 0) return r;
  }
  return {};
}

}  // namespace app
