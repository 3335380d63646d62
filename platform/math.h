// Small value types shared by every engine facility.
#pragma once
#include <cmath>
#include <cstdint>

namespace engine {

struct Vec2 {
  float x = 0, y = 0;
  Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  Vec2 operator*(float s) const { return {x * s, y * s}; }
  // Compares components exactly, with no tolerance, so results of different float arithmetic may
  // differ.
  bool operator==(const Vec2&) const = default;
  float length() const { return std::sqrt(x * x + y * y); }
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  bool operator==(const Vec3&) const = default;
  Vec2 xy() const { return {x, y}; }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  bool operator==(const Color&) const = default;
};

// Axis-aligned rectangle: x, y is the minimum corner.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  // All four edges count as inside, so rectangles sharing an edge both contain its points; a
  // negative w or h contains nothing.
  bool contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
  Vec2 center() const { return {x + w * 0.5f, y + h * 0.5f}; }
  bool operator==(const Rect&) const = default;
};

// 2D affine map: p' = (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Leaves out tx and ty, as directions and offsets must not shift with the origin.
  Vec2 apply_vector(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  // The product applies o first, then this map: a move by 5 times a scale by 2 takes x = 1 to 7,
  // the reverse order to 12.
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  // A map with zero determinant yields the identity, so Transform::to_local then returns its point
  // unchanged.
  Affine inverse() const {
    float det = a * d - b * c;
    if (det == 0) return {};
    float inv = 1.0f / det;
    Affine r{d * inv, -b * inv, -c * inv, a * inv, 0, 0};
    // Undoes the translation through the inverted linear part: scale 2 with tx 6 gives -3, taking
    // 10 back to 2.
    r.tx = -(r.a * tx + r.c * ty);
    r.ty = -(r.b * tx + r.d * ty);
    return r;
  }
};

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;

// NaN fails both comparisons and comes back as NaN.
inline float clamp01(float v) {
  return v < 0 ? 0 : (v > 1 ? 1 : v);
}
// t is not clamped, so values outside 0..1 extrapolate.
inline float lerp(float a, float b, float t) {
  return a + (b - a) * t;
}

}  // namespace engine
