// The wax scene: its controller's tool buttons, locks, tints, hands and faces, the six steps on the
// legs with their counting rules, the strips the probe lays on and pulls off, the photo at the end
// and the load-time checks of the leg layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/game_classes.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/DrawLines.h"
#include "salon/triggertouch.h"
#include "services/control.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"
#include "wax/WaxControllManager.h"

using namespace engine;
using W = WaxControllManager;
using Tool = W::Controller;

namespace {

// Reads the wav from content/audio under SALON_SOURCE_DIR, so the tests need the project's sound
// files on disk, each named exactly as the clip.
std::shared_ptr<AudioClip> clip(const std::string& name) {
  return load_audio_clip_file(std::string(SALON_SOURCE_DIR) + "/content/audio/" + name + ".wav",
                              name);
}

// A w x h picture whose texels are opaque where `opaque(x, y)` holds (y from the top row).
std::shared_ptr<Sprite> picture(int w, int h, const std::function<bool(int, int)>& opaque) {
  Image img = make_image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = 200, p[1] = 180, p[2] = 160;
      p[3] = opaque(x, y) ? 255 : 0;
    }
  // The pivot is the centre and 100 texels make one world unit, so a 40 x 60 picture measures 0.4
  // x 0.6 units. texel_point() relies on both facts; changing either one here moves every stroke
  // off its texels.
  return Sprite::from_texture(Texture::from_image(std::move(img)), {0.5f, 0.5f}, 100);
}

std::function<bool(int, int)> all() {
  return [](int, int) { return true; };
}

// The sizes of the fixture's paint layers, in texels.
struct LegSizes {
  // The default leg has 2400 texels. A layer's goal is its visible texels less 1000, here 1400,
  // and the tests choose sizes above, at or below that 1000 to reach the different cases.
  int w = 40, h = 60;
};

// A headless wax scene: a camera (540x960 screen, 50 pixels per world unit), the sound manager, a
// game manager for the event prefix, the touch probe, two legs with every layer, the strips with
// their animators, a paged tool bar with six tool buttons that call the controller on pointer
// down, the progress bar and the camera button. Left leg at x = -1.5, right leg at x = 1.5.
struct WaxTest : ::testing::Test {
  // The world keeps a raw pointer to this store, so the store is declared first and outlives the
  // world.
  std::unique_ptr<Store> prefs;
  std::unique_ptr<World> world;
  Camera* camera = nullptr;
  ToolsSoundsManager* sounds = nullptr;
  GameManager* gm = nullptr;
  W* c = nullptr;
  GameObject* root = nullptr;
  GameObject* probe = nullptr;
  GameObject* canvas = nullptr;
  ScrollSnap* bar = nullptr;
  GameObject* buttons[6] = {};  // wax, wax paper, foam, razor, rash cream, shiner
  GameObject* rashes_left = nullptr;
  int photo_clicks = 0;
  // make_scene() reads these sizes, rash_spot and strip_animators while it builds, so a test has
  // to change them before that call.
  LegSizes left_size, right_size;
  int rash_spot = 10;           // the "rashes" spot on each leg is rash_spot x rash_spot texels
  bool strip_animators = true;  // the left strip gets an animator

  void SetUp() override {
    salon::register_game_classes();
    register_core_classes();
    register_render_classes();
    register_ui_classes();
    std::string err;
    services::install_sandbox(*services::Config::parse("{}", &err), {});
    prefs = Store::open_in_memory();
    world = std::make_unique<World>(WorldOptions{});
    world->set_store(prefs.get());
    world->add_subsystem(std::make_unique<UiSystem>(*world));
    world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
    world->add_subsystem(std::make_unique<AnimationSystem>(*world));
    world->add_subsystem(std::make_unique<AudioSystem>(*world));
    std::vector<ContentError> errors;
    // The scene starts empty and the objects are made in code. Its name still matters: the events
    // the tests count begin with SLN_WaxHair, the prefix set on the game manager below followed by
    // this name.
    ASSERT_TRUE(world->load_scene_json(
        "WaxHair", nlohmann::json{{"objects", nlohmann::json::array()}}, "WaxHair.json", &errors));

    GameObject* cam = world->create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform.local_position = {0, 0, -10};
    camera = cam->add_component<Camera>();

    GameObject* s = world->create("Sounds");
    // The object stays inactive until its sources and clips are assigned, so the manager comes
    // alive with its fields already filled. The game manager below and the controller in
    // make_scene() are built the same way.
    s->set_active(false);
    sounds = s->add_component<ToolsSoundsManager>();
    for (auto* src : {&sounds->ToolSound, &sounds->OneShot, &sounds->RegisterOneShot,
                      &sounds->ButtonClickAudioSource})
      *src = world->create("src", s)->add_component<AudioSource>();
    for (const char* n : {"Shampoo", "Razer", "register", "WaxStripApply", "WaxStripRemove",
                          "ToolPickUp", "ButtonClick"}) {
      auto cl = clip(n);
      // The file names match the field names except for "register", which is a C++ keyword and
      // therefore goes into the field register_.
      std::string name = n;
      if (name == "Shampoo") sounds->Shampoo = cl;
      if (name == "Razer") sounds->Razer = cl;
      if (name == "register") sounds->register_ = cl;
      if (name == "WaxStripApply") sounds->WaxStripApply = cl;
      if (name == "WaxStripRemove") sounds->WaxStripRemove = cl;
      if (name == "ToolPickUp") sounds->ToolPickUp = cl;
      if (name == "ButtonClick") sounds->ButtonClick = cl;
    }
    s->set_active(true);

    GameObject* g = world->create("GameManager");
    g->set_active(false);
    gm = g->add_component<GameManager>();
    gm->EventSrt = "SLN";
    g->set_active(true);
  }
  void TearDown() override {
    // The world goes first, while the services its components may use are still installed. The
    // static instance pointers are then cleared, because they would otherwise point at destroyed
    // components when the next test builds its scene.
    world.reset();
    W::_instance = nullptr;
    ToolsSoundsManager::_instance = nullptr;
    GameManager::_instance = nullptr;
    services::uninstall_sandbox();
  }

