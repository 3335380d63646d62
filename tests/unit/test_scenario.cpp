/*
 * These tests drive scenario scripts from three sides: the parser alone, single expressions and a
 * ScenarioRunner against a small in-memory world, and the whole program started through its
 * command line. Script text becomes a list of commands; their targets and paths are resolved
 * against live objects, and the input they feed is seen by a recording behaviour that the scene
 * JSON creates by its registered name. The world and program fixtures register classes and write
 * content files before anything is loaded, because a scene that names an unregistered type fails
 * to load. Program runs are judged by exit code, captured output and what is left on disk.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/program.h"
#include "app/runtime.h"
#include "app/scenario.h"
#include "app/window_pointer.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/PhotoUnlocks.h"
#include "harness.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "services/control.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "platform/audio.h"

using namespace app;
using engine::Value;
namespace fs = std::filesystem;

namespace {

// A behaviour with the field kinds scripts read, and a per-frame record of the input it saw.
class Probe : public engine::Component {
 public:
  std::string label = "p";
  int hits = 0;
  float speed = 0;
  std::vector<int> numbers;
  engine::Handle<engine::GameObject> other;
  engine::Handle<Probe> peer;
  // Opt-in, so that most fixtures leave the store untouched. When set, the store ends up holding
  // how many frames this behaviour lived through, which lets a test learn from the saved file at
  // which frame a run stopped.
  bool write_store = false;

  // The input state as one update saw it. down, up and back_down are edges that last one frame,
  // while held stays true from the press until the release, so a press frame has both down and
  // held, and a release frame has up without held.
  struct Frame {
    bool down, held, up, back_down;
    engine::Vec2 pos;
  };
  std::vector<Frame> frames;

  // Bump, Add and Go are the three shapes of button action the tests need: no argument, an integer
  // and a string. The effects add up in hits, so a test can tell which actions ran from the sum.
  void Bump() { hits++; }
  void Add(int n) { hits += n; }
  void Go(const std::string& scene) { label = scene; }
  // Runs once per world frame, so the size of frames is also a frame count. Tests clear the vector
  // before a script and then index it by frame.
  void update() override {
    auto& in = game_object().world().input();
    frames.push_back({in.pointer_down(), in.pointer_held(), in.pointer_up(),
                      in.key_down(engine::Key::Back), in.pointer()});
    // Written after the push, so the number includes the current frame: the first update stores 1.
    if (write_store) game_object().world().store().set_int("frames_seen", int(frames.size()));
  }
  // The names given here serve as JSON keys in scenes, as field names in script paths such as
  // #Probe.hits, and as method names in on_click entries. Renaming one breaks the fixtures that
  // spell it as text.
  static void bind(engine::ClassBuilder<Probe>& b) {
    b.field("label", &Probe::label)
        .field("hits", &Probe::hits)
        .field("speed", &Probe::speed)
        .field("numbers", &Probe::numbers)
        .field("other", &Probe::other)
        .field("peer", &Probe::peer)
        .field("write_store", &Probe::write_store)
        .method("Bump", &Probe::Bump)
        .method("Add", &Probe::Add)
        .method("Go", &Probe::Go)
        .names_scene("Go");
  }
};

// The order of objects matters. Root's Probe comes first, so a bare #Probe means the one labelled
// "a" with 3 hits, and the others need a filter such as [label="b"] or an object path. Both
// buttons act on Root: Play adds 1 and Four adds 4. Bar refuses raycasts, and Play has its text on
// a child, which the .text cases use.
const char* kFixtureScene = R"({"objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
   "components": [{"type": "Camera", "orthographic_size": 9.6}]},
  {"name": "Root", "position": [1, 2, 0],
   "components": [{"type": "Probe", "label": "a", "hits": 3, "speed": 0.1,
                   "numbers": [10, 20, 30], "other": "/Root/Child", "peer": "/Other"}],
   "children": [{"name": "Child", "components": [{"type": "Probe", "label": "c"}]}]},
  {"name": "Other", "components": [{"type": "Probe", "label": "b", "hits": 7}]},
  {"name": "Canvas",
   "components": [{"type": "Canvas"},
                  {"type": "RectTransform", "anchor_min": [0, 0], "anchor_max": [1, 1],
                   "size_delta": [0, 0]}],
   "children": [
     {"name": "Play",
      "components": [{"type": "RectTransform", "anchored_position": [0, 600],
                      "size_delta": [300, 150]},
                     {"type": "Image"},
                     {"type": "Button", "on_click": [{"target": "/Root", "method": "Bump"}]}],
      "children": [{"name": "Label",
                    "components": [{"type": "RectTransform"}, {"type": "Text", "text": "Play"}]}]},
     {"name": "Four",
      "components": [{"type": "RectTransform", "anchored_position": [0, -600],
                      "size_delta": [300, 150]},
                     {"type": "Image"},
                     {"type": "Button",
                      "on_click": [{"target": "/Root", "method": "Add", "arg": 4}]}]},
     {"name": "Bar",
      "components": [{"type": "RectTransform", "anchored_position": [0, 0]},
                     {"type": "Image", "fill_amount": 0.25, "raycast_target": false}]}
   ]}
]})";

// Sends the process a signal in its `frame`th frame, as a user or a service manager would.
class SignalAtFrame : public engine::Component {
 public:
  // Counted from 1, because seen is incremented before the comparison: frame 30 raises the signal
  // during the 30th update of this behaviour.
  int frame = 0;
  int signal = SIGTERM;
  int seen = 0;
  void update() override {
    // raise returns after the handler has run, so the signal arrives inside this very frame and
    // not at some later moment, which keeps the frame counts in the stop test exact.
    if (++seen == frame) ::raise(signal);
  }
  static void bind(engine::ClassBuilder<SignalAtFrame>& b) {
    b.field("frame", &SignalAtFrame::frame).field("signal", &SignalAtFrame::signal);
  }
};

// Missing parent folders are made first, since an ofstream does not create them. An existing file
// is truncated, and several tests rely on that to replace a scene halfway through.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// For scripts that must parse. A failure is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value, and the caller gets an empty Script. Callers that index the
// commands should therefore assert their number first.
Script parse_ok(const std::string& text) {
  ScriptError err;
  auto s = parse_script(text, &err);
  EXPECT_TRUE(s) << text << " -> " << err.to_string();
  return s ? *s : Script{};
}

}  // namespace

// ---- parsing --------------------------------------------------------------------------------

TEST(ScenarioParse, EveryCommand) {
  Script s = parse_ok(
      "# a scenario\n"
      "wait 1.5\n"
      "frames 3   # trailing comment\n"
      "tap 540,960\n"
      "press @Canvas/Play\n"
      "move #Probe.other\n"
      "release\n"
      "drag 0,0 1080,1920 0.5\n"
      "key back\n"
      "\n"
      "scene MainMenu\n"
      "service remote.flags {\"a\": [1, 2]}\n"
      "screenshot out/shot.png\n"
      "expect store:coins >= 3\n");
  using K = Command::Kind;
  std::vector<K> kinds;
  for (auto& c : s.commands) kinds.push_back(c.kind);
  EXPECT_EQ(kinds,
            (std::vector<K>{K::Wait, K::Frames, K::Tap, K::Press, K::Move, K::Release, K::Drag,
                            K::KeyBack, K::Scene, K::Service, K::Screenshot, K::Expect}));
  // An assertion and not an expectation, because the indexing below would run past the end of a
  // shorter list.
  ASSERT_EQ(s.commands.size(), 12u);
  EXPECT_DOUBLE_EQ(s.commands[0].seconds, 1.5);
  EXPECT_EQ(s.commands[0].line, 2);
  EXPECT_EQ(s.commands[1].frames, 3);
  // The kept source text has lost its trailing comment and the spaces before it. Failure messages
  // quote this text.
  EXPECT_EQ(s.commands[1].source, "frames 3");
  EXPECT_EQ(s.commands[2].a.point, (engine::Vec2{540, 960}));
  EXPECT_EQ(s.commands[3].a.path.name, "Canvas/Play");
  EXPECT_EQ(s.commands[4].a.path.root, Path::Root::Behaviour);
  EXPECT_EQ(s.commands[6].b.point, (engine::Vec2{1080, 1920}));
  EXPECT_DOUBLE_EQ(s.commands[6].seconds, 0.5);
  EXPECT_EQ(s.commands[8].name, "MainMenu");
  EXPECT_EQ(s.commands[8].line, 11);
  EXPECT_EQ(s.commands[9].name, "remote.flags");
  EXPECT_EQ(s.commands[9].text, "{\"a\": [1, 2]}") << "the service value is the rest of the line";
  EXPECT_EQ(s.commands[10].name, "out/shot.png");
  EXPECT_EQ(s.commands[11].path.name, "coins");
  EXPECT_EQ(s.commands[11].op, CompareOp::Ge);
  EXPECT_DOUBLE_EQ(s.commands[11].value.literal.number, 3);
}

// A target is a button action, a class after #, an object path after @, or a bare pair of
// coordinates. The prefix decides, so a plain word such as Play is refused and not guessed to be
// an object.
TEST(ScenarioParse, TargetForms) {
  std::string err;
  auto b = parse_target("button:hairColour(4)", &err);
  ASSERT_TRUE(b) << err;
  EXPECT_EQ(b->kind, Target::Kind::Button);
  EXPECT_EQ(b->method, "hairColour");
  EXPECT_EQ(*b->arg, nlohmann::json(4));
  auto bs = parse_target("button:Open(\"Girl Hair\")", &err);
  ASSERT_TRUE(bs) << err;
  EXPECT_EQ(*bs->arg, nlohmann::json("Girl Hair"));
  auto plain = parse_target("button:HairBrushController_Btn", &err);
  ASSERT_TRUE(plain);
  // Without parentheses arg stays unset, which is different from an argument that is empty or
  // zero.
  EXPECT_FALSE(plain->arg);

  // The filter picks among several behaviours of one class by a field's value. Its right side is
  // parsed as an operand, so the string arrives here without its quotes.
  auto sel = parse_target("#SelectChar[SceneName=\"GirlHair\"]", &err);
  ASSERT_TRUE(sel) << err;
  EXPECT_EQ(sel->path.name, "SelectChar");
  EXPECT_EQ(sel->path.filter_field, "SceneName");
  EXPECT_EQ(sel->path.filter_value->literal.str, "GirlHair");

  // The class name is the root of the path and is not counted as a step, so .allHairs[3] gives two
  // steps: a field and then an index.
  auto steps = parse_target("#HairControllManager.allHairs[3]", &err);
  ASSERT_TRUE(steps) << err;
  ASSERT_EQ(steps->path.steps.size(), 2u);
  EXPECT_EQ(steps->path.steps[0].name, "allHairs");
  EXPECT_EQ(steps->path.steps[1].kind, PathStep::Kind::Index);
  EXPECT_EQ(steps->path.steps[1].index, 3);

  auto quoted = parse_target("@\"Main Camera\"", &err);
  ASSERT_TRUE(quoted) << err;
  EXPECT_EQ(quoted->path.name, "Main Camera");

  auto pt = parse_target("-10.5,2e2", &err);
  ASSERT_TRUE(pt) << err;
  EXPECT_EQ(pt->point, (engine::Vec2{-10.5f, 200}));

  // Each of these stops short or has the wrong form: a missing coordinate, an empty name, an
  // unclosed argument, a filter without a value, a dot with nothing after it. All must give an
  // empty result and not a partly filled target.
  for (const char* bad : {"540", "540,", "a,b", "button:", "button:M(", "button:M(4", "#", "@",
                          "#C[f=]", "#C.", "#C[x]", "Play"})
    EXPECT_FALSE(parse_target(bad, &err)) << bad;
}

TEST(ScenarioParse, PathAndValueForms) {
  std::string err;
  // After the root class the four steps are the field allHairs, the index 0, the component
  // HairPropertyScript introduced by a colon, and the field HairColour. A colon changes component
  // on the same object, and a dot reads from the current one.
  auto p = parse_path("#HairControllManager.allHairs[0]:HairPropertyScript.HairColour", &err);
  ASSERT_TRUE(p) << err;
  ASSERT_EQ(p->steps.size(), 4u);
  EXPECT_EQ(p->steps[2].kind, PathStep::Kind::Component);
  EXPECT_EQ(p->steps[2].name, "HairPropertyScript");
  EXPECT_EQ(p->steps[3].kind, PathStep::Kind::Field);

  // After a dot, count, active, text and fill get step kinds of their own and are not ordinary
  // fields. The slash stays part of the object path and begins no step.
  auto special = parse_path("@a/b.count.active.text.fill", &err);
  ASSERT_TRUE(special) << err;
  std::vector<PathStep::Kind> kinds;
  for (auto& s : special->steps) kinds.push_back(s.kind);
  EXPECT_EQ(kinds, (std::vector<PathStep::Kind>{PathStep::Kind::Count, PathStep::Kind::Active,
                                                PathStep::Kind::Text, PathStep::Kind::Fill}));
  EXPECT_EQ(parse_path("events:level_start", &err)->root, Path::Root::Events);
  EXPECT_EQ(parse_path("timescale", &err)->root, Path::Root::TimeScale);
  // A store key runs to the end of the word, so a dot inside it belongs to the key and does not
  // start a field step.
  EXPECT_EQ(parse_path("store:Unlocked.3", &err)->name, "Unlocked.3");
  for (const char* bad : {"store:", "events:", "scenes", "coins", "#C[0", "@a[x]"})
    EXPECT_FALSE(parse_path(bad, &err)) << bad;

  // One row per literal. For booleans number holds the truth value as 1 or 0, and str is compared
  // for strings alone, so the unused columns are just filler.
  struct Case {
    const char* text;
    Value::Kind kind;
    double number;
    const char* str;
  };
  for (const Case& c :
       {Case{"3", Value::Kind::Number, 3, ""}, Case{"-2.5", Value::Kind::Number, -2.5, ""},
        Case{"1e3", Value::Kind::Number, 1000, ""}, Case{"true", Value::Kind::Bool, 1, ""},
        Case{"false", Value::Kind::Bool, 0, ""}, Case{"none", Value::Kind::None, 0, ""},
        Case{R"("say \"hi\" \\ ok")", Value::Kind::String, 0, R"(say "hi" \ ok)"},
        Case{R"("")", Value::Kind::String, 0, ""}}) {
    auto v = parse_operand(c.text, &err);
    ASSERT_TRUE(v) << c.text << ": " << err;
    EXPECT_FALSE(v->is_path) << c.text;
    EXPECT_EQ(v->literal.kind, c.kind) << c.text;
    if (c.kind == Value::Kind::Number) {
      EXPECT_DOUBLE_EQ(v->literal.number, c.number);
    } else if (c.kind == Value::Kind::Bool) {
      EXPECT_EQ(v->literal.b, c.number != 0);
    } else if (c.kind == Value::Kind::String) {
      EXPECT_EQ(v->literal.str, c.str);
    }
  }
  // An operand that is not a literal may be a path, which is what lets an expect line compare two
  // live values.
  auto path_value = parse_operand("#Probe.label", &err);
  ASSERT_TRUE(path_value);
  EXPECT_TRUE(path_value->is_path);
  for (const char* bad : {R"("open)", R"("bad \q")", "3x", "truex", "nothing"})
    EXPECT_FALSE(parse_operand(bad, &err)) << bad;
}

TEST(ScenarioParse, ErrorsNameTheLine) {
  struct Case {
    const char* script;
    int line;
    const char* message;
  };
  for (const Case& c : {
           Case{"wait 1\nframes 2\njump 3\n", 3, "unknown command \"jump\""},
           Case{"wait\n", 1, "takes 1 argument"},
           Case{"# header\nwait soon\n", 2, "expected seconds"},
           Case{"wait -1\n", 1, "expected seconds"},
           Case{"frames 1.5\n", 1, "frame count"},
           Case{"tap 1,\n", 1, "malformed target"},
           Case{"release now\n", 1, "takes 0 arguments"},
           Case{"drag 1,1 2,2\n", 1, "takes 3 arguments"},
           Case{"key home\n", 1, "unknown key"},
           Case{"service internet\n", 1, "a key and a value"},
           Case{"\n\nexpect scene = \"x\"\n", 3, "unknown comparison"},
           Case{"expect scene == \"open\n", 1, "unterminated string"},
           Case{"expect scene == \"bad \\q\"\n", 1, "unknown escape"},
           Case{"expect coins == 1\n", 1, "malformed path"},
           Case{"expect scene ==\n", 1, "takes 3 arguments"},
       }) {
    ScriptError err;
    EXPECT_FALSE(parse_script(c.script, &err)) << c.script;
    EXPECT_EQ(err.line, c.line) << c.script;
    EXPECT_NE(err.message.find(c.message), std::string::npos) << c.script << " -> " << err.message;
    // rfind with position 0 can match at the start of the string alone, so this checks that the
    // text begins with the line prefix without searching the rest.
    EXPECT_EQ(err.to_string().rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
  }
  // A script that cannot be opened has no line to blame, so the message must carry the file name
  // instead.
  ScriptError missing;
  EXPECT_FALSE(load_script("/nonexistent/never.scn", &missing));
  EXPECT_NE(missing.message.find("never.scn"), std::string::npos);
}

// Numbers past what their command can hold are script errors, found before anything converts them.
TEST(ScenarioParse, NumbersOutOfRangeAreErrors) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Each number is well formed but does not fit where it is going. 3000000000 is above the int
  // maximum of 2147483647, -2147483649 is one below the minimum, and 1e300 and -1e39 are beyond
  // what a float coordinate can hold. Converting such a value first would be undefined behaviour
  // in C++, so the range has to be checked before the cast.
  for (const Case& c : {
           Case{"frames 1999999999999999\n", "expected a frame count"},
           Case{"frames 1e300\n", "expected a frame count"},
           Case{"store PhotoId 3000000000\n", "store takes an integer from"},
           Case{"store PhotoId -2147483649\n", "store takes an integer from"},
           Case{"expect #Probe.numbers[99999999999999999999] == 1\n", "too large"},
           Case{"tap 1e300,5\n", "beyond 1e9"},
           Case{"move 5,-1e39\n", "beyond 1e9"},
       }) {
    ScriptError err;
    EXPECT_FALSE(parse_script(c.script, &err)) << c.script;
    EXPECT_EQ(err.line, 1) << c.script;
    EXPECT_NE(err.message.find(c.message), std::string::npos) << c.script << " -> " << err.message;
  }
  // The edges themselves are fine.
  auto script = parse_script(
      "frames 2147483647\nstore PhotoId 2147483647\nstore Low -2147483648\n"
      "expect #Probe.numbers[2147483647] == none\n",
      nullptr);
  // The edge script is parsed with a null error pointer, so parse_script must accept a caller that
  // does not want the details.
  ASSERT_TRUE(script);
  EXPECT_EQ(script->commands[0].frames, INT_MAX);
  EXPECT_EQ(script->commands[1].store_value.number, 2147483647.0);
}

TEST(ScenarioParse, HashStartsACommentUnlessItNamesAClass) {
  // Three uses of the same sign: "#Probe" as an argument names a class, "# aim" with a space
  // starts a comment, and "#tap" as the first thing on a line is a comment too. Two commands
  // remain of the three lines.
  Script s = parse_ok("tap #Probe # aim at the probe\n#tap 1,1\nexpect #Probe.hits == 1\n");
  ASSERT_EQ(s.commands.size(), 2u);
  EXPECT_EQ(s.commands[0].a.path.name, "Probe");
  EXPECT_EQ(s.commands[0].source, "tap #Probe");
  // "#x" after the value is a word that names a class: it is not a comment, so the line has too
  // many words.
  ScriptError err;
  EXPECT_FALSE(parse_script("expect #Probe.hits == 1 #x\n", &err));
  // Inside a quoted string the sign is ordinary text, even with spaces around it. The second one,
  // after the closing quote, starts a comment.
  EXPECT_TRUE(parse_script("expect #Probe.label == \"a # b\"  # ok\n", &err)) << err.to_string();
}

// ---- evaluation against a small world -------------------------------------------------------

struct ScenarioWorld : ::testing::Test {
  harness::TempDir dir{"salon_scenario_world"};
  harness::Sandbox sandbox{services::Config{}};
  std::unique_ptr<engine::Store> store = engine::Store::open_in_memory();
  std::unique_ptr<engine::World> world;

  void SetUp() override {
    // Registration comes before the load, since the loader finds component types by the names in
    // the JSON.
    register_all_classes();
    engine::register_class<Probe>("Probe");
    write_file(dir / "scenes" / "Fixture.json", kFixtureScene);
    world = harness::make_world(dir, store.get());
    world->add_subsystem(std::make_unique<engine::UiSystem>(*world));
    std::vector<engine::ContentError> errs;
    ASSERT_TRUE(world->load_scene_now("Fixture", &errs))
        << (errs.empty() ? "" : errs[0].to_string());
    // This frame leaves one entry in each Probe's record, which is why tests that index frames
    // clear the vector first.
    world->step();
  }
  // Evaluates a single expect line without a runner: both sides are read from the world and
  // compared. A line that does not parse returns false but also records a failure, so a case that
  // expects false cannot pass because of a typing mistake.
  bool holds(const std::string& line) {
    ScriptError err;
    auto s = parse_script(line, &err);
    EXPECT_TRUE(s) << line << ": " << err.to_string();
    if (!s || s->commands.empty()) return false;
    auto& c = s->commands[0];
    return compare(evaluate(c.path, *world), c.op, evaluate(c.value, *world));
  }
  // The path must name an object that exists, since the result of find_path is used unchecked.
  Probe* probe(const char* path) { return world->find_path(path)->get_component<Probe>(); }
};

TEST_F(ScenarioWorld, PathsReadTheWorld) {
  store->set_int("coins", 5);
  store->set_string("name", "Ann");
  services::events().append("test", "level_start", nullptr);
  services::events().append("test", "level_start", nullptr);
  world->set_time_scale(0.5f);
  // Made inactive on purpose: the cases below still reach this object by path, by class filter and
  // by reference, so lookups must not skip inactive objects.
  world->find_path("Root/Child")->set_active(false);

  struct Case {
    const char* line;
    bool holds;
  };
  // A missing object, field or index reads as none, which equals none and nothing else:
  // @No/Such.active is not false. An absent store key instead takes the type of the other side, 0
  // or "". speed is a float, so 0.1 widens to about 0.1000000015 and needs ~= to match. A
  // behaviour compares equal to the object it sits on, so @Root == #Probe holds.
  for (const Case& c : {
           // store: absent keys read as 0 and as "", present ones by their type
           Case{"expect store:missing == 0", true},
           Case{"expect store:missing == \"\"", true},
           Case{"expect store:missing < 1", true},
           Case{"expect store:missing == none", false},
           Case{"expect store:coins == 5", true},
           Case{"expect store:coins >= 6", false},
           Case{"expect store:name == \"Ann\"", true},
           Case{"expect store:name == 0", false},
           Case{"expect store:name < \"Bob\"", true},
           // scene, time scale, analytics events
           Case{"expect scene == \"Fixture\"", true},
           Case{"expect timescale ~= 0.5", true},
           Case{"expect timescale == 1", false},
           Case{"expect events:level_start == 2", true},
           Case{"expect events:never == 0", true},
           // objects, behaviours, fields, lists, references, components
           Case{"expect @Root/Child.active == false", true},
           Case{"expect @Root.active == true", true},
           Case{"expect #Probe.hits == 3", true},
           Case{"expect #Probe.speed ~= 0.1", true},
           Case{"expect #Probe.speed == 0.1", false},
           Case{"expect #Probe[label=\"b\"].hits == 7", true},
           Case{"expect #Probe[label=\"c\"].hits == 0", true},
           Case{"expect #Probe[label=\"zzz\"] == none", true},
           Case{"expect #Probe.numbers.count == 3", true},
           Case{"expect #Probe.numbers[1] == 20", true},
           Case{"expect #Probe.numbers[3] == none", true},
           Case{"expect #Probe.other.active == false", true},
           Case{"expect #Probe.other:Probe.label == \"c\"", true},
           Case{"expect #Probe.peer.label == \"b\"", true},
           Case{"expect #Probe.peer.hits > #Probe.hits", true},
           Case{"expect @Other.label == #Probe.peer.label", true},
           Case{"expect @Root.label == \"a\"", true},
           Case{"expect @Root:Probe == #Probe", true},
           Case{"expect @Root == #Probe", true},
           Case{"expect @Other == #Probe", false},
           Case{"expect #Probe.nothing == none", true},
           Case{"expect #Probe.hits.count == none", true},  // .count is the list length
           Case{"expect #Probe.count == none", true},
           Case{"expect #Unknown.count == none", true},
           Case{"expect @No/Such.active == none", true},
           Case{"expect @No/Such.active == false", false},
           Case{"expect #Probe.numbers == #Probe.numbers", true},
           Case{"expect #Probe.numbers != #Probe.peer.numbers", true},
           Case{"expect @Canvas/Play.text == \"Play\"", true},
           Case{"expect @Canvas/Play/Label.text == \"Play\"", true},
           Case{"expect @Canvas/Bar.fill ~= 0.25", true},
           Case{"expect @Canvas/Bar:Image.fill > 0.3", false},
           Case{"expect @Root.text == none", true},
       })
    EXPECT_EQ(holds(c.line), c.holds) << c.line;
}

TEST_F(ScenarioWorld, TargetsAimThroughTheCameraAndTheUi) {
  std::string why;
  // (1, 2) world units through a 9.6-half-height camera on a 540x960 screen: 50 px per unit.
  auto root = resolve_target(*parse_target("@Root", &why), *world, &why);
  ASSERT_TRUE(root) << why;
  // The screen centre is 270,480. One unit to the right adds 50, and two units up subtract 100
  // because screen y grows downwards, which gives 320,380.
  EXPECT_NEAR(root->x, 270 + 50, 0.01);
  EXPECT_NEAR(root->y, 480 - 100, 0.01);
  // Script coordinates are twice the size of this screen's, so 540,480 is halved on both axes.
  // Scripts therefore keep their aim when the screen size changes.
  auto pt = resolve_target(*parse_target("540,480", &why), *world, &why);
  EXPECT_EQ(*pt, (engine::Vec2{270, 240})) << "reference pixels are scaled to the screen";
  EXPECT_FALSE(resolve_target(*parse_target("@Nope", &why), *world, &why));
  EXPECT_NE(why.find("nothing there"), std::string::npos);
  // The path resolves, but to a list, which has no place on the screen. The reason differs from
  // that of a missing object so that the script's author can tell the two apart.
  EXPECT_FALSE(resolve_target(*parse_target("#Probe.numbers", &why), *world, &why));
  EXPECT_NE(why.find("not an object"), std::string::npos);
  auto play = resolve_target(*parse_target("button:Bump", &why), *world, &why);
  ASSERT_TRUE(play) << why;
  auto* rt = world->find_path("Canvas/Play")->get_component<engine::RectTransform>();
  EXPECT_NEAR(play->x, rt->screen_rect().center().x, 0.5);
  EXPECT_NEAR(play->y, rt->screen_rect().center().y, 0.5);
  // Two buttons call methods on Root, so the method name and the argument both have to match.
  // Add(4) finds Four, while Add(5) finds nothing even though a button calls Add.
  EXPECT_EQ(target_object(*parse_target("button:Add(4)", &why), *world, &why),
            world->find_path("Canvas/Four"));
  EXPECT_FALSE(target_object(*parse_target("button:Add(5)", &why), *world, &why));
  EXPECT_FALSE(target_object(*parse_target("button:Missing", &why), *world, &why));
}

TEST_F(ScenarioWorld, RunnerFeedsInputBetweenFrames) {
  Probe* p = probe("Other");
  std::vector<std::pair<std::string, std::string>> services_set;
  ScenarioRunner::Hooks hooks;
  // Service commands leave through this hook as plain strings, so false arrives as the text
  // "false" and its meaning is left to the receiver.
  hooks.service = [&](const std::string& k, const std::string& v) {
    services_set.push_back({k, v});
  };
  ScenarioRunner runner(*world, hooks);
  p->frames.clear();
  auto r =
      runner.run(parse_ok("tap 1080,0\npress 0,0\nmove 540,960\nrelease\nkey back\n"
                          "service internet false\n"));
  ASSERT_EQ(r.exit_code, 0) << r.message;
  // The index of each frame follows from the command order: 0 and 1 are the tap, 2 the press, 3
  // the move, 4 the release, 5 and 6 the back key. The service command takes no frame.
  ASSERT_EQ(p->frames.size(), 7u) << "tap 2 + press 1 + move 1 + release 1 + key 2";
  EXPECT_TRUE(p->frames[0].down);
  EXPECT_EQ(p->frames[0].pos, (engine::Vec2{540, 0}));
  EXPECT_TRUE(p->frames[1].up && !p->frames[1].held);
  EXPECT_TRUE(p->frames[2].down && p->frames[2].held);
  EXPECT_TRUE(p->frames[3].held && !p->frames[3].down);
  EXPECT_EQ(p->frames[3].pos, (engine::Vec2{270, 480}));
  EXPECT_TRUE(p->frames[4].up);
  EXPECT_TRUE(p->frames[5].back_down);
  EXPECT_FALSE(p->frames[6].back_down);
  EXPECT_EQ(services_set,
            (std::vector<std::pair<std::string, std::string>>{{"internet", "false"}}));

  // The record and the clock are both restarted, so the drag is measured on its own with indexes
  // from 0.
  p->frames.clear();
  double t0 = world->time().unscaled_time;
  // The drag covers 540 screen pixels in 6 steps, 90 per frame, so the pointer reaches 270 in
  // frame 3 and 540 in frame 6. Release has a frame of its own, which makes 8 frames and 8/60 s in
  // all.
  ASSERT_EQ(runner.run(parse_ok("drag 0,0 1080,0 0.1\n")).exit_code, 0);
  // press, 6 moving frames (0.1 s at 1/60), release
  ASSERT_EQ(p->frames.size(), 8u);
  EXPECT_TRUE(p->frames[0].down);
  EXPECT_NEAR(p->frames[3].pos.x, 270, 0.01) << "half way after 3 of 6 steps";
  EXPECT_TRUE(p->frames[6].held);
  EXPECT_EQ(p->frames[6].pos, (engine::Vec2{540, 0}));
  EXPECT_TRUE(p->frames[7].up);
  EXPECT_NEAR(world->time().unscaled_time - t0, 8.0 / 60, 1e-9);

  t0 = world->time().unscaled_time;
  // With game time stopped, a wait that counted scaled time would never finish.
  world->set_time_scale(0);
  ASSERT_EQ(runner.run(parse_ok("wait 0.5\n")).exit_code, 0);
  EXPECT_NEAR(world->time().unscaled_time - t0, 0.5, 1e-9) << "wait counts unscaled time";
}

TEST_F(ScenarioWorld, StoreCommandSetsKeysBeforeTheGameReadsThem) {
  // No hooks are given: store commands write straight to the world's store and need none.
  ScenarioRunner runner(*world, {});
  auto r = runner.run(parse_ok(
      "store Razer_Unlocked 1\nstore HairColor_Name \"HairColor5\"\n"
      "expect store:Razer_Unlocked == 1\nexpect store:HairColor_Name == \"HairColor5\"\n"));
  EXPECT_EQ(r.exit_code, 0) << r.message;
  EXPECT_EQ(store->get_int("Razer_Unlocked"), 1);
  // The parser rejects a missing value, a fraction and a bare word, so none of these reaches the
  // store. A string has to be quoted to be accepted.
  for (const char* bad :
       {"store Razer_Unlocked\n", "store Razer_Unlocked 1.5\n", "store Razer_Unlocked yes\n"}) {
    ScriptError err;
    EXPECT_FALSE(parse_script(bad, &err)) << bad;
    EXPECT_EQ(err.line, 1) << bad;
  }
}

// 0 means the script passed, 1 that the game did not do what the script expected, including a
// target that is not there, and 2 that the script asked for something this runner cannot do.
TEST_F(ScenarioWorld, RunnerExitCodesAndMessages) {
  ScenarioRunner runner(*world, {});
  // Root starts with 3 hits, Play adds 1 and Four adds 4, so 8 shows that both taps reached their
  // own button exactly once.
  auto ok = runner.run(parse_ok("tap button:Bump\ntap button:Add(4)\nexpect #Probe.hits == 8\n"));
  EXPECT_EQ(ok.exit_code, 0) << ok.message;
  auto failed =
      runner.run(parse_ok("frames 1\n\nexpect   #Probe.numbers[0] > 10   # first\nframes 1\n"));
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.line, 3);
  EXPECT_EQ(failed.message, "line 3: expect   #Probe.numbers[0] > 10: actual 10");

  auto missing = runner.run(parse_ok("tap @Canvas/Nothing\n"));
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.message.find("line 1: tap @Canvas/Nothing: target @Canvas/Nothing not found"),
            std::string::npos)
      << missing.message;

  auto no_shot = runner.run(parse_ok("screenshot x.png\n"));
  EXPECT_EQ(no_shot.exit_code, 2) << "without a screenshot hook";

  auto scene = runner.run(parse_ok("scene Nowhere\nexpect scene == \"Fixture\"\n"));
  EXPECT_EQ(scene.exit_code, 0) << "a scene that fails to load leaves play going: "
                                << scene.message;
}

// ---- the runtime and the program ------------------------------------------------------------

struct ProgramTest : ::testing::Test {
  harness::TempDir content{"salon_scenario_content"}, data{"salon_scenario_data"};
  void SetUp() override {
    engine::register_class<Probe>("Probe");
    engine::register_class<SignalAtFrame>("SignalAtFrame");
    write_file(content / "scenes" / "Splash.json",
               R"({"objects": [{"name": "Main Camera", "tag": "MainCamera",
                   "components": [{"type": "Camera"}]},
                  {"name": "Keeper", "components": [{"type": "Probe", "label": "k",
                   "write_store": true}]}]})");
    write_file(content / "scenes" / "Second.json",
               R"({"objects": [{"name": "Thing", "components": [{"type": "Probe", "hits": 9}]}]})");
    write_file(content / "prefabs" / "Piece.json",
               R"({"name": "Piece", "components": [{"type": "Probe"}]})");
    write_file(content / "services.json", R"({"internet": true, "focus": true})");
  }
  RuntimeOptions options() {
    RuntimeOptions o;
    o.content_dir = content;
    o.data_dir = data;
    return o;
  }
  // Goes through the same two steps as a command line start. A code from the parser means stop
  // with that status, and an empty result means go on. argv points into the strings of args, which
  // live until the call returns.
  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"salon"};
    for (auto& a : args) argv.push_back(a.c_str());
    CommandLine cmd;
    if (auto code = parse_command_line(int(argv.size()), argv.data(), cmd)) return *code;
    return run_program(cmd);
  }
  // The script path is the last argument, and one test replaces it by position. The store gets a
  // subfolder of its own, so the script file beside it is never part of the store's folder.
  std::vector<std::string> base(const std::string& script_text) {
    write_file(data / "s.scn", script_text);
    return {"--headless",          "--content", content.string(),         "--data-dir",
            (data / "d").string(), "--script",  (data / "s.scn").string()};
  }
};

TEST_F(ProgramTest, RuntimeStartsScenesAndFlushesWrites) {
  {
    // The inner block ends the Runtime before the store is opened again, so the later checks read
    // what reached the disk.
    Runtime rt(options());
    std::vector<engine::ContentError> errs;
    ASSERT_TRUE(rt.start("Second", &errs)) << (errs.empty() ? "" : errs[0].to_string());
    EXPECT_EQ(rt.world().scene_name(), "Second");
    EXPECT_TRUE(rt.world().find_path("Thing"));
    // Only Splash has a Probe that writes, and Second's does not, so the count stays at the single
    // frame played before the change.
    EXPECT_EQ(rt.store().get_int("frames_seen"), 1) << "Splash ran one frame first";
    EXPECT_FALSE(rt.store().dirty()) << "a frame that wrote is flushed at its end";
    // Written between frames, so no end of frame has flushed it yet and the loss of focus has to.
    rt.store().set_int("late", 1);
    rt.set_focus(false);
    EXPECT_FALSE(rt.store().dirty()) << "losing focus flushes";
    // The fallback is true, so a false result proves that the setting was really stored.
    EXPECT_FALSE(services::config().get_bool("focus", true));
    EXPECT_TRUE(rt.world().subsystem<engine::AudioSystem>()->paused());
    // A script's "service focus true" goes the same way back.
    services::config().set("focus", "true");
    EXPECT_TRUE(rt.focused());
    EXPECT_FALSE(rt.world().subsystem<engine::AudioSystem>()->paused());
  }
  // Opened from the folder afresh, so both values must come from files and not from memory.
  auto reopened = engine::Store::open(data);
  EXPECT_EQ(reopened->get_int("frames_seen"), 1);
  EXPECT_EQ(reopened->get_int("late"), 1);

  write_file(content / "scenes" / "Splash.json", R"({"objects": [{"name": "X",
             "components": [{"type": "NoSuchClass"}]}]})");
  Runtime bad(options());
  std::vector<engine::ContentError> errs;
  EXPECT_FALSE(bad.start("", &errs));
  ASSERT_FALSE(errs.empty());
  EXPECT_NE(errs[0].to_string().find("NoSuchClass"), std::string::npos);
}

TEST_F(ProgramTest, DumpStoreIsOneSortedJsonObject) {
  auto store = engine::Store::open_in_memory();
  store->set_string("b", "x \"y\"");
  store->set_int("a", -3);
  store->set_int("C", 1);
  // Keys are ordered by byte value, so the capital C comes before a, whatever the order of
  // insertion. Each value carries its type, which keeps the integer 1 apart from the string "1".
  EXPECT_EQ(dump_store_json(*store),
            R"({"C": {"type": "int", "value": 1}, "a": {"type": "int", "value": -3}, )"
            R"("b": {"type": "string", "value": "x \"y\""}})");
  EXPECT_EQ(dump_store_json(*engine::Store::open_in_memory()), "{}");
}

TEST_F(ProgramTest, ScriptsExitWithTheirOutcome) {
  struct Case {
    const char* script;
    int code;
  };
  // The last script has a valid first line, but its second does not parse, so the outcome is 2,
  // the status for an unusable script, and not 1, which means a failed expectation.
  for (const Case& c : {
           Case{"frames 2\nexpect scene == \"Splash\"\nexpect #Probe.label == \"k\"\n", 0},
           Case{"scene Second\nexpect scene == \"Second\"\nexpect #Probe.hits == 9\n", 0},
           Case{"expect scene == \"Elsewhere\"\n", 1},
           Case{"frames 1\nfly away\n", 2},
       })
    EXPECT_EQ(run(base(c.script)), c.code) << c.script;
  auto args = base("frames 1\n");
  // base puts the script path last, so this swaps in a file that was never written.
  args[args.size() - 1] = (data / "missing.scn").string();
  EXPECT_EQ(run(args), 2) << "a missing script file";
  args = base("frames 1\n");
  args.push_back("--scene");
  args.push_back("Nowhere");
  EXPECT_EQ(run(args), 3) << "a first scene that does not load";
  // The folder "a" does not exist beforehand, so the screenshot command has to create it. The
  // --screenshot option is separate and writes its picture as well.
  args = base("screenshot " + (data / "a" / "shot.png").string() + "\n");
  args.push_back("--screenshot");
  args.push_back((data / "end.png").string());
  EXPECT_EQ(run(args), 0);
  EXPECT_TRUE(fs::exists(data / "a" / "shot.png"));
  EXPECT_TRUE(fs::exists(data / "end.png"));
}

TEST_F(ProgramTest, CommandLineDefaultsAndErrors) {
  CommandLine cmd;
  const char* none[] = {"salon"};
  // An empty result means the arguments were accepted and the program should go on, so success is
  // a false value here.
  ASSERT_FALSE(parse_command_line(1, none, cmd));
  EXPECT_EQ(cmd.width, 540);
  EXPECT_EQ(cmd.height, 960);
  EXPECT_DOUBLE_EQ(cmd.fixed_dt, 1.0 / 60);
  EXPECT_DOUBLE_EQ(cmd.seconds, 10);
  EXPECT_EQ(cmd.data_dir, default_data_dir());
  // Depends on where the tests run: the default content folder has to be found and must contain
  // scenes.
  EXPECT_TRUE(fs::is_directory(cmd.content_dir / "scenes")) << cmd.content_dir;

  const char* full[] = {"salon", "--window", "300x400",  "--seed",    "7", "--fixed-dt",
                        "0.02",  "--scene",  "MainMenu", "--seconds", "2"};
  // Parsed into the same CommandLine as before, so the values given must replace the defaults
  // checked above.
  ASSERT_FALSE(parse_command_line(11, full, cmd));
  EXPECT_EQ(cmd.width, 300);
  EXPECT_EQ(cmd.height, 400);
  EXPECT_EQ(cmd.seed, 7u);
  EXPECT_DOUBLE_EQ(cmd.fixed_dt, 0.02);
  EXPECT_EQ(cmd.scene, "MainMenu");

  // 0x10 is read as a width of 0 and a height of 10, not as a hexadecimal number, and is refused
  // for having no width. A step of 0 would mean time never advances.
  for (std::vector<const char*> bad : {std::vector<const char*>{"salon", "--window", "300"},
                                       {"salon", "--window", "0x10"},
                                       {"salon", "--fixed-dt", "0"},
                                       {"salon", "--frobnicate"}}) {
    CommandLine c;
    EXPECT_EQ(parse_command_line(int(bad.size()), bad.data(), c), std::optional<int>(2))
        << bad.back();
  }
}

TEST_F(ProgramTest, DrawingOptionsAndFrameStats) {
  // Rasterised art is kept in the user's cache folder by a window, nowhere by a headless run
  // (tests and scripts start from nothing) unless one is named.
  CommandLine windowed, headless, named;
  const char* w[] = {"salon"};
  const char* h[] = {"salon", "--headless"};
  const char* n[] = {"salon",     "--art-cache",   "/tmp/x", "--render",
                     "reference", "--window-path", "sdl"};
  ASSERT_FALSE(parse_command_line(1, w, windowed));
  ASSERT_FALSE(parse_command_line(2, h, headless));
  ASSERT_FALSE(parse_command_line(7, n, named));
  EXPECT_EQ(windowed.art_cache, default_cache_dir());
  EXPECT_TRUE(headless.art_cache.empty());
  EXPECT_EQ(named.art_cache, "/tmp/x");
  EXPECT_EQ(named.render, "reference");
  EXPECT_EQ(named.window_path, "sdl");
  for (std::vector<const char*> bad :
       {std::vector<const char*>{"salon", "--render", "fast"}, {"salon", "--window-path", "gl"}}) {
    CommandLine c;
    EXPECT_EQ(parse_command_line(int(bad.size()), bad.data(), c), std::optional<int>(2))
        << bad.back();
  }

  // Frame figures once a second of game time, after the first frame's.
  testing::internal::CaptureStderr();
  // Two seconds at 1/60 s are 120 frames, so two lines of 60 frames are expected besides the one
  // for the first frame.
  EXPECT_EQ(run({"--headless", "--content", content.string(), "--data-dir", (data / "d").string(),
                 "--frame-stats", "--seconds", "2"}),
            0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("frame-stats: first frame"), std::string::npos) << err;
  std::size_t lines = 0;
  // find starts again one character past the last match, otherwise it would return the same
  // position for ever.
  for (std::size_t at = 0; (at = err.find("frame-stats: 60 frames", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 2u) << err;
}

TEST_F(ProgramTest, ValidateContentReportsEveryProblem) {
  // The fixture's own content has to validate first, so that the problems found later come from
  // the files added below.
  EXPECT_EQ(run({"--validate-content", "--content", content.string()}), 0);
  write_file(content / "prefabs" / "Broken.json",
             R"({"name": "Broken", "components": [{"type": "Probe", "hits": "many"}]})");
  write_file(content / "scenes" / "Bad.json", R"({"objects": [{"name": "Y",
             "components": [{"type": "Nope"}]}]})");
  testing::internal::CaptureStdout();
  int code = run({"--validate-content", "--content", content.string()});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 3);
  // Both files must appear in one run: a fault in a scene may not hide one in a prefab.
  EXPECT_NE(out.find("Bad.json"), std::string::npos) << out;
  EXPECT_NE(out.find("Broken.json"), std::string::npos) << out;
}

// Content of the wrong shape is a problem reported with status 3, never the end of the program.
TEST_F(ProgramTest, ValidateContentReportsContentOfAnyShape) {
  // Here the JSON is valid but each value has the wrong type: a number for a name, a number as a
  // component and a string as a child.
  write_file(content / "prefabs" / "Odd.json",
             R"({"name": 5, "components": [7], "children": ["x"]})");
  // 1e19 is larger than a signed 64-bit integer can hold, about 9.2e18, so the check on hits must
  // happen before any conversion to an integer.
  write_file(content / "scenes" / "Top.json",
             R"({"objects": [{"name": "A", "layer": "top"}, {"prefab": "Piece", "children": [3]},
                 {"name": "B", "components": [{"type": "Probe", "hits": 1e19}]}]})");
  testing::internal::CaptureStdout();
  int code = run({"--validate-content", "--content", content.string()});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 3);
  for (const char* needle : {"Odd.json: GameObject: name: expected a string", "A: layer",
                             "Probe.hits: number out of range"})
    EXPECT_NE(out.find(needle), std::string::npos) << needle << " in\n" << out;
}

// SIGTERM and SIGINT end a headless run as a quit does, with or without a script: the run stops
// at the frame the signal came in, the store is flushed and the program exits 0.
TEST_F(ProgramTest, StopSignalsEndAHeadlessRunAsAQuitDoes) {
  struct Case {
    int signal;
    const char* script;  // none: a timed run
  };
  for (const Case& c :
       {Case{SIGTERM, nullptr}, Case{SIGINT, nullptr}, Case{SIGTERM, "wait 100000\n"}}) {
    SCOPED_TRACE(std::to_string(c.signal) + (c.script ? " with a script" : ""));
    // The store of the previous case is removed, since its count of 30 would otherwise let this
    // case pass without saving anything.
    fs::remove_all(data / "d");
    // Written again for each case because the signal number is part of the scene. Keeper and
    // Stopper both begin with the scene, so their frame counts run together.
    write_file(content / "scenes" / "Stop.json",
               R"({"objects": [{"name": "Keeper", "components": [{"type": "Probe",
                   "write_store": true}]}, {"name": "Stopper", "components": [
                   {"type": "SignalAtFrame", "frame": 30, "signal": )" +
                   std::to_string(c.signal) + "}]}]}");
    // 100000 s is about 6 million frames, far beyond frame 30, so the signal has to be what ends
    // the run in each case.
    std::vector<std::string> args =
        c.script ? base(c.script)
                 : std::vector<std::string>{"--headless", "--content",           content.string(),
                                            "--data-dir", (data / "d").string(), "--seconds",
                                            "100000"};
    args.push_back("--scene");
    args.push_back("Stop");
    EXPECT_EQ(run(args), 0);
    std::string error;
    auto saved = engine::Store::open_copy(data / "d", &error);
    ASSERT_NE(saved, nullptr) << error;
    // Exactly 30 shows two things: the frame that raised the signal was completed and saved, and
    // no further frame ran after it.
    EXPECT_EQ(saved->get_int("frames_seen"), 30);
  }
  // Signal handlers belong to the whole process, so the defaults are put back for the tests that
  // follow.
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
}

// --dump-store only reads: a damaged store is reported and left where it is, and a folder with no
// store is not given one.
TEST_F(ProgramTest, DumpStoreChangesNothing) {
  const fs::path dir = data / "d";
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--dump-store", "--data-dir", dir.string()}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{}\n");
  // The folder did not exist before the call, so it would be here now if opening a store for
  // reading created one.
  EXPECT_FALSE(fs::exists(dir));

  fs::create_directories(dir);
  write_file(dir / "progress.db", "these bytes are not a store");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"--dump-store", "--data-dir", dir.string()}), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a readable store"), std::string::npos);
  // The listing must hold the damaged file and nothing else, which rules out a renamed copy, a
  // fresh store or a leftover side file.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"progress.db"});
}

// Every scene that content sends the player to must have a file: a selection item's scene, a
// scene-changing button's argument, and the tables of the album and the photo that the code of
// the classes in use carries.
TEST_F(ProgramTest, ValidateContentFindsScenesWithoutAFile) {
  // Each kind of reference appears with a good and a bad name. Second has a file from the fixture,
  // while Nowhere and Elsewhere have none, so exactly the bad ones should be reported.
  write_file(content / "scenes" / "Selection.json", R"({"objects": [
    {"name": "Items", "children": [
      {"name": "Known", "components": [{"type": "SelectChar", "SceneName": "Second"}]},
      {"name": "Ghost", "components": [{"type": "SelectChar", "SceneName": "Nowhere"}]}]},
    {"name": "Go", "components": [{"type": "Probe"}, {"type": "RectTransform"},
      {"type": "Button", "on_click": [{"target": "/Go", "method": "Go", "arg": "Elsewhere"},
                                      {"target": "/Go", "method": "Go", "arg": "Second"}]}]}]})");
  write_file(content / "scenes" / "Album.json",
             R"({"objects": [{"name": "Book", "components": [{"type": "AlbumManagerGeneric"}]}]})");
  // Keeps the exit code and the output of the same run together. The capture is ended on each
  // call, so a later call starts with empty output.
  auto validate = [&] {
    testing::internal::CaptureStdout();
    int code = run({"--validate-content", "--content", content.string()});
    return std::pair{code, testing::internal::GetCapturedStdout()};
  };
  auto [code, out] = validate();
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("Selection.json: Items/Ghost: SelectChar.SceneName: names scene \"Nowhere\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Selection.json: Go: Button action Go: names scene \"Elsewhere\""),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("\"Second\""), std::string::npos) << "Second has a file\n" << out;
  // The names come from the class's own table, so this test follows the table when it changes. The
  // report names the scene file that uses the class, since the table itself is in code and has no
  // content file.
  for (const char* scene : AlbumManagerGeneric::next_scene_table())
    EXPECT_NE(
        out.find(std::string("AlbumManagerGeneric (used in ") +
                 (content / "scenes" / "Album.json").string() + "): names scene \"" + scene + "\""),
        std::string::npos)
        << scene << "\n"
        << out;
  // The photo's next-client table counts only where a scene takes photos.
  EXPECT_EQ(out.find("PhotoShoot"), std::string::npos) << out;

  // With every named scene in place (the photo's table joins in with a photo shoot), nothing is
  // left to report.
  write_file(content / "scenes" / "Photo.json",
             R"({"objects": [{"name": "Shoot", "components": [{"type": "PhotoShoot"}]}]})");
  // Replaces the earlier file, which removes its two bad references and leaves the tables as the
  // sole source of problems.
  write_file(content / "scenes" / "Selection.json", R"({"objects": [
    {"name": "Known", "components": [{"type": "SelectChar", "SceneName": "Second"}]}]})");
  // Gives every scene in both tables an empty file, except DogHair. The names are compared as
  // std::string because comparing two char pointers would compare addresses and not text.
  for (const auto* table : {&AlbumManagerGeneric::next_scene_table(), &photo::next_client_table()})
    for (const char* scene : *table)
      if (scene != std::string("DogHair"))
        write_file(content / "scenes" / (std::string(scene) + ".json"), R"({"objects": []})");
  std::tie(code, out) = validate();
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("AlbumManagerGeneric (used in"), std::string::npos) << out;
  EXPECT_NE(out.find("PhotoShoot (used in"), std::string::npos) << out;
  // DogHair is in both tables, so two lines remain, one for each class that leads there. A count
  // of 2 also shows that neither table reports it twice.
  std::size_t lines = 0;
  for (std::size_t at = out.find("names scene"); at != std::string::npos;
       at = out.find("names scene", at + 1))
    lines++;
  EXPECT_EQ(lines, 2u) << "DogHair in each table, once\n" << out;
  // The one missing file satisfies both tables, so the next run has to end with 0.
  write_file(content / "scenes" / "DogHair.json", R"({"objects": []})");
  std::tie(code, out) = validate();
  EXPECT_EQ(code, 0) << out;
}

TEST_F(ProgramTest, AWindowOfAnyShapeLetterboxesTheGame) {
  RuntimeOptions o = options();
  // A 9:16 picture 700 high is 393.75 wide, rounded to 394. The remaining 506 columns are split
  // evenly, so the game covers columns 253 to 646.
  o.width = 900;
  o.height = 700;
  Runtime rt(o);
  std::vector<engine::ContentError> errs;
  ASSERT_TRUE(rt.start("", &errs));
  // The game's screen is the 9:16 picture; the window's picture has it between black bars.
  EXPECT_EQ(rt.world().screen_width(), 394);
  EXPECT_EQ(rt.world().screen_height(), 700);
  EXPECT_EQ(rt.letterbox(), (engine::Letterbox{900, 700, 253, 0, 394, 700}));
  EXPECT_EQ(rt.capture().width, 394) << "the game's own picture (photos) has no bars";
  std::string err;
  ASSERT_TRUE(rt.save_screenshot(data / "wide.png", &err)) << err;
  auto shot = engine::load_image_file((data / "wide.png").string(), &err);
  ASSERT_TRUE(shot) << err;
  ASSERT_EQ(shot->width, 900);
  ASSERT_EQ(shot->height, 700);
  // Widens the bytes to int so that a failed comparison prints numbers and not characters.
  auto rgb = [&](int x, int y) {
    const std::uint8_t* p = shot->pixel(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // These are the columns right at the borders: 252 is the last of the left bar, 647 the first of
  // the right one and 253 the first of the game. An offset wrong by one pixel would show here.
  EXPECT_EQ(rgb(252, 350), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(647, 350), (std::array<int, 3>{0, 0, 0}));
  EXPECT_NE(rgb(253, 350), (std::array<int, 3>{0, 0, 0})) << "the camera's background";

  // The player makes the window tall: bars above and below instead.
  rt.set_window_size(540, 1200);
  rt.step();
  EXPECT_EQ(rt.world().screen_width(), 540);
  EXPECT_EQ(rt.world().screen_height(), 960);
  // 540 wide at 9:16 is 960 high, and the 240 rows left over are shared as 120 above and 120
  // below.
  EXPECT_EQ(rt.letterbox(), (engine::Letterbox{540, 1200, 0, 120, 540, 960}));
}

TEST(WindowPointer, TheFingerMapsIntoTheGameAndTheBarsTakeNoInput) {
  const engine::Letterbox lb = engine::Letterbox::fit(900, 700);  // the game at 253,0, 394 wide
  engine::Input in;
  WindowPointer mouse(in);
  // Mouse events are gathered between frames, and begin_frame turns them into the state a frame
  // sees, so each check needs this call first.
  auto frame = [&] { in.begin_frame(); };

  // Hovering and pressing on a bar: the game sees nothing.
  mouse.motion(lb, {300, 200});
  frame();
  // The game begins at window column 253, so 300 becomes 47. The later checks on the bar expect
  // this position to stay unchanged.
  ASSERT_EQ(in.pointer(), (engine::Vec2{47, 200}));
  mouse.motion(lb, {100, 100});
  mouse.button(lb, {100, 100}, true);
  frame();
  EXPECT_FALSE(in.pointer_down());
  EXPECT_FALSE(in.pointer_held());
  EXPECT_EQ(in.pointer(), (engine::Vec2{47, 200}));
  mouse.motion(lb, {450, 300});  // dragged from the bar onto the game: still no touch
  frame();
  EXPECT_FALSE(in.pointer_held());
  // The press began on a bar and never became a touch, so its release must not produce an up edge
  // that has no down before it, even though the mouse is now over the game.
  mouse.button(lb, {450, 300}, false);
  frame();
  EXPECT_FALSE(in.pointer_up());

  // A press on the game is the finger, at the game's pixel.
  mouse.button(lb, {450, 350}, true);
  frame();
  EXPECT_TRUE(in.pointer_down());
  EXPECT_EQ(in.pointer(), (engine::Vec2{197, 350}));
  // Dragged out over a bar it stays at the game's edge, and lets go there.
  mouse.motion(lb, {880, 100});
  frame();
  EXPECT_TRUE(in.pointer_held());
  // 880 - 253 is 627, beyond the game's last column, so x is clamped to 393, one less than the
  // width of 394. y needs no clamping.
  EXPECT_EQ(in.pointer(), (engine::Vec2{393, 100}));
  // A release over a bar still counts when the press began on the game. If it were dropped, the
  // game would see the finger held for ever.
  mouse.button(lb, {880, 100}, false);
  frame();
  EXPECT_TRUE(in.pointer_up());
  EXPECT_FALSE(mouse.held());
}
