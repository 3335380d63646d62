#include "salon/StrandPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>
#include <string>
#include <unordered_map>

#include "platform/engine.h"
#include "platform/tween.h"
#include "salon/HairPropertyScript.h"
#include "salon/StrandStyle.h"

namespace salon {

namespace {

using engine::Color;
using engine::Vec2;

bool g_bent = true;

// The kinds of hair a head's description names.
enum Style { kStraight, kWavy, kCurly, kAfro, kBob, kLong, kBeard, kFur };

int style_of(const std::string& name) {
  static const char* names[] = {"straight", "wavy", "curly", "afro", "bob", "long", "beard", "fur"};
  for (int i = 0; i < 8; ++i)
    if (name == names[i]) return i;
  return kStraight;
}

constexpr float kPi = 3.14159265f;

float wrap180(float a) {
  a = std::fmod(a + 180.0f, 360.0f);
  if (a < 0) a += 360.0f;
  return a - 180.0f;
}

float smooth(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

Color mix(Color a, Color b, float t) {
  return {engine::lerp(a.r, b.r, t), engine::lerp(a.g, b.g, t), engine::lerp(a.b, b.b, t), 1};
}

Color scaled(Color c, float k) {
  return {c.r * k, c.g * k, c.b * k, 1};
}

std::uint32_t hash32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// A number in [0, 1) drawn from a strand's seed; `k` picks which.
float draw(std::uint32_t seed, std::uint32_t k) {
  return float(hash32(seed * 0x9e3779b9u + k * 0x85ebca6bu) >> 8) / float(1u << 24);
}

bool parse_hex(const std::string& s, Color& out) {
  if (s.size() != 7 || s[0] != '#') return false;
  unsigned v = 0;
  for (int i = 1; i < 7; ++i) {
    char c = s[std::size_t(i)];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return false;
    v = v * 16 + unsigned(d);
  }
  out = {float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f,
         1};
  return true;
}

// Value noise along one axis: smooth bumps in [-1, 1], one a unit.
float noise1(float x, std::uint32_t seed) {
  float f = std::floor(x);
  float t = x - f;
  auto at = [&](float i) { return draw(seed, std::uint32_t(std::int32_t(i) + 4096)) * 2 - 1; };
  float s = t * t * (3 - 2 * t);
  return engine::lerp(at(f), at(f + 1), s);
}

constexpr int kTexW = 32, kTexH = 256;
// How many steps wetness is drawn in: a drying strand changes texture only this often.
constexpr int kWetSteps = 4;

// The lock's texture: across it, darker edges, a body of the main colour, a highlight to one
// side and the hair lines; along it, the lines wander a little and part at the tip. Wet, the
// colours darken in their own hue, the lines clump and the highlight turns glossy.
engine::Image hair_image(const StrandPalette& p, float wet) {
  engine::Image img = engine::make_image(kTexW, kTexH);
  Color main = mix(p.main, scaled(p.main, 0.58f), wet);
  // A wet lock keeps its dye's hue: its shadows are its own colour, darker.
  Color dark = mix(p.dark, scaled(p.main, 0.36f), wet);
  Color light = mix(p.light, mix(p.main, p.light, 0.55f), wet);
  const float lines = engine::lerp(12.0f, 6.0f, wet);  // clumped: fewer, bolder lines
  for (int y = 0; y < kTexH; ++y) {
    float v = (float(y) + 0.5f) / kTexH;
    for (int x = 0; x < kTexW; ++x) {
      float u = (float(x) + 0.5f) / kTexW;
      float uu = u + 0.02f * std::sin(v * 9.0f + u * 5.0f) + 0.012f * std::sin(v * 23.0f);
      float edge = std::pow(std::min(1.0f, std::fabs(uu - 0.5f) * 2), 2.0f);
      Color c = mix(main, dark, 0.75f * edge);
      float fibre = noise1(uu * lines, 11) * 0.7f + noise1(uu * lines * 1.9f, 29) * 0.3f;
      c = mix(c, dark, std::max(0.0f, -fibre) * engine::lerp(0.55f, 0.7f, wet));
      c = mix(c, light, std::max(0.0f, fibre) * 0.22f);
      float band = std::exp(-std::pow((uu - 0.36f) / engine::lerp(0.085f, 0.06f, wet), 2.0f));
      float sheen = band * (0.55f + 0.25f * std::sin(v * 6.0f)) * smooth(0.02f, 0.2f, v) *
                    (1 - smooth(0.65f, 1.0f, v));
      c = mix(c, light, std::min(1.0f, sheen * engine::lerp(0.85f, 1.0f, wet)));
      // Soft edges with a few stray hairs, and ends that part into lines.
      float soft = engine::lerp(0.24f, 0.12f, wet);
      float alpha = smooth(0.0f, soft, uu) * (1 - smooth(1 - soft, 1.0f, uu));
      alpha = std::max(alpha, 0.55f * std::max(0.0f, fibre) * smooth(-0.05f, 0.08f, uu) *
                                  (1 - smooth(0.92f, 1.05f, uu)));
      float parted = smooth(0.72f, 1.0f, v) * engine::lerp(0.75f, 0.4f, wet);
      alpha *= 1 - parted * (0.5f - 0.5f * fibre);
      std::uint8_t* px = img.pixel(x, y);
      px[0] = std::uint8_t(std::lround(engine::clamp01(c.r) * 255));
      px[1] = std::uint8_t(std::lround(engine::clamp01(c.g) * 255));
      px[2] = std::uint8_t(std::lround(engine::clamp01(c.b) * 255));
      px[3] = std::uint8_t(std::lround(engine::clamp01(alpha) * 255));
    }
  }
  return img;
}

using PaletteKey = std::tuple<float, float, float, float, float, float, float, float, float, int>;

std::shared_ptr<engine::Texture> hair_texture(const StrandPalette& p, int wet_step) {
  static std::map<PaletteKey, std::shared_ptr<engine::Texture>> cache;
  PaletteKey key{p.main.r, p.main.g,  p.main.b,  p.dark.r,  p.dark.g,
                 p.dark.b, p.light.r, p.light.g, p.light.b, wet_step};
  auto& t = cache[key];
  if (!t) t = engine::Texture::from_image(hair_image(p, float(wet_step) / float(kWetSteps)));
  return t;
}

const StrandPalette& palette_for(const engine::Sprite& s) {
  // Keyed by the sprite's description, not its address: a scene's sprites are freed when it
  // closes, and the next scene's may be made at the same addresses in other colours. (Each lock
  // remembers its sprite's palette, so this runs when a sprite changes, not every frame.)
  static std::unordered_map<std::string, StrandPalette> known;
  auto it = known.find(s.id);
  if (it != known.end()) return it->second;
  // A sprite without a strand's fill is drawn brown rather than not at all.
  StrandPalette p{{0.54f, 0.33f, 0.21f, 1}, {0.31f, 0.17f, 0.09f, 1}, {0.75f, 0.54f, 0.36f, 1}};
  if (auto found = palette_of(s)) p = *found;
  return known.emplace(s.id, p).first->second;
}

// Directions are angles from straight down, counter-clockwise, as the strands' rotations are.
Vec2 direction(float degrees) {
  float r = degrees * engine::kDegToRad;
  return {std::sin(r), -std::cos(r)};
}

struct Lock {
  float length = 1;      // world units along the centre line
  float half_width = 0;  // at the root
  float root = 0;        // the root's direction in the strip's frame
  float tip = 0;         // the tip's
  float down = 0;        // the world's down in the strip's frame
  float sag = 0;         // 0..1, how far the lock gives to gravity by its end
  float curl = 0;        // 0 straight .. 1 a full spiral curl
  float coil = 0.1f;     // the curl's radius, world units
  float turns = 4;       // and how many turns it makes
  float phase = 0;
  float wet = 0;
  float fluff = 0;
  float tint = 1;
  float taper = 0.18f;  // the end's width against the root's
  std::uint32_t seed = 0;
  std::shared_ptr<engine::Texture> texture;
};

void lay(const Lock& k, engine::Strip& strip) {
  strip.points.clear();
  strip.texture = k.texture;
  strip.softness = 1.1f;
  // Enough sections that a bent edge shows no corners: more for longer locks and for curls.
  const int n = k.curl > 0.01f ? std::clamp(int(k.turns * 12 + 10), 20, 96)
                               : std::clamp(int(k.length * 4.5f), 12, 24);
  // A curl coils the lock up: its centre line is shorter than the hair.
  const float run = k.length * (1 - 0.3f * k.curl);
  float tint = std::min(1.0f, k.tint) * (1 - 0.1f * draw(k.seed, 3));
  float warm = draw(k.seed, 4) - 0.5f;
  Color base{tint * (1 + 0.03f * warm), tint, tint * (1 - 0.05f * warm), 1};
  Vec2 p{0, 0};
  std::vector<Vec2> centre(std::size_t(n) + 1);
  std::vector<float> heading(std::size_t(n) + 1);
  for (int i = 0; i <= n; ++i) {
    float s = float(i) / float(n);
    float turn = wrap180(k.tip - k.root) * smooth(0.0f, 0.62f, s);
    float a = k.root + turn;
    a += wrap180(k.down - a) * k.sag * std::pow(s, 1.4f);
    centre[std::size_t(i)] = p;
    heading[std::size_t(i)] = a;
    if (i < n) p = p + direction(a) * (run / float(n));
  }
  for (int i = 0; i <= n; ++i) {
    float s = float(i) / float(n);
    Vec2 c = centre[std::size_t(i)];
    if (k.curl > 0.01f) {
      // A coil seen from the side: loops around the centre line, growing from the root.
      Vec2 fwd = direction(heading[std::size_t(i)]);
      Vec2 side{-fwd.y, fwd.x};
      float r = k.coil * k.curl * smooth(0.0f, 0.18f, s) * (0.85f + 0.3f * s);
      float w = 2 * kPi * k.turns * s + k.phase;
      c = c + side * (r * std::sin(w)) + fwd * (r * 0.9f * (std::cos(w) - 1));
    }
    engine::StripPoint pt;
    pt.position = c;
    // Full at the root, tapering to a fine end; a curl is a thinner, rounder lock.
    float taper =
        engine::lerp(1.0f, k.taper, std::pow(s, 1.6f)) * (0.92f + 0.08f * std::sin(s * 7));
    float width = k.half_width * taper * engine::lerp(1.0f, 0.6f, k.wet) * (1 + 0.18f * k.fluff);
    width *= engine::lerp(1.0f, 0.62f, k.curl);
    pt.half_width = width;
    float shade = engine::lerp(0.7f, 1.0f, smooth(0.0f, 0.32f, s));
    pt.color = {base.r * shade, base.g * shade, base.b * shade,
                smooth(0.0f, 0.05f, s) * (1 - 0.35f * smooth(0.8f, 1.0f, s))};
    pt.v = s;
    strip.points.push_back(pt);
  }
  strip.version++;
}

bool same_points(const std::vector<engine::StripPoint>& a,
                 const std::vector<engine::StripPoint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i].position == b[i].position) || a[i].half_width != b[i].half_width ||
        !(a[i].color == b[i].color) || a[i].v != b[i].v)
      return false;
  return true;
}

}  // namespace

