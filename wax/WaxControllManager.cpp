/*
 * Runs the leg-waxing scene from frame to frame and describes the controller to the engine. Every
 * frame, update places a touch probe under the pointer, passes control to the handler of the
 * selected tool and then hides the probe unless a press is in progress. The tool handlers share
 * one press-and-release routine, which switches the character's animator flags and may change the
 * face. The mouseisdown flag links these steps: it is set by a press, cleared by the release and
 * read at the end of the frame. The last part registers fields and methods by name and adds checks
 * on the leg layers and wax strips.
 */
#include "wax/WaxControllManager.h"

#include <functional>
#include <string>

#include "analytics/AppMatricaCustomFunc.h"
#include "analytics/FirebaseInitialize.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/bind.h"
#include "shell/GameManager.h"
#include "shell/ToolsSoundsManager.h"

// Set by awake and cleared by on_destroy of the same controller; it does not own the object.
WaxControllManager* WaxControllManager::_instance = nullptr;

namespace {

using Obj = WaxControllManager::Obj;

// Prefers the camera assigned in the scene and falls back to the world's main camera. The callers
// still test the result for null.
engine::Camera* camera_of(const engine::Handle<engine::Camera>& c) {
  if (auto* cam = c.get()) return cam;
  return engine::world().main_camera();
}

// Tells whether `_instance` still refers to a live controller.
engine::Handle<WaxControllManager> live_instance;

}  // namespace

// ---------------------------------------------------------------- lifecycle

void WaxControllManager::awake() {
  // The raw pointer cannot show that its object is gone, so the handle is tested as well. While a
  // live controller holds the role, a second one leaves both untouched.
  if (!_instance || !live_instance) {
    _instance = this;
    live_instance = this;
  }
  // Rebuilds each image list in step with its list of button pieces. A missing piece, or one
  // without an image, still adds an empty entry, so index i means the same piece in both lists.
  // Clearing first keeps a second call from doubling the entries.
  auto images = [](const std::vector<Obj>& pieces, std::vector<Image>& out) {
    out.clear();
    for (const Obj& p : pieces) out.emplace_back(p ? p->get_component<engine::UiImage>() : nullptr);
  };
  images(waxbuttonitems, waxbuttonitemsImage);
  images(WaxPaperbuttonitems, WaxPaperbuttonitemsImage);
  images(Foambuttonitems, FoambuttonitemsImage);
  images(Razerbuttonitems, RazerbuttonitemsImage);
  images(Shinerbuttonitems, ShinerbuttonitemsImage);
  images(RashCreambuttonitems, RashCreambuttonitemsImage);
}

// The comparison matters when there are two controllers: destroying the one that is not registered
// must not clear the pointer to the other.
void WaxControllManager::on_destroy() {
  if (_instance == this) _instance = nullptr;
}

// Sets the neutral face, prepares the tools and the tutorial, then reports the scene as entered.
void WaxControllManager::start() {
  startexpressions();
  lockAlltools();
  Tutorial();
  locked_item_falseFunc();
  // The tool bar's page buttons stop calling for attention.
  if (auto* bar = pagemanager.get())
    for (const Obj& b : {bar->next_button, bar->previous_button})
      if (b) {
        // Both kinds of animation component are switched off, since a button may carry either.
        // Only the components are disabled; the button object itself stays active.
        for (auto* a : b->get_components<engine::Animator>()) a->set_enabled(false);
        for (auto* a : b->get_components<engine::LegacyAnimation>()) a->set_enabled(false);
      }
  // A strip that cannot move still fills the bar when touched, so the scene plays on; say so.
  for (const Obj* strip : {&WaxStrapsLeftLeg, &WaxStrapsRightLeg})
    if (*strip && !(*strip)->get_component<engine::Animator>())
      engine::debug_log_warning((*strip)->path() + ": a wax strip without an animator");
  // The scene name serves as the reported value and as the end of the event name: in a scene
  // called WaxHair the event is the prefix followed by "_WaxHair".
  const std::string scene = engine::world().scene_name();
  report("GameFlow", scene, GameManager::event_prefix() + "_" + scene);
}

