/*
 * Runs one photo shoot from the camera button. EnableFlash does the immediate work in a single
 * call: it stores the client number, marks the next client's key, sends the analytics events and
 * hides the button. It then starts FlashSequence, which takes the flash down, captures the screen
 * and puts the view back over two short waits. The two share flash_routine_, which lets a new
 * press replace a running sequence and lets flashing() report on it.
 */
#include "photo/PhotoShoot.h"

#include <string>

#include <nlohmann/json.hpp>

#include "ads/AdsManager.h"
#include "analytics/FirebaseInitialize.h"
#include "photo/DialogSavePictureManager.h"
#include "photo/PhotoUnlocks.h"
#include "platform/bind.h"
#include "platform/engine.h"
#include "platform/store.h"
#include "shell/GameManager.h"
#include "shell/SceneController.h"
#include "shell/ToolsSoundsManager.h"

PhotoShoot* PhotoShoot::instance = nullptr;

namespace {

using Obj = PhotoShoot::Obj;

void show(const Obj& o, bool on) {
  if (engine::GameObject* g = o.get()) g->set_active(on);
}

void show(engine::GameObject* g, bool on) {
  if (g) g->set_active(on);
}

// The scene's controller as the photo shoot uses it; every call is safe without one.
struct Controller {
  // Looked up when the struct is made, so FlashSequence builds a new Controller after a wait
  // instead of holding one across it.
  SceneController* c = SceneController::current();

  int client_number() const { return c ? c->client_number() : 0; }
  engine::GameObject* full_open_eye() const { return c ? c->full_open_eye() : nullptr; }
  void put_tools_away() const {
    if (c) c->put_tools_away();
  }
};

}  // namespace

void PhotoShoot::awake() {
  instance = this;
}

void PhotoShoot::on_destroy() {
  // The check matters when another PhotoShoot has already awoken: its registration must survive
  // this one's destruction.
  if (instance == this) instance = nullptr;
}

bool PhotoShoot::flashing() const {
  // The id is not reset when a sequence ends, so a nonzero value only means one was started; the
  // engine has to be asked whether it still runs.
  return flash_routine_ && engine::routine_running(flash_routine_);
}

void PhotoShoot::EnableFlash() {
  Controller ctrl;
  engine::Store& prefs = engine::store();

  const int number = ctrl.client_number();
  GameManager* gm = GameManager::_instance;
  if (gm) gm->SetCurrentCharSelectIndux(number);
  prefs.set_int("CurrentlyPlayingCharacterNumber", number);
  engine::debug_log(" CurrentlyPlayingCharacterNumber == " + std::to_string(number));
  prefs.flush();

  const int current = gm ? gm->CurrentCharSelectIndux() : number;
  engine::debug_log("GameManager._instance.CurrentCharSelectIndux = " + std::to_string(current));
  // Client 3 sets "ManHair" to 1. Without a scene controller or game manager the number is 0, the
  // key comes back empty and nothing is written.
  if (std::string key = photo::next_client_key(current); !key.empty()) prefs.set_int(key, 1);

  if (AdsManager::Instance) AdsManager::Instance->ShowBanner();

  const std::string event =
      GameManager::event_prefix() + "_" + engine::world().scene_name() + "_camera";
  if (FirebaseInitialize::instance) FirebaseInitialize::instance->LogEventGame(event);
  GameAnalyticsDesignEvent(event);

  show(CameraButton, false);
  ctrl.put_tools_away();
  // Deselecting shows the controller's camera button again; it stays hidden until the flash
  // sequence ends, so that one press makes one shoot.
  show(CameraButton, false);

  if (auto* s = ToolsSoundsManager::_instance) s->ButtonClickSound(s->cameraShutter);

  show(Flash, true);
  // Two sequences at once would switch the same objects against each other, the older one hiding
  // the newer one's flash early.
  if (flash_routine_) engine::stop_routine(flash_routine_);
  flash_routine_ = engine::start_routine(*this, FlashSequence());
}

engine::Routine PhotoShoot::FlashSequence() {
  // The component can be destroyed during a wait, so the handle is tested after each one before
  // any member is touched.
  engine::Handle<PhotoShoot> self(this);
  co_await engine::wait(0.2);
  if (!self) co_return;
  show(thingstodisable, false);
  // The flash goes off before the capture call, which keeps it out of the picture.
  show(Flash, false);
  show(SnapCamera, true);
  show(Controller().full_open_eye(), false);
  if (DialogSavePictureManager* m = manager.get())
    m->ShareImage();
  else
    engine::debug_log_warning("photo shoot: no capture manager in the scene");
  // Yields with the overlay still on and the eye still hidden; undoing both without a wait would
  // leave no frame drawn in that state.
  co_await engine::wait(0.01);
  if (!self) co_return;
  show(SnapCamera, false);
  show(Controller().full_open_eye(), true);
  show(CameraButton, true);
  if (GameManager* gm = GameManager::_instance) gm->RemoveBubbles();
}

void PhotoShoot::ChangeBackGround(int id) {
  engine::SpriteRenderer* bg = BackGround.get();
  // With 4 pictures, ids 0 to 3 pass; 4 or -1 only logs and leaves the background as it was.
  if (!bg || id < 0 || id >= static_cast<int>(Photos.size())) {
    engine::debug_log_warning("photo shoot: no background picture " + std::to_string(id));
    return;
  }
  bg->sprite = Photos[static_cast<std::size_t>(id)];
}

void PhotoShoot::bind(engine::ClassBuilder<PhotoShoot>& b) {
  using T = PhotoShoot;
  b.field("Flash", &T::Flash)
      .field("Photos", &T::Photos)
      .field("BackGround", &T::BackGround)
      .field("SnapCamera", &T::SnapCamera)
      .field("CameraButton", &T::CameraButton)
      .field("thingstodisable", &T::thingstodisable)
      .field("manager", &T::manager)
      .field("PhotoFrame", &T::PhotoFrame)
      .property("flashing", [](const T& p) { return engine::Value::of(p.flashing()); })
      .method("EnableFlash", &T::EnableFlash)
      .method("ChangeBackGround", &T::ChangeBackGround)
      // The photo unlocks the next client's card, which opens that scene.
      .names_scenes([] {
        const auto& t = photo::next_client_table();
        return std::vector<std::string>(t.begin(), t.end());
      });
}
