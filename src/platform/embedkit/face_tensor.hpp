// The few tensor operations the face networks are made of, on one image at a time: height x width x
// channels floats, channels fastest (the layout the trained weights were made for). Filters are
// [height][width][in][out], depthwise filters [height][width][channels].
//
// Padding follows the trained graphs: "same" puts the odd extra row and column at the bottom and the
// right, and pooling never counts padded cells. The inner loops are compiled with optimisation even in
// debug builds (see CMakeLists.txt), since a network test runs them hundreds of millions of times.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tamrix::embedkit {

struct Tensor {
  int h = 0, w = 0, c = 0;
  std::vector<float> data;

  static Tensor zeros(int h, int w, int c) {
    return {h, w, c, std::vector<float>(static_cast<std::size_t>(h) * w * c, 0.0F)};
  }
  float& at(int y, int x, int ch) { return data[(static_cast<std::size_t>(y) * w + x) * c + ch]; }
  float at(int y, int x, int ch) const { return data[(static_cast<std::size_t>(y) * w + x) * c + ch]; }
};

enum class Padding { Same, Valid };

// Convolution with bias; `pad` adds that many zero rows and columns on every side first (then Valid).
Tensor conv2d(const Tensor& x, std::span<const float> filters, int k, int out_channels, std::span<const float> bias,
              int stride, Padding padding, int pad = 0);
// Depthwise 3x3 (channel multiplier 1) then pointwise 1x1, with the bias after both.
Tensor separable_conv(const Tensor& x, std::span<const float> depthwise, std::span<const float> pointwise,
                      int out_channels, std::span<const float> bias, int stride, Padding padding, int pad = 0);
Tensor max_pool(const Tensor& x, int k, int stride, Padding padding);
Tensor avg_pool(const Tensor& x, int k, int stride);  // valid

void relu(Tensor& x);
void leaky_relu(Tensor& x, float slope);
void add(Tensor& x, const Tensor& y);
// x * scale + shift per channel.
void scale_shift(Tensor& x, std::span<const float> scale, std::span<const float> shift);

// Zero rows and columns appended so that height and width are equal; centred puts the rounded half of
// the difference after and the rest before.
Tensor pad_to_square(const Tensor& x, bool centred);
// Bilinear resize without corner alignment or half-pixel centres.
Tensor resize_bilinear(const Tensor& x, int out_h, int out_w);

}  // namespace tamrix::embedkit
