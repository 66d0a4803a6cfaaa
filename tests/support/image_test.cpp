// Still images: decoding by signature, PNG and JPEG round trips, resampling and cropping.
#include "support/image.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tamrix::image;
namespace fs = std::filesystem;

// Channel 0 ramps from left to right, channel 1 from top to bottom, and channel 2 is a one-pixel
// checkerboard of 40 and 200. Integer division keeps the ramps below 255: with w = 33 the last
// column holds 32 * 255 / 33 = 247.
RgbImage pattern(std::uint32_t w, std::uint32_t h) {
  RgbImage p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto* px = &p.pixels[(y * w + x) * 3];
      px[0] = static_cast<std::uint8_t>(x * 255 / w);
      px[1] = static_cast<std::uint8_t>(y * 255 / h);
      px[2] = static_cast<std::uint8_t>((x + y) % 2 == 0 ? 40 : 200);
    }
  return p;
}

TEST(Image, PngAndJpegRoundTrips) {
  // The process id keeps test processes running at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("tamrix_image_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const RgbImage p = pattern(33, 17);
  ASSERT_TRUE(write_png_file(dir / "p.png", p));
  auto back = decode_image_file(dir / "p.png");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
  // The fast writer is lossless too.
  ASSERT_TRUE(write_png_file(dir / "fast.png", p, PngCompression::Fast));
  auto fast = decode_image_file(dir / "fast.png");
  ASSERT_TRUE(fast) << fast.error();
  EXPECT_EQ(*fast, p);

  // Only the ramp in channel 0 is compared after the lossy trip. At column 40 it is 40 * 255 / 64
  // = 159, so 147 to 171 passes.
  auto jpeg = encode_jpeg(pattern(64, 48), 85);
  ASSERT_TRUE(jpeg);
  auto decoded = decode_image(*jpeg);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 64U);
  EXPECT_EQ(decoded->height, 48U);
  // Lossy, but the smooth channels come back close.
  EXPECT_NEAR(decoded->pixels[(10 * 64 + 40) * 3], pattern(64, 48).pixels[(10 * 64 + 40) * 3], 12);

  EXPECT_EQ(decode_image("plain text").error(), "not a PNG, JPEG or WebP image");
  // A valid signature alone is not enough: these bytes get past the signature and must fail in the
  // decoder.
  EXPECT_FALSE(decode_image(std::string("\x89PNG\r\n\x1a\n garbage", 16)));
  EXPECT_FALSE(decode_image(std::string("\xff\xd8\xff garbage")));
  EXPECT_FALSE(decode_image_file(dir / "missing.png"));
  EXPECT_FALSE(write_png_file(dir / "no" / "such" / "folder.png", p));
  // A 4 by 4 image needs 48 bytes and this one has none, so the writer has to compare the buffer
  // with the dimensions before reading it.
  EXPECT_FALSE(write_png_file(dir / "bad.png", RgbImage{4, 4, {}}));
  fs::remove_all(dir);
}

TEST(Image, ResizeKeepsFlatColourAndCropClips) {
  // Filter weights that did not sum to one, at the borders too, would shift a flat colour.
  RgbImage flat{50, 30, std::vector<std::uint8_t>(50 * 30 * 3, 77)};
  const RgbImage big = resize_lanczos3(flat, 373, 224);
  ASSERT_EQ(big.pixels.size(), 373U * 224 * 3);
  for (auto v : big.pixels) ASSERT_EQ(v, 77);
  const RgbImage small = resize_lanczos3(flat, 7, 3);
  for (auto v : small.pixels) ASSERT_EQ(v, 77);

  const RgbImage p = pattern(10, 8);
  // The box runs past both edges, leaving 10 - 6 = 4 columns and 8 - 5 = 3 rows.
  const RgbImage c = crop(p, 6, 5, 10, 10);
  EXPECT_EQ(c.width, 4U);
  EXPECT_EQ(c.height, 3U);
  EXPECT_EQ(c.pixels[0], p.pixels[(5 * 10 + 6) * 3]);
  EXPECT_EQ(from_bgr(to_bgr(p).data(), 10, 8, 30), p);
}

}  // namespace