void WaxControllManager::update() {
  // The handlers run only while a tool is selected, so presses and releases go unnoticed when the
  // selection is None.
  if (selectedcontroller != Controller::None) {
    // The probe moves before the handler runs, so on the frame of a press it is already under the
    // pointer.
    touchtriggerpos();
    switch (selectedcontroller) {
      case Controller::RashCream:
        RashCream_Working();
        break;
      case Controller::WaxPaper:
        waxpaper_Working();
        break;
      case Controller::Shiner:
        Shiner_Working();
        break;
      case Controller::Wax:
        waxing();
        break;
      case Controller::Razer:
        Razer_Working();
        break;
      case Controller::Foam:
        Foam_Working();
        break;
      case Controller::None:
        break;
    }
  }
  eyepositionsetting();
  // touchtriggerpos switches the probe on whether or not the pointer is pressed, so this line
  // hides it again in the same frame. It has to follow the handler, which updates mouseisdown: the
  // probe then shows from the frame of the press and is gone in the frame of the release.
  if (!mouseisdown) show(Touch_trigger, false);
}

// ---------------------------------------------------------------- pointer and probe

bool WaxControllManager::IsPointerOverUIObject() {
  return engine::pointer_over_ui();
}

// Converting a screen point to the world needs a depth, which is taken from this controller's own
// distance to the camera. With the pointer at (300, 200) and the controller 10 units deep, the
// probe goes to the world point for (300, 200, 10). Without a camera the depth is 0 and the pixel
// coordinates are used directly as a world position.
void WaxControllManager::touchtriggerpos() {
  engine::Camera* cam = camera_of(mainCamera);
  cameraZdistance = cam ? cam->world_to_screen(transform().position()).z : 0.f;
  engine::Vec2 p = engine::input().pointer();
  if (auto* probe = Touch_trigger.get()) {
    probe->transform.set_position(cam ? cam->screen_to_world({p.x, p.y, cameraZdistance})
                                      : engine::Vec3{p.x, p.y, cameraZdistance});
    probe->set_active(true);
  }
}

void WaxControllManager::eyepositionsetting() {
  // While the pointer is over the interface, eyeposition keeps its last value instead of following
  // it to the buttons.
  if (IsPointerOverUIObject()) return;
  engine::Camera* cam = camera_of(mainCamera);
  cameraZdistance = cam ? cam->world_to_screen(transform().position()).z : 0.f;
  engine::Vec2 p = engine::input().pointer();
  eyeposition = cam ? cam->screen_to_world({p.x, p.y, cameraZdistance})
                    : engine::Vec3{p.x, p.y, cameraZdistance};
}

// ---------------------------------------------------------------- working operations

void WaxControllManager::work(const char* tool_bool, void (WaxControllManager::*press)(),
                              void (WaxControllManager::*release)()) {
  // Shared press-and-release cycle of all the tools. A press turns "movement1" off and the tool's
  // flag on; the release does the reverse. Either callback may be null, which leaves the face as
  // it is at that moment.
  engine::Input& in = engine::input();
  // mouseisdown acts as a latch, so the press actions run once per press even if pointer_down
  // stays true for several frames.
  if (in.pointer_down() && !mouseisdown) {
    mouseisdown = true;
    character_bool("movement1", false);
    character_bool(tool_bool, true);
    if (press) (this->*press)();
  }
  // A release without a recorded press is ignored, for example when the press began before a tool
  // was selected. If press and release are both reported in one frame, both blocks run in order
  // and the latch ends up cleared.
  if (in.pointer_up() && mouseisdown) {
    character_bool("movement1", true);
    character_bool(tool_bool, false);
    if (release) (this->*release)();
    // Pressing starts no sound here; the release merely ends whatever the tool is playing.
    stop_tool_sound();
    mouseisdown = false;
  }
}

// The client shows the waxing face during the stroke and returns to the neutral one on release.
void WaxControllManager::waxing() {
  work("waxing", &WaxControllManager::waxexpressions, &WaxControllManager::startexpressions);
}

void WaxControllManager::waxpaper_Working() {
  // The client keeps the face of the strip being pulled.
  work("waxpaper", &WaxControllManager::waxpaperexpressions, nullptr);
}