  // Objects are inactive unless asked for, so a piece that a test later finds active was switched
  // on by the controller.
  GameObject* object(const std::string& name, GameObject* parent = nullptr, bool active = false) {
    GameObject* o = world->create(name, parent);
    o->set_active(active);
    return o;
  }
  // A paint layer: a picture, a box collider covering it exactly and the paint-layer behaviour
  // with the probe as its tool point; `z` orders the layers a point query finds first.
  GameObject* paint_layer(const std::string& name, const std::string& tag, Vec3 at, int w, int h,
                          bool active, GameObject* parent = nullptr) {
    // The layer is put together while inactive and takes its final state at the end, once the
    // sprite, collider and tool point are in place. The probe has to exist by then, which is why
    // make_scene() creates it before the layers.
    GameObject* o = object(name, parent, false);
    o->tag = tag;
    o->transform.set_position(at);
    auto sprite = picture(w, h, all());
    o->add_component<SpriteRenderer>()->sprite = sprite;
    o->add_component<BoxCollider2D>()->size = sprite->world_size();
    auto* d = o->add_component<DrawLines>();
    // stroke() moves in steps of 6 texels to match this brush size. A smaller brush without
    // smaller steps could leave gaps between the points and keep a leg short of its total.
    d->erSize = 6;
    d->Tool = probe;
    o->set_active(active);
    return o;
  }
  GameObject* strip(const std::string& name, Vec3 at, bool animated) {
    GameObject* o = object(name, nullptr, false);
    o->tag = "waxpaper";
    o->transform.set_position(at);
    o->add_component<BoxCollider2D>()->size = {0.3f, 0.4f};
    // A strip without an Animator is a supported setup with a test of its own. The three states
    // hold no clips, since the tests ask just for the name of the current state.
    if (animated) {
      std::string err;
      auto ctl = AnimatorController::parse(
          nlohmann::json::parse(
              R"({"default": "start", "states": {"start": {}, "WaxPaperApply": {},
                  "WaxPaperRemove": {}}})"),
          "strip", &err);
      EXPECT_TRUE(ctl) << err;
      o->add_component<Animator>()->controller = ctl;
    }
    return o;
  }
  // A user-interface element of the canvas: `r` in reference pixels from the top-left corner.
  GameObject* element(const std::string& name, GameObject* parent, Rect r) {
    GameObject* o = world->create(name, parent);
    auto* rt = o->add_component<RectTransform>();
    // With anchors and pivot all at (0, 0), the anchored position is simply the offset from the
    // parent's top-left corner and the size is taken as given.
    rt->anchor_min = rt->anchor_max = rt->pivot = {0, 0};
    rt->anchored_position = {r.x, r.y};
    rt->size_delta = {r.w, r.h};
    return o;
  }
  // A button whose pointer-down calls the controller's `handler`, with two tinted pieces.
  GameObject* tool_button(const std::string& handler, int i, std::vector<W::Obj>& pieces) {
    // Buttons are 150 wide and start 170 apart, so the sixth spans 890 to 1040. The handler's name
    // serves both as the object's name and as the method looked up on the controller's object, so
    // it must match a registered method exactly.
    GameObject* b = element(handler, canvas, {40.0f + 170 * i, 1700, 150, 150});
    auto* button = b->add_component<Button>();
    UiAction a;
    a.target = root;
    a.method = handler;
    button->on_pointer_down.push_back(a);
    b->add_component<UiImage>();
    for (int k = 0; k < 2; ++k) {
      GameObject* p = element("piece", b, {0, 0, 150, 150});
      // The pieces cover the whole button. Were they raycast targets, they could take the press in
      // place of the button that carries the action.
      p->add_component<UiImage>()->raycast_target = false;
      pieces.emplace_back(p);
    }
    return b;
  }

  // Builds the scene and runs its first frame.
  void make_scene() {
    // The controller stays inactive until the end of this function. Its start-up reads the
    // references, collects the images of the button pieces and shows the first hand, so whatever
    // it needs must be assigned before it is activated.
    root = object("WaxControllManager");
    c = root->add_component<W>();
    probe = object("Touch_trigger");
    probe->add_component<triggertouch>();
    c->Touch_trigger = probe;
    c->mainCamera = camera;

    GameObject* face = object("Face", nullptr, true);
    for (W::Obj* f : {&c->SimpleFace, &c->CloseFace, &c->OpenFace, &c->FullclosedEyes,
                      &c->fullOpeneye, &c->midcloseeye})
      *f = object("piece", face);
    auto* ps = object("registerpartical", nullptr, true)->add_component<ParticleSystem>();
    // The burst must not play by itself, because the tests take a playing burst as the sign that
    // the controller has just registered something.
    ps->play_on_awake = false;
    c->registerpartical = ps;

    // The strips are made first: the probe finds the earliest collider under it.
    c->WaxStrapsLeftLeg = strip("StripLeft", {-1.5f, 0, -0.2f}, strip_animators);
    // The right strip has an animator in every test, so the test of the bare left strip can still
    // lay one strip and compare the two.
    c->WaxStrapsRightLeg = strip("StripRight", {1.5f, 0, -0.2f}, true);
    for (int side = 0; side < 2; ++side) {
      const bool left = side == 0;
      const float x = left ? -1.5f : 1.5f;
      const LegSizes& sz = left ? left_size : right_size;
      const std::string leg = left ? "Left" : "Right";
      (left ? c->HairsLeftLeg : c->HairsRightLeg) = object("Hairs" + leg, nullptr, true);
      (left ? c->DullLeftLeg : c->DullRightLeg) = object("Dull" + leg);
      // The spot is active in itself but its parent is not, so it cannot be touched until the
      // controller shows this leg's rash.
      GameObject* rash = object("rash" + leg);
      (left ? c->rashLeftLeg : c->rashRightLeg) = rash;
      // A rash spot in front of everything, shown with the leg's rash.
      GameObject* spot =
          paint_layer("Spot" + leg, "rashes", {x, 0.2f, -0.9f}, rash_spot, rash_spot, true, rash);
      if (left) rashes_left = spot;
      (left ? c->WaxLeftLeg : c->WaxRightLeg) =
          paint_layer("Wax" + leg, "Wax", {x, 0, -0.1f}, sz.w, sz.h, false);
      (left ? c->FoamLeftLeg : c->FoamRightLeg) =
          paint_layer("Foam" + leg + "Leg", "waxfoam", {x, 0, -0.3f}, sz.w, sz.h, false);
      (left ? c->ShineLeftLeg : c->ShineRightLeg) =
          paint_layer(left ? "Shine_leftLeg" : "Shine_RightLeg", "rashremover", {x, 0, -0.5f}, sz.w,
                      sz.h, false);
    }

    canvas = world->create("Canvas");
    canvas->add_component<Canvas>();
    auto* crt = canvas->add_component<RectTransform>();
    crt->anchor_min = {0, 0}, crt->anchor_max = {1, 1};
    GameObject* tb = element("ToolBar", canvas, {0, 1650, 1080, 250});
    bar = tb->add_component<ScrollSnap>();
    GameObject* content = element("Content", tb, {0, 0, 1080, 250});
    bar->content = content->get_component<RectTransform>();
    // With no transition time the bar arrives at its page at once, and a test can compare
    // current_screen() right after a step. There is one page for each of the six tools.
    bar->transition_seconds = 0;
    for (int i = 0; i < 6; ++i) element("Page" + std::to_string(i), content, {0, 0, 1080, 250});
    c->pagemanager = bar;
    // These handlers, the piece lists below and buttons[] share one order, the same as in locks().
    // An index such as tap(3) therefore means the razor everywhere.
    const char* handlers[6] = {"wax_btn",   "waxpaper_btn",  "Foam_btn",
                               "Razer_btn", "RashCream_btn", "Shiner_btn"};
    std::vector<W::Obj>* pieces[6] = {&c->waxbuttonitems,       &c->WaxPaperbuttonitems,
                                      &c->Foambuttonitems,      &c->Razerbuttonitems,
                                      &c->RashCreambuttonitems, &c->Shinerbuttonitems};
    for (int i = 0; i < 6; ++i) buttons[i] = tool_button(handlers[i], i, *pieces[i]);
    for (W::Obj* o : {&c->waxTick,           &c->WaxPaperTick,
                      &c->FoamTick,          &c->RazerTick,
                      &c->ShinerTick,        &c->RashCreamTick,
                      &c->waxBtnHand,        &c->WaxPaperBtnHand,
                      &c->FoamBtnHand,       &c->RazerBtnHand,
                      &c->ShinerBtnHand,     &c->RashCreamBtnHand,
                      &c->Tut_WorkingHand,   &c->WaxPaperworkingHand,
                      &c->waxFillbarIcon,    &c->WaxPaperFillbarIcon,
                      &c->FoamFillbarIcon,   &c->RazerFillbarIcon,
                      &c->ShinerFillbarIcon, &c->RashCreamFillbarIcon})
      *o = object("ui", canvas);
    c->ProgressBar = element("ProgressBar", canvas, {0, 0, 10, 10});
    c->ProgressbarFill =
        element("Fill", c->ProgressBar.get(), {0, 0, 10, 10})->add_component<UiImage>();
    // Hidden only after the fill has been added beneath it; choosing a tool is what should bring
    // the bar up.
    c->ProgressBar->set_active(false);
    GameObject* cb = element("Camera", canvas, {900, 100, 100, 100});
    auto* camera_button = cb->add_component<Button>();
    // No test taps this button, so any count here comes from the controller pressing it itself for
    // the photo.
    camera_button->click_listeners.push_back([this] { ++photo_clicks; });
    c->Camerabtn = camera_button;
    // An arbitrary client that the whole-visit test reads back through client_number().
    c->CurrentlyPlayingCharacterNumber = 10;

    root->set_active(true);
    // This first frame lets the controller and the user interface start with the pointer up, so
    // the first tap() of a test gives a real press edge.
    world->step();
  }

  // ---- input ----
  Vec2 screen(Vec3 p) const { return camera->world_to_screen(p).xy(); }
  // One call is one frame. A press edge needs the previous frame to have been up; two calls in a
  // row with `down` set are a press that is being held.
  void frame(Vec2 pointer, bool down) {
    world->input().feed_pointer(pointer, down);
    world->step();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) world->step();
  }
  void run(double seconds) {
    // The small tolerance keeps rounding in the summed time from adding one frame too many, which
    // matters to the photo test, where the time is measured closely.
    for (double t = 0; t < seconds - 1e-9; t += world->options().fixed_dt) world->step();
  }
  Vec2 centre_of(GameObject* ui) const {
    Rect r = ui->get_component<RectTransform>()->screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  // A tap on a tool button: the press frame and the release frame.
  void tap(int button) {
    Vec2 p = centre_of(buttons[button]);
    frame(p, true);
    frame(p, false);
  }
  // The world point of texel (x, y) of a layer (from its bottom-left corner).
  static Vec3 texel_point(GameObject* layer, int x, int y) {
    auto* d = layer->get_component<DrawLines>();
    // At 100 texels per unit, dividing the width by 200 gives half the layer in world units, and
    // the 0.5 aims at the middle of the texel. For the left leg, 40 wide at x = -1.5, column 20
    // gives -1.5 - 0.2 + 0.205 = -1.495.
    Vec3 at = layer->transform.position();
    return {at.x - d->width() / 200.0f + (x + 0.5f) / 100.0f,
            at.y - d->height() / 200.0f + (y + 0.5f) / 100.0f, 0};
  }
  // One stroke over the rows of a layer from the bottom, up to `rows` texel rows (all by
  // default), in steps the brush covers; `each` runs after every frame of the stroke.
  void stroke(GameObject* layer, int rows = 1 << 20, const std::function<bool()>& each = {}) {
    auto* d = layer->get_component<DrawLines>();
    int top = std::min(rows, d->height());
    bool first = true;
    Vec2 last;
    // Points start at 3 and advance by 6, and those past the edge are clamped to the last texel. A
    // 40 x 60 layer gets columns 3, 9, ... 33, 39 on rows 3, 9, ... 57, that is 70 points. With
    // `rows` at 42 the highest row visited is 39.
    for (int y = 3; y < top + 3; y += 6)
      for (int x = 3; x < d->width() + 3; x += 6) {
        last = screen(texel_point(layer, std::min(x, d->width() - 1), std::min(y, top - 1)));
        frame(last, true);
        if (first) frame(last, true);  // the disc trails the point by a frame
        first = false;
        // Stopping here leaves the pointer pressed at the current point. A caller that goes on
        // afterwards has to feed the release itself.
        if (each && each()) return;
      }
    // Because the disc is one frame behind, the last point is held for another frame before the
    // release; otherwise it would not be painted.
    frame(last, true);
    frame(last, false);
  }
  static bool on(const W::Obj& o) { return o && o->active_self(); }
  static DrawLines* paint(const W::Obj& o) { return o->get_component<DrawLines>(); }
  // Read the result in pairs: {0,0,1,1,0,0} is the idle face, {1,1,0,0,0,0} the face while waxing
  // and {0,0,0,0,1,1} the face while working on the strips.
  std::vector<bool> face() const {
    return {on(c->midcloseeye), on(c->OpenFace),       on(c->SimpleFace),
            on(c->fullOpeneye), on(c->FullclosedEyes), on(c->CloseFace)};
  }
  // True means locked, in the order of buttons[].
  std::vector<bool> locks() const {
    return {c->waxLocked,   c->WaxPaperLocked,  c->FoamLocked,
            c->RazerLocked, c->RashCreamLocked, c->ShinerLocked};
  }
  float bar_fill() const { return c->ProgressbarFill->fill_amount(); }
  // Looks at the first piece only. An open tool has alpha 1 and a locked one 0.5.
  float tint(const std::vector<W::Obj>& pieces) const {
    return pieces.front()->get_component<UiImage>()->color.a;
  }

  // ---- whole steps ----
  void wax_step() {
    // The whole-step helpers go through real taps and strokes, so they work only in the order of
    // the visit: each needs its tool unlocked by the step before.
    tap(0);
    stroke(c->WaxLeftLeg.get());
    stroke(c->WaxRightLeg.get());
  }
  void strips_step() {
    tap(1);
    // Each strip needs a press of its own, because laying one ends the press. Both must be on
    // before either can be pulled.
    for (W::Obj* s : {&c->WaxStrapsLeftLeg, &c->WaxStrapsRightLeg}) {
      Vec2 p = screen((*s)->transform.position());
      frame(p, true);
      frame(p, false);
    }
    Vec2 l = screen(c->WaxStrapsLeftLeg->transform.position());
    Vec2 r = screen(c->WaxStrapsRightLeg->transform.position());
    // The pull is a single press held from the left strip across to the right one; the second pull
    // completes the step.
    frame(l, true);
    frame(l, true);
    frame(r, true);
    frame(r, false);
  }
  void paint_step(int button, const W::Obj& left, const W::Obj& right) {
    // The razor works on the same layers as the foam, and the shiner on the same ones as the rash
    // cream, so `button` decides what a stroke over a given pair means.
    tap(button);
    stroke(left.get());
    stroke(right.get());
  }
};

