/*
 * Exercises the engine's base64, JPEG, PNG, SVG and shrinking routines with pictures built in
 * memory. Most tests push a small synthetic image through an encoder and back, then compare it
 * exactly where the format is lossless and within a tolerance for JPEG. Bad input is made by
 * cutting or patching valid files, and a refusal must give an empty result along with a message
 * when an error string is passed. Random data comes from fixed seeds, so a failure can be
 * repeated. The tests share no mutable state and can run in any order; those that need files use a
 * temporary folder of their own.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "harness.h"
#include "platform/image.h"

namespace {

using engine::Image;
using Bytes = std::vector<std::uint8_t>;

Bytes to_bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// Smooth ramps in every channel: the kind of content JPEG reproduces well.
Image gradient(int w, int h) {
  Image img = engine::make_image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      // The last column reaches exactly 255, for example 95 * 255 / 95 at width 96. A one-pixel
      // side would divide by zero, so it takes a constant instead.
      p[0] = static_cast<std::uint8_t>(w > 1 ? x * 255 / (w - 1) : 128);
      p[1] = static_cast<std::uint8_t>(h > 1 ? y * 255 / (h - 1) : 64);
      // x + y peaks at w + h - 2, so the ramp ends at 255 in the bottom right corner. The max
      // covers a 1x1 image, where that sum is 0.
      p[2] = static_cast<std::uint8_t>((x + y) * 255 / std::max(1, w + h - 2));
      p[3] = 255;
    }
  }
  return img;
}

Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  Image img = engine::make_image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
    }
  }
  return img;
}

// Alpha is random as well as colour. The standard fixes the output of mt19937, so a seed gives the
// same picture on every platform.
Image noise(int w, int h, unsigned seed) {
  Image img = engine::make_image(w, h);
  std::mt19937 rng(seed);
  for (auto& v : img.rgba) v = static_cast<std::uint8_t>(rng());
  return img;
}

// Mean absolute difference over the colour channels of two same-sized images.
double mean_rgb_error(const Image& a, const Image& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    // Every fourth byte is alpha and is left out. The divisor matches: 96x64 has 24576 bytes, of
    // which 24576 / 4 * 3 = 18432 are colour. Both images must be the same size and not empty.
    if (i % 4 != 3) sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
  }
  return sum / (a.rgba.size() / 4 * 3);
}

::testing::AssertionResult pixel_near(const Image& img, int x, int y, std::array<int, 4> want,
                                      int tolerance) {
  const std::uint8_t* p = img.pixel(x, y);
  // Stops at the first channel that is off but prints the whole pixel, since the other channels
  // often show what went wrong, such as swapped red and blue. A tolerance of 0 asks for an exact
  // match.
  for (int c = 0; c < 4; ++c) {
    if (std::abs(int(p[c]) - want[c]) > tolerance) {
      return ::testing::AssertionFailure()
             << "pixel (" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1]) << ","
             << int(p[2]) << "," << int(p[3]) << ", want " << want[0] << "," << want[1] << ","
             << want[2] << "," << want[3] << " +-" << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

void write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  // Binary mode keeps platforms that translate line ends from changing image bytes.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------------------------------------
// Base64

TEST(Base64, Rfc4648Vectors) {
  // The lengths 0 to 6 cover each tail twice. For "f", the bits 01100110 split into 011001 and 10
  // padded to 100000, which are Z and g, and two = signs fill the group.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(engine::base64_encode(to_bytes(plain)), encoded) << plain;
    std::string error;
    const auto decoded = engine::base64_decode(encoded, &error);
    ASSERT_TRUE(decoded) << encoded << ": " << error;
    EXPECT_EQ(*decoded, to_bytes(plain)) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::mt19937 rng(7);
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  // Every length 0..300 exercises all three tail shapes against both fast and final paths.
  for (std::size_t len = 0; len <= 300; ++len) {
    Bytes data(len);
    for (auto& v : data) v = static_cast<std::uint8_t>(rng());
    // Random bytes might miss a value, so length 256 uses the table that holds each byte value
    // once.
    if (len == 256) data = all;
    const std::string text = engine::base64_encode(data);
    // Dividing before multiplying rounds up to whole groups: 1 byte gives 3 / 3 * 4 = 4
    // characters, 4 bytes give 6 / 3 * 4 = 8, and 0 bytes give none.
    ASSERT_EQ(text.size(), (len + 2) / 3 * 4);
    const auto back = engine::base64_decode(text);
    ASSERT_TRUE(back) << "length " << len;
    ASSERT_EQ(*back, data) << "length " << len;
  }
}

TEST(Base64, RejectsMalformedText) {
  struct Case {
    std::string_view text;
    std::string_view reason;  // a fragment the error must contain
  };
  // Apart from the first two, each text has a length that is a multiple of 4, so the length check
  // cannot hide the reason being tested. In "Zh==" the h is 100001, whose last four bits belong to
  // no byte and must be zero; g is 100000.
  const Case cases[] = {
      {"Zg=", "multiple of 4"},
      {"Zm9vY", "multiple of 4"},
      {"Zm9v!A==", "invalid character"},
      {"Zm9vZm9\n", "invalid character"},
      {" Zm9", "invalid character"},
      {"Zm-v", "invalid character"},  // URL-safe alphabet is a different encoding
      {"Zm_v", "invalid character"},
      {"\xc3\xa9QQ", "invalid character"},
      {"Zg==Zm9v", "padding"},
      {"Z=g=", "padding"},
      {"Zm=v", "padding"},
      {"====", "padding"},
      {"A===", "padding"},
      {"Zh==", "pad bits"},  // "Zg==" is the only spelling of "f"
      {"Zm9=", "pad bits"},  // "Zm8=" is the only spelling of "fo"
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(engine::base64_decode(c.text, &error)) << c.text;
    // Matching the reason shows that the text failed on the intended check and not on some other
    // one.
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
  EXPECT_FALSE(engine::base64_decode("Zh=="));  // no error sink is fine too
}

// ---------------------------------------------------------------------------------------------
// JPEG

TEST(Jpeg, GradientRoundTripIsCloseAndHonoursQuality) {
  const Image src = gradient(96, 64);
  const auto high = engine::encode_jpeg(src, 95);
  const auto low = engine::encode_jpeg(src, 10);
  ASSERT_TRUE(high && low);
  EXPECT_GT(high->size(), low->size());

  const auto back_high = engine::decode_jpeg(*high);
  const auto back_low = engine::decode_jpeg(*low);
  ASSERT_TRUE(back_high && back_low);
  ASSERT_EQ(back_high->width, 96);
  ASSERT_EQ(back_high->height, 64);
  // Smooth ramps at quality 95 may drift by less than 2 levels out of 255 on average. The low
  // quality has no fixed limit; it only has to be worse.
  EXPECT_LT(mean_rgb_error(src, *back_high), 2.0);
  EXPECT_GT(mean_rgb_error(src, *back_low), mean_rgb_error(src, *back_high));
  // JPEG stores no alpha, so the decoder has to fill in 255 for each pixel.
  for (std::size_t i = 3; i < back_high->rgba.size(); i += 4) ASSERT_EQ(back_high->rgba[i], 255);
}

TEST(Jpeg, OddSizesRoundTrip) {
  // None of these sides is a multiple of the 8-pixel JPEG block, so the encoder must pad and the
  // decoder must crop. 17x9 spills over by a single column and row.
  for (auto [w, h] : {std::pair{1, 1}, {3, 5}, {17, 9}}) {
    const Image src = solid(w, h, 200, 80, 40);
    std::string error;
    const auto jpeg = engine::encode_jpeg(src, 90, &error);
    ASSERT_TRUE(jpeg) << error;
    const auto back = engine::decode_jpeg(*jpeg, 1, &error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->width, w);
    ASSERT_EQ(back->height, h);
    for (int y = 0; y < h; ++y) {
      // A flat colour has no detail to lose, so 6 levels are enough for colour conversion and
      // rounding.
      for (int x = 0; x < w; ++x) EXPECT_TRUE(pixel_near(*back, x, y, {200, 80, 40, 255}, 6));
    }
  }
}

TEST(Jpeg, DctScaledDecodeRoundsSizeUpAndKeepsContent) {
  // Left half red, right half blue, so a shrunk picture must still be red on the left.
  Image src = solid(101, 57, 230, 20, 20);
  for (int y = 0; y < src.height; ++y) {
    // Columns 0 to 50 stay red and 51 to 100 turn blue. Green is 20 in both halves, so only two
    // channels need changing.
    for (int x = 51; x < src.width; ++x) {
      std::uint8_t* p = src.pixel(x, y);
      p[0] = 20, p[2] = 230;
    }
  }
  const auto jpeg = engine::encode_jpeg(src, 90);
  ASSERT_TRUE(jpeg);
  // Sizes round up: 101 / 8 = 12.6 becomes 13 and 57 / 8 = 7.1 becomes 8. Rounding down would lose
  // the partial blocks at the right and bottom edges.
  const std::tuple<int, int, int> expected[] = {{1, 101, 57}, {2, 51, 29}, {4, 26, 15}, {8, 13, 8}};
  for (auto [denom, w, h] : expected) {
    std::string error;
    const auto img = engine::decode_jpeg(*jpeg, denom, &error);
    ASSERT_TRUE(img) << "1/" << denom << ": " << error;
    EXPECT_EQ(img->width, w) << "1/" << denom;
    EXPECT_EQ(img->height, h) << "1/" << denom;
    // The samples sit one pixel in from each side, far from the colour edge. At 1/8 they are
    // columns 1 and 11, while the edge falls near column 6. The tolerance of 30 allows for blur
    // and ringing.
    EXPECT_TRUE(pixel_near(*img, 1, h / 2, {230, 20, 20, 255}, 30)) << "1/" << denom;
    EXPECT_TRUE(pixel_near(*img, w - 2, h / 2, {20, 20, 230, 255}, 30)) << "1/" << denom;
  }
}

TEST(Jpeg, RejectsBadArguments) {
  const Image good = gradient(8, 8);
  Image short_buffer = good;
  // Leaves 255 bytes where 8 * 8 * 4 = 256 are needed. The encoder must compare the buffer with
  // the declared size before it reads any rows.
  short_buffer.rgba.pop_back();
  std::string error;
  EXPECT_FALSE(engine::encode_jpeg(Image{}, 75, &error));
  EXPECT_FALSE(engine::encode_jpeg(short_buffer, 75, &error));
  EXPECT_NE(error.find("bytes"), std::string::npos) << error;
  // 0 and 101 lie just outside the 1 to 100 quality range on either side.
  EXPECT_FALSE(engine::encode_jpeg(good, 0, &error));
  EXPECT_FALSE(engine::encode_jpeg(good, 101, &error));

  const auto jpeg = engine::encode_jpeg(good);
  ASSERT_TRUE(jpeg);
  for (int denom : {0, 3, 16, -2}) {
    // Clearing first means a message left by an earlier call cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(engine::decode_jpeg(*jpeg, denom, &error)) << denom;
    EXPECT_FALSE(error.empty());
  }
}

// ---------------------------------------------------------------------------------------------
// PNG

TEST(Png, RoundTripIsExactIncludingTransparentColours) {
  // Random alpha, including 0 with non-zero colour: any premultiplication would destroy it.
  const Image src = noise(37, 23, 11);
  std::string error;
  const auto png = engine::encode_png(src, &error);
  ASSERT_TRUE(png) << error;
  const auto back = engine::decode_png(*png, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width, 37);
  EXPECT_EQ(back->height, 23);
  EXPECT_EQ(back->rgba, src.rgba);
}

TEST(Png, DecodesGreyAndGreyAlphaToRgba) {
  // PNGs from other tools often are not RGBA; they must come out expanded, not misread.
  const int w = 5, h = 3;
  struct Kind {
    png_uint_32 format;
    int channels;
  };
  for (Kind kind : {Kind{PNG_FORMAT_GRAY, 1}, Kind{PNG_FORMAT_GA, 2}}) {
    std::vector<std::uint8_t> pixels(w * h * kind.channels);
    // Steps of 17 keep neighbouring bytes different, so a wrong offset shows. In the two-channel
    // case the values wrap past 255: byte 16 is 272 - 256 = 16.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 17);
    png_image image{};
    // libpng's simplified API requires the caller to set the version and leave the other
    // bookkeeping fields zero.
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = kind.format;
    png_alloc_size_t size = 0;
    // This is a macro that takes the struct itself, not its address. It runs the encoder without
    // an output buffer to learn the size, and the call below then writes the data. A row stride of
    // 0 means tightly packed rows.
    ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
    Bytes file(size);
    ASSERT_TRUE(
        png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr));
    file.resize(size);

    std::string error;
    const auto img = engine::decode_png(file, &error);
    ASSERT_TRUE(img) << error;
    ASSERT_EQ(img->width, w);
    ASSERT_EQ(img->height, h);
    for (int i = 0; i < w * h; ++i) {
      // With two channels, pixel 3 takes its grey from byte 6 (102) and its alpha from byte 7
      // (119). Plain grey has no alpha and must come out opaque.
      const std::uint8_t grey = pixels[i * kind.channels];
      const std::uint8_t alpha = kind.channels == 2 ? pixels[i * 2 + 1] : 255;
      const std::uint8_t* p = img->rgba.data() + i * 4;
      EXPECT_EQ(p[0], grey);
      EXPECT_EQ(p[1], grey);
      EXPECT_EQ(p[2], grey);
      EXPECT_EQ(p[3], alpha);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Corrupt input, for every decoder

TEST(Decoders, RejectGarbageAndTruncatedData) {
  // Noise makes the entropy-coded scan most of the file, so halving it cuts inside the scan.
  const Bytes jpeg = *engine::encode_jpeg(noise(64, 48, 4), 90);
  const Bytes png = *engine::encode_png(noise(64, 48, 3));
  // The fixed seed matters here: fresh random bytes could now and then begin like a real signature
  // and send the test down another path.
  Bytes garbage(500);
  std::mt19937 rng(5);
  for (auto& v : garbage) v = static_cast<std::uint8_t>(rng());
  Bytes png_bad_crc = png;
  // Noise hardly compresses, so the middle of the file lies in pixel data. One flipped bit there
  // leaves the structure whole and breaks the chunk's checksum.
  png_bad_crc[png.size() / 2] ^= 0x40;
  // Twenty bytes get past the start marker but are far too few for the tables and frame header a
  // decoder needs.
  Bytes jpeg_header_only(jpeg.begin(), jpeg.begin() + 20);

  using Decoder = std::function<std::optional<Image>(std::span<const std::uint8_t>, std::string*)>;
  // The wrappers give the three decoders one signature so that a single table can drive them. The
  // JPEG one fixes the scale at full size.
  const Decoder jpeg_decoder = [](auto b, auto e) { return engine::decode_jpeg(b, 1, e); };
  const Decoder png_decoder = [](auto b, auto e) { return engine::decode_png(b, e); };
  const Decoder any_decoder = [](auto b, auto e) { return engine::decode_image(b, e); };
  struct Case {
    const char* name;
    Decoder decode;
    Bytes bytes;
  };
  // The swapped-format rows check that a specific decoder does not quietly accept the other
  // format. The "any" rows check that a failure behind the signature dispatch still reaches the
  // caller with its message.
  const Case cases[] = {
      {"jpeg: empty", jpeg_decoder, {}},
      {"jpeg: garbage", jpeg_decoder, garbage},
      {"jpeg: header only", jpeg_decoder, jpeg_header_only},
      {"jpeg: truncated", jpeg_decoder, Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"jpeg: given a png", jpeg_decoder, png},
      {"png: empty", png_decoder, {}},
      {"png: garbage", png_decoder, garbage},
      {"png: signature only", png_decoder, Bytes(png.begin(), png.begin() + 8)},
      {"png: truncated", png_decoder, Bytes(png.begin(), png.begin() + png.size() / 2)},
      {"png: corrupt data", png_decoder, png_bad_crc},
      {"png: given a jpeg", png_decoder, jpeg},
      {"any: unknown signature", any_decoder, garbage},
      {"any: truncated jpeg", any_decoder, Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)},
      {"any: truncated png", any_decoder, Bytes(png.begin(), png.begin() + png.size() / 2)},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(c.decode(c.bytes, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// PNG chunk checksum, so a patched header still reads as a well-formed file.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only if the bit shifted out was 1.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// Writes the n low bytes of v, highest first, over existing bytes; the vector does not grow, so at
// + n must fit. 60000 is 0xEA60, so with n = 2 it stores EA and then 60.
void put_be(Bytes& b, std::size_t at, std::uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}

// A small file that declares a vast picture is refused from its header, before the buffer for
// the picture is made; image_size reads the declaration alone.
TEST(Decoders, DeclaredSizesAreCheckedBeforeDecoding) {
  Bytes jpeg = *engine::encode_jpeg(noise(64, 48, 4), 90);
  // Starts after the two-byte start marker and hops from segment to segment. The stored length
  // counts its own two bytes but not the marker, so a length of 16 means a step of 18. The walk
  // ends at FF C0, the baseline frame header, which the encoded file must contain.
  std::size_t sof = 2;
  while (!(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
    sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
  // The marker, the length and the precision byte take 2 + 2 + 1 = 5 bytes, which puts the height
  // at 5 and the width at 7.
  put_be(jpeg, sof + 5, 60000, 2);  // height
  put_be(jpeg, sof + 7, 60000, 2);  // width
  int w = 0, h = 0;
  ASSERT_TRUE(engine::image_size(jpeg, &w, &h));
  EXPECT_EQ(w, 60000);
  EXPECT_EQ(h, 60000);
  // At 1/8 the output would be only 7500x7500, but the message must still name the full declared
  // size, so scaling down does not get round the limit.
  for (int denom : {1, 8}) {
    std::string error;
    EXPECT_FALSE(engine::decode_jpeg(jpeg, denom, &error)) << denom;
    EXPECT_NE(error.find("declared image size 60000x60000 exceeds"), std::string::npos) << error;
  }

  // A flat picture compresses to a tiny file, yet the patched header claims 30000 * 2000 =
  // 60,000,000 pixels.
  Bytes png = *engine::encode_png(solid(64, 48, 9, 9, 9));
  // The 8-byte signature, 4-byte chunk length and 4-byte type come first, so the width starts at
  // byte 16 and the height at 20.
  put_be(png, 16, 30000, 4);  // IHDR width
  put_be(png, 20, 2000, 4);   // IHDR height
  // The checksum covers the type and the 13 header bytes, 17 in all from byte 12, and is stored
  // right after them at 29. If it were left stale, the file could be refused for its checksum
  // before its size was judged.
  put_be(png, 29, crc32(&png[12], 17), 4);
  ASSERT_TRUE(engine::image_size(png, &w, &h));
  EXPECT_EQ(w, 30000);
  EXPECT_EQ(h, 2000);
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one braced list.
  for (auto decode : {+[](const Bytes&b, std::string*e) { return engine::decode_png(b, e); },
                      +[](const Bytes&b, std::string*e) { return engine::decode_image(b, e); }}) {
    std::string error;
    EXPECT_FALSE(decode(png, &error));
    EXPECT_NE(error.find("declares 30000x2000 pixels, more than its"), std::string::npos) << error;
  }

  std::string error;
  EXPECT_FALSE(engine::image_size(to_bytes("GIF89a"), &w, &h, &error));
  EXPECT_NE(error.find("neither PNG nor JPEG"), std::string::npos);
}

TEST(Images, ShrinkAveragesEachBlockAndRoundsTheSizeUp) {
  Image img = engine::make_image(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      std::uint8_t* p = img.pixel(x, y);
      // Red depends only on x and green only on y, so each expected average below shows which
      // columns and rows went into it.
      p[0] = static_cast<std::uint8_t>(10 * x), p[1] = static_cast<std::uint8_t>(100 * y);
      p[2] = 7, p[3] = x < 2 ? 255 : 0;
    }
  const Image small = engine::shrink_image(img, 2);
  ASSERT_EQ(small.width, 3);
  ASSERT_EQ(small.height, 2);
  // Columns 0 and 1 average (0 + 10) / 2 = 5 and rows 0 and 1 average (0 + 100) / 2 = 50.
  EXPECT_TRUE(pixel_near(small, 0, 0, {5, 50, 7, 255}, 0));
  // Columns 2 and 3 are fully transparent but still average to 25: colour is not weighted by
  // alpha. The last block holds just pixel (4, 2), so it keeps 40 and 200 undiluted.
  EXPECT_TRUE(pixel_near(small, 1, 0, {25, 50, 7, 0}, 0));
  EXPECT_TRUE(pixel_near(small, 2, 1, {40, 200, 7, 0}, 0))
      << "a partial block averages what it has";
  EXPECT_EQ(engine::shrink_image(img, 1).rgba, img.rgba);
}

TEST(Decoders, DecodeImagePicksTheCodecBySignature) {
  const Image src = noise(9, 7, 1);
  const auto from_png = engine::decode_image(*engine::encode_png(src));
  ASSERT_TRUE(from_png);
  EXPECT_EQ(from_png->rgba, src.rgba);
  // JPEG is lossy, so only the size is compared here, while the PNG above must match byte for
  // byte.
  const auto from_jpeg = engine::decode_image(*engine::encode_jpeg(gradient(9, 7)));
  ASSERT_TRUE(from_jpeg);
  EXPECT_EQ(from_jpeg->width, 9);
  EXPECT_EQ(from_jpeg->height, 7);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(ImageFiles, SaveAndLoadRoundTrip) {
  harness::TempDir dir{"test_image"};
  const Image src = noise(12, 10, 2);
  std::string error;
  ASSERT_TRUE(engine::save_png(src, dir.file("a.png"), &error)) << error;
  const auto back = engine::load_image_file(dir.file("a.png"), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->rgba, src.rgba);

  // The extension does not decide the codec: a JPEG saved under a .png name still loads.
  write_file(dir.file("photo.png"), *engine::encode_jpeg(gradient(12, 10)));
  const auto photo = engine::load_image_file(dir.file("photo.png"), &error);
  ASSERT_TRUE(photo) << error;
  EXPECT_EQ(photo->width, 12);
}

TEST(ImageFiles, ReportsMissingAndUnwritablePaths) {
  harness::TempDir dir{"test_image"};
  std::string error;
  EXPECT_FALSE(engine::load_image_file(dir.file("missing.png"), &error));
  // The message has to name the path, so that a log line alone shows which picture is missing.
  EXPECT_NE(error.find("missing.png"), std::string::npos) << error;
  error.clear();
  // Saving does not create missing parent folders; it fails and says so.
  EXPECT_FALSE(engine::save_png(gradient(2, 2), dir.file("no/such/dir/x.png"), &error));
  EXPECT_FALSE(error.empty());
  // This file can be read but holds no picture, so the failure has to come from decoding and not
  // from opening.
  write_file(dir.file("text.png"), to_bytes("hello"));
  EXPECT_FALSE(engine::load_image_file(dir.file("text.png"), &error));
}

// ---------------------------------------------------------------------------------------------
// SVG

constexpr std::string_view kRedRect =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6">)"
    R"(<rect x="2" y="1" width="4" height="3" fill="#ff0000"/></svg>)";

TEST(Svg, RedRectOnTransparent) {
  std::string error;
  const auto img = engine::rasterize_svg(kRedRect, 1.0f, &error);
  ASSERT_TRUE(img) << error;
  ASSERT_EQ(img->width, 8);
  ASSERT_EQ(img->height, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      // x = 2 with width 4 covers columns 2 to 5, and y = 1 with height 3 covers rows 1 to 3. The
      // edges lie on pixel boundaries, so nothing is blended and the tolerance can be 0.
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_TRUE(
          pixel_near(*img, x, y, inside ? std::array{255, 0, 0, 255} : std::array{0, 0, 0, 0}, 0));
    }
  }
}

TEST(Svg, ScaleSetsTheOutputSize) {
  // Sizes round up from 8x6: at 0.3 that is 2.4 and 1.8, giving 3x2, and at 1.1 the height 6.6
  // becomes 7.
  const std::tuple<float, int, int> cases[] = {
      {2.5f, 20, 15},
      {0.5f, 4, 3},
      {1.1f, 9, 7},  // 8 * 1.1f is a hair above 8.8
      {0.3f, 3, 2},
  };
  for (auto [scale, w, h] : cases) {
    std::string error;
    const auto img = engine::rasterize_svg(kRedRect, scale, &error);
    ASSERT_TRUE(img) << scale << ": " << error;
    EXPECT_EQ(img->width, w) << scale;
    EXPECT_EQ(img->height, h) << scale;
  }
  // 10 * 1.1f rounds to 11.0000002 in floats; that must not grow a column.
  const auto ten = engine::rasterize_svg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)", 1.1f);
  ASSERT_TRUE(ten);
  EXPECT_EQ(ten->width, 11);
  // The content scales with the canvas: at 2.5x the rect spans x 5..15, y 2.5..10.
  const auto big = engine::rasterize_svg(kRedRect, 2.5f);
  ASSERT_TRUE(big);
  // The samples are the first and last fully covered columns, 5 and 14, and their neighbours just
  // outside. Row 2 is only half covered because the rect starts at 2.5, so it is avoided.
  EXPECT_TRUE(pixel_near(*big, 5, 3, {255, 0, 0, 255}, 0));
  EXPECT_TRUE(pixel_near(*big, 14, 9, {255, 0, 0, 255}, 0));
  EXPECT_TRUE(pixel_near(*big, 4, 3, {0, 0, 0, 0}, 0));
  EXPECT_TRUE(pixel_near(*big, 15, 9, {0, 0, 0, 0}, 0));
}

TEST(Svg, TranslucentFillComesOutStraightRgba) {
  // Half-transparent orange: cairo stores it premultiplied as BGRA words; we must hand back
  // the original colour in RGBA order.
  const auto img = engine::rasterize_svg(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
      R"(<rect width="4" height="4" fill="#c86432" fill-opacity="0.5"/></svg>)");
  ASSERT_TRUE(img);
  // #c86432 is 200, 100, 50, and half opacity gives an alpha near 128. Premultiplied storage holds
  // roughly 100, 50, 25, and scaling back up can miss by a level or two, hence the tolerance.
  EXPECT_TRUE(pixel_near(*img, 2, 2, {200, 100, 50, 128}, 2));
}

TEST(Svg, ViewBoxOnlyDocumentUsesViewBoxSize) {
  const auto img =
      engine::rasterize_svg(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 12 20">)"
                            R"(<rect x="6" width="6" height="20" fill="#0000ff"/></svg>)",
                            2.0f);
  ASSERT_TRUE(img);
  // With no width or height given, the 12x20 view box sets the size, and scale 2 doubles it. The
  // rect's left edge moves from 6 to 12, so column 5 stays clear and column 18 is blue.
  EXPECT_EQ(img->width, 24);
  EXPECT_EQ(img->height, 40);
  EXPECT_TRUE(pixel_near(*img, 5, 20, {0, 0, 0, 0}, 0));
  EXPECT_TRUE(pixel_near(*img, 18, 20, {0, 0, 255, 255}, 0));
}

TEST(Svg, TemplateFillRecoloursAStrand) {
  // The colour appears twice, once opaque and once at half opacity, so a fill that replaced only
  // the first placeholder would fail on the right half.
  const std::string_view strand =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">)"
      R"(<rect width="2" height="2" fill="{{COLOR}}"/>)"
      R"(<rect x="2" width="2" height="2" fill="{{COLOR}}" opacity="0.5"/></svg>)";
  for (auto [value, rgb] : {std::pair{"#00ff00", std::array{0, 255, 0}},
                            std::pair{"#3366cc", std::array{0x33, 0x66, 0xcc}}}) {
    std::string error;
    const auto img =
        engine::rasterize_svg(engine::fill_svg_template(strand, "{{COLOR}}", value), 1.0f, &error);
    ASSERT_TRUE(img) << value << ": " << error;
    EXPECT_TRUE(pixel_near(*img, 0, 0, {rgb[0], rgb[1], rgb[2], 255}, 0)) << value;
    EXPECT_TRUE(pixel_near(*img, 3, 1, {rgb[0], rgb[1], rgb[2], 128}, 2)) << value;
  }
}

TEST(Svg, FillTemplateReplacesEveryOccurrenceOnce) {
  struct Case {
    std::string_view text, placeholder, value, want;
  };
  // An empty placeholder would match at every position, so it has to mean that nothing is
  // replaced. An unfinished one such as "{{C}" is ordinary text.
  const Case cases[] = {
      {"a{{C}}b{{C}}c", "{{C}}", "#fff", "a#fffb#fffc"},
      {"{{C}}{{C}}", "{{C}}", "x", "xx"},
      {"no placeholder", "{{C}}", "x", "no placeholder"},
      {"{{C}}", "{{C}}", "[{{C}}]", "[{{C}}]"},  // the value is not searched again
      {"{{C}", "{{C}}", "x", "{{C}"},
      {"keep", "", "x", "keep"},
      {"{{C}}", "{{C}}", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::fill_svg_template(c.text, c.placeholder, c.value), c.want) << c.text;
  }
}

TEST(Svg, RejectsInvalidDocumentsAndScales) {
  // Beyond broken XML, these cover sizes that cannot be used: zero width, percentages with nothing
  // to be a percentage of, and a canvas of 10,000,000,000 pixels, which would need 40 GB at four
  // bytes each.
  const std::string_view documents[] = {
      "",
      "this is not xml",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100%" height="100%"/>)",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000"/>)",
  };
  for (std::string_view doc : documents) {
    std::string error;
    EXPECT_FALSE(engine::rasterize_svg(doc, 1.0f, &error)) << doc;
    EXPECT_FALSE(error.empty()) << doc;
  }
  // NAN makes every ordered comparison false, so a plain scale <= 0 test would let it through.
  // 1e-6 is positive and finite but shrinks the 8-pixel width to 0.000008, which must be refused,
  // not rounded up to one pixel.
  for (float scale : {0.0f, -1.0f, NAN, INFINITY, 1e-6f}) {
    std::string error;
    EXPECT_FALSE(engine::rasterize_svg(kRedRect, scale, &error)) << scale;
    EXPECT_FALSE(error.empty()) << scale;
  }
}

TEST(Svg, FilesResolveNeighboursButTextLoadsNothingExternal) {
  harness::TempDir dir{"test_image"};
  ASSERT_TRUE(engine::save_png(solid(4, 4, 0, 0, 255), dir.file("dot.png")));
  const std::string relative = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                               R"(<image href="dot.png" width="4" height="4"/></svg>)";
  write_file(dir.file("strand.svg"), to_bytes(relative));
  std::string error;
  // The relative href resolves against the folder that holds the SVG, so dot.png is found whatever
  // the working directory is.
  const auto from_file = engine::rasterize_svg_file(dir.file("strand.svg"), 1.0f, &error);
  ASSERT_TRUE(from_file) << error;
  EXPECT_TRUE(pixel_near(*from_file, 2, 2, {0, 0, 255, 255}, 0));

  const std::string absolute = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
                               R"(<image href="file://)" +
                               dir.file("dot.png") + R"(" width="4" height="4"/></svg>)";
  // The same picture named by an absolute file URL is ignored when the SVG comes as text. That is
  // not an error: the document still renders and the image area stays transparent.
  const auto from_text = engine::rasterize_svg(absolute, 1.0f, &error);
  ASSERT_TRUE(from_text) << error;
  EXPECT_TRUE(pixel_near(*from_text, 2, 2, {0, 0, 0, 0}, 0));

  EXPECT_FALSE(engine::rasterize_svg_file(dir.file("absent.svg"), 1.0f, &error));
  EXPECT_NE(error.find("absent.svg"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------
// Concurrency: the album decodes on worker threads, so parallel calls must match serial ones.

TEST(ImageThreads, ParallelCallsMatchSerialResults) {
  // The expected results are computed on one thread first. The workers only read them, so they
  // need no lock.
  const Image photo = gradient(160, 120);
  const Bytes jpeg = *engine::encode_jpeg(photo, 80);
  const Image jpeg_pixels = *engine::decode_jpeg(jpeg, 2);
  const Image png_src = noise(40, 30, 9);
  const Bytes png = *engine::encode_png(png_src);
  const Image svg = *engine::rasterize_svg(kRedRect, 3.0f);
  const std::string text = engine::base64_encode(jpeg);

  constexpr int kThreads = 8, kRounds = 10;
  // Each thread writes to its own slot, so no lock is needed, and the assertions stay on the main
  // thread after the joins.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        int& bad = mismatches[t];
        const auto j = engine::encode_jpeg(photo, 80);
        // The encoded bytes are compared, not just the pixels, so the encoder must be
        // deterministic. Testing !j first avoids dereferencing an empty result.
        bad += !j || *j != jpeg;
        const auto d = engine::decode_jpeg(jpeg, 2);
        bad += !d || d->rgba != jpeg_pixels.rgba;
        const auto p = engine::decode_png(*engine::encode_png(png_src));
        bad += !p || p->rgba != png_src.rgba;
        const auto s = engine::rasterize_svg(kRedRect, 3.0f);
        bad += !s || s->rgba != svg.rgba;
        const auto b = engine::base64_decode(text);
        bad += !b || *b != jpeg;
        bad += engine::decode_png(jpeg).has_value();  // error paths run in parallel too
      }
    });
  }
  // All threads must be joined before their slots are read, and destroying a thread that is still
  // joinable would terminate the process.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
