/*
 * Lets a tool paint in or rub out a sprite texel by texel, by changing alpha alone. setTexture()
 * copies the sprite's pixels into m_Colors, bottom row first, and gives the renderer a new
 * texture. Each update() then looks for the collider under Tool and either leaves the stroke to
 * the scene's controller or runs the razor step here. UpdateTexture() changes alphas in m_Colors,
 * write_back() carries them to the texture, and lastPos links one step to the next. setTexture()
 * has to come first, because an empty m_Colors makes a stroke do nothing.
 */
#include "salon/DrawLines.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/audio.h"
#include "platform/bind.h"
#include "platform/store.h"
#include "platform/ui.h"
#include "salon/HairControllManager.h"
#include "shell/ToolsSoundsManager.h"

namespace {

// Tools of the wax scene's controller, as its enumeration numbers them.
constexpr int kWaxRashCream = 1, kWaxShiner = 3, kWaxWax = 4, kWaxRazer = 5, kWaxFoam = 6;

// Alpha of a texel waiting to be painted in (the faint preview).
constexpr float kPreviewAlpha = 0.3f;

// Without a controller the result is -1, which matches none of the wax tool numbers, so
// paints_with() is false and strokes erase.
int painting_tool(const SceneController* c) {
  return c ? c->chosen_tool() : -1;
}

// Rounding rather than truncating brings a byte that was divided by 255 back unchanged, so
// rewriting untouched texels does not alter them. The preview alpha 0.3 becomes 77.
std::uint8_t to_byte(float v) {
  return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The clip is passed as a pointer to member, so it is read only once the manager is known to
// exist. A sound that is still playing is left to finish, which keeps a long stroke from
// restarting it every frame.
void play_tool_sound_once(const ToolsSoundsManager::Clip ToolsSoundsManager::*clip) {
  ToolsSoundsManager* s = ToolsSoundsManager::_instance;
  if (!s) return;
  engine::AudioSource* src = s->ToolSound.get();
  if (src && src->is_playing()) return;
  s->ToolSoundPlay(s->*clip);
}

}  // namespace

// A controller that offers no paint progress counts as none, so callers see either null or one
// that had a progress bar to give.
SceneController* DrawLines::painting_controller() {
  SceneController* c = SceneController::current();
  return c && c->paint_progress() ? c : nullptr;
}

bool DrawLines::paints() const {
  return paints_with(painting_controller());
}

// Tag and tool must match as a pair; any other combination erases. setTexture() uses the answer to
// set preview alphas and UpdateTexture() asks again at each step, so a tool change after
// setTexture() alters later strokes but not alphas already set.
bool DrawLines::paints_with(const SceneController* c) const {
  const std::string& tag = game_object().tag;
  if (tag != "Wax" && tag != "waxfoam" && tag != "rashremover") return false;
  int tool = painting_tool(c);
  return (tag == "Wax" && tool == kWaxWax) || (tag == "waxfoam" && tool == kWaxFoam) ||
         (tag == "rashremover" && tool == kWaxRashCream);
}

// MyRendere must be found before setTexture(), which takes its renderer from it.
void DrawLines::start() {
  MyRendere = get_component<engine::SpriteRenderer>();
  if (SceneController* c = painting_controller()) WaxParticel = c->completion_effect();
  setTexture();
}

// Can be called again: it then reads the sprite the renderer holds at that moment. If that is the
// one made here earlier, texels already erased have alpha 0 and are no longer counted in
// totalPixel.
void DrawLines::setTexture() {
  spriteRend = MyRendere;
  pixelCount = 0;
  totalPixel = 0;
  width_ = height_ = 0;
  m_Colors.clear();

  engine::SpriteRenderer* r = spriteRend.get();
  std::shared_ptr<engine::Sprite> old = r ? r->sprite : nullptr;
  const engine::Texture* src = old ? old->texture.get() : nullptr;
  if (src && !src->pixels().empty()) {
    const engine::Image& img = src->pixels();
    // The sprite's rectangle, kept inside its texture.
    int rx = std::clamp(int(old->rect.x), 0, img.width),
        ry = std::clamp(int(old->rect.y), 0, img.height);
    // The size is cut to what remains beyond the origin: in an image 100 wide, a rectangle at x 90
    // with width 20 gives width_ 10. A rectangle wholly outside gives 0 and no texels.
    width_ = std::clamp(int(old->rect.w), 0, img.width - rx);
    height_ = std::clamp(int(old->rect.h), 0, img.height - ry);
    m_Colors.resize(std::size_t(width_) * height_);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        // Row y from the bottom is image row (height - 1 - y) from the top.
        const std::uint8_t* p = img.pixel(rx + x, ry + height_ - 1 - y);
        texel(x, y) = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
      }
  } else {
    engine::debug_log_warning("DrawLines on " + game_object().path() +
                              ": no readable picture to paint on");
  }

