// The picture of a strand: a soft lock drawn as a strip in place of its sprite, its root
// leaving the scalp the way the strand was laid, its tip pointing where the strand points now,
// sagging a little when long, curling when curled, darker and clumped when wet, swaying with
// the client's breathing and settling after a tool lets go. Only the picture: the strand's
// angle, length, sprite and collider are left exactly as the tools set them.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/render.h"

class HairPropertyScript;

namespace salon {

// The three colours a strand sprite was filled with.
struct StrandPalette {
  engine::Color main, dark, light;
};
// The palette from a strand sprite's description (its "fill"), or nothing for another sprite.
std::optional<StrandPalette> palette_of(const engine::Sprite& sprite);

// Whether strands are drawn bent (the default) or as their rigid sprites, as before; for
// measuring what bending costs.
void set_bent_strands(bool on);
bool bent_strands();

class StrandPicture {
 public:
  // Lays the lock out for this frame from the strand's state; `dt` is the frame's game time.
  void update(HairPropertyScript& h, float dt);
  // Gives a piece cut or shaved off a strand the strand's look: a straight lock of the copy's
  // own length that falls with it.
  static void lay_piece(engine::GameObject& piece);

 private:
  bool started_ = false;
  float rest_ = 0;          // the angle the strand was laid at: the scalp's direction at its root
  float shown_ = 0;         // the angle the picture's tip points at, following the strand's
  float speed_ = 0;         // and its turning speed, degrees a second
  std::uint32_t seed_ = 0;  // what tells this strand from its neighbours
  bool was_twisted_ = false, curled_here_ = false;
  float curl_ = -1;  // how far the curl has formed, 0..1 (-1: not yet known)
  float wet_ = 0;    // as last drawn, 0 dry .. 1 soaked
  float fluff_ = 0;  // the puff of hair just dried, fading
  // From the strand's StrandStyle, when it has one.
  int style_ = 0;  // kinds of hair, see StrandPicture.cpp
  bool has_lie_ = false;
  float lie_ = 0, fall_ = -1, width_ = 1, tint_ = 1;
  float calm_ = 0;            // 0 swaying .. 1 holding still while a finger is down
  float calm_shown_ = 0;      // calm_ as the sway took it at its last ambient step
  long long calm_step_ = -1;  // that step
  std::shared_ptr<engine::Strip> strip_;
  std::vector<engine::StripPoint> previous_;  // the points last drawn
  std::shared_ptr<engine::Texture> previous_texture_;
  // The palette of the sprite the strand had last frame; holding the sprite keeps its address
  // from being taken by another while it is compared.
  std::shared_ptr<engine::Sprite> palette_sprite_;
  const StrandPalette* palette_ = nullptr;
};

}  // namespace salon