// ---------------------------------------------------------------------------
// Start, buttons, faces

TEST_F(WaxTest, FirstVisitResetsTheTutorialKeysAndPointsAtTheWaxLaterVisitsDoNot) {
  // Written before the scene starts, so that finding 0 afterwards proves the key was reset and not
  // merely absent.
  prefs->set_int("foam_tut", 1);
  make_scene();
  EXPECT_EQ(W::_instance, c);
  EXPECT_EQ(locks(), (std::vector<bool>{false, true, true, true, true, true}));
  // This key marks the first visit as done. It is what makes the second call to Tutorial() below
  // behave like a later visit.
  EXPECT_EQ(prefs->get_int("tutorial"), 1);
  for (const char* k :
       {"wax_tut", "waxpaper_tut", "foam_tut", "razer_tut", "rashcream_tut", "shinner_tut"})
    EXPECT_EQ(prefs->get_int(k), 0) << k;
  EXPECT_TRUE(on(c->waxBtnHand));
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 1, 1, 0, 0}));
  // Only the wax button is drawn fully opaque; each piece's image was collected on creation.
  ASSERT_EQ(c->waxbuttonitemsImage.size(), 2u);
  // Comparing with the piece's own component checks that the images were collected in the order of
  // the pieces.
  EXPECT_EQ(c->waxbuttonitemsImage[1].get(), c->waxbuttonitems[1]->get_component<UiImage>());
  EXPECT_FLOAT_EQ(tint(c->waxbuttonitems), 1);
  for (auto* p : {&c->WaxPaperbuttonitems, &c->Foambuttonitems, &c->Razerbuttonitems,
                  &c->RashCreambuttonitems, &c->Shinerbuttonitems})
    EXPECT_FLOAT_EQ(tint(*p), 0.5f);
  EXPECT_EQ(services::events().count("SLN_WaxHair"), 1u);

  // A later visit keeps the keys and shows no hand.
  c->waxBtnHand->set_active(false);
  prefs->set_int("foam_tut", 1);
  c->Tutorial();
  EXPECT_EQ(prefs->get_int("foam_tut"), 1);
  EXPECT_FALSE(on(c->waxBtnHand));
}