  SceneController* controller = painting_controller();
  bool paint = paints_with(controller);
  // Only texels with some alpha are counted and faded to the preview. Fully transparent ones stay
  // at 0, so painting later cannot spill outside the picture's shape.
  for (engine::Color& c : m_Colors)
    if (c.a > 0) {
      if (paint) c.a = kPreviewAlpha;
      ++totalPixel;
    }
  // Taken before the margin is subtracted below, so it is a quarter of all visible texels: 1000 of
  // them give 250.
  Step = totalPixel / 4;

  if (width_ > 0 && height_ > 0) {
    m_Texture = engine::Texture::create(width_, height_);
    write_back({0, 0, width_, height_});
    if (r) r->sprite = engine::Sprite::from_texture(m_Texture, {0.5f, 0.5f}, 100);
  } else {
    m_Texture.reset();
  }

  totalPixel -= kDoneMargin;
  if (auto bar = controller ? controller->paint_progress() : std::nullopt;
      bar && bar->fillbarcompValue)
    *bar->fillbarcompValue = 2.0f * totalPixel;
}

// The hit is stored first because the later steps, and the controller, work from it. With no
// collider under the tool it returns early and Drawing keeps its last value.
void DrawLines::update() {
  engine::GameObject* tool = Tool.get();
  if (!tool) return;
  engine::World& w = game_object().world();
  auto* physics = w.subsystem<engine::PhysicsWorld>();
  engine::Vec2 p = tool->transform.position().xy();
  hit.point = p;
  hit.collider = physics ? physics->overlap_point(p) : nullptr;
  if (!hit.collider) return;
  // The wax scene's controller decides what a stroke does to each of its leg layers.
  if (w.scene_name() == "WaxHair") {
    // Cleared before the controller is asked, so Drawing ends up true only if paint_step() is
    // called for this layer.
    Drawing = false;
    if (SceneController* c = SceneController::current()) c->work_paint_layer(*this);
    return;
  }
  hair_scene_step();
}

engine::GameObject* DrawLines::hit_object() const {
  engine::Collider2D* col = hit.collider.get();
  return col ? &col->game_object() : nullptr;
}

void DrawLines::paint_step() {
  Drawing = true;
  UpdateTexture();
}

// Erases only while the razor is selected, the mouse is down and the tool is over a "shave"
// collider; otherwise the stroke ends.
void DrawLines::hair_scene_step() {
  HairControllManager* c = HairControllManager::_instance;
  engine::Collider2D* col = hit.collider.get();
  if (!c || !col || col->game_object().tag != "shave" ||
      c->selectedcontroller != HairControllManager::Controller::Razer || !c->mouseisdown) {
    Drawing = false;
    return;
  }
  Drawing = true;
  UpdateTexture();
  // Completion needs both the strand count and this layer's own done() test. The registered flag
  // makes the stored value, particles, sound and signal happen once, although this step runs every
  // frame of the stroke.
  if (c->strand_count() == c->HairsRegister && done() && !registered) {
    engine::store().set_int("RazerRegister", 1);
    if (engine::ParticleSystem* ps = c->registerpartical.get()) ps->play();
    if (ToolsSoundsManager* s = ToolsSoundsManager::_instance)
      s->RegisterOneShotSound(s->register_);
    c->completed.raise();
    registered = true;
  }
}

