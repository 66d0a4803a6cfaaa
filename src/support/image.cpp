#include "support/image.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace tamrix::image {

namespace {

constexpr double LANCZOS_RADIUS = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double lanczos3(double x) { return std::abs(x) < LANCZOS_RADIUS ? sinc(x) * sinc(x / LANCZOS_RADIUS) : 0.0; }

// One output sample's source taps and weights (normalised), for a resize of `in` samples to `out`.
struct Taps {
  int first = 0;
  std::vector<double> weights;
};

std::vector<Taps> taps_for(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(in) / out;
  const double support = scale > 1.0 ? LANCZOS_RADIUS * scale : LANCZOS_RADIUS;
  const double stretch = scale > 1.0 ? scale : 1.0;
  std::vector<Taps> all(out);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const int left = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int right = std::min(static_cast<int>(in), static_cast<int>(std::ceil(centre + support)));
    Taps t;
    t.first = left;
    double sum = 0.0;
    for (int i = left; i < right; ++i) {
      const double w = lanczos3((i + 0.5 - centre) / stretch);
      t.weights.push_back(w);
      sum += w;
    }
    if (sum != 0.0)
      for (double& w : t.weights) w /= sum;
    all[o] = std::move(t);
  }
  return all;
}

std::uint8_t to_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Result<RgbImage> decode_image(const std::filesystem::path& file) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(file.c_str(), &w, &h, &channels, 3);
  if (data == nullptr) return failure(stbi_failure_reason() ? stbi_failure_reason() : "unknown image error");
  RgbImage out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
               std::vector<std::uint8_t>(data, data + static_cast<std::size_t>(w) * h * 3)};
  stbi_image_free(data);
  return out;
}

Result<std::pair<std::uint32_t, std::uint32_t>> image_dimensions(const std::filesystem::path& file) {
  int w = 0, h = 0, channels = 0;
  if (stbi_info(file.c_str(), &w, &h, &channels) == 0)
    return failure(stbi_failure_reason() ? stbi_failure_reason() : "unknown image error");
  return std::pair{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

Status write_png(const std::filesystem::path& file, const RgbImage& image) {
  if (stbi_write_png(file.c_str(), static_cast<int>(image.width), static_cast<int>(image.height), 3, image.pixels.data(),
                     static_cast<int>(image.width * 3)) == 0)
    return failure("cannot write PNG file");
  return {};
}

RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t r = 0; r < height; ++r)
    std::copy_n(image.pixels.begin() + ((static_cast<std::size_t>(y) + r) * image.width + x) * 3, width * 3,
                out.pixels.begin() + static_cast<std::size_t>(r) * width * 3);
  return out;
}

RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  const auto cols = taps_for(image.width, width);
  const auto rows = taps_for(image.height, height);
  // Horizontal pass into doubles, then vertical into bytes.
  std::vector<double> wide(static_cast<std::size_t>(image.height) * width * 3);
  for (std::uint32_t r = 0; r < image.height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        double v = 0.0;
        for (std::size_t k = 0; k < cols[c].weights.size(); ++k)
          v += cols[c].weights[k] * image.pixels[(static_cast<std::size_t>(r) * image.width + cols[c].first + k) * 3 + ch];
        wide[(static_cast<std::size_t>(r) * width + c) * 3 + ch] = v;
      }
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c)
      for (int ch = 0; ch < 3; ++ch) {
        double v = 0.0;
        for (std::size_t k = 0; k < rows[r].weights.size(); ++k)
          v += rows[r].weights[k] * wide[((rows[r].first + k) * width + c) * 3 + ch];
        out.pixels[(static_cast<std::size_t>(r) * width + c) * 3 + ch] = to_byte(v);
      }
  return out;
}

}  // namespace tamrix::image