// The handler runs from the button's pointer-down but looks at the pointer itself, so a direct
// call with the pointer up changes nothing. A second tap on the chosen tool and a tap on a locked
// one are silent as well, which the test can hear only because it stops the click sound in
// between.
TEST_F(WaxTest, AToolButtonActsOnceOnItsPressFrameAndNotAtAllWhileLocked) {
  make_scene();
  auto clicks = [&] { return sounds->ButtonClickAudioSource->is_playing(); };

  // Called outside a press frame, the button does nothing.
  c->wax_btn();
  EXPECT_EQ(c->selectedcontroller, Tool::None);

  tap(0);
  EXPECT_EQ(c->selectedcontroller, Tool::Wax);
  EXPECT_TRUE(clicks());
  EXPECT_TRUE(on(c->WaxLeftLeg) && on(c->WaxRightLeg));
  EXPECT_TRUE(on(c->ProgressBar) && on(c->waxFillbarIcon));
  EXPECT_FALSE(on(c->waxBtnHand));
  EXPECT_TRUE(on(c->Tut_WorkingHand)) << "the first use shows how to work";
  EXPECT_EQ(prefs->get_int("wax_tut"), 1);
  EXPECT_EQ(services::events().count("SLN_WaxHair_Waxing"), 1u);

  // Again while chosen: no sound, no second report.
  sounds->ButtonClickAudioSource->stop();
  tap(0);
  EXPECT_FALSE(clicks());
  EXPECT_EQ(services::events().count("SLN_WaxHair_Waxing"), 1u);

  // A locked tool plays nothing and keeps the wax.
  tap(1);
  EXPECT_FALSE(clicks());
  EXPECT_EQ(c->selectedcontroller, Tool::Wax);
  EXPECT_FALSE(on(c->WaxStrapsLeftLeg));

  // Deselecting and choosing again starts the bar empty.
  c->FillValue = 300;
  // This stands for a half-finished step. The fill value is cleared on deselecting, while the
  // drawn bar is checked to be empty once the tool is chosen again.
  c->ProgressbarFill->set_fill_amount(0.7f);
  c->NothingSelected_btn();
  EXPECT_FALSE(on(c->ProgressBar) || on(c->waxFillbarIcon) || on(c->Tut_WorkingHand));
  EXPECT_EQ(c->FillValue, 0);
  tap(0);
  EXPECT_EQ(c->selectedcontroller, Tool::Wax);
  EXPECT_EQ(bar_fill(), 0);
  EXPECT_FALSE(on(c->Tut_WorkingHand)) << "the working hand shows at the first use only";
}

TEST_F(WaxTest, APressShowsTheProbeAndTheToolsFaceAndTheReleaseEndsIt) {
  make_scene();
  tap(0);
  // Texel (20, 30) is in the middle of the 40 x 60 leg. The tolerance of 0.02 used below is one
  // screen pixel at 50 pixels per unit.
  Vec2 leg = screen(texel_point(c->WaxLeftLeg.get(), 20, 30));
  frame(leg, true);
  EXPECT_TRUE(c->mouseisdown);
  EXPECT_TRUE(probe->active_self());
  EXPECT_NEAR(probe->transform.position().x, texel_point(c->WaxLeftLeg.get(), 20, 30).x, 0.02f);
  EXPECT_EQ(face(), (std::vector<bool>{1, 1, 0, 0, 0, 0})) << "waxing";
  EXPECT_NEAR(c->eyeposition.y, texel_point(c->WaxLeftLeg.get(), 20, 30).y, 0.02f);
  frame(leg, false);
  EXPECT_FALSE(c->mouseisdown);
  EXPECT_FALSE(probe->active_self());
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 1, 1, 0, 0}));

  // The eyes keep their target while the pointer is over the tool bar.
  Vec3 before = c->eyeposition;
  // The pointer moves far from the leg to the razor button, which lies on the tool bar, so an eye
  // target that followed it would change visibly.
  frame(centre_of(buttons[3]), false);
  EXPECT_EQ(c->eyeposition, before);
}

// ---------------------------------------------------------------------------
// Counting rules

