/*
 * Ties the sprite, mask and particle components to text names for their classes and fields, ranks
 * sorting layers for the draw order, and measures a sprite's extent in the world.
 */
#include <algorithm>
#include <cfloat>

#include "engine/render/render_internal.h"
#include "platform/bind.h"

namespace engine {

// Without a sprite this is an empty rectangle at the object's world position.
Rect SpriteRenderer::bounds() const {
  Affine m = transform().world_matrix();
  if (!sprite) {
    Vec2 p = m.apply({0, 0});
    return {p.x, p.y, 0, 0};
  }
  Affine t = m * sprite_local_matrix(*sprite, flip_x, flip_y);
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  // All four corners are mapped because rotation or a flip can make any of them the extreme one: a
  // 2 by 1 sprite turned a quarter gives a box 1 wide and 2 high. Corners are offsets within the
  // sprite's rectangle, so its place in the texture plays no part.
  for (Vec2 c : {Vec2{0, 0}, Vec2{sprite->rect.w, 0}, Vec2{0, sprite->rect.h},
                 Vec2{sprite->rect.w, sprite->rect.h}}) {
    Vec2 p = t.apply(c);
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

void SpriteRenderer::bind(ClassBuilder<SpriteRenderer>& b) {
  b.field("sprite", &SpriteRenderer::sprite)
      .field("color", &SpriteRenderer::color)
      .field("flip_x", &SpriteRenderer::flip_x)
      .field("flip_y", &SpriteRenderer::flip_y)
      .field("sorting_layer", &SpriteRenderer::sorting_layer)
      .field("sorting_order", &SpriteRenderer::sorting_order)
      .field("mask_interaction", &SpriteRenderer::mask_interaction)
      .field("greyscale", &SpriteRenderer::greyscale);
}

void SpriteMask::bind(ClassBuilder<SpriteMask>& b) {
  b.field("sprite", &SpriteMask::sprite)
      .field("alpha_cutoff", &SpriteMask::alpha_cutoff)
      .field("is_custom_range", &SpriteMask::is_custom_range)
      .field("front_sorting_order", &SpriteMask::front_sorting_order)
      .field("back_sorting_order", &SpriteMask::back_sorting_order);
}

// record_world sorts by this rank before sorting_order, so a Background sprite of order 100 is
// still drawn before a Foreground one of order 0. Unknown and empty names rank 1, between those
// two.
int sorting_layer_index(const std::string& name) {
  if (name == "Background") return 0;
  if (name == "Foreground") return 2;
  if (name == "UI") return 3;
  return 1;
}

// Runs in every FrameRenderer's constructor, so a second renderer repeats these registrations.
void register_render_classes() {
  register_class<SpriteRenderer>("SpriteRenderer");
  register_class<SpriteMask>("SpriteMask");
  register_class<ParticleSystem>("ParticleSystem");
  register_sprite_loaders();
}

}  // namespace engine
