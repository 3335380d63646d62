/*
 * Drives the UI system inside a real world with fed pointer states and explicit steps, then checks
 * layout rectangles, call logs, scroll positions and draw calls. The fixture builds a new world on
 * a 540 x 960 screen for each test and offers helpers that create canvases and elements, move the
 * pointer and paint. Test components append to one global log, which shows the order of calls
 * across objects, and a recording painter captures drawing as plain data. Elements are placed in
 * reference pixels while the pointer works in screen pixels; at this screen size the default
 * canvas scale is 0.5, so numbers halve between the two.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "engine/ui/ui_internal.h"
#include "harness.h"
#include "platform/bind.h"
#include "platform/ui.h"

using namespace engine;

namespace {

// Shared by all probes so that one comparison proves both which calls happened and their order.
// SetUp empties it, and tests clear it between phases.
std::vector<std::string> g_log;

// Log entries carry the object's name, which tells probes on different objects apart. count is
// bound as a field, and the scene copy test relies on it being carried over to a clone.
class Probe : public Component {
 public:
  int count = 0;
  int drags = 0;
  void Ping() { g_log.push_back(game_object().name + ".Ping"); }
  void Add(int n) {
    count += n;
    g_log.push_back(game_object().name + ".Add");
  }
  void on_pointer_down(const PointerEvent&) override {
    g_log.push_back(game_object().name + ".down");
  }
  void on_pointer_up(const PointerEvent&) override { g_log.push_back(game_object().name + ".up"); }
  // Drags are counted and kept out of the log, because their number depends on how many moves a
  // test feeds.
  void on_ui_drag(const PointerEvent&) override { drags++; }
  static void bind(ClassBuilder<Probe>& b) {
    b.field("count", &Probe::count).method("Ping", &Probe::Ping).method("Add", &Probe::Add);
  }
};

// Binds the same method name as Probe but writes nothing to the log, so a test can tell which of
// two components on one object received the call.
class Other : public Component {
 public:
  int pings = 0;
  void Ping() { pings++; }
  static void bind(ClassBuilder<Other>& b) { b.method("Ping", &Other::Ping); }
};

// Records what the UI draws.
struct Recorder : Painter {
  // One record per painter call, in call order. Fields that a kind does not use keep their
  // defaults.
  struct Op {
    char kind;  // 't' texture, 'r' rectangle, 's' text, 'c' clip
    Rect rect;  // screen bounds (clip rectangle for 'c')
    Rect src;
    Color color;
    bool grey = false;
    float size = 0;
    std::string text;
  };
  std::vector<Op> ops;
  // paint() replaces these with the world's current screen size.
  int w = 540, h = 960;
  void draw_texture(Texture&, Rect src, const Affine& m, Color tint, bool, bool,
                    bool grey) override {
    // The matrix maps the unit square to the screen, and only its bounding box is kept. A turned
    // image is therefore recorded as the upright box around it.
    ops.push_back({'t', ui_detail::quad_bounds(m), src, tint, grey, 0, {}});
  }
  void fill_rect(Rect r, Color c) override { ops.push_back({'r', r, {}, c, false, 0, {}}); }
  void draw_text(const std::string& t, float size, Rect box, Color c, int, bool) override {
    ops.push_back({'s', box, {}, c, false, size, t});
  }
  void set_clip(Rect r) override { ops.push_back({'c', r, {}, {}, false, 0, {}}); }
  int width() const override { return w; }
  int height() const override { return h; }
  // Leaves out clip changes so that tests can index the drawing calls directly; tests about
  // clipping read ops instead.
  std::vector<Op> drawn() const {
    std::vector<Op> out;
    for (auto& o : ops)
      if (o.kind != 'c') out.push_back(o);
    return out;
  }
};

// Compares with a tolerance of a hundredth of a pixel, since layout goes through float scales that
// need not be exact.
void expect_rect(Rect got, Rect want, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, 0.01f) << what;
  EXPECT_NEAR(got.y, want.y, 0.01f) << what;
  EXPECT_NEAR(got.w, want.w, 0.01f) << what;
  EXPECT_NEAR(got.h, want.h, 0.01f) << what;
}

// The directory is declared before the world, so it is destroyed after it. The raw pointers are
// borrowed: the world owns the UI system and the objects.
struct UiTest : ::testing::Test {
  harness::TempDir dir{"ui_test"};
  std::unique_ptr<World> world;
  UiSystem* ui = nullptr;
  GameObject* canvas = nullptr;

  // Runs for each test, so the class registrations are repeated within one process and have to
  // tolerate that.
  void SetUp() override {
    g_log.clear();
    register_render_classes();
    register_ui_classes();
    register_class<Probe>("Probe");
    register_class<Other>("Other");
    std::filesystem::create_directories(dir / "scenes");
    world = harness::make_world(dir);  // 540 x 960: half the reference size
    auto sys = std::make_unique<UiSystem>(*world);
    // The pointer is taken before ownership moves to the world; moving the unique_ptr does not
    // move the system itself, so it stays valid.
    ui = sys.get();
    world->add_subsystem(std::move(sys));
  }
  GameObject* make_canvas(const std::string& name = "Canvas", int order = 0) {
    GameObject* c = world->create(name);
    c->add_component<Canvas>()->sorting_order = order;
    // Only the first canvas becomes the default parent; later ones are reached through the return
    // value.
    if (!canvas) canvas = c;
    return c;
  }
  // An element placed by its top-left corner inside its parent, in reference pixels.
  GameObject* element(const std::string& name, GameObject* parent, Rect r, bool image = true) {
    GameObject* o = world->create(name, parent);
    auto* rt = o->add_component<RectTransform>();
    // With both anchors and the pivot at the top-left corner, the anchored position is the
    // rectangle's corner and the size delta its full size.
    rt->anchor_min = rt->anchor_max = rt->pivot = {0, 0};
    rt->anchored_position = {r.x, r.y};
    rt->size_delta = {r.w, r.h};
    // Without an image the element only takes part in layout: it draws nothing and is not hit
    // itself.
    if (image) o->add_component<UiImage>();
    return o;
  }
  // Feeds one pointer state and runs one step, so each call is exactly one frame of input.
  void press(Vec2 p) {
    world->input().feed_pointer(p, true);
    world->step();
  }
  // The pointer state says only where it is and whether it is down. Feeding "down" again at
  // another point therefore acts as a move with the button held.
  void move(Vec2 p) { press(p); }
  void release(Vec2 p) {
    world->input().feed_pointer(p, false);
    world->step();
  }
  void tap(Vec2 p) {
    press(p);
    release(p);
  }
  // The stream is a temporary, so the file is flushed and closed at the end of the statement,
  // before a test loads it.
  void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
  // Paints the present state without stepping, so a property changed just before the call shows in
  // the result.
  Recorder paint() {
    Recorder r;
    r.w = world->screen_width();
    r.h = world->screen_height();
    ui_detail::paint_all(*ui_detail::impl_of(*world), r);
    return r;
  }
};

}  // namespace

TEST_F(UiTest, LayoutFollowsAnchorsPivotSizeAndOffsetAtTwoScreenSizes) {
  // The expected rectangle is a function of the parent size because the same cases run on canvases
  // of different reference sizes.
  struct Case {
    const char* name;
    Vec2 amin, amax, pivot, pos, size;
    // Expected reference rectangle inside a parent of size P.
    std::function<Rect(Vec2)> want;
  } cases[] = {
      {"centred",
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0.5f, 0.5f},
       {0, 0},
       {200, 100},
       [](Vec2 P) {
         return Rect{P.x / 2 - 100, P.y / 2 - 50, 200, 100};
       }},
      {"stretched with margins",
       {0, 0},
       {1, 1},
       {0.5f, 0.5f},
       {10, 0},
       {-40, -60},
       [](Vec2 P) {
         // The size is the parent's minus 40 and 60, which leaves margins of 20 and 30 about the
         // centre. The offset of 10 then shifts the left margin to 30 and the right one to 10.
         return Rect{30, 30, P.x - 40, P.y - 60};
       }},
      {"top-left corner",
       {0, 0},
       {0, 0},
       {0, 0},
       {30, 40},
       {100, 50},
       [](Vec2) {
         return Rect{30, 40, 100, 50};
       }},
      {"bottom-right corner",
       {1, 1},
       {1, 1},
       {1, 1},
       {-10, -20},
       {100, 50},
       [](Vec2 P) {
         // The pivot is the element's own bottom-right corner, so the left edge is P.x - 10 - 100
         // and the top edge P.y - 20 - 50.
         return Rect{P.x - 110, P.y - 70, 100, 50};
       }},
      {"top strip, pivot on top",
       {0, 0},
       {1, 0},
       {0.5f, 0},
       {0, 15},
       {0, 3660},
       [](Vec2 P) {
         // The anchors stretch across the width only. Vertically they coincide, so the height
         // comes entirely from the size delta and may exceed the parent.
         return Rect{0, 15, P.x, 3660};
       }},
      {"right half, pivot off centre",
       {0.5f, 0},
       {1, 1},
       {0.25f, 0.75f},
       {8, -4},
       {-20, 0},
       [](Vec2 P) {
         // The pivot point lies a quarter into the anchored span, plus 8, and the left edge a
         // quarter of the width before it. For P.x = 1080 the width is 520 and the left edge 540 +
         // 135 + 8 - 130 = 553.
         float w = P.x / 2 - 20;
         return Rect{P.x / 2 + 0.25f * (P.x / 2) + 8 - 0.25f * w, 0.75f * P.y - 4 - 0.75f * P.y, w,
                     P.y};
       }},
  };
  // On the square screen the width ratio is 1 and the height ratio 0.5625. A match of 0.5 blends
  // them in log space to 0.75, while a match of 1 takes the height ratio alone.
  struct Screen {
    int w, h;
    float match, scale;
  } screens[] = {{540, 960, 0.5f, 0.5f},
                 {1080, 1080, 0.5f, std::exp2(0.5f * std::log2(0.5625f))},
                 {1080, 1080, 1, 0.5625f}};
  for (auto& s : screens) {
    world->set_screen_size(s.w, s.h);
    GameObject* c = world->create("Canvas");
    auto* cv = c->add_component<Canvas>();
    cv->match = s.match;
    // The canvas's own rect transform is ignored: it always covers the screen.
    c->add_component<RectTransform>()->size_delta = {7, 7};
    ASSERT_NEAR(cv->scale_factor(), s.scale, 1e-4f);
    // Size of the canvas in reference pixels: 540 / 0.5 gives 1080, and 1080 / 0.75 gives 1440.
    Vec2 P{s.w / s.scale, s.h / s.scale};
    for (auto& k : cases) {
      GameObject* o = world->create(k.name, c);
      auto* rt = o->add_component<RectTransform>();
      rt->anchor_min = k.amin, rt->anchor_max = k.amax, rt->pivot = k.pivot;
      rt->anchored_position = k.pos, rt->size_delta = k.size;
      Rect want = k.want(P);
      std::string what = std::string(k.name) + " at " + std::to_string(s.w) + "x" +
                         std::to_string(s.h) + " match " + std::to_string(s.match);
      expect_rect(rt->reference_rect(), want, what);
      expect_rect(rt->screen_rect(),
                  {want.x * s.scale, want.y * s.scale, want.w * s.scale, want.h * s.scale}, what);
      EXPECT_EQ(rt->canvas(), cv);
    }
    // A child is laid out in its parent's rectangle; a plain object in between passes it through.
    GameObject* corner = c->find("top-left corner");
    GameObject* plain = world->create("Plain", corner);
    GameObject* kid = world->create("Kid", plain);
    auto* rt = kid->add_component<RectTransform>();
    rt->anchor_min = rt->anchor_max = {1, 0.5f};
    rt->pivot = {0, 0.5f};
    rt->anchored_position = {5, 0};
    rt->size_delta = {20, 10};
    // The parent rectangle is (30, 40, 100, 50), so the anchor lies at (130, 65). Adding 5 across
    // and taking half the height of 10 off gives (135, 60).
    expect_rect(rt->reference_rect(), {135, 60, 20, 10}, "nested");
    world->destroy(c);
    world->step();
  }
}

TEST_F(UiTest, ScaleAndTurnApplyAboutThePivotThroughTheHierarchy) {
  make_canvas();
  GameObject* parent = element("Parent", canvas, {100, 100, 200, 100});
  // Moving the pivot to the centre would shift the element, so the position becomes that of the
  // centre: 100 + 200 / 2 and 100 + 100 / 2.
  parent->get_component<RectTransform>()->pivot = {0.5f, 0.5f};
  parent->get_component<RectTransform>()->anchored_position = {200, 150};  // same rectangle
  GameObject* kid = element("Kid", parent, {0, 0, 20, 20});
  auto* prt = parent->get_component<RectTransform>();
  auto* krt = kid->get_component<RectTransform>();
  // Screen pixels: the parent covers (50,50)-(150,100), pivot (100,75).
  parent->transform.local_scale = {2, 2, 1};
  Affine m = prt->screen_transform();
  // The transform takes the unit square to the screen, so (0,0) and (1,1) are the drawn corners.
  // Doubling about (100,75) sends (50,50) to (0,25) and (150,100) to (200,125).
  Vec2 tl = m.apply({0, 0}), br = m.apply({1, 1});
  EXPECT_NEAR(tl.x, 0, 1e-3);
  EXPECT_NEAR(tl.y, 25, 1e-3);
  EXPECT_NEAR(br.x, 200, 1e-3);
  EXPECT_NEAR(br.y, 125, 1e-3);
  EXPECT_EQ(prt->screen_rect(), (Rect{50, 50, 100, 50})) << "the layout rectangle is unscaled";
  Vec2 ktl = krt->screen_transform().apply({0, 0});
  EXPECT_NEAR(ktl.x, 0, 1e-3) << "children follow the parent's scale";
  EXPECT_NEAR(ktl.y, 25, 1e-3);
  // The child is 10 screen pixels wide and doubles to 20, covering (0,25) to (20,45). The first
  // point lies inside only because of the scale.
  EXPECT_TRUE(krt->contains_screen_point({15, 40}));
  EXPECT_FALSE(krt->contains_screen_point({25, 40}));

  parent->transform.local_scale = {1, 1, 1};
  parent->transform.local_rotation = {0, 0, 90};
  m = prt->screen_transform();
  // A quarter turn counter-clockwise as seen: the top-left corner goes to the bottom-left.
  Vec2 a = m.apply({0, 0});
  // The corner sits at (-50, -25) from the pivot. The turn takes that to (-25, 50), which is (75,
  // 125) on screen.
  EXPECT_NEAR(a.x, 75, 1e-3);
  EXPECT_NEAR(a.y, 125, 1e-3);
  // The turned box covers (75,25) to (125,125). The first point was outside before the turn and
  // the second inside, so both answers depend on the rotation.
  EXPECT_TRUE(prt->contains_screen_point({100, 120}));
  EXPECT_FALSE(prt->contains_screen_point({60, 75})) << "outside once turned upright";
}

TEST_F(UiTest, WorldSpaceCanvasFollowsItsObjectThroughTheCamera) {
  // 540 x 960 screen, orthographic size 4.8: 100 screen pixels to a world unit.
  GameObject* cam = world->create("Camera");
  cam->tag = "MainCamera";
  cam->add_component<Camera>()->orthographic_size = 4.8f;
  GameObject* book = world->create("Page");
  book->transform.local_position = {1, 2, 0};
  GameObject* label = world->create("Label", book);
  auto* c = label->add_component<Canvas>();
  c->world_space = true;
  // The box fills the canvas, so at 100 screen pixels per world unit it covers 200 x 100 pixels
  // around the centre.
  c->reference_resolution = {200, 100};  // 2 x 1 world units at 0.01
  GameObject* box = element("Box", label, {0, 0, 200, 100});
  auto* rt = box->get_component<RectTransform>();
  // The canvas centre is at world (1, 2): screen (270 + 100, 480 - 200).
  Vec2 tl = rt->screen_transform().apply({0, 0}), br = rt->screen_transform().apply({1, 1});
  // Screen y grows downwards and world y upwards. The centre is therefore (370, 280), and the
  // corners lie 100 across and 50 down on either side.
  EXPECT_NEAR(tl.x, 270, 1e-3);
  EXPECT_NEAR(tl.y, 230, 1e-3);
  EXPECT_NEAR(br.x, 470, 1e-3);
  EXPECT_NEAR(br.y, 330, 1e-3);
  // Half a turn about y squashes it to nothing, like the sprites of its object.
  book->transform.local_rotation = {0, 90, 0};
  Affine m = rt->screen_transform();
  // The determinant is the area of the drawn box in square pixels, 20000 when seen face on. At 90
  // degrees about y the canvas is edge on and the area vanishes.
  EXPECT_NEAR(m.a * m.d - m.b * m.c, 0, 1e-2);
  book->transform.local_rotation = {};
  book->transform.local_scale = {0, 0, 0};
  // A scale of zero leaves a transform without an inverse. Even the point the canvas collapsed
  // onto must count as outside.
  EXPECT_FALSE(rt->contains_screen_point({370, 280}));
}

TEST_F(UiTest, HitTestPicksTopmostAndSkipsHiddenClippedAndSilentElements) {
  make_canvas();
  GameObject* back = element("Back", canvas, {0, 0, 400, 400});
  GameObject* front = element("Front", canvas, {100, 100, 200, 200});
  // Hit tests take screen pixels: (100, 100) is (200, 200) in reference pixels and lies inside
  // both elements, while (20, 20) is only inside Back.
  EXPECT_EQ(ui->element_at({100, 100}), front) << "the later sibling draws on top";
  EXPECT_EQ(ui->element_at({20, 20}), back);
  // An image that is no raycast target lets the pointer through to whatever lies beneath it.
  front->get_component<UiImage>()->raycast_target = false;
  EXPECT_EQ(ui->element_at({100, 100}), back);
  front->get_component<UiImage>()->raycast_target = true;

  // The holder has no image of its own, so the hits below can only come from its child.
  GameObject* holder = element("Holder", canvas, {0, 0, 400, 400}, false);
  GameObject* inner = element("Inner", holder, {0, 0, 400, 400});
  EXPECT_EQ(ui->element_at({100, 100}), inner);
  holder->set_active(false);
  EXPECT_EQ(ui->element_at({100, 100}), front) << "elements under an inactive object are not hit";
  holder->set_active(true);
  inner->get_component<UiImage>()->set_enabled(false);
  EXPECT_EQ(ui->element_at({100, 100}), front) << "a disabled image is not hit";

  // A mask clips its children: the part of a child outside it does not take input.
  GameObject* mask = element("Mask", canvas, {600, 0, 200, 200}, false);
  mask->add_component<RectMask>();
  GameObject* wide = element("Wide", mask, {0, 0, 400, 200});
  // On screen the mask spans x 300 to 400 and its child 300 to 500. The point at 450 is inside the
  // child but outside the mask, and nothing else lies there.
  EXPECT_EQ(ui->element_at({350, 50}), wide);
  EXPECT_EQ(ui->element_at({450, 50}), nullptr);

  // A later canvas with a lower sorting order lies below.
  GameObject* over = make_canvas("Over", 5);
  GameObject* cover = element("Cover", over, {0, 0, 100, 100});
  GameObject* under = make_canvas("Under", -1);
  element("Hidden", under, {0, 0, 100, 100});
  // Three canvases with orders -1, 0 and 5 have an element here. Creation order alone would have
  // picked the last one made.
  EXPECT_EQ(ui->element_at({10, 10}), cover);
  // With its canvas disabled the cover no longer counts, and the hit falls to the canvas with
  // order 0.
  over->get_component<Canvas>()->set_enabled(false);
  EXPECT_EQ(ui->element_at({10, 10}), back);

  // The pointer is up: hovering alone must set the flag, which is read after a step. The member
  // and the free function have to agree.
  world->input().feed_pointer({10, 10}, false);
  world->step();
  EXPECT_TRUE(ui->pointer_over_ui());
  EXPECT_TRUE(pointer_over_ui());
  world->input().feed_pointer({500, 900}, false);
  world->step();
  EXPECT_FALSE(ui->pointer_over_ui());
  EXPECT_FALSE(pointer_over_ui());
}

TEST_F(UiTest, TapRunsPointerDownAtPressAndClickOnlyOnReleaseOverTheButton) {
  make_canvas();
  GameObject* target = world->create("Target");
  target->add_component<Probe>();
  GameObject* btn = element("Btn", canvas, {0, 0, 400, 200});
  auto* b = btn->add_component<Button>();
  // The fields are target object, target path, method, argument and component name. The target is
  // given here as an object, so the path stays empty, and a null argument means a call without
  // one.
  b->on_pointer_down.push_back({target, "", "Ping", nullptr, ""});
  b->on_click.push_back({target, "", "Add", std::make_shared<const nlohmann::json>(3), ""});
  b->click_listeners.push_back([] { g_log.push_back("listener"); });
  GameObject* icon = element("Icon", btn, {10, 10, 50, 50});
  icon->add_component<Probe>();

  press({20, 20});  // on the icon: the press bubbles up to the button
  // The button's own action runs before the event reaches the pressed icon, even though the icon
  // is the element under the pointer.
  EXPECT_EQ(g_log, (std::vector<std::string>{"Target.Ping", "Icon.down"}));
  release({20, 20});
  // The release is delivered first, then the bound actions, and the code listeners last.
  EXPECT_EQ(g_log, (std::vector<std::string>{"Target.Ping", "Icon.down", "Icon.up", "Target.Add",
                                             "listener"}));
  EXPECT_EQ(target->get_component<Probe>()->count, 3);

  g_log.clear();
  // This point is on the button but outside the icon, which is why the icon adds nothing to the
  // log.
  press({150, 50});
  move({400, 400});
  release({400, 400});
  EXPECT_EQ(g_log, std::vector<std::string>{"Target.Ping"}) << "released elsewhere: no click";

  g_log.clear();
  press({400, 400});
  move({150, 50});
  release({150, 50});
  EXPECT_TRUE(g_log.empty()) << "pressed elsewhere, released over it: no click";

  g_log.clear();
  // The button moves under a second button that does accept presses. If the press passed through
  // the disabled inner one, the outer would log a Ping.
  b->interactable = false;
  GameObject* outer = element("Outer", canvas, {0, 300, 400, 400}, false);
  btn->set_parent(outer);
  auto* ob = outer->add_component<Button>();
  ob->on_click.push_back({target, "", "Ping", nullptr, ""});
  tap({20, 160});  // the icon, now 150 px lower
  EXPECT_EQ(g_log, (std::vector<std::string>{"Icon.down", "Icon.up"}))
      << "a button that does not accept the press still keeps it from its parents";
  // Calling click() from code respects interactable too, so the count stays at 3 until the flag is
  // set again.
  b->click();
  EXPECT_EQ(target->get_component<Probe>()->count, 3) << "click() does what a tap does";
  b->interactable = true;
  b->click();
  EXPECT_EQ(target->get_component<Probe>()->count, 6);
}

TEST_F(UiTest, SceneButtonCallsBoundMethodWithItsArgumentAndCopiesRetarget) {
  // The three actions differ on purpose: one passes an argument, one names a component because
  // both components on the target bind Ping, and one aims at an object inside the panel that is
  // copied later.
  write("scenes/S.json", R"({"objects": [
    {"name": "Target", "components": [{"type": "Probe"}, {"type": "Other"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
      {"name": "Panel", "components": [{"type": "RectTransform", "anchor_min": [0, 0], "anchor_max": [1, 1], "size_delta": [0, 0]}],
       "children": [
        {"name": "Buddy", "components": [{"type": "Probe"}]},
        {"name": "Btn", "components": [
          {"type": "RectTransform", "anchor_min": [0, 0], "anchor_max": [0, 0], "pivot": [0, 0], "size_delta": [400, 200]},
          {"type": "Image", "color": "#ff0000"},
          {"type": "Button", "on_click": [
            {"target": "/Target", "method": "Add", "arg": 4},
            {"target": "/Target", "method": "Ping", "component": "Other"},
            {"target": "/Canvas/Panel/Buddy", "method": "Add", "arg": 1}]}]}]}]}]})");
  std::vector<ContentError> errs;
  ASSERT_TRUE(world->load_scene_now("S", &errs)) << (errs.empty() ? "" : errs[0].to_string());
  GameObject* target = world->find_path("Target");
  auto* b = world->find_path("Canvas/Panel/Btn")->get_component<Button>();
  nlohmann::json four = 4, five = 5.0, four_f = 4.0;
  // Without an argument only the method name has to match.
  EXPECT_TRUE(b->calls("Add"));
  EXPECT_TRUE(b->calls("Add", &four));
  // Arguments compare by number, so 4.0 matches the stored 4 although the JSON types differ.
  EXPECT_TRUE(b->calls("Add", &four_f));
  EXPECT_FALSE(b->calls("Add", &five));
  EXPECT_FALSE(b->calls("Remove"));
  tap({50, 50});
  EXPECT_EQ(target->get_component<Probe>()->count, 4);
  EXPECT_EQ(target->get_component<Other>()->pings, 1) << "the named component gets the call";
  EXPECT_EQ(world->find_path("Canvas/Panel/Buddy")->get_component<Probe>()->count, 1);

  // A copied panel's button calls into the copy where its target was inside the copied tree.
  GameObject* copy = world->clone(*world->find_path("Canvas/Panel"), world->find_path("Canvas"));
  // Clicked from code, since the copy lies in the same place as the original panel and a tap could
  // not choose between them.
  copy->find("Btn")->get_component<Button>()->click();
  EXPECT_EQ(copy->find("Buddy")->get_component<Probe>()->count, 2) << "1 copied + 1 from the click";
  EXPECT_EQ(world->find_path("Canvas/Panel/Buddy")->get_component<Probe>()->count, 1);
  // The target lies outside the copied panel, so the copy still calls the original object: 4 from
  // the tap and 4 from this click.
  EXPECT_EQ(target->get_component<Probe>()->count, 8);
}

TEST_F(UiTest, BadButtonActionsFailTheLoadNamingFileObjectAndField) {
  // Each needle is the part of the message that tells an author where to look; the test matches it
  // as a substring of the first error.
  struct Case {
    std::string action, needle;
  } cases[] = {
      {R"({"target": "/Target", "method": "Ad"})",
       "Canvas/Btn: Button.on_click: no component of \"/Target\" binds method \"Ad\""},
      {R"({"target": "/Nobody", "method": "Add"})",
       "Canvas/Btn: Button.on_click: reference \"/Nobody\" resolves to nothing"},
      {R"({"target": "/Target", "method": "Ping", "component": "Camera"})",
       "object \"/Target\" has no component \"Camera\""},
      {R"({"target": "/Target", "method": "Add", "component": "Other"})",
       "component \"Other\" of \"/Target\" does not bind method \"Add\""},
      {R"({"target": "/Target"})", "Button.on_click: an action needs a \"method\" name"},
      {R"({"target": "/Target", "method": "Add", "agr": 1})", "unknown action key \"agr\""},
  };
  for (auto& c : cases) {
    // Everything around the spliced action loads in the other scene test, so the action is what
    // makes the load fail. That includes a misspelt key, which is refused and not ignored.
    write("scenes/Bad.json", R"({"objects": [
      {"name": "Target", "components": [{"type": "Probe"}, {"type": "Other"}]},
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "Btn", "components": [{"type": "Button", "on_click": [)" +
                                 c.action + "]}]}]}]}");
    std::vector<ContentError> errs;
    EXPECT_FALSE(world->load_scene_now("Bad", &errs)) << c.action;
    // Must stop the test when there is no error, because the next lines read errs[0].
    ASSERT_FALSE(errs.empty()) << c.action;
    EXPECT_NE(errs[0].to_string().find(c.needle), std::string::npos) << errs[0].to_string();
    EXPECT_NE(errs[0].file.find("Bad.json"), std::string::npos);
  }
}

TEST_F(UiTest, ScrollDragMovesContentWithinBoundsAndCancelsTheClick) {
  make_canvas();
  // A 400-high view over 1000-high content: the content can move up by 600 at most.
  GameObject* view = element("View", canvas, {0, 200, 600, 400});
  view->add_component<RectMask>();
  auto* sr = view->add_component<ScrollRect>();
  GameObject* content = element("Content", view, {0, 0, 600, 1000}, false);
  sr->content = content->get_component<RectTransform>();
  // Turns gliding off so that the position after a release is exact; it is turned on again at the
  // end of the test.
  sr->deceleration = 0;
  GameObject* item = element("Item", content, {0, 0, 600, 100});
  auto* b = item->add_component<Button>();
  int clicks = 0;
  b->click_listeners.push_back([&] { clicks++; });
  item->add_component<Probe>();

  // A live reference to the content's position, so the checks below see each move without asking
  // again.
  auto& pos = sr->content->anchored_position;
  press({100, 120});  // on the item; screen pixels are half the reference ones
  // 5 screen pixels stay under the drag threshold, so the press could still become a click.
  move({100, 115});
  EXPECT_EQ(pos, (Vec2{0, 0})) << "a small wobble is not a drag yet";
  move({130, 70});
  // The distance counts from the press at y = 120, not from the point where the drag was
  // recognised: 50 pixels at scale 0.5 are 100 units.
  EXPECT_NEAR(pos.y, -100, 1e-3) << "the content stays under the finger (50 px = 100 units)";
  EXPECT_EQ(pos.x, 0) << "horizontal scrolling is off";
  move({100, -400});
  // The finger has travelled 520 pixels, or 1040 units, but only 1000 - 400 = 600 are available.
  EXPECT_NEAR(pos.y, -600, 1e-3) << "clamped at the end of the content";
  release({100, -400});
  EXPECT_EQ(clicks, 0) << "a drag is not a click";
  // The pressed element still receives the drag events while the scroll view above it moves the
  // content.
  EXPECT_GT(item->get_component<Probe>()->drags, 0);
  EXPECT_NEAR(sr->normalized_position().y, 1, 1e-4);

  press({100, 150});
  move({100, 400});
  move({100, 900});
  release({100, 900});
  EXPECT_NEAR(pos.y, 0, 1e-3) << "clamped at the start";
  EXPECT_EQ(sr->normalized_position().y, 0);

  sr->set_normalized_position({0, 0.5f});
  // Half of the 600 units of travel. Positions are negative because the content moves up as the
  // view scrolls down.
  EXPECT_NEAR(pos.y, -300, 1e-3);
  sr->set_normalized_position({0, 0});
  tap({100, 120});
  EXPECT_EQ(clicks, 1) << "a tap still clicks inside the content";

  // Sideways the same bounds hold once horizontal scrolling is on.
  sr->horizontal = true;
  // The view is 600 wide, so there are 400 units of sideways travel. The drag below covers 500
  // pixels, or 1000 units, and must be clamped.
  sr->content->size_delta.x = 1000;
  press({100, 120});
  move({-200, 120});
  move({-400, 120});
  release({-400, 120});
  EXPECT_NEAR(pos.x, -400, 1e-3);
  EXPECT_NEAR(sr->normalized_position().x, 1, 1e-4);
  sr->horizontal = false;

  // With deceleration the content glides on after a fling, but never past its end.
  sr->deceleration = 0.135f;
  sr->set_normalized_position({0, 0});
  press({100, 290});
  // Steady moves of 30 pixels per step give the release a speed to glide with. The drag covers at
  // most 380 of the 600 units, which leaves room to go on.
  for (int y = 270; y >= 100; y -= 30) move({100, float(y)});
  release({100, 100});
  float at_release = pos.y;
  // The glide needs further steps, since no pointer moves the content now.
  for (int i = 0; i < 30; ++i) world->step();
  EXPECT_LT(pos.y, at_release - 1);
  EXPECT_GE(pos.y, -600 - 1e-3);
}

TEST_F(UiTest, ScrollSnapPagesSlideClampAndSnapToTheNearest) {
  make_canvas();
  GameObject* bar = element("Bar", canvas, {0, 400, 1080, 600}, false);
  auto* snap = bar->add_component<ScrollSnap>();
  // The sizes given to the content and the pages do not match the bar on purpose: the snap
  // component has to lay them out itself.
  GameObject* content = element("Content", bar, {0, 0, 100, 600}, false);
  snap->content = content->get_component<RectTransform>();
  for (int i = 0; i < 4; ++i) element("Page" + std::to_string(i), content, {0, 0, 300, 600});
  content->find("Page3")->set_active(false);  // inactive children are not pages
  GameObject* prev = element("Prev", canvas, {0, 0, 100, 100});
  prev->add_component<Button>();
  GameObject* next = element("Next", canvas, {200, 0, 100, 100});
  next->add_component<Button>();
  snap->previous_button = prev;
  snap->next_button = next;
  snap->starting_screen = 1;
  snap->transition_seconds = 0.5f;
  world->step();
  auto& x = snap->content->anchored_position.x;
  // The fourth page is inactive, so three remain. Page 1 is current when the content has moved
  // left by one bar width of 1080.
  EXPECT_EQ(snap->screen_count(), 3);
  EXPECT_EQ(snap->current_screen(), 1);
  EXPECT_NEAR(x, -1080, 1e-3);
  auto page_left = [&](int i) {
    return content->find("Page" + std::to_string(i))->get_component<RectTransform>()->screen_rect();
  };
  expect_rect(page_left(1), {0, 200, 540, 300}, "the current page fills the bar");
  EXPECT_TRUE(prev->active_self() && next->active_self());

  snap->NextScreen();
  world->set_time_scale(0);  // the slide runs on real time
  // 15 steps of 1/60 s are 0.25 s of a 0.5 s slide. The 20 steps after them take it past its end.
  for (int i = 0; i < 15; ++i) world->step(1.0 / 60);
  EXPECT_LT(x, -1080);
  EXPECT_GT(x, -2160) << "halfway through the slide";
  for (int i = 0; i < 20; ++i) world->step(1.0 / 60);
  EXPECT_NEAR(x, -2160, 1e-3);
  EXPECT_EQ(snap->current_screen(), 2);
  EXPECT_FALSE(next->active_self()) << "no next button on the last page";
  // Asking for a page beyond the last one changes nothing.
  snap->NextScreen();
  EXPECT_EQ(snap->current_screen(), 2);

  // Called by name with a number, as a scene action would do, and -4 is clamped to page 0. The
  // index and the buttons change at once, before the slide has moved the content.
  EXPECT_TRUE(call_method(*snap, "GoToScreen", Value::of(-4.0)));
  EXPECT_EQ(snap->current_screen(), 0);
  EXPECT_FALSE(prev->active_self());
  EXPECT_TRUE(next->active_self());
  for (int i = 0; i < 40; ++i) world->step(1.0 / 60);
  EXPECT_NEAR(x, 0, 1e-3);

  // The next button covers screen x 100 to 150 and y 0 to 50.
  tap({125, 25});  // the next button works without wiring in the scene
  for (int i = 0; i < 40; ++i) world->step(1.0 / 60);
  EXPECT_EQ(snap->current_screen(), 1);
  EXPECT_NEAR(x, -1080, 1e-3);

  // A drag of 60% of a page to the left ends on the next page; 30% back returns to it.
  press({400, 300});
  // The first move carries the pointer past the drag threshold, and the second sets the distance.
  move({300, 300});
  move({76, 300});
  // From 400 to 76 are 324 pixels, or 648 units, which is 60% of 1080.
  EXPECT_NEAR(x, -1080 - 648, 1e-3) << "the pages follow the finger";
  release({76, 300});
  for (int i = 0; i < 40; ++i) world->step(1.0 / 60);
  EXPECT_EQ(snap->current_screen(), 2);
  EXPECT_NEAR(x, -2160, 1e-3);
  press({100, 300});
  move({200, 300});
  move({262, 300});
  // 162 pixels are 324 units, 30% of a page and closer to the page it came from.
  release({262, 300});
  for (int i = 0; i < 40; ++i) world->step(1.0 / 60);
  EXPECT_EQ(snap->current_screen(), 2);
  EXPECT_NEAR(x, -2160, 1e-3);
}

TEST_F(UiTest, ToastsLastTwoOrThreeAndAHalfRealSecondsAndReplaceEachOther) {
  world->set_time_scale(0);  // toasts run on real time
  auto run = [&](double seconds) {
    // Rounding guards the step count: 1.9 * 60 may come out just under 114 and would lose a step
    // if it were cut off.
    for (int i = 0; i < int(std::lround(seconds * 60)); ++i) world->step(1.0 / 60);
  };
  show_toast("Saved", false);
  EXPECT_EQ(ui->current_toast(), "Saved");
  // The checks at 1.9 s and 2.1 s bracket the two-second life without depending on the exact step
  // in which it ends.
  run(1.9);
  EXPECT_EQ(ui->current_toast(), "Saved");
  run(0.2);
  EXPECT_EQ(ui->current_toast(), "");
  ui->show_toast("Album is empty", true);
  run(3.4);
  EXPECT_EQ(ui->current_toast(), "Album is empty");
  // Replaced 0.1 s before the long toast would have ended. The new one must still get its own full
  // two seconds, which the next two runs check.
  ui->show_toast("Locked", false);
  EXPECT_EQ(ui->current_toast(), "Locked") << "a new toast replaces the current one";
  run(1.9);
  EXPECT_EQ(ui->current_toast(), "Locked");
  run(0.2);
  EXPECT_EQ(ui->current_toast(), "");
  // The history keeps replaced and expired toasts in the order they were shown.
  EXPECT_EQ(ui->toast_history(), (std::vector<std::string>{"Saved", "Album is empty", "Locked"}));
}

TEST_F(UiTest, GrayscaleSwitchesImagesAndSpriteRenderers) {
  // One object carries an image with the effect switched on, the other a sprite renderer with the
  // setting left out, so both kinds of target and the default are covered.
  write("scenes/G.json", R"({"objects": [
    {"name": "Card", "components": [{"type": "Image"}, {"type": "Grayscale", "on": true}]},
    {"name": "Hair", "components": [{"type": "SpriteRenderer"}, {"type": "Grayscale"}]}]})");
  ASSERT_TRUE(world->load_scene_now("G"));
  auto* img = world->find_path("Card")->get_component<UiImage>();
  auto* sr = world->find_path("Hair")->get_component<SpriteRenderer>();
  EXPECT_TRUE(img->greyscale) << "the loaded setting applies when the object wakes";
  EXPECT_FALSE(sr->greyscale);
  auto* g = world->find_path("Hair")->get_component<Grayscale>();
  // On and SetOn are called through the binding, the way scene actions reach them, and must take
  // effect at once without a step.
  EXPECT_TRUE(call_method(*g, "On"));
  EXPECT_TRUE(sr->greyscale);
  EXPECT_TRUE(call_method(*g, "SetOn", Value::of(false)));
  EXPECT_FALSE(sr->greyscale);
  world->find_path("Card")->get_component<Grayscale>()->set_on(false);
  EXPECT_FALSE(img->greyscale);
}

TEST_F(UiTest, DrawingOrderClipsFillsAndPressFeedback) {
  // The canvas that should draw last is created first, so creation order cannot give the right
  // answer by accident.
  GameObject* top = make_canvas("Top", 3);
  GameObject* base = make_canvas("Base", 0);
  auto sprite = std::make_shared<Sprite>();
  sprite->texture = Texture::create(200, 100);
  sprite->rect = {0, 0, 200, 100};
  GameObject* a = element("A", base, {0, 0, 400, 400});
  a->get_component<UiImage>()->color = {1, 0, 0, 1};
  GameObject* b = element("B", base, {0, 0, 400, 400});
  auto* bi = b->get_component<UiImage>();
  bi->sprite = sprite;
  bi->preserve_aspect = true;  // 2:1 inside a square: 400 x 200 at the top (pivot 0)
  GameObject* t = element("T", top, {0, 0, 100, 100}, false);
  auto* text = t->add_component<Text>();
  text->text = "Hi";
  text->font_size = 40;
  // On screen the mask spans x 250 to 300 while the bar reaches to 350, so half of the bar lies
  // outside it.
  GameObject* mask = element("Mask", base, {500, 0, 100, 100}, false);
  mask->add_component<RectMask>();
  GameObject* bar = element("Bar", mask, {0, 0, 200, 100});
  auto* bar_img = bar->get_component<UiImage>();
  bar_img->sprite = sprite;
  bar_img->fill_method = FillMethod::Horizontal;
  bar_img->set_fill_amount(0.25f);
  bar_img->greyscale = true;

  Recorder r = paint();
  auto ops = r.drawn();
  // A, B, the bar and the text. The mask and the canvases draw nothing of their own.
  ASSERT_EQ(ops.size(), 4u);
  // An image without a sprite is a plain filled rectangle, not a textured one.
  EXPECT_EQ(ops[0].kind, 'r');
  expect_rect(ops[0].rect, {0, 0, 200, 200}, "plain colour A");
  EXPECT_EQ(ops[1].kind, 't');
  expect_rect(ops[1].rect, {0, 0, 200, 100}, "B fitted to its sprite's aspect");
  EXPECT_EQ(ops[2].kind, 't');
  // The fill cuts the drawn box and the source rectangle by the same share, so the visible part of
  // the sprite is not squeezed.
  expect_rect(ops[2].rect, {250, 0, 25, 50}, "a quarter of the bar");
  expect_rect(ops[2].src, {0, 0, 50, 100}, "a quarter of the sprite");
  EXPECT_TRUE(ops[2].grey);
  EXPECT_EQ(ops[3].kind, 's') << "the canvas with the higher sorting order draws last";
  EXPECT_FLOAT_EQ(ops[3].size, 20) << "font size follows the canvas scale";
  // The bar is drawn under the mask's clip, which is lifted afterwards.
  std::vector<Rect> clips;
  for (auto& o : r.ops)
    if (o.kind == 'c') clips.push_back(o.rect);
  EXPECT_NE(std::find(clips.begin(), clips.end(), Rect{250, 0, 50, 50}), clips.end());
  // An empty rectangle stands for no clipping. If the last clip were still the mask's, whatever is
  // drawn next would be cut too.
  EXPECT_EQ(clips.back(), (Rect{0, 0, 0, 0}));

  // Vertical fill from the bottom, then the radial fill at its ends and halfway.
  bar_img->fill_method = FillMethod::Vertical;
  bar_img->set_fill_amount(0.5f);
  auto bar_op = [&]() {
    auto all = paint().drawn();
    std::vector<Recorder::Op> out;
    // Picks the bar by position and kind: the other textured image starts at x = 0. Each call
    // paints again, so it sees the fill set just before.
    for (auto& o : all)
      if (o.rect.x >= 250 && o.kind == 't') out.push_back(o);
    return out;
  };
  auto v = bar_op();
  ASSERT_EQ(v.size(), 1u);
  // The box keeps its full width of 100 although the mask shows only 50, because clipping is
  // recorded separately and does not change the drawn rectangle.
  expect_rect(v[0].rect, {250, 25, 100, 25}, "bottom half");
  expect_rect(v[0].src, {0, 50, 200, 50}, "bottom half of the sprite");
  bar_img->fill_method = FillMethod::Radial360;
  bar_img->set_fill_amount(0);
  // The two ends are special cases: an empty fill draws nothing and a full one is a single piece.
  EXPECT_TRUE(bar_op().empty());
  bar_img->set_fill_amount(1);
  ASSERT_EQ(bar_op().size(), 1u);
  bar_img->fill_origin = 2;  // from the top, clockwise: half a turn covers the right half
  bar_img->set_fill_amount(0.5f);
  // The radial fill may come in several pieces, so the test adds up their bounding boxes. Half of
  // the 100 x 50 bar is 2500 square pixels.
  float area = 0;
  for (auto& o : bar_op()) {
    area += o.rect.w * o.rect.h;
    // No piece may start left of the bar's middle at x = 300.
    EXPECT_GE(o.rect.x, 300 - 1e-3);
  }
  EXPECT_NEAR(area, 50 * 50, 50 * 50 * 0.02);

  // A held button draws at its pressed scale about its pivot.
  a->add_component<Button>()->pressed_scale = 0.5f;
  // B lies over A and would take the press, so it is switched off first.
  b->set_active(false);
  press({100, 100});
  auto held = paint().drawn();
  // The pivot is the top-left corner, so half scale shrinks 200 pixels to 100 with that corner
  // fixed.
  expect_rect(held[0].rect, {0, 0, 100, 100}, "pressed");
  release({100, 100});
  expect_rect(paint().drawn()[0].rect, {0, 0, 200, 200}, "released");
}

TEST_F(UiTest, CanvasOrderFollowsCanvasesAsTheyComeGoAndMove) {
  // The kept order of the shown canvases is the order found by looking at every component.
  auto kept = [&] {
    // The kept list may also hold canvases that are not shown, such as hidden ones, so these are
    // dropped before comparing.
    std::vector<Canvas*> out;
    for (Canvas* c : ui_detail::impl_of(*world)->canvases.order())
      if (ui_detail::canvas_shown(*c)) out.push_back(c);
    return out;
  };
  auto same = [&](const char* after) {
    // The step comes first so that the kept order can catch up with the change just made.
    world->step();
    std::vector<Canvas*> order = kept();
    // The slow search through the world is the reference here; it knows nothing of what changed,
    // so a missed update shows as a difference.
    EXPECT_EQ(order, ui_detail::canvases_in_order(*world)) << after;
    std::size_t fives = 0;
    // The lookup by one sorting order has to agree with the full order as well; it is checked for
    // 5, the value several canvases share.
    for (Canvas* c : ui_detail::impl_of(*world)->canvases.with_sorting_order(5))
      fives += ui_detail::canvas_shown(*c) ? 1 : 0;
    EXPECT_EQ(fives, std::size_t(std::count_if(order.begin(), order.end(),
                                               [](Canvas* c) { return c->sorting_order == 5; })))
        << after;
  };
  GameObject* a = make_canvas("A", 5);
  GameObject* b = make_canvas("B", 5);
  GameObject* c = make_canvas("C", 1);
  GameObject* holder = world->create("Holder");
  same("made");
  // C has the lowest order and comes first. A and B tie at 5 and follow their order in the
  // hierarchy.
  ASSERT_EQ(kept(), (std::vector<Canvas*>{c->get_component<Canvas>(), a->get_component<Canvas>(),
                                          b->get_component<Canvas>()}));
  // A plain write to the field notifies nobody, so the kept order must notice the new value by
  // itself.
  c->get_component<Canvas>()->sorting_order = 9;
  same("a sorting order changed");
  // Swaps the two canvases that tie, which changes the draw order although no sorting order
  // changed.
  b->set_sibling_index(0);
  same("roots reordered");
  a->set_parent(holder);
  same("moved under another object");
  holder->set_sibling_index(5);
  same("its parent moved");
  b->set_parent(c);
  same("nested in another canvas: no longer a root");
  a->set_active(false);
  same("hidden");
  a->set_active(true);
  GameObject* late = world->create("Late");
  // The object is inactive before the canvas is added, so the canvas exists without having woken
  // and must not be counted as shown.
  late->set_active(false);
  late->add_component<Canvas>()->sorting_order = 5;
  same("not awake yet");
  late->set_active(true);
  same("woken");
  world->clone(*a);
  same("cloned");
  // The other canvas was nested under this one, so both have to leave the kept order together.
  world->destroy(c);
  same("destroyed with the canvas inside it");
}

TEST_F(UiTest, OverlayDrawsCanvasesAndToastIntoTheFrame) {
  // Uses the real renderer and reads back pixels, where the other drawing tests only look at
  // recorded calls.
  world->add_subsystem(std::make_unique<FrameRenderer>(*world, FrameRenderer::Options{}));
  make_canvas();
  // Red covers the whole 1080 x 1920 reference area. Blue ends at (270, 240) on screen, so the
  // three points sampled below lie inside it, to its right and below it.
  GameObject* red = element("Red", canvas, {0, 0, 1080, 1920});
  red->get_component<UiImage>()->color = {1, 0, 0, 1};
  GameObject* blue = element("Blue", canvas, {0, 0, 540, 480});
  blue->get_component<UiImage>()->color = {0, 0, 1, 1};
  world->step();
  auto* fr = world->subsystem<FrameRenderer>();
  Image frame = fr->capture();
  ASSERT_EQ(frame.width, 540);
  auto rgb = [&](int x, int y) {
    const std::uint8_t* p = frame.pixel(x, y);
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(rgb(100, 100), (std::array<int, 3>{0, 0, 255})) << "the later sibling on top";
  EXPECT_EQ(rgb(400, 100), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(rgb(100, 300), (std::array<int, 3>{255, 0, 0}));
  // The toast is a dark box near the bottom with white text inside.
  auto count = [&](bool bright) {
    int n = 0;
    for (int y = 700; y < 860; ++y)
      for (int x = 100; x < 440; ++x) {
        auto c = rgb(x, y);
        // The background here is pure red, so a red value under 100 can only come from the dark
        // box, and a pixel with all three channels high only from the text.
        n += bright ? (c[0] > 220 && c[1] > 220 && c[2] > 220) : (c[0] < 100);
      }
    return n;
  };
  // Taken before the toast appears, this shows that the dark count starts at zero and owes nothing
  // to the scene.
  EXPECT_EQ(count(false), 0);
  show_toast("Hello", false);
  world->request_render();
  world->step();
  // The helpers hold the frame by reference, so assigning a new capture is enough for count to
  // read the new picture.
  frame = fr->capture();
  // The limits are far below the size of the searched area, so the exact shape of the box and the
  // letters does not matter.
  EXPECT_GT(count(false), 500);
  EXPECT_GT(count(true), 10);
}