TEST_F(WaxTest, ALegIsDoneTheMomentItsChangedTexelsReachItsTotal) {
  make_scene();
  tap(0);
  DrawLines* left = paint(c->WaxLeftLeg);
  auto* collider = c->WaxLeftLeg->get_component<BoxCollider2D>();
  EXPECT_EQ(left->totalPixel, 40 * 60 - 1000);
  // The bar's goal is two legs' worth: 2 x (2400 - 1000) = 2800 texels.
  EXPECT_FLOAT_EQ(c->fillbarcompValue, 2.0f * left->totalPixel);
  bool seen_below = false, seen_done = false;
  stroke(c->WaxLeftLeg.get(), 1 << 20, [&] {
    // Checked after each frame, so the counter and the collider must change in the very frame the
    // count reaches 1400, not one later.
    bool reached = left->pixelCount >= left->totalPixel;
    EXPECT_EQ(c->waxCompCounter, reached ? 1 : 0) << left->pixelCount;
    EXPECT_EQ(collider->enabled(), !reached) << left->pixelCount;
    seen_below |= !reached && left->pixelCount > 0;
    seen_done |= reached;
    // Ends the stroke at the first wrong frame, so that one fault is not reported again for each
    // remaining point.
    return HasFailure();
  });
  // Without this the per-frame checks could pass on a stroke that stayed on one side of the total.
  EXPECT_TRUE(seen_below && seen_done);
  int painted = left->pixelCount;
  EXPECT_LT(painted, 40 * 60) << "the finished leg is hit no more";
  EXPECT_EQ(c->waxCompCounter, 1) << "one leg leaves the step open";
  // Even all 2400 texels of one leg would fill just 2400 / 2800, about 0.86, so a full bar needs
  // the second leg.
  EXPECT_LT(bar_fill(), 1.0f);
  EXPECT_EQ(c->selectedcontroller, Tool::Wax);
  EXPECT_FALSE(c->waxTick->active_self());

  stroke(c->WaxRightLeg.get());
  EXPECT_EQ(c->waxCompCounter, 2);
  EXPECT_EQ(paint(c->WaxLeftLeg)->pixelCount, painted) << "each layer reacts only to itself";
  EXPECT_TRUE(on(c->waxTick));
  EXPECT_FLOAT_EQ(bar_fill(), 1) << "two legs of equal size fill the bar";
}

// The goal is the visible texels less 1000, so it is 0 for 25 x 40 and -600 for 20 x 20. Any count
// then reaches it, but the check is made when the layer is touched, so an untouched leg stays
// open.
TEST_F(WaxTest, ALayerOf1000VisibleTexelsOrFewerIsDoneAtItsFirstTouch) {
  left_size = {25, 40};  // exactly 1000
  right_size = {20, 20};
  make_scene();
  tap(0);
  EXPECT_EQ(paint(c->WaxLeftLeg)->totalPixel, 0);
  EXPECT_EQ(paint(c->WaxRightLeg)->totalPixel, -600);
  Vec2 p = screen(texel_point(c->WaxLeftLeg.get(), 12, 20));
  frame(p, true);
  // The held second frame lets the trailing disc reach the point and change some texels, which the
  // count above 0 below confirms.
  frame(p, true);
  EXPECT_EQ(c->waxCompCounter, 1);
  EXPECT_GT(paint(c->WaxLeftLeg)->pixelCount, 0);
  EXPECT_LT(paint(c->WaxLeftLeg)->pixelCount, 200);
  frame(p, false);
  p = screen(texel_point(c->WaxRightLeg.get(), 10, 10));
  // One press frame is enough here: with a goal of -600 even a count of 0 has reached it.
  frame(p, true);
  frame(p, false);
  EXPECT_EQ(c->waxCompCounter, 2);
  EXPECT_TRUE(on(c->waxTick));
}

// Both layers write the same goal when they start, so the later one wins. With unequal legs the
// bar is only a rough guide: here its goal is 2 x 600 = 1200, while the left leg alone needs 1400
// texels to be done.
TEST_F(WaxTest, TheBarCountsAgainstTwiceTheLayerStartedLast) {
  left_size = {40, 60};
  right_size = {40, 40};
  make_scene();
  tap(0);
  // Shown left first, so the right leg's layer is the one started last.
  EXPECT_FLOAT_EQ(c->fillbarcompValue, 2.0f * (40 * 40 - 1000));
  stroke(c->WaxLeftLeg.get(), 12);
  EXPECT_FLOAT_EQ(bar_fill(), c->FillValue / c->fillbarcompValue);
  // Nothing but the left leg has been touched, so the shared fill value must equal that layer's
  // own count.
  EXPECT_FLOAT_EQ(c->FillValue, float(paint(c->WaxLeftLeg)->pixelCount));
  EXPECT_FALSE(on(c->Tut_WorkingHand)) << "working hides the hand";
}

// ---------------------------------------------------------------------------
// Strips

TEST_F(WaxTest, StripsArePulledOnlyOnceBothAreOnAndOneStrokePullsBoth) {
  make_scene();
  wax_step();
  tap(1);
  EXPECT_TRUE(on(c->WaxStrapsLeftLeg) && on(c->WaxStrapsRightLeg));
  EXPECT_TRUE(on(c->WaxPaperworkingHand));
  // The probe keeps the count of strips laid in Waxstrips and of strips pulled in strapsPlayed.
  // Each of the four actions is worth a quarter of the bar, which therefore goes 0.25, 0.5, 0.75,
  // 1.
  auto* probe_state = probe->get_component<triggertouch>();
  auto* left = c->WaxStrapsLeftLeg->get_component<Animator>();
  auto* right = c->WaxStrapsRightLeg->get_component<Animator>();
  Vec2 l = screen(c->WaxStrapsLeftLeg->transform.position());
  Vec2 r = screen(c->WaxStrapsRightLeg->transform.position());
  // The pointer passes over the strip without a press, which must lay nothing.
  frame(l, false);
  EXPECT_TRUE(left->is_in_state("start"));

  // Laying one on ends the press: sliding on to the other strip lays nothing.
  frame(l, true);
  EXPECT_EQ(probe_state->Waxstrips, 1);
  // The controller drops the press although the pointer is still down, so the frame over the right
  // strip that follows is no new press.
  EXPECT_FALSE(c->mouseisdown);
  EXPECT_FALSE(on(c->WaxPaperworkingHand));
  EXPECT_TRUE(sounds->OneShot->is_playing());
  EXPECT_EQ(sounds->OneShot->clip, sounds->WaxStripApply);
  EXPECT_FLOAT_EQ(bar_fill(), 0.25f);
  frame(r, true);
  frame(r, false);
  EXPECT_EQ(probe_state->Waxstrips, 1);
  EXPECT_TRUE(left->is_in_state("WaxPaperApply"));
  EXPECT_EQ(face(), (std::vector<bool>{0, 0, 0, 0, 1, 1})) << "the release keeps the face";

  // The laid strip cannot be pulled while the other is still off.
  frame(l, true);
  frame(l, true);
  frame(l, false);
  // The strip is already on, yet the touch neither counts as a pull nor lays it a second time,
  // because Waxstrips is still 1.
  EXPECT_EQ(probe_state->strapsPlayed, 0);
  EXPECT_TRUE(on(c->HairsLeftLeg));
  EXPECT_TRUE(left->is_in_state("WaxPaperApply"));

  frame(r, true);
  frame(r, false);
  EXPECT_EQ(probe_state->Waxstrips, 2);
  EXPECT_FLOAT_EQ(bar_fill(), 0.5f);

  // One stroke pulls both; a strip being pulled is not pulled again.
  frame(l, true);
  // The first pull already clears the hair and wax of both legs and shows both dull layers; the
  // second one adds to the bar and closes the step.
  EXPECT_EQ(probe_state->strapsPlayed, 1);
  EXPECT_TRUE(c->mouseisdown) << "pulling keeps the press";
  EXPECT_EQ(sounds->OneShot->clip, sounds->WaxStripRemove);
  EXPECT_FALSE(on(c->HairsLeftLeg) || on(c->HairsRightLeg) || on(c->WaxLeftLeg) ||
               on(c->WaxRightLeg));
  EXPECT_TRUE(on(c->DullLeftLeg) && on(c->DullRightLeg));
  EXPECT_FLOAT_EQ(bar_fill(), 0.75f);
  // The pointer rests on the same strip for another frame. By now its animator is in the removing
  // state, which keeps the pull from being counted twice.
  frame(l, true);
  EXPECT_TRUE(left->is_in_state("WaxPaperRemove"));
  EXPECT_EQ(probe_state->strapsPlayed, 1);
  EXPECT_FALSE(on(c->WaxPaperTick));
  frame(r, true);
  EXPECT_EQ(probe_state->strapsPlayed, 2);
  EXPECT_FLOAT_EQ(probe_state->fillbarvalue, 4);
  EXPECT_FLOAT_EQ(bar_fill(), 1);
  EXPECT_TRUE(on(c->WaxPaperTick));
  EXPECT_EQ(c->selectedcontroller, Tool::None);
  EXPECT_FALSE(c->FoamLocked);
  frame(r, false);
  frame(r, false);
  // The state is read some frames after the pull, since an animator reports its new state only
  // once it has been stepped.
  EXPECT_TRUE(right->is_in_state("WaxPaperRemove"));
}