// No face is set on the press, so whatever the client is showing stays during the stroke, and the
// release brings back the neutral face. The three handlers that follow work the same way and
// differ only in the animator flag.
void WaxControllManager::Foam_Working() {
  work("Foam", nullptr, &WaxControllManager::startexpressions);
}

void WaxControllManager::RashCream_Working() {
  work("RashCream", nullptr, &WaxControllManager::startexpressions);
}

void WaxControllManager::Shiner_Working() {
  work("Shiner", nullptr, &WaxControllManager::startexpressions);
}

void WaxControllManager::Razer_Working() {
  work("Razer", nullptr, &WaxControllManager::startexpressions);
}

// ---------------------------------------------------------------- faces

void WaxControllManager::set_face(const bool (&v)[6]) {
  // The order of this array defines the columns of every expression row below, so a change here
  // means changing all the rows. A row with fewer than six values would still compile and hide the
  // parts left out.
  const Obj* parts[6] = {&midcloseeye, &OpenFace,       &SimpleFace,
                         &fullOpeneye, &FullclosedEyes, &CloseFace};
  for (int i = 0; i < 6; ++i) show(*parts[i], v[i]);
}

// Columns: midcloseeye, OpenFace, SimpleFace, fullOpeneye, FullclosedEyes, CloseFace.
void WaxControllManager::startexpressions() {
  // The neutral face: the third and fourth columns show SimpleFace and fullOpeneye, and the other
  // four parts are hidden. Each row in this group turns on exactly one eye part and one face part;
  // keep to that, or the client would show two at once or none.
  set_face({0, 0, 1, 1, 0, 0});
}
void WaxControllManager::waxexpressions() {
  set_face({1, 1, 0, 0, 0, 0});
}
// FullclosedEyes with CloseFace. work gets no release callback for this tool, so the face stays
// until another expression method is called.
void WaxControllManager::waxpaperexpressions() {
  set_face({0, 0, 0, 0, 1, 1});
}
// Same row as the neutral face, as is the one for RashCream.
void WaxControllManager::Foamexpressions() {
  set_face({0, 0, 1, 1, 0, 0});
}
void WaxControllManager::Razerexpressions() {
  set_face({1, 0, 0, 0, 0, 1});
}
void WaxControllManager::Shinerexpressions() {
  set_face({0, 1, 0, 1, 0, 0});
}
void WaxControllManager::RashCreamexpressions() {
  set_face({0, 0, 1, 1, 0, 0});
}

// ---------------------------------------------------------------- photo and navigation

void WaxControllManager::screenshot() {
  // Returns at once; the click happens later, in the routine started here.
  engine::start_routine(*this, completedelay());
}

engine::Routine WaxControllManager::completedelay() {
  co_await engine::wait(1);
  // The button is looked up after the wait, so one that has disappeared in the meantime is simply
  // skipped. Clicking it from code runs the same action as a tap by the player.
  if (engine::Button* b = Camerabtn.get()) b->click();
}

void WaxControllManager::put_tools_away() {
  NothingSelected_btn();
  // Raised after the tool is deselected, so code run by that call still sees the old value.
  Photoshot = true;
}

// The click sound is requested even without a GameManager; only the scene change is then skipped.
void WaxControllManager::Restart() {
  ToolsSoundsManager::click();
  if (GameManager* gm = GameManager::_instance) gm->SceneShiftFunc(3, 0.5f, "WaxHair");
}

void WaxControllManager::Home() {
  ToolsSoundsManager::click();
  if (GameManager* gm = GameManager::_instance) {
    // Set before the scene change is requested, so the flag is already in place when
    // SceneShiftFunc runs.
    gm->pakkaAdd = true;
    gm->SceneShiftFunc(3, 0.2f, "Selection_1");
  }
}

void WaxControllManager::frameback() {
  ToolsSoundsManager::click();
}

// ---------------------------------------------------------------- small helpers

void WaxControllManager::show(const Obj& o, bool on) {
  // Acts only when the state differs, because update calls this every frame and the faces often
  // repeat the same parts. An empty handle is ignored.
  if (auto* g = o.get(); g && g->active_self() != on) g->set_active(on);
}

// A missing animator is ignored, so the tools and faces keep working without one.
void WaxControllManager::character_bool(const std::string& name, bool v) {
  if (auto* a = CharacterAnimator.get()) a->set_bool(name, v);
}

