#include "photo/SSRetrive.h"

#include <cmath>
#include <cstdlib>

#include "ads/MobileToast.h"
#include "photo/AlbumManagerGeneric.h"
#include "photo/NewPageManager.h"
#include "photo/PhotoDecoder.h"
#include "photo/SavedPhotos.h"
#include "platform/bind.h"
#include "platform/device.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/store.h"

engine::SpriteRenderer* SSRetrive::renderer() const {
  return game_object().get_component<engine::SpriteRenderer>();
}

void SSRetrive::start() {
  AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
  if (!album) return;
  if (auto* r = renderer()) r->sprite = loading;
  id = album->Photo_id;
  if (id < album->photo_count()) {
    if (hover) hover->set_active(false);
    engine::start_routine(*this, LoadPhoto());
  } else {
    if (album->lastloadedImage_activated) {
      if (hover) hover->set_active(false);
    } else {
      // The first empty slot: the way on.
      lastLoadedImage = true;
      if (auto* c = game_object().get_component<engine::BoxCollider2D>()) c->set_enabled(true);
      if (hover) hover->set_active(true);
      album->lastloadedImage_activated = true;
    }
    if (auto* r = renderer()) r->sprite = default_image;
    transform().local_scale = {0.8f, 0.8f, 0.8f};
  }
  ++album->Photo_id;
  if (auto* t = PageNo_Text.get()) t->text = std::to_string(album->Photo_id);
}

engine::Routine SSRetrive::LoadPhoto() {
  co_await engine::wait(time);
  if (auto* a = game_object().get_component<engine::LegacyAnimation>()) a->set_enabled(true);
  engine::World& w = game_object().world();
  rect = {0, 0, float(w.screen_width()), float(w.screen_height())};
  // The photo is decoded just large enough for the slot as it appears on the screen.
  need_w_ = need_h_ = 0;
  if (engine::Camera* cam = w.main_camera()) {
    // A page turned away is shrunk to nothing but shows at full size once turned back, so a
    // zero scale on the way up counts as 1.
    engine::Vec3 s{1, 1, 1};
    for (const engine::GameObject* o = &game_object(); o; o = o->parent()) {
      engine::Vec3 l = o->transform.local_scale;
      s.x *= l.x != 0 ? std::fabs(l.x) : 1;
      s.y *= l.y != 0 ? std::fabs(l.y) : 1;
    }
    float upp = cam->units_per_pixel();
    if (upp > 0) {
      engine::Vec2 frame = frame_size();
      need_w_ = int(std::ceil(frame.x * std::fabs(s.x) / upp));
      need_h_ = int(std::ceil(frame.y * std::fabs(s.y) / upp));
    }
  }
  due_ = true;
  update();
}

int SSRetrive::pages_from_view() const {
  AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
  NewPageManager* page = pagemanager.get();
  if (!album || !page) return 0;
  return std::abs(page->page_id - 1 - album->CurrentPage);
}

void SSRetrive::request_picture(bool urgent) {
  engine::World& w = game_object().world();
  // The page in view reads and decodes first; the others wait their turn, a few a frame.
  if (!urgent && !photo::take_read_budget(w.time().frame)) return;
  job_ = photo::decode_photo_async(engine::store().get_string(photo::saved_photo_key(id)), need_w_,
                                   need_h_, urgent);
}

void SSRetrive::release_picture() {
  if (job_) job_->cancelled.store(true, std::memory_order_relaxed);
  job_.reset();
  sp.reset();
  if (auto* r = renderer()) r->sprite = loading;
}

void SSRetrive::update() {
  if (job_ && job_->ready.load(std::memory_order_acquire)) {
    auto job = std::move(job_);
    if (!job->image) {
      failed_ = true;
      engine::debug_log_error("Album: photo PhotoSaved" + std::to_string(id) +
                              " cannot be shown (" + job->error + "); keeping the loading picture");
      return;
    }
    show_picture(std::move(*job->image));
  }
  if (!due_) return;
  // With a thousand photos, the pages out of reach would hold hundreds of megabytes of pixels.
  const int away = pages_from_view();
  if (away > kReleasePages) {
    if (sp || job_) release_picture();
  } else if (away <= kKeepPages && !sp && !job_ && !failed_) {
    request_picture(away == 0);
  }
}

engine::Vec2 SSRetrive::frame_size() const {
  // The loading picture is made to the frame; without one, a screen-sized photo at 100 pixels a
  // unit is the frame.
  if (loading && loading->rect.w > 0 && loading->rect.h > 0) return loading->world_size();
  return {rect.w > 0 ? rect.w / 100 : 1, rect.h > 0 ? rect.h / 100 : 1};
}

void SSRetrive::show_picture(engine::Image img) {
  if (img.empty()) return;
  // The photo fills the slot's frame (the loading picture's size), keeping its proportions,
  // whatever the screen it was taken on and however much it was shrunk when decoded.
  engine::Vec2 frame = frame_size();
  float ppu = std::max(float(img.width) / frame.x, float(img.height) / frame.y);
  sp = engine::Sprite::from_texture(engine::Texture::from_image(std::move(img)), {0.5f, 0.5f}, ppu);
  if (auto* r = renderer()) r->sprite = sp;
}

void SSRetrive::on_pointer_down(const engine::PointerEvent&) {
  if (photo::saved_photo_count(engine::store()) <= 0) {
    engine::device::vibrate(70);
    MobileToast::Show("Album is empty , play complete level and save picture", true);
    engine::debug_log("Album is empty , play complete level and save picture");
    return;
  }
  AlbumManagerGeneric* album = AlbumManagerGeneric::_instance;
  NewPageManager* page = pagemanager.get();
  if (album && lastLoadedImage && page && page->page_id == album->CurrentPage + 1) {
    engine::debug_log("mouse Down");
    album->AlbumPhoto();
  }
}

void SSRetrive::bind(engine::ClassBuilder<SSRetrive>& b) {
  using T = SSRetrive;
  b.field("sp", &T::sp)
      .field("id", &T::id)
      .field("time", &T::time)
      .field("default_image", &T::default_image)
      .field("loading", &T::loading)
      .field("lastLoadedImage", &T::lastLoadedImage)
      .field("pagemanager", &T::pagemanager)
      .field("hover", &T::hover)
      .field("PageNo_Text", &T::PageNo_Text)
      .property("decoding", [](const T& s) { return engine::Value::of(s.decoding()); });
}
