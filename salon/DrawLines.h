// The paint layer: an editable copy of a sprite's picture whose texels a tool point paints in or
// rubs off in a disc, counting every texel it changes so the game can tell when a surface is done.
#pragma once
#include <memory>
#include <vector>

#include "platform/binding.h"
#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/particles.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "shell/SceneController.h"

class DrawLines : public PaintLayer {
 public:
  // A texel position, from the picture's bottom-left corner.
  struct Texel {
    int x = 0, y = 0;
    bool operator==(const Texel&) const = default;
  };
  // The result of a point query: the collider containing the point, and the point.
  struct PointHit {
    engine::Handle<engine::Collider2D> collider;
    engine::Vec2 point;
  };
  // Texels fewer than this many from a full layer count it as done.
  static constexpr int kDoneMargin = 1000;

  // ---- fields, in declaration order ----
  std::shared_ptr<engine::Texture> m_Texture;
  std::vector<engine::Color> m_Colors;  // row by row from the bottom-left corner
  PointHit hit;
  engine::Handle<engine::SpriteRenderer> spriteRend;
  int erSize = 0;  // scene: brush radius in texels
  Texel lastPos;
  bool Drawing = false;
  int pixelCount = 0;
  int totalPixel = 0;
  int Step = 0;
  bool registered = false;
  engine::Handle<engine::SpriteRenderer> MyRendere;
  engine::Handle<engine::ParticleSystem> WaxParticel;
  std::vector<engine::Color> colors;        // not read
  bool PlayVibration = false;               // not read
  engine::Handle<engine::GameObject> Tool;  // scene: the tool point

  // Writes back and uploads only the rectangle a step changed; false writes and uploads the
  // whole picture every step (kept to measure the difference).
  bool partial_upload = true;

  // ---- engine steps ----
  void start() override;
  void update() override;

  // ---- operations ----
  // (Re)starts the layer from the picture its renderer shows.
  void setTexture();
  // One paint or rub step at the point of `hit`.
  void UpdateTexture();
  // Restores the texels along the last stroke segment (not uploaded).
  void resetTexture();

  // The layer as its scene's controller works it.
  engine::GameObject* hit_object() const override;
  void paint_step() override;
  bool finished() const override { return done(); }
  void restart() override { setTexture(); }

  // Whether the layer paints (rather than rubs) with the wax tool of this moment.
  bool paints() const;
  // Every texel changed but the last kDoneMargin.
  bool done() const { return pixelCount >= totalPixel; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The texel of m_Colors at (x, y) from the bottom-left corner.
  engine::Color& texel(int x, int y) { return m_Colors[std::size_t(y) * width_ + x]; }
  // The texel under the point of `hit` (mapped through its collider's bounding box).
  Texel contact_texel() const;

  static void bind(engine::ClassBuilder<DrawLines>& b);

 private:
  // The texel box of a step around the last two contact texels, widened by the brush radius and
  // kept inside the picture: [x0, x1) x [y0, y1).
  struct Box {
    int x0, y0, x1, y1;
  };
  Box step_box(Texel contact) const;
  // The scene's controller when its paint layers fill a progress bar (the wax scene's steps),
  // else nullptr.
  static SceneController* painting_controller();
  bool paints_with(const SceneController* c) const;
  void hair_scene_step();
  // Copies the texels of a box (bottom-left coordinates) into the texture and uploads them.
  void write_back(Box b);
  int width_ = 0, height_ = 0;
};