void WaxControllManager::tools_bool(const std::string& name, bool v) {
  if (auto* a = ToolsAnimator.get()) a->set_bool(name, v);
}

// Sends one event to three analytics services. AppMetrica receives the key and value under "User",
// while Firebase and GameAnalytics receive only the event name. named_first decides whether the
// named events go out before or after the AppMetrica one.
void WaxControllManager::report(const std::string& key, const std::string& value,
                                const std::string& event_name, bool named_first) {
  auto named = [&] {
    // Firebase is skipped until its instance exists; the GameAnalytics event is sent regardless.
    if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(event_name);
    GameAnalyticsDesignEvent(event_name);
  };
  if (named_first) named();
  AppMatricaCustomFunc::ReportCustomEvent("User", key, value);
  if (!named_first) named();
}

void WaxControllManager::stop_tool_sound() {
  // Tests each link in turn, as the sound manager or its source may be missing, and stops the
  // source only if it is playing.
  if (auto* s = ToolsSoundsManager::_instance)
    if (auto* src = s->ToolSound.get(); src && src->is_playing()) src->stop();
}

// ---------------------------------------------------------------- binding

namespace {

using T = WaxControllManager;

// A leg layer the scene must hold: tagged `tag` and named `name` when they are given, and a paint
// layer with a box collider when the steps paint or rub it.
std::function<std::string(const T&)> leg_layer(Obj T::*layer, const char* tag, const char* name,
                                               bool paint) {
  // The returned check gives an empty string when all is well and otherwise the first problem
  // found. It captures the tag and name as bare pointers, so pass string literals, which outlive
  // it. With null for both and paint false, as for DullLeftLeg, only the presence of the object is
  // tested.
  return [=](const T& c) -> std::string {
    const engine::GameObject* o = (c.*layer).get();
    if (!o) return "must name the leg layer";
    const std::string at = "\"" + o->path() + "\" ";
    if (tag && o->tag != tag)
      return at + "must be tagged \"" + tag + "\", is tagged \"" + o->tag + "\"";
    if (name && o->name != name) return at + "must be named \"" + name + "\"";
    // The two parts are tested separately so that the message names the one that is missing.
    if (paint && !o->get_component<PaintLayer>()) return at + "has no paint layer";
    if (paint && !o->get_component<engine::BoxCollider2D>()) return at + "has no box collider";
    return "";
  };
}

// A wax strip: tagged for the probe, and touchable.
std::function<std::string(const T&)> strip(Obj T::*layer) {
  // Follows the same contract as leg_layer: an empty string means the strip is fit for use. A
  // missing animator is not an error here, since start only warns about it.
  return [=](const T& c) -> std::string {
    const engine::GameObject* o = (c.*layer).get();
    if (!o) return "must name the wax strip";
    const std::string at = "\"" + o->path() + "\" ";
    if (o->tag != "waxpaper")
      return at + "must be tagged \"waxpaper\", is tagged \"" + o->tag + "\"";
    if (!o->get_component<engine::Collider2D>()) return at + "has no collider for the probe";
    return "";
  };
}

}  // namespace