// The right strip is laid first, giving Waxstrips 1. Touching the bare left strip then leaves the
// count and the press alone, unlike a strip that is really laid.
TEST_F(WaxTest, AStripWithoutAnAnimatorDoesNothingButStillSetsTheBar) {
  strip_animators = false;
  make_scene();
  wax_step();
  tap(1);
  auto* probe_state = probe->get_component<triggertouch>();
  Vec2 l = screen(c->WaxStrapsLeftLeg->transform.position());
  Vec2 r = screen(c->WaxStrapsRightLeg->transform.position());
  frame(r, true);
  frame(r, false);
  EXPECT_EQ(probe_state->Waxstrips, 1);
  // A value that no strip count gives, so finding 1 / 4 = 0.25 afterwards shows that the touch
  // wrote the bar again.
  c->ProgressbarFill->set_fill_amount(0.9f);
  frame(l, true);
  EXPECT_EQ(probe_state->Waxstrips, 1);
  EXPECT_TRUE(c->mouseisdown);
  EXPECT_FLOAT_EQ(bar_fill(), 0.25f);
  frame(l, false);
}

// ---------------------------------------------------------------------------
// Foam, razor, creams

TEST_F(WaxTest, OneLegsFoamChangesOnlyThatLeg) {
  make_scene();
  wax_step();
  strips_step();
  tap(2);
  DrawLines* foam = paint(c->FoamLeftLeg);
  // Alpha 0.3 is the faint preview of unpainted foam. The assertion stops at the first wrong texel
  // instead of reporting up to 2400 of them.
  for (auto& t : foam->m_Colors) ASSERT_EQ(t.a, 0.3f) << "foam is painted in from its preview";
  stroke(c->FoamLeftLeg.get());
  EXPECT_EQ(c->FoamCompCounter, 1);
  // Finishing a leg's foam swaps its dull layer for its rash, leg by leg, without waiting for the
  // whole step.
  EXPECT_FALSE(on(c->DullLeftLeg));
  EXPECT_TRUE(on(c->rashLeftLeg));
  EXPECT_TRUE(on(c->DullRightLeg));
  EXPECT_FALSE(on(c->rashRightLeg));
  EXPECT_FALSE(c->FoamLeftLeg->get_component<BoxCollider2D>()->enabled());
  EXPECT_TRUE(c->FoamRightLeg->get_component<BoxCollider2D>()->enabled());
  EXPECT_FALSE(on(c->FoamTick));
  stroke(c->FoamRightLeg.get());
  EXPECT_FALSE(on(c->DullRightLeg));
  EXPECT_TRUE(on(c->rashRightLeg));
  EXPECT_TRUE(on(c->FoamTick));
}

// A foam leg counts as done long before every texel is painted, so preview foam can remain when
// the razor starts. It must still be removable, or patches of it would stay on a leg the player
// has finished.
TEST_F(WaxTest, FoamLeftUnpaintedIsStillShavedOff) {
  make_scene();
  wax_step();
  strips_step();
  tap(2);
  // The bottom 48 rows of 60 take the left leg past its total; the top stays at the preview.
  stroke(c->FoamLeftLeg.get(), 42);
  EXPECT_EQ(c->FoamCompCounter, 1);
  int unpainted = 0;
  for (auto& t : paint(c->FoamLeftLeg)->m_Colors) unpainted += t.a == 0.3f;
  // Twelve untouched rows of 40 texels make 480; the lower bound leaves room for the edge of the
  // brush.
  EXPECT_GT(unpainted, 300);
  stroke(c->FoamRightLeg.get());
  ASSERT_EQ(c->FoamCompCounter, 2);

  tap(3);
  // Finishing the foam had switched this collider off, so the razor has to switch it on again or
  // the probe would find nothing to shave.
  EXPECT_TRUE(c->FoamLeftLeg->get_component<BoxCollider2D>()->enabled());
  EXPECT_TRUE(on(c->rashLeftLeg) && on(c->rashRightLeg));
  EXPECT_FALSE(on(c->HairsLeftLeg) || on(c->DullLeftLeg) || on(c->DullRightLeg));
  DrawLines* left = paint(c->FoamLeftLeg);
  EXPECT_EQ(left->totalPixel, 40 * 60 - 1000) << "every texel above 0 counts, painted or not";
  // The layer starts counting afresh for the razor; a count kept from the foam would finish the
  // leg at its first touch.
  EXPECT_EQ(left->pixelCount, 0);
  // Rub the top rows, the ones never painted.
  GameObject* leg = c->FoamLeftLeg.get();
  Vec2 p = screen(texel_point(leg, 5, 57));
  frame(p, true);
  frame(p, true);
  frame(p, false);
  // Texel (5, 57) is in the top rows that still held preview foam at 0.3, and shaving takes it to
  // exactly 0.
  EXPECT_EQ(left->texel(5, 57).a, 0.0f);
  stroke(leg);
  EXPECT_EQ(c->RazerCompCounter, 1);
  EXPECT_FALSE(leg->active_self()) << "the shaved leg's foam is gone";
  EXPECT_TRUE(on(c->FoamRightLeg));
}

