/*
 * Works on one image held as a row-major float tensor with the channels next to each other. The
 * convolutions and poolings take their output size and leading padding from one shared helper,
 * then accumulate each output pixel over the input cells its window covers. A separable
 * convolution filters each channel alone and hands the result to the ordinary convolution as a 1x1
 * pass. The activation, add and scale steps change their tensor in place, while the other
 * operations return a new one. Shapes and span lengths are not checked, so callers must pass
 * matching ones.
 */
#include "platform/embedkit/face_tensor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tamrix::embedkit {

namespace {

// Placement of a sliding window along one axis: how many outputs there are and how far the first
// window starts before the input.
struct Window {
  int out = 0;
  int before = 0;  // padding before the first input row or column
};

// Valid counts only windows that fit: 7 cells, k 3 and stride 2 give (7 - 3 + 2) / 2 = 3. Same
// gives the input size divided by the stride, rounded up, and pads just enough to reach it: 6
// cells, k 3 and stride 2 give 3 outputs and a total padding of 2 * 2 + 3 - 6 = 1.
Window window(int in, int k, int stride, Padding padding) {
  if (padding == Padding::Valid) return {(in - k + stride) / stride, 0};
  const int out = (in + stride - 1) / stride;
  // A stride larger than the kernel can make this negative, as with 4 cells, k 1 and stride 2 (2 +
  // 1 - 4 = -1), hence the floor at 0.
  const int total = std::max(0, (out - 1) * stride + k - in);
  // Integer halving sends an odd cell to the end: a total of 1 puts 0 before, a total of 2 puts 1.
  return {out, total / 2};
}

// Copies whole rows into the middle of a larger zero tensor; a row is one contiguous run of w * c
// floats, so one copy per row is enough.
Tensor padded(const Tensor& x, int pad) {
  if (pad == 0) return x;
  Tensor out = Tensor::zeros(x.h + 2 * pad, x.w + 2 * pad, x.c);
  for (int y = 0; y < x.h; ++y)
    std::copy_n(&x.data[static_cast<std::size_t>(y) * x.w * x.c], static_cast<std::size_t>(x.w) * x.c,
                &out.at(y + pad, pad, 0));
  return out;
}

}  // namespace

// The bias needs oc values and the filters k * k * channels * oc, in the order [ky][kx][in][out].
Tensor conv2d(const Tensor& in, std::span<const float> filters, int k, int oc, std::span<const float> bias, int stride,
              Padding padding, int pad) {
  const Tensor x = padded(in, pad);
  // The window is computed from the already enlarged size: 5 rows with pad 1 become 7, which with
  // k 3, stride 2 and Valid gives 3 output rows.
  const Window wy = window(x.h, k, stride, padding);
  const Window wx = window(x.w, k, stride, padding);
  Tensor out = Tensor::zeros(wy.out, wx.out, oc);
  const int ic = x.c;
  for (int oy = 0; oy < wy.out; ++oy)
    for (int ox = 0; ox < wx.out; ++ox) {
      float* o = &out.at(oy, ox, 0);
      for (int j = 0; j < oc; ++j) o[j] = bias[j];
      for (int ky = 0; ky < k; ++ky) {
        const int iy = oy * stride + ky - wy.before;
        // Skipping a cell outside the input equals multiplying by a padded zero, so Same needs no
        // enlarged copy.
        if (iy < 0 || iy >= x.h) continue;
        for (int kx = 0; kx < k; ++kx) {
          const int ix = ox * stride + kx - wx.before;
          if (ix < 0 || ix >= x.w) continue;
          const float* xv = &x.data[(static_cast<std::size_t>(iy) * x.w + ix) * ic];
          const float* f = &filters[(static_cast<std::size_t>(ky) * k + kx) * ic * oc];
          for (int i = 0; i < ic; ++i) {
            const float v = xv[i];
            // The weights from one input channel to all outputs lie side by side, so the innermost
            // loop walks both arrays in steps of one.
            const float* fr = f + static_cast<std::size_t>(i) * oc;
            for (int j = 0; j < oc; ++j) o[j] += v * fr[j];
          }
        }
      }
    }
  return out;
}

Tensor separable_conv(const Tensor& in, std::span<const float> depthwise, std::span<const float> pointwise, int oc,
                      std::span<const float> bias, int stride, Padding padding, int pad) {
  const Tensor x = padded(in, pad);
  constexpr int K = 3;
  const Window wy = window(x.h, K, stride, padding);
  const Window wx = window(x.w, K, stride, padding);
  const int c = x.c;
  Tensor mid = Tensor::zeros(wy.out, wx.out, c);
  for (int oy = 0; oy < wy.out; ++oy)
    for (int ox = 0; ox < wx.out; ++ox) {
      float* m = &mid.at(oy, ox, 0);
      for (int ky = 0; ky < K; ++ky) {
        const int iy = oy * stride + ky - wy.before;
        if (iy < 0 || iy >= x.h) continue;
        for (int kx = 0; kx < K; ++kx) {
          const int ix = ox * stride + kx - wx.before;
          if (ix < 0 || ix >= x.w) continue;
          const float* xv = &x.data[(static_cast<std::size_t>(iy) * x.w + ix) * c];
          const float* f = &depthwise[(static_cast<std::size_t>(ky) * K + kx) * c];
          for (int i = 0; i < c; ++i) m[i] += xv[i] * f[i];
        }
      }
    }
  // The pointwise weights are read as a 1x1 filter of shape [1][1][c][oc]. Stride and padding were
  // used up by the depthwise pass, and the bias enters only here.
  return conv2d(mid, pointwise, 1, oc, bias, 1, Padding::Valid);
}