void set_bent_strands(bool on) {
  g_bent = on;
}

bool bent_strands() {
  return g_bent;
}

std::optional<StrandPalette> palette_of(const engine::Sprite& sprite) {
  auto j = nlohmann::json::parse(sprite.id, nullptr, false);
  if (!j.is_object() || !j.contains("fill") || !j["fill"].is_object()) return std::nullopt;
  const auto& fill = j["fill"];
  StrandPalette p;
  auto get = [&](const char* key, Color& c) {
    return fill.contains(key) && fill[key].is_string() &&
           parse_hex(fill[key].get<std::string>(), c);
  };
  if (!get("{{COLOR}}", p.main)) return std::nullopt;
  if (!get("{{COLOR_DARK}}", p.dark)) p.dark = scaled(p.main, 0.55f);
  if (!get("{{COLOR_LIGHT}}", p.light)) p.light = mix(p.main, {1, 1, 1, 1}, 0.45f);
  return p;
}

void StrandPicture::update(HairPropertyScript& h, float dt) {
  engine::SpriteRenderer* sr = h.HairSpriteRenderer.get();
  if (!sr || !sr->sprite) return;
  if (!g_bent) {
    sr->strip.reset();
    return;
  }
  const engine::Transform& tr = h.transform();
  const float angle = tr.local_rotation.z;
  const bool twisted = h.Hairshape == HairPropertyScript::HairShape::Twisted;
  if (!started_) {
    started_ = true;
    rest_ = shown_ = angle;
    engine::Vec3 at = tr.position();
    seed_ = hash32(std::uint32_t(std::lround(at.x * 1000)) * 73856093u ^
                   std::uint32_t(std::lround(at.y * 1000)) * 19349663u);
    was_twisted_ = twisted;
    curl_ = twisted ? 1 : 0;
    if (auto* st = h.game_object().get_component<StrandStyle>()) {
      style_ = style_of(st->style);
      has_lie_ = st->has_lie;
      lie_ = st->lie;
      fall_ = st->fall;
      width_ = st->width > 0 ? st->width : 1;
      tint_ = st->tint > 0 ? st->tint : 1;
    }
  }
  dt = std::clamp(dt, 0.0f, 1.0f / 20);

  // The tip follows the strand's angle on a spring: it trails a fast brush a little and
  // settles with a small wobble when the tool lets go.
  float behind = wrap180(angle - shown_);
  if (std::fabs(behind) > 50)
    shown_ = angle - std::copysign(50.0f, behind), behind = wrap180(angle - shown_);
  speed_ += (150.0f * behind - 8.0f * speed_) * dt;
  shown_ = wrap180(shown_ + speed_ * dt);
  if (std::fabs(wrap180(angle - shown_)) < 0.02f && std::fabs(speed_) < 0.2f) {
    // Settled: the picture stays exactly still, so a frame can keep what it drew of it.
    shown_ = angle;
    speed_ = 0;
  }
  // The client holds still while a finger is on the screen: only the hair a tool moves moves.
  const bool held = engine::input().pointer_held();
  calm_ = std::clamp(calm_ + (held ? dt : -dt) * 2.5f, 0.0f, 1.0f);

  // Curls form over a moment when the curler has been, and the straightener smooths them out.
  if (twisted && !was_twisted_) curled_here_ = true;
  was_twisted_ = twisted;
  curl_ += (twisted ? 1 : -1) * dt * 3.0f;
  curl_ = std::clamp(curl_, 0.0f, 1.0f);

  float wet = engine::clamp01((1 - sr->color.r) / (1 - HairPropertyScript::kWetRed));
  if (wet < wet_ - 0.001f && wet < 0.05f && wet_ > 0.05f) fluff_ = 1;  // just dried: it puffs up
  wet_ = wet;
  fluff_ = std::max(0.0f, fluff_ - dt * 0.8f);

  engine::Affine m = tr.world_matrix();
  const engine::Sprite& sp = *sr->sprite;
  Vec2 size = sp.world_size();
  float world_rot = std::atan2(m.b, m.a) * engine::kRadToDeg;

  Lock k;
  k.seed = seed_;
  k.length = size.y * std::hypot(m.c, m.d);
  float wide = (0.8f + 0.45f * draw(seed_, 1)) * width_;
  k.half_width = std::max(0.04f, size.x * std::hypot(m.a, m.b) * 0.95f * wide);
  k.tint = tint_;
  if (style_ == kBeard || style_ == kFur) k.taper = 0.1f;
  // The root leaves the scalp the way the hair was laid, whatever a tool does to the rest.
  k.root = wrap180((has_lie_ ? lie_ : rest_) - angle);
  // Breathing sways the lock a few degrees, long locks more, each a little out of step. The
  // sway moves in the world's ambient steps, taken by every lock of the head and the breathing
  // body in the same frame: a long lock's end moves about a pixel a step, too little to read as
  // a jump, and the frames between steps show the client unchanged and keep what they drew.
  // Calming down when a finger lands, and swaying again after, go in the same steps.
  const long long step = engine::ambient_step(engine::time().time);
  if (step != calm_step_) calm_step_ = step, calm_shown_ = calm_;
  const float swayed = float(double(step) / engine::kAmbientSteps);
  float breath = std::sin(swayed * kPi + draw(seed_, 2) * 1.2f);
  float sway = breath * (1.2f + 0.9f * std::min(k.length, 4.0f) / 4.0f) * (1 - 0.5f * wet) *
               (1 - smooth(0.0f, 1.0f, calm_shown_));
  k.tip = wrap180(shown_ - angle) + sway;
  // A sprite rooted at its bottom stands up from its root: the lock is laid as if it hung
  // and then turned over.
  const bool upright = sp.pivot.y < 0.5f;
  k.down = wrap180(-world_rot + (upright ? 180.0f : 0.0f));
  // At rest the lock falls the way hair does: out from the scalp, then down under its own
  // weight. Once a tool has turned it, its tip follows the strand and hardly sags.
  float moved = smooth(4.0f, 30.0f, std::fabs(wrap180(angle - rest_)));
  float fall = fall_ >= 0 ? fall_ : std::clamp(0.3f + k.length * 0.1f, 0.0f, 0.75f);
  k.sag = fall * (1 - 0.65f * moved) * engine::lerp(1.0f, 1.3f, wet) *
          (1 - (fall_ >= 0 ? 0.0f : 0.6f * curl_));
  k.curl = curl_;
  if (curled_here_ || style_ == kCurly || (style_ != kWavy && style_ != kAfro && k.length > 2.6f)) {
    // A spiral curl, as the curler leaves it.
    k.coil = 0.085f + 0.03f * draw(seed_, 5);
    k.turns = std::max(2.0f, k.length / 0.55f);
  } else if (style_ == kWavy) {
    // Loose waves: wide and few.
    k.coil = 0.07f + 0.03f * draw(seed_, 5);
    k.turns = std::max(1.5f, k.length / 1.1f);
  } else {
    // Short curled hair, an afro, curly fur: tight little coils.
    k.coil = 0.06f + 0.03f * draw(seed_, 5);
    k.turns = std::max(1.5f, k.length / 0.35f);
  }
  k.phase = draw(seed_, 6) * 2 * kPi;
  k.wet = wet;
  k.fluff = fluff_;
  if (sr->sprite != palette_sprite_) {
    palette_sprite_ = sr->sprite;
    palette_ = &palette_for(sp);
  }
  k.texture = hair_texture(*palette_, int(std::lround(wet * kWetSteps)));
  if (!strip_) strip_ = std::make_shared<engine::Strip>();
  previous_ = strip_->points;
  lay(k, *strip_);
  if (upright)
    for (auto& p : strip_->points) p.position = {-p.position.x, -p.position.y};
  if (same_points(previous_, strip_->points) && previous_texture_ == strip_->texture)
    strip_->version--;  // laid out exactly as before: nothing to draw again
  previous_texture_ = strip_->texture;
  sr->strip = strip_;
}

