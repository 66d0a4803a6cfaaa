// Images: decoding any common still format into 8-bit RGB, writing PNG, cropping, and resizing with a
// Lanczos filter of radius 3. One place for pixels, so the face kit and the thumbnails read a frame the
// same way.
//
// Thread-safety: pure functions of their arguments (the decoder keeps no state between calls).
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace tamrix::image {

// Row-major RGB, three bytes a pixel.
struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The decoder's own reason on failure ("can't fopen", "unknown image type", ...).
Result<RgbImage> decode_image(const std::filesystem::path& file);
// Width and height from the file's header alone.
Result<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(const std::filesystem::path& file);
Status write_png(const std::filesystem::path& file, const RgbImage& image);

// The rectangle must lie inside the image.
RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
// To exactly width x height (the aspect ratio follows the target), Lanczos-3 in each direction.
RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace tamrix::image