Tensor max_pool(const Tensor& x, int k, int stride, Padding padding) {
  const Window wy = window(x.h, k, stride, padding);
  const Window wx = window(x.w, k, stride, padding);
  Tensor out = Tensor::zeros(wy.out, wx.out, x.c);
  for (int oy = 0; oy < wy.out; ++oy)
    for (int ox = 0; ox < wx.out; ++ox) {
      float* o = &out.at(oy, ox, 0);
      // Starting at minus infinity rather than 0 keeps the true maximum of a window whose values
      // are all negative.
      std::fill_n(o, x.c, -std::numeric_limits<float>::infinity());
      for (int ky = 0; ky < k; ++ky) {
        const int iy = oy * stride + ky - wy.before;
        if (iy < 0 || iy >= x.h) continue;
        for (int kx = 0; kx < k; ++kx) {
          const int ix = ox * stride + kx - wx.before;
          if (ix < 0 || ix >= x.w) continue;
          const float* xv = &x.data[(static_cast<std::size_t>(iy) * x.w + ix) * x.c];
          for (int i = 0; i < x.c; ++i) o[i] = std::max(o[i], xv[i]);
        }
      }
    }
  return out;
}

Tensor avg_pool(const Tensor& x, int k, int stride) {
  const Window wy = window(x.h, k, stride, Padding::Valid);
  const Window wx = window(x.w, k, stride, Padding::Valid);
  Tensor out = Tensor::zeros(wy.out, wx.out, x.c);
  // The fixed divisor is right because Valid windows never reach past the input, so each sums
  // exactly k * k cells.
  const float n = static_cast<float>(k * k);
  for (int oy = 0; oy < wy.out; ++oy)
    for (int ox = 0; ox < wx.out; ++ox) {
      float* o = &out.at(oy, ox, 0);
      for (int ky = 0; ky < k; ++ky)
        for (int kx = 0; kx < k; ++kx) {
          const float* xv = &x.data[(static_cast<std::size_t>(oy * stride + ky) * x.w + ox * stride + kx) * x.c];
          for (int i = 0; i < x.c; ++i) o[i] += xv[i];
        }
      for (int i = 0; i < x.c; ++i) o[i] /= n;
    }
  return out;
}

void relu(Tensor& x) {
  for (float& v : x.data) v = std::max(v, 0.0F);
}

void leaky_relu(Tensor& x, float slope) {
  for (float& v : x.data) v = v < 0.0F ? v * slope : v;
}

// Adds element by element over the length of x, so y must hold at least as many values in the same
// layout.
void add(Tensor& x, const Tensor& y) {
  for (std::size_t i = 0; i < x.data.size(); ++i) x.data[i] += y.data[i];
}

// Steps through the data one pixel at a time; scale and shift each need one value per channel.
void scale_shift(Tensor& x, std::span<const float> scale, std::span<const float> shift) {
  for (std::size_t i = 0; i < x.data.size(); i += x.c)
    for (int j = 0; j < x.c; ++j) x.data[i + j] = x.data[i + j] * scale[j] + shift[j];
}

Tensor pad_to_square(const Tensor& x, bool centred) {
  if (x.h == x.w) return x;
  const int side = std::max(x.h, x.w);
  const int diff = side - std::min(x.h, x.w);
  // lround takes halves upwards here: a difference of 5 puts 3 after and 2 before.
  const int after = centred ? static_cast<int>(std::lround(diff * 0.5)) : diff;
  const int before = diff - after;
  Tensor out = Tensor::zeros(side, side, x.c);
  // Only the shorter axis is shifted; the longer one already fills the square.
  const int oy = x.h < x.w ? before : 0;
  const int ox = x.w < x.h ? before : 0;
  for (int y = 0; y < x.h; ++y)
    std::copy_n(&x.data[static_cast<std::size_t>(y) * x.w * x.c], static_cast<std::size_t>(x.w) * x.c,
                &out.at(y + oy, ox, 0));
  return out;
}

Tensor resize_bilinear(const Tensor& x, int out_h, int out_w) {
  Tensor out = Tensor::zeros(out_h, out_w, x.c);
  const double ry = static_cast<double>(x.h) / out_h;
  const double rx = static_cast<double>(x.w) / out_w;
  for (int y = 0; y < out_h; ++y) {
    const double sy = ry * y;
    const int y0 = static_cast<int>(std::floor(sy));
    // The upper neighbour can fall past the edge when enlarging: 2 rows to 4 give sy = 1.5 for the
    // last row, whose ceiling 2 is held to 1, so the last input row is repeated.
    const int y1 = std::min(x.h - 1, static_cast<int>(std::ceil(sy)));
    // When sy is whole, both neighbours are the same row and the weight is 0, so the input value
    // passes through unchanged.
    const double fy = sy - y0;
    for (int xo = 0; xo < out_w; ++xo) {
      const double sx = rx * xo;
      const int x0 = static_cast<int>(std::floor(sx));
      const int x1 = std::min(x.w - 1, static_cast<int>(std::ceil(sx)));
      const double fx = sx - x0;
      for (int ch = 0; ch < x.c; ++ch) {
        const double tl = x.at(y0, x0, ch), tr = x.at(y0, x1, ch), bl = x.at(y1, x0, ch), br = x.at(y1, x1, ch);
        const double top = tl + (tr - tl) * fx;
        const double bottom = bl + (br - bl) * fx;
        out.at(y, xo, ch) = static_cast<float>(top + (bottom - top) * fy);
      }
    }
  }
  return out;
}

}  // namespace tamrix::embedkit