// The quoted names are registered separately from the C++ members, so renaming a member does not
// change its string. The checks take the controller as const and only return text, leaving the
// scene as it is.
void WaxControllManager::bind(engine::ClassBuilder<WaxControllManager>& b) {
  b.field("mainCamera", &T::mainCamera)
      .field("cameraZdistance", &T::cameraZdistance)
      .field("mouseisdown", &T::mouseisdown)
      .field("selectedcontroller", &T::selectedcontroller)
      .field("registerpartical", &T::registerpartical)
      .field("SimpleFace", &T::SimpleFace)
      .field("CloseFace", &T::CloseFace)
      .field("OpenFace", &T::OpenFace)
      .field("FullclosedEyes", &T::FullclosedEyes)
      .field("fullOpeneye", &T::fullOpeneye)
      .field("midcloseeye", &T::midcloseeye)
      .field("WaxLeftLeg", &T::WaxLeftLeg)
      .field("WaxRightLeg", &T::WaxRightLeg)
      .field("HairsLeftLeg", &T::HairsLeftLeg)
      .field("HairsRightLeg", &T::HairsRightLeg)
      .field("FoamLeftLeg", &T::FoamLeftLeg)
      .field("FoamRightLeg", &T::FoamRightLeg)
      .field("DullLeftLeg", &T::DullLeftLeg)
      .field("DullRightLeg", &T::DullRightLeg)
      .field("WaxStrapsLeftLeg", &T::WaxStrapsLeftLeg)
      .field("WaxStrapsRightLeg", &T::WaxStrapsRightLeg)
      .field("rashLeftLeg", &T::rashLeftLeg)
      .field("rashRightLeg", &T::rashRightLeg)
      .field("ShineLeftLeg", &T::ShineLeftLeg)
      .field("ShineRightLeg", &T::ShineRightLeg)
      .field("pagemanager", &T::pagemanager)
      .field("ToolsAnimator", &T::ToolsAnimator)
      .field("CharacterAnimator", &T::CharacterAnimator)
      .field("eyeposition", &T::eyeposition)
      .field("Touch_trigger", &T::Touch_trigger)
      .field("Photoshot", &T::Photoshot)
      .field("waxLocked", &T::waxLocked)
      .field("WaxPaperLocked", &T::WaxPaperLocked)
      .field("FoamLocked", &T::FoamLocked)
      .field("RazerLocked", &T::RazerLocked)
      .field("ShinerLocked", &T::ShinerLocked)
      .field("RashCreamLocked", &T::RashCreamLocked)
      .field("waxbuttonitems", &T::waxbuttonitems)
      .field("WaxPaperbuttonitems", &T::WaxPaperbuttonitems)
      .field("Foambuttonitems", &T::Foambuttonitems)
      .field("Razerbuttonitems", &T::Razerbuttonitems)
      .field("Shinerbuttonitems", &T::Shinerbuttonitems)
      .field("RashCreambuttonitems", &T::RashCreambuttonitems)
      .field("waxTick", &T::waxTick)
      .field("WaxPaperTick", &T::WaxPaperTick)
      .field("FoamTick", &T::FoamTick)
      .field("RazerTick", &T::RazerTick)
      .field("ShinerTick", &T::ShinerTick)
      .field("RashCreamTick", &T::RashCreamTick)
      .field("waxBtnHand", &T::waxBtnHand)
      .field("WaxPaperBtnHand", &T::WaxPaperBtnHand)
      .field("FoamBtnHand", &T::FoamBtnHand)
      .field("RazerBtnHand", &T::RazerBtnHand)
      .field("ShinerBtnHand", &T::ShinerBtnHand)
      .field("RashCreamBtnHand", &T::RashCreamBtnHand)
      .field("Tut_WorkingHand", &T::Tut_WorkingHand)
      .field("WaxPaperworkingHand", &T::WaxPaperworkingHand)
      .field("waxFillbarIcon", &T::waxFillbarIcon)
      .field("WaxPaperFillbarIcon", &T::WaxPaperFillbarIcon)
      .field("FoamFillbarIcon", &T::FoamFillbarIcon)
      .field("RazerFillbarIcon", &T::RazerFillbarIcon)
      .field("ShinerFillbarIcon", &T::ShinerFillbarIcon)
      .field("RashCreamFillbarIcon", &T::RashCreamFillbarIcon)
      .field("waxCompCounter", &T::waxCompCounter)
      .field("FoamCompCounter", &T::FoamCompCounter)
      .field("RazerCompCounter", &T::RazerCompCounter)
      .field("ShinerCompCounter", &T::ShinerCompCounter)
      .field("RashCreamCompCounter", &T::RashCreamCompCounter)
      .field("fillbarcompValue", &T::fillbarcompValue)
      .field("FillValue", &T::FillValue)
      .field("ProgressbarFill", &T::ProgressbarFill)
      .field("ProgressBar", &T::ProgressBar)
      .field("Camerabtn", &T::Camerabtn)
      .field("CurrentlyPlayingCharacterNumber", &T::CurrentlyPlayingCharacterNumber)
      .field("FullColor", &T::FullColor)
      .field("HalfAlphaColor", &T::HalfAlphaColor)
      .field("waxbuttonitemsImage", &T::waxbuttonitemsImage)
      .field("WaxPaperbuttonitemsImage", &T::WaxPaperbuttonitemsImage)
      .field("FoambuttonitemsImage", &T::FoambuttonitemsImage)
      .field("RazerbuttonitemsImage", &T::RazerbuttonitemsImage)
      .field("ShinerbuttonitemsImage", &T::ShinerbuttonitemsImage)
      .field("RashCreambuttonitemsImage", &T::RashCreambuttonitemsImage)
      .method("touchtriggerpos", &T::touchtriggerpos)
      .method("eyepositionsetting", &T::eyepositionsetting)
      .method("waxing", &T::waxing)
      .method("waxpaper_Working", &T::waxpaper_Working)
      .method("Foam_Working", &T::Foam_Working)
      .method("Razer_Working", &T::Razer_Working)
      .method("Shiner_Working", &T::Shiner_Working)
      .method("RashCream_Working", &T::RashCream_Working)
      .method("wax_btn", &T::wax_btn)
      .method("waxpaper_btn", &T::waxpaper_btn)
      .method("Foam_btn", &T::Foam_btn)
      .method("Razer_btn", &T::Razer_btn)
      .method("Shiner_btn", &T::Shiner_btn)
      .method("RashCream_btn", &T::RashCream_btn)
      .method("NothingSelected_btn", &T::NothingSelected_btn)
      .method("locked_item_falseFunc", &T::locked_item_falseFunc)
      .method("lockAlltools", &T::lockAlltools)
      .method("Tutorial", &T::Tutorial)
      .method("startexpressions", &T::startexpressions)
      .method("waxexpressions", &T::waxexpressions)
      .method("waxpaperexpressions", &T::waxpaperexpressions)
      .method("Foamexpressions", &T::Foamexpressions)
      .method("Razerexpressions", &T::Razerexpressions)
      .method("Shinerexpressions", &T::Shinerexpressions)
      .method("RashCreamexpressions", &T::RashCreamexpressions)
      .method("screenshot", &T::screenshot)
      .method("Restart", &T::Restart)
      .method("Home", &T::Home)
      .method("frameback", &T::frameback)
      .check("WaxLeftLeg", leg_layer(&T::WaxLeftLeg, "Wax", nullptr, true))
      .check("WaxRightLeg", leg_layer(&T::WaxRightLeg, "Wax", nullptr, true))
      .check("WaxRightLeg",
             [](const T& c) -> std::string {
               // Each wax layer reacts only to hits on an object of its own name.
               const engine::GameObject *l = c.WaxLeftLeg.get(), *r = c.WaxRightLeg.get();
               // A missing layer passes here because leg_layer already reports it, which avoids
               // two messages for one cause. If both layers were named "WaxLeg", the check would
               // return the text with that name; any two different names give an empty string.
               return l && r && l->name == r->name
                          ? "must be named apart from WaxLeftLeg (both are \"" + r->name + "\")"
                          : "";
             })
      .check("HairsLeftLeg", leg_layer(&T::HairsLeftLeg, nullptr, nullptr, false))
      .check("HairsRightLeg", leg_layer(&T::HairsRightLeg, nullptr, nullptr, false))
      .check("FoamLeftLeg", leg_layer(&T::FoamLeftLeg, "waxfoam", "FoamLeftLeg", true))
      .check("FoamRightLeg", leg_layer(&T::FoamRightLeg, "waxfoam", "FoamRightLeg", true))
      .check("DullLeftLeg", leg_layer(&T::DullLeftLeg, nullptr, nullptr, false))
      .check("DullRightLeg", leg_layer(&T::DullRightLeg, nullptr, nullptr, false))
      .check("WaxStrapsLeftLeg", strip(&T::WaxStrapsLeftLeg))
      .check("WaxStrapsRightLeg", strip(&T::WaxStrapsRightLeg))
      .check("rashLeftLeg", leg_layer(&T::rashLeftLeg, nullptr, nullptr, false))
      .check("rashRightLeg", leg_layer(&T::rashRightLeg, nullptr, nullptr, false))
      .check("ShineLeftLeg", leg_layer(&T::ShineLeftLeg, "rashremover", "Shine_leftLeg", true))
      .check("ShineRightLeg", leg_layer(&T::ShineRightLeg, "rashremover", "Shine_RightLeg", true));
}