// The legs differ in size so that the goal tells which layer restarted last: 2 x 600 = 1200 for
// the right one against 2 x 1400 = 2800 for the left.
TEST_F(WaxTest, TheRazorRestartsTheLeftFoamFirstSoTheBarFollowsTheRight) {
  right_size = {40, 40};
  make_scene();
  wax_step();
  strips_step();
  paint_step(2, c->FoamLeftLeg, c->FoamRightLeg);
  tap(3);
  EXPECT_FLOAT_EQ(c->fillbarcompValue, 2.0f * (40 * 40 - 1000));
  EXPECT_EQ(c->FillValue, 0);
}

// ---------------------------------------------------------------------------
// The whole visit

TEST_F(WaxTest, EachStepLocksItsToolOpensTheNextAndTheShinerTakesThePhoto) {
  make_scene();
  struct Step {
    // Each entry describes the state after its step, and the entries build on one another, so
    // their order cannot change. The member pointers let one loop check a different tick and hand
    // for each tool.
    const char* what;
    std::function<void()> play;
    W::Obj W::*tick;
    W::Obj W::*next_hand;  // or nullptr after the last
    int page;
    std::vector<bool> locks;  // wax, wax paper, foam, razor, rash cream, shiner
  } steps[] = {
      {"wax", [&] { wax_step(); }, &W::waxTick, &W::WaxPaperBtnHand, 1, {1, 0, 1, 1, 1, 1}},
      {"wax paper",
       [&] { strips_step(); },
       &W::WaxPaperTick,
       &W::FoamBtnHand,
       2,
       {1, 1, 0, 1, 1, 1}},
      {"foam",
       [&] { paint_step(2, c->FoamLeftLeg, c->FoamRightLeg); },
       &W::FoamTick,
       &W::RazerBtnHand,
       3,
       {1, 1, 1, 0, 1, 1}},
      {"razor",
       [&] { paint_step(3, c->FoamLeftLeg, c->FoamRightLeg); },
       &W::RazerTick,
       &W::RashCreamBtnHand,
       4,
       {1, 1, 1, 1, 0, 1}},
      {"rash cream",
       [&] { paint_step(4, c->ShineLeftLeg, c->ShineRightLeg); },
       &W::RashCreamTick,
       &W::ShinerBtnHand,
       5,
       {1, 1, 1, 1, 1, 0}},
      // The last stroke stops as the step is done, so the photo's delay is timed from there.
      {"shiner",
       [&] {
         tap(5);
         stroke(c->ShineLeftLeg.get());
         // The callback ends the stroke in the frame the tick appears. Painting on to the end of
         // the layer would use up part of the photo's delay before the test begins to measure it.
         stroke(c->ShineRightLeg.get(), 1 << 20, [&] { return on(c->ShinerTick); });
       },
       &W::ShinerTick,
       nullptr,
       5,
       {1, 1, 1, 1, 1, 1}},
  };
  std::vector<W::Obj>* pieces[6] = {&c->waxbuttonitems,       &c->WaxPaperbuttonitems,
                                    &c->Foambuttonitems,      &c->Razerbuttonitems,
                                    &c->RashCreambuttonitems, &c->Shinerbuttonitems};
  const char* labels[6] = {"Waxing", "WaxPaper", "Foam", "Razor", "RashCream", "Shiner"};
  for (std::size_t i = 0; i < 6; ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(s.what);
    EXPECT_FALSE(on(c->*s.tick));
    ParticleSystem* burst = c->registerpartical.get();
    // The burst may still be playing from the step before, so it is stopped to make the later
    // check speak for this step alone.
    burst->stop();
    s.play();
    EXPECT_EQ(services::events().count(std::string("SLN_WaxHair_") + labels[i]), 1u);
    EXPECT_TRUE(on(c->*s.tick));
    EXPECT_TRUE(burst->is_playing());
    EXPECT_EQ(sounds->RegisterOneShot->clip, sounds->register_);
    if (s.next_hand) {
      EXPECT_TRUE(on(c->*s.next_hand));
    }
    // Finishing a step also puts the tool down and hides the bar, so the next tool must be chosen
    // with a tap.
    EXPECT_EQ(c->selectedcontroller, Tool::None);
    EXPECT_FALSE(on(c->ProgressBar));
    // The bar turns to the page of the tool just opened. After the shiner there is no next tool
    // and it stays on page 5.
    EXPECT_EQ(bar->current_screen(), s.page);
    EXPECT_EQ(locks(), s.locks);
    for (std::size_t k = 0; k < 6; ++k)
      EXPECT_FLOAT_EQ(tint(*pieces[k]), s.locks[k] ? 0.5f : 1.0f) << labels[k];
    EXPECT_EQ(photo_clicks, 0);
  }
  EXPECT_EQ(c->waxCompCounter, 2);
  EXPECT_EQ(c->FoamCompCounter, 2);
  EXPECT_EQ(c->RazerCompCounter, 2);
  EXPECT_EQ(c->RashCreamCompCounter, 2);
  EXPECT_EQ(c->ShinerCompCounter, 2);
  EXPECT_FALSE(on(c->ShineLeftLeg) || on(c->ShineRightLeg) || on(c->FoamLeftLeg) ||
               on(c->rashLeftLeg));
  // 0.95 seconds bring no photo and 0.1 more bring exactly one, which places the delay between
  // 0.95 and 1.05 seconds.
  run(0.95);
  EXPECT_EQ(photo_clicks, 0);
  run(0.1);
  EXPECT_EQ(photo_clicks, 1) << "the photo is taken a second after the last step";

  // The photo shoot puts the tools away and turns the eyes to the camera.
  c->put_tools_away();
  EXPECT_TRUE(c->photo_shot());
  EXPECT_EQ(SceneController::current(), c);
  EXPECT_EQ(c->client_number(), 10);
}

// The spot has 10 x 10 = 100 visible texels, so its goal is -900 and the first touch completes it.
// That locks and dims the cream and fires the burst, yet the cream step itself is still open: the
// tool stays chosen and no leg is counted.
TEST_F(WaxTest, RubbingARashSpotWithTheCreamLocksTheCreamButLeavesItChosen) {
  make_scene();
  wax_step();
  strips_step();
  paint_step(2, c->FoamLeftLeg, c->FoamRightLeg);
  paint_step(3, c->FoamLeftLeg, c->FoamRightLeg);
  tap(4);
  EXPECT_TRUE(on(c->ShineLeftLeg));
  ParticleSystem* burst = c->registerpartical.get();
  burst->stop();
  // The spot lies in front of the cream layer of the same leg, and a stroke over so small an area
  // leaves that layer well short of its 1400 texels.
  stroke(rashes_left);
  EXPECT_FALSE(rashes_left->get_component<BoxCollider2D>()->enabled());
  EXPECT_TRUE(c->RashCreamLocked);
  EXPECT_FLOAT_EQ(tint(c->RashCreambuttonitems), 0.5f);
  EXPECT_TRUE(burst->is_playing());
  EXPECT_EQ(c->selectedcontroller, Tool::RashCream);
  EXPECT_EQ(c->RashCreamCompCounter, 0);
}

