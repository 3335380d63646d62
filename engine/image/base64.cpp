/*
 * Turns bytes into padded base64 text and back. The encoder packs three bytes into 24 bits and
 * cuts them into four 6-bit indexes into the alphabet; the decoder reverses this with a lookup
 * table built from the same alphabet at compile time. Decoding is strict: white space, missing
 * padding and stray bits are refused, so a text that decodes is exactly the one the encoder makes
 * from the result. Failures are reported with the offset of the offending character where there is
 * one.
 */
#include <array>
#include <exception>

#include "engine/image/image_internal.h"
#include "platform/image.h"

namespace engine {

using image_detail::fail;

namespace {

// A character's position is its value, from 0 for 'A' to 63 for '/'; both directions depend on
// this order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for alphabet characters, 0xff for everything else (including '='), so one OR over
// four lookups tells whether a whole quad is clean.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = 0xff;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// Gives '*' as "0x2a '*'", but a newline only as "0x0a", so that control and non-ASCII bytes do
// not end up raw in a message.
std::string describe_char(char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  std::string s = "0x";
  s += kHex[u >> 4];
  s += kHex[u & 15];
  if (u >= 0x20 && u < 0x7f) s += std::string(" '") + c + "'";
  return s;
}

// Explains why the character at `i` is not a data character.
std::string char_error(std::string_view text, std::size_t i) {
  if (text[i] == '=') return "padding '=' at offset " + std::to_string(i) + " before the end";
  return "invalid character " + describe_char(text[i]) + " at offset " + std::to_string(i);
}

// Explains why the quad starting at `offset` failed the fast check.
std::string quad_error(std::string_view text, std::size_t offset) {
  // The fast check only knows that one of the four failed; this slower search finds the first.
  for (std::size_t i = offset; i < offset + 4; ++i) {
    if (kDecode[static_cast<unsigned char>(text[i])] == 0xff) return char_error(text, i);
  }
  return "invalid quad at offset " + std::to_string(offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  // Filled with '=' beforehand, so the tail below writes only its data characters. Four bytes need
  // (4 + 2) / 3 * 4 = 8 characters.
  std::string out((n + 2) / 3 * 4, '=');
  const std::uint8_t* in = bytes.data();
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, o += 4) {
    // "Man" is 0x4d616e, which splits into 19, 22, 5 and 46 and gives "TWFu".
    const std::uint32_t v =
        (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = n - i; rest > 0) {
    // The missing bytes count as zero, which the decoder insists on. A lone 'M' gives 19 and 16,
    // so "TQ==".
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, std::string* error) {
  constexpr std::string_view kCall = "base64_decode";
  const std::size_t n = text.size();
  if (n % 4 != 0) {
    return fail(error, kCall, "length " + std::to_string(n) + " is not a multiple of 4");
  }
  // Empty text is a success with no bytes; returning here also keeps the look at the last
  // characters below within the text.
  if (n == 0) return std::vector<std::uint8_t>{};

  // At most two '=' count as padding. In "A===" the one at offset 1 is therefore treated as data
  // and refused below.
  const std::size_t pad = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
  try {
    std::vector<std::uint8_t> out(n / 4 * 3 - pad);
    std::uint8_t* o = out.data();
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Only the last quad may be padded, so the loop can write three bytes for each quad before it.
    const std::size_t last = n - 4;
    for (std::size_t i = 0; i < last; i += 4, o += 3) {
      const std::uint8_t a = kDecode[s[i]], b = kDecode[s[i + 1]], c = kDecode[s[i + 2]],
                         d = kDecode[s[i + 3]];
      // Valid values stay below 64, so bit 7 is set only if at least one lookup gave 0xff.
      if ((a | b | c | d) & 0x80) return fail(error, kCall, quad_error(text, i));
      const std::uint32_t v =
          (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
      o[0] = static_cast<std::uint8_t>(v >> 16);
      o[1] = static_cast<std::uint8_t>(v >> 8);
      o[2] = static_cast<std::uint8_t>(v);
    }

    // The final quad carries the padding; pad bits must be zero so that every byte string
    // has exactly one accepted encoding.
    for (std::size_t i = last; i < n - pad; ++i) {
      if (kDecode[s[i]] == 0xff) return fail(error, kCall, char_error(text, i));
    }
    const std::uint8_t a = kDecode[s[last]], b = kDecode[s[last + 1]];
    // Padding counts as zero here, because the table would give 0xff for '='.
    const std::uint8_t c = pad == 2 ? 0 : kDecode[s[last + 2]];
    const std::uint8_t d = pad >= 1 ? 0 : kDecode[s[last + 3]];
    // Two characters carry 12 bits for one byte, so the low four must be zero: "TQ==" passes with
    // 16, "TR==" fails with 17.
    if (pad == 2 && (b & 0x0f) != 0) {
      return fail(error, kCall,
                  "non-zero pad bits in character at offset " + std::to_string(last + 1));
    }
    // Three characters carry 18 bits for two bytes, leaving two spare: "TWE=" passes, "TWF=" does
    // not.
    if (pad == 1 && (c & 0x03) != 0) {
      return fail(error, kCall,
                  "non-zero pad bits in character at offset " + std::to_string(last + 2));
    }
    const std::uint32_t v =
        (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<std::uint8_t>(v >> 16);
    // The buffer is shorter by the padding, so writing these bytes regardless would run past its
    // end.
    if (pad < 2) o[1] = static_cast<std::uint8_t>(v >> 8);
    if (pad < 1) o[2] = static_cast<std::uint8_t>(v);
    return out;
  } catch (const std::exception& e) {
    return fail(error, kCall, e.what());
  }
}

}  // namespace engine