// Maps the hit point from the collider's bounds to texels: with bounds starting at x 1 and 4 wide,
// and width_ 200, a hit at x 2 gives texel 50. The result is not clamped and can equal width_ at
// the far edge, so step_box() does the limiting.
DrawLines::Texel DrawLines::contact_texel() const {
  engine::Collider2D* col = hit.collider.get();
  if (!col) return {};
  engine::Rect b = col->bounds();
  Texel t;
  if (b.w > 0) t.x = int(std::trunc((hit.point.x - b.x) * float(width_) / b.w));
  if (b.h > 0) t.y = int(std::trunc((hit.point.y - b.y) * float(height_) / b.h));
  return t;
}

// Half-open box around both the previous and the new contact. For x 40 then 50 with erSize 10 in a
// wide enough picture, it runs from 30 up to but not including 61.
DrawLines::Box DrawLines::step_box(Texel contact) const {
  // The far edge is included so that the whole disc is reached whichever way the tool moved.
  return {std::clamp(std::min(contact.x, lastPos.x) - erSize, 0, width_),
          std::clamp(std::min(contact.y, lastPos.y) - erSize, 0, height_),
          std::clamp(std::max(contact.x, lastPos.x) + erSize + 1, 0, width_),
          std::clamp(std::max(contact.y, lastPos.y) + erSize + 1, 0, height_)};
}

void DrawLines::UpdateTexture() {
  if (!hit.collider || m_Colors.empty()) return;
  Texel contact = contact_texel();
  // The box must be worked out before lastPos moves on, since it has to hold the disc around the
  // old position.
  Box box = step_box(contact);
  SceneController* controller = painting_controller();
  bool paint = paints_with(controller);
  int tool = painting_tool(controller);
  long long r2 = (long long)erSize * erSize;
  int changed = 0;
  bool sounded = false;
  for (int x = box.x0; x < box.x1; ++x) {
    long long dx = x - lastPos.x;
    for (int y = box.y0; y < box.y1; ++y) {
      long long dy = y - lastPos.y;
      // The disc is centred on lastPos, the contact of the preceding step, not on the new one.
      // With erSize 10 an offset of (6, 8) is just inside and (7, 8) is outside.
      if (dx * dx + dy * dy > r2) continue;
      if (!sounded) {
        // Once a sound is started, the "unless playing" test holds for the rest of the disc.
        sounded = true;
        if (paint)
          play_tool_sound_once(&ToolsSoundsManager::Shampoo);
        else if (tool == kWaxRazer)
          play_tool_sound_once(&ToolsSoundsManager::Razer);
        else if (tool == kWaxShiner)
          play_tool_sound_once(&ToolsSoundsManager::Shampoo);
      }
      engine::Color& c = texel(x, y);
      if (paint) {
        // The exact comparison works because setTexture() stored this same constant. A texel
        // painted to 1 no longer matches, so going over it again adds nothing to the count.
        if (c.a == kPreviewAlpha) {
          c.a = 1;
          ++changed;
        }
      } else if (c.a > 0) {
        c.a = 0;
        ++changed;
      }
    }
  }
  pixelCount += changed;
  lastPos = contact;
  write_back(box);
  if (auto bar = controller ? controller->paint_progress() : std::nullopt) {
    // Progress adds to the value the bar already holds: 300 plus 100 changed texels against a full
    // value of 800 fills it to 0.5.
    double fill = (bar->FillValue ? *bar->FillValue : 0) + changed;
    if (changed && bar->FillValue) *bar->FillValue = float(fill);
    double full = bar->fillbarcompValue ? *bar->fillbarcompValue : 0;
    // A zero full value gives an infinite or undefined fraction, which the bar holds at 0..1.
    if (bar->ProgressbarFill)
      bar->ProgressbarFill->set_fill_amount(full != 0 ? float(fill / full)
                                                      : (fill > 0 ? 1.0f : 0.0f));
    if (bar->Tut_WorkingHand) bar->Tut_WorkingHand->set_active(false);
  }
}