TEST_F(WaxTest, NavigationGoesThroughTheGameManager) {
  make_scene();
  c->Home();
  // The test looks at the flags Home() leaves on the game manager, which shows that the controller
  // hands navigation over to it.
  EXPECT_TRUE(gm->pakkaAdd);
  EXPECT_TRUE(gm->sceneshift);
  EXPECT_EQ(sounds->ButtonClickAudioSource->clip, sounds->ButtonClick);
}

// ---------------------------------------------------------------------------
// Load-time checks

struct WaxSceneFile : ::testing::Test {
  // This fixture reads a scene from JSON to get at the errors reported on loading, so it needs
  // neither the store, the user interface nor a stepped frame.
  std::unique_ptr<World> world;
  void SetUp() override {
    salon::register_game_classes();
    register_core_classes();
    // The JSON names its components by type, so the animation and physics classes must be
    // registered before a scene mentioning Animator or BoxCollider2D is read.
    register_anim_classes();
    register_physics_classes();
    world = std::make_unique<World>(WorldOptions{});
    world->add_subsystem(std::make_unique<PhysicsWorld>(*world));
  }
  // A scene with the controller and every leg layer; `edit` spoils it.
  std::vector<ContentError> load(const std::function<void(nlohmann::json&)>& edit) {
    using nlohmann::json;
    json objects = json::array();
    json ctl = {{"type", "WaxControllManager"}};
    // Adds one inactive object and points the controller's field at it by its path from the scene
    // root. Renaming an object later therefore breaks the reference unless the field is changed
    // too.
    auto layer = [&](const std::string& field, const std::string& name, const std::string& tag,
                     const char* kind) {
      json o = {{"name", name}, {"active", false}, {"components", json::array()}};
      if (!tag.empty()) o["tag"] = tag;
      // The collider comes first and the paint layer or animator second. The cases below remove
      // components by index and depend on this order.
      if (std::string(kind) == "paint")
        o["components"] = json::array({{{"type", "BoxCollider2D"}}, {{"type", "DrawLines"}}});
      if (std::string(kind) == "strip")
        o["components"] = json::array({{{"type", "BoxCollider2D"}}, {{"type", "Animator"}}});
      objects.push_back(o);
      ctl[field] = "/" + name;
    };
    for (const char* side : {"Left", "Right"}) {
      std::string s = side;
      layer("Wax" + s + "Leg", "Wax" + s, "Wax", "paint");
      layer("Hairs" + s + "Leg", "Hairs" + s, "", "plain");
      layer("Foam" + s + "Leg", "Foam" + s + "Leg", "waxfoam", "paint");
      layer("Dull" + s + "Leg", "Dull" + s, "", "plain");
      layer("WaxStraps" + s + "Leg", "Strip" + s, "waxpaper", "strip");
      layer("rash" + s + "Leg", "Rash" + s, "", "plain");
      // The two names really differ in the case of the letter after the underscore, and the load
      // check compares them exactly.
      layer("Shine" + s + "Leg", s == "Left" ? "Shine_leftLeg" : "Shine_RightLeg", "rashremover",
            "paint");
    }
    objects.push_back({{"name", "WaxControllManager"}, {"components", json::array({ctl})}});
    json doc = {{"objects", objects}};
    // The edit runs on the finished document, so it can change objects and the controller's
    // references alike.
    edit(doc);
    std::vector<ContentError> errors;
    world->load_scene_json("WaxHair", doc, "scenes/WaxHair.json", &errors);
    return errors;
  }
  // Searches the top level only and throws on an unknown name, so a mistyped case fails loudly
  // instead of testing an unspoilt scene. The returned reference points into the array and must
  // not be used after something has been added to it.
  static nlohmann::json& named(nlohmann::json& doc, const std::string& name) {
    for (auto& o : doc["objects"])
      if (o["name"] == name) return o;
    throw std::runtime_error("no object " + name);
  }
  static nlohmann::json& controller(nlohmann::json& doc) {
    return named(doc, "WaxControllManager")["components"][0];
  }
};

TEST_F(WaxSceneFile, AMissingLayerAMisspeltTagOrNameAndAnUntouchableStripAreReported) {
  // The unedited scene has to load without an error; otherwise an error found in a case below
  // could not be put down to its edit.
  for (const ContentError& e : load([](nlohmann::json&) {})) ADD_FAILURE() << e.to_string();
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> edit;
    const char* field;
    const char* says;
  } cases[] = {
      {"missing layer", [](nlohmann::json& d) { controller(d).erase("DullRightLeg"); },
       "WaxControllManager.DullRightLeg", "must name the leg layer"},
      {"misspelt tag", [](nlohmann::json& d) { named(d, "FoamLeftLeg")["tag"] = "WaxFoam"; },
       "WaxControllManager.FoamLeftLeg", "must be tagged \"waxfoam\""},
      {"misspelt name",
       [](nlohmann::json& d) {
         // The reference follows the new name, so the layer is still found and the spelling of its
         // name is the single thing wrong.
         named(d, "Shine_leftLeg")["name"] = "Shine_LeftLeg";
         controller(d)["ShineLeftLeg"] = "/Shine_LeftLeg";
       },
       "WaxControllManager.ShineLeftLeg", "must be named \"Shine_leftLeg\""},
      {"same wax names",
       [](nlohmann::json& d) {
         // Both under parents of their own, so that each reference still finds its layer.
         nlohmann::json right = named(d, "WaxRight");
         // `right` is a copy, renamed to match the left layer and placed under a parent of its
         // own. The original stays at the top level as an object that no field refers to.
         right["name"] = "WaxLeft";
         d["objects"].push_back({{"name", "RightLeg"}, {"children", {right}}});
         named(d, "WaxRight")["name"] = "Unused";
         controller(d)["WaxRightLeg"] = "/RightLeg/WaxLeft";
       },
       "WaxControllManager.WaxRightLeg", "must be named apart"},
      {"no paint layer", [](nlohmann::json& d) { named(d, "WaxLeft")["components"].erase(1); },
       "WaxControllManager.WaxLeftLeg", "has no paint layer"},
      {"strip tag", [](nlohmann::json& d) { named(d, "StripLeft")["tag"] = "waxPaper"; },
       "WaxControllManager.WaxStrapsLeftLeg", "must be tagged \"waxpaper\""},
      {"strip collider", [](nlohmann::json& d) { named(d, "StripRight")["components"].erase(0); },
       "WaxControllManager.WaxStrapsRightLeg", "has no collider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto errors = load(c.edit);
    // Each edit must yield exactly one error, so a spoilt field does not set off further reports.
    // Asserting it here also keeps errors[0] from being read when the list is empty.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].file, "scenes/WaxHair.json");
    EXPECT_EQ(errors[0].object_path, "WaxControllManager");
    EXPECT_EQ(errors[0].field, c.field);
    // Only part of the message is compared, so the rest of its wording can change without breaking
    // the test.
    EXPECT_NE(errors[0].message.find(c.says), std::string::npos) << errors[0].message;
  }
  // A strip without an animator loads: touching it only sets the bar.
  EXPECT_TRUE(
      load([](nlohmann::json& d) { named(d, "StripLeft")["components"].erase(1); }).empty());
}

}  // namespace