void StrandPicture::lay_piece(engine::GameObject& piece) {
  if (!g_bent) return;
  auto* sr = piece.get_component<engine::SpriteRenderer>();
  if (!sr || !sr->sprite) return;
  engine::Affine m = piece.transform.world_matrix();
  Vec2 size = sr->sprite->world_size();
  Lock k;
  engine::Vec3 at = piece.transform.position();
  k.seed = hash32(std::uint32_t(std::lround(at.x * 997)) ^ std::uint32_t(std::lround(at.y * 991)));
  k.length = size.y * std::hypot(m.c, m.d);
  k.half_width = std::max(0.05f, size.x * std::hypot(m.a, m.b) * 0.55f);
  float wet = engine::clamp01((1 - sr->color.r) / (1 - HairPropertyScript::kWetRed));
  k.wet = wet;
  k.texture = hair_texture(palette_for(*sr->sprite), int(std::lround(wet * kWetSteps)));
  auto strip = std::make_shared<engine::Strip>();
  lay(k, *strip);
  if (sr->sprite->pivot.y < 0.5f)
    for (auto& p : strip->points) p.position = {-p.position.x, -p.position.y};
  // A cut piece has no root: it starts as fully as it ends.
  for (auto& p : strip->points) p.color.a = std::max(p.color.a, 0.9f);
  sr->strip = std::move(strip);
}

}  // namespace salon