// Takes a box in texels counted from the bottom and flips it to image rows. An empty box returns
// before anything is uploaded.
void DrawLines::write_back(Box b) {
  engine::Texture* t = m_Texture.get();
  if (!t) return;
  if (!partial_upload) b = {0, 0, width_, height_};
  if (b.x1 <= b.x0 || b.y1 <= b.y0) return;
  engine::Image& img = t->pixels();
  for (int y = b.y0; y < b.y1; ++y) {
    std::uint8_t* row = img.pixel(0, height_ - 1 - y);
    for (int x = b.x0; x < b.x1; ++x) {
      const engine::Color& c = texel(x, y);
      std::uint8_t* p = row + std::size_t(x) * 4;
      p[0] = to_byte(c.r);
      p[1] = to_byte(c.g);
      p[2] = to_byte(c.b);
      p[3] = to_byte(c.a);
    }
  }
  // Texture rows count from the top.
  t->mark_dirty(b.x0, height_ - b.y1, b.x1 - b.x0, b.y1 - b.y0);
  t->upload();
}

void DrawLines::resetTexture() {
  engine::Collider2D* col = hit.collider.get();
  if (!col || col->game_object().tag != "shave" || m_Colors.empty()) return;
  Texel contact = contact_texel();
  // Outside a stroke the old position means nothing, so the segment shrinks to a point and the
  // shape is a plain disc.
  if (!Drawing) lastPos = contact;
  Box box = step_box(contact);
  float ax = float(lastPos.x), ay = float(lastPos.y);
  float sx = float(contact.x - lastPos.x), sy = float(contact.y - lastPos.y);
  float len2 = sx * sx + sy * sy;
  float r2 = float(erSize) * float(erSize);
  for (int x = box.x0; x < box.x1; ++x)
    for (int y = box.y0; y < box.y1; ++y) {
      // Nearest point of the segment lastPos -> contact.
      float t = len2 > 0 ? std::clamp(((x - ax) * sx + (y - ay) * sy) / len2, 0.0f, 1.0f) : 0.0f;
      float dx = x - (ax + t * sx), dy = y - (ay + t * sy);
      if (dx * dx + dy * dy > r2) continue;
      texel(x, y).a = 1;
      ++pixelCount;
    }
}

// Publishes state and methods under string names; a scene's UiAction finds a method by such a
// name, so changing one breaks the actions that use it.
void DrawLines::bind(engine::ClassBuilder<DrawLines>& b) {
  using T = DrawLines;
  // The layer starts from its sprite's pixels at their own size: a scene load makes them ahead.
  b.takes_sprite_pixels();
  b.custom(
       "hit",
       [](const T& d) {
         return engine::Value::of(static_cast<engine::Component*>(d.hit.collider.get()));
       },
       nullptr)
      .field("spriteRend", &T::spriteRend)
      .field("erSize", &T::erSize)
      .custom(
          "lastPos",
          [](const T& d) {
            engine::Value v;
            v.kind = engine::Value::Kind::List;
            v.list = {engine::Value::of(double(d.lastPos.x)),
                      engine::Value::of(double(d.lastPos.y))};
            return v;
          },
          nullptr)
      .field("Drawing", &T::Drawing)
      .field("pixelCount", &T::pixelCount)
      .field("totalPixel", &T::totalPixel)
      .field("Step", &T::Step)
      .field("registered", &T::registered)
      .field("MyRendere", &T::MyRendere)
      .field("WaxParticel", &T::WaxParticel)
      .field("colors", &T::colors)
      .field("PlayVibration", &T::PlayVibration)
      .field("Tool", &T::Tool)
      .method("setTexture", &T::setTexture)
      .method("UpdateTexture", &T::UpdateTexture)
      .method("resetTexture", &T::resetTexture);
}
