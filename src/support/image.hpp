// Still images: 8-bit RGB pictures decoded from PNG, JPEG and WebP files, written as PNG files or
// JPEG bytes, and resampled.
//
// Decoding looks at the file's first bytes, not its name, so a keyframe saved under any name reads
// the same. Every picture is converted to packed RGB (3 bytes a pixel, no row padding): grey and
// palette images are expanded, alpha is dropped, 16-bit samples keep their high byte. Failures are
// plain English texts from the codec ("not a PNG, JPEG or WebP image", libpng's own message, ...),
// which callers put inside their own messages.
//
// Resampling is separable three-lobe Lanczos (the filter keyframe preprocessing asks for), widened
// by the shrink factor so that shrinking averages instead of aliasing.
//
// Thread-safety: no shared state; every call owns its codec objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::image {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 3 bytes, rows packed
  bool operator==(const RgbImage&) const = default;
};

// PNG, JPEG or WebP bytes, told apart by their signature.
Result<RgbImage> decode_image(std::string_view bytes);
Result<RgbImage> decode_image_file(const std::filesystem::path& path);

// How hard the PNG writer compresses: Fast costs about a quarter more bytes for a several times
// quicker write, for pictures made by the hundred and read back by the program.
enum class PngCompression { Small, Fast };
// An 8-bit RGB PNG, written in place (a file of that name is overwritten).
Status write_png_file(const std::filesystem::path& path, const RgbImage& image,
                      PngCompression compression = PngCompression::Small);
// Baseline JPEG bytes at `quality` (1..100).
Result<std::string> encode_jpeg(const RgbImage& image, int quality);

// Three-lobe Lanczos resampling to width x height (both at least 1).
RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height);
// The columns [x, x + width) and rows [y, y + height), clipped to the picture.
RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// BGR bytes (rows `stride` bytes apart) as an RGB picture.
RgbImage from_bgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, std::size_t stride);
// The picture's bytes in B, G, R order.
std::vector<std::uint8_t> to_bgr(const RgbImage& image);

}  // namespace tamrix::image
