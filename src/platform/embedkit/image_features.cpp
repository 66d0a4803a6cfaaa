/*
 * Turns a picture into a unit vector by reducing it to a small colour grid, deriving groups of raw
 * features from that grid, and hashing them into the requested dimension. The groups are appended
 * to one list: whole-picture colours (72 values), quadrant colours (64), edges (128), low
 * frequencies (63) and channel means (48), 375 in all. A feature's position in that list decides
 * where it lands in the output. Reordering or resizing a group therefore moves the features after
 * it, and vectors computed before such a change no longer compare with new ones.
 */
#include "platform/embedkit/image_features.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tamrix::embedkit {

namespace {

constexpr int GRID = 64;
constexpr int LUMA_GRID = 32;
constexpr int DCT_SIZE = 8;
constexpr int EDGE_CELLS = 4;
constexpr int EDGE_BINS = 8;
constexpr int MEAN_CELLS = 4;
constexpr int PLACES_PER_FEATURE = 4;

struct Cell {
  float r = 0, g = 0, b = 0;
};

// cos(k (2i + 1) pi / (2 LUMA_GRID)) for each of the low frequencies k and places i, computed once for all
// pictures instead of twice for every term of every picture's sums (the same values, so the same sums).
const std::array<double, DCT_SIZE * LUMA_GRID>& dct_cosines() {
  // A function-local static is initialised once even when several threads arrive together, and is
  // only read afterwards.
  static const auto table = [] {
    std::array<double, DCT_SIZE * LUMA_GRID> t{};
    for (int k = 0; k < DCT_SIZE; ++k)
      for (int i = 0; i < LUMA_GRID; ++i)
        t[k * LUMA_GRID + i] = std::cos(k * (2 * i + 1) * std::numbers::pi / (2 * LUMA_GRID));
    return t;
  }();
  return table;
}

// Box average of the picture onto a GRID x GRID raster (nearest pixel where a box is empty).
std::vector<Cell> raster(const image::RgbImage& p) {
  std::vector<Cell> cells(GRID * GRID);
  for (int gy = 0; gy < GRID; ++gy) {
    // The product is taken in 64 bits so that a large height times the grid index cannot overflow.
    std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t{p.height} * gy / GRID);
    std::uint32_t y1 =
        std::max<std::uint32_t>(y0 + 1, static_cast<std::uint32_t>(std::uint64_t{p.height} * (gy + 1) / GRID));
    // Each box covers at least one row, even for a picture smaller than the grid: with height 10
    // and gy 7, y0 is 1 and 80 / 64 is also 1, so y1 is raised to 2 and row 1 is used again. The
    // columns work the same way.
    y1 = std::min(y1, p.height);
    for (int gx = 0; gx < GRID; ++gx) {
      std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t{p.width} * gx / GRID);
      std::uint32_t x1 =
          std::max<std::uint32_t>(x0 + 1, static_cast<std::uint32_t>(std::uint64_t{p.width} * (gx + 1) / GRID));
      x1 = std::min(x1, p.width);
      double r = 0, g = 0, b = 0;
      std::uint64_t n = 0;
      for (std::uint32_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = p.pixels.data() + (static_cast<std::size_t>(y) * p.width) * 3;
        for (std::uint32_t x = x0; x < x1; ++x) {
          r += row[x * 3];
          g += row[x * 3 + 1];
          b += row[x * 3 + 2];
          ++n;
        }
      }
      if (n > 0)
        cells[gy * GRID + gx] = {static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n)};
    }
  }
  return cells;
}

// Hue in [0, 1), saturation and value in [0, 1].
std::array<float, 3> hsv(const Cell& c) {
  const float r = c.r / 255.0F, g = c.g / 255.0F, b = c.b / 255.0F;
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float d = mx - mn;
  float h = 0.0F;
  if (d > 0.0F) {
    // Adding 6 before the remainder wraps hues just below red to the top of the range: r 1, g 0, b
    // 0.5 gives -0.5 + 6 = 5.5, and 5.5 / 6 is about 0.917.
    if (mx == r) h = std::fmod((g - b) / d + 6.0F, 6.0F);
    else if (mx == g) h = (b - r) / d + 2.0F;
    else h = (r - g) / d + 4.0F;
    h /= 6.0F;
  }
  // A grey has no spread between channels, so it gets hue 0 and saturation 0; black skips the
  // division by its zero maximum.
  return {std::clamp(h, 0.0F, 0.999999F), mx > 0.0F ? d / mx : 0.0F, mx};
}

// A value of exactly 1 would index one past the end, so it joins the last bin: 1.0 with 3 bins
// gives 3, held to 2.
int bin(float v, int bins) { return std::min(bins - 1, static_cast<int>(v * bins)); }

// Centre a group and give it unit length, so that each group weighs the same in the cosine.
void add_group(std::vector<double>& features, std::vector<double> group) {
  double mean = 0;
  for (double v : group) mean += v;
  mean /= static_cast<double>(group.size());
  double norm = 0;
  for (double& v : group) {
    v -= mean;
    norm += v * v;
  }
  norm = std::sqrt(norm);
  // A group whose values are all equal has no length after centring and adds zeros. It still adds
  // one entry per value, which keeps later features at their positions.
  for (double v : group) features.push_back(norm > 1e-12 ? v / norm : 0.0);
}

// Counts the cells of the half-open rectangle x0..x1, y0..y1, which must not be empty because the
// counts are divided by its size. The square roots of the shares have squares that sum to 1.
std::vector<double> colour_histogram(const std::vector<Cell>& cells, int x0, int y0, int x1, int y1, int hb, int sb,
                                     int vb) {
  std::vector<double> h(static_cast<std::size_t>(hb * sb * vb), 0.0);
  double n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto [hue, sat, val] = hsv(cells[y * GRID + x]);
      // Hue is the slowest index and value the fastest: with 8 x 3 x 3 bins, hue bin 2, saturation
      // bin 1 and value bin 2 give (2 * 3 + 1) * 3 + 2 = 23.
      h[(bin(hue, hb) * sb + bin(sat, sb)) * vb + bin(val, vb)] += 1.0;
      n += 1.0;
    }
  for (double& v : h) v = std::sqrt(v / n);
  return h;
}

// The weights sum to 1, so the result stays on the 0 to 255 scale of the cells.
float luma(const Cell& c) { return 0.299F * c.r + 0.587F * c.g + 0.114F * c.b; }

// A fixed integer hash on wrapping unsigned arithmetic, with no seed or state. Changing a constant
// would move the features to other places and break comparison with stored vectors.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

std::vector<float> image_feature_vector(const image::RgbImage& picture, std::int32_t dimension) {
  std::vector<float> out(static_cast<std::size_t>(std::max(dimension, 1)), 0.0F);
  // A pixel buffer shorter than width * height * 3 is treated like an empty picture, because
  // raster reads the rows without checking bounds.
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() < static_cast<std::size_t>(picture.width) * picture.height * 3) {
    out[0] = 1.0F;
    return out;
  }
  const std::vector<Cell> cells = raster(picture);
  std::vector<double> features;

  add_group(features, colour_histogram(cells, 0, 0, GRID, GRID, 8, 3, 3));
  std::vector<double> quadrants;
  for (int q = 0; q < 4; ++q) {
    // The low bit of q picks the right half and the high bit the lower half, so q = 3 starts at
    // 32, 32.
    const int x0 = (q % 2) * GRID / 2, y0 = (q / 2) * GRID / 2;
    const auto h = colour_histogram(cells, x0, y0, x0 + GRID / 2, y0 + GRID / 2, 4, 2, 2);
    quadrants.insert(quadrants.end(), h.begin(), h.end());
  }
  // The four quadrants are centred and scaled together, so they weigh as one group and not as
  // four.
  add_group(features, std::move(quadrants));

  std::vector<float> lum(GRID * GRID);
  for (int i = 0; i < GRID * GRID; ++i) lum[i] = luma(cells[i]);
  std::vector<double> edges(EDGE_CELLS * EDGE_CELLS * EDGE_BINS, 0.0);
  // The outermost cells are left out because the 3x3 gradient needs a neighbour on every side.
  for (int y = 1; y + 1 < GRID; ++y)
    for (int x = 1; x + 1 < GRID; ++x) {
      auto at = [&](int dx, int dy) { return lum[(y + dy) * GRID + x + dx]; };
      const float gx = at(1, -1) + 2 * at(1, 0) + at(1, 1) - at(-1, -1) - 2 * at(-1, 0) - at(-1, 1);
      const float gy = at(-1, 1) + 2 * at(0, 1) + at(1, 1) - at(-1, -1) - 2 * at(0, -1) - at(1, -1);
      const float magnitude = std::sqrt(gx * gx + gy * gy);
      // Nearly flat spots have no meaningful direction and are dropped.
      if (magnitude < 1.0F) continue;
      // Orientation modulo pi: an edge and its reversed contrast count alike.
      double angle = std::atan2(gy, gx);
      if (angle < 0) angle += std::numbers::pi;
      const int b = std::min(EDGE_BINS - 1, static_cast<int>(angle / std::numbers::pi * EDGE_BINS));
      // Maps a grid position to one of 16 cells: x 40, y 20 gives row 1 and column 2, so cell 6.
      const int cell = (y * EDGE_CELLS / GRID) * EDGE_CELLS + x * EDGE_CELLS / GRID;
      edges[cell * EDGE_BINS + b] += magnitude;
    }
  for (double& v : edges) v = std::sqrt(v);
  add_group(features, std::move(edges));

  // Low frequencies of the 32x32 luma (each value the mean of 2x2 raster cells).
  std::vector<double> small(LUMA_GRID * LUMA_GRID);
  for (int y = 0; y < LUMA_GRID; ++y)
    for (int x = 0; x < LUMA_GRID; ++x)
      small[y * LUMA_GRID + x] = (lum[(2 * y) * GRID + 2 * x] + lum[(2 * y) * GRID + 2 * x + 1] +
                                  lum[(2 * y + 1) * GRID + 2 * x] + lum[(2 * y + 1) * GRID + 2 * x + 1]) /
                                 4.0;
  const auto& cosines = dct_cosines();
  std::vector<double> dct;
  for (int u = 0; u < DCT_SIZE; ++u)
    for (int v = 0; v < DCT_SIZE; ++v) {
      // The skipped term is the plain sum of the luma. The other terms cancel any constant, so
      // adding the same brightness everywhere leaves this group unchanged.
      if (u == 0 && v == 0) continue;
      double acc = 0;
      for (int y = 0; y < LUMA_GRID; ++y)
        for (int x = 0; x < LUMA_GRID; ++x)
          acc += cosines[u * LUMA_GRID + y] * cosines[v * LUMA_GRID + x] * small[y * LUMA_GRID + x];
      dct.push_back(acc);
    }
  add_group(features, std::move(dct));

  std::vector<double> means;
  for (int cy = 0; cy < MEAN_CELLS; ++cy)
    for (int cx = 0; cx < MEAN_CELLS; ++cx) {
      double r = 0, g = 0, b = 0;
      const int span = GRID / MEAN_CELLS;
      for (int y = cy * span; y < (cy + 1) * span; ++y)
        for (int x = cx * span; x < (cx + 1) * span; ++x) {
          r += cells[y * GRID + x].r;
          g += cells[y * GRID + x].g;
          b += cells[y * GRID + x].b;
        }
      const double n = static_cast<double>(span * span) * 255.0;
      means.insert(means.end(), {r / n, g / n, b / n});
    }
  // Channel means are not centred: an all-grey and an all-red picture must differ here.
  double norm = 0;
  for (double v : means) norm += v * v;
  norm = std::sqrt(norm);
  // A black picture has no length here and adds zeros instead of dividing by 0.
  for (double v : means) features.push_back(norm > 1e-12 ? v / norm : 0.0);

  const auto size = static_cast<std::uint64_t>(out.size());
  for (std::size_t i = 0; i < features.size(); ++i) {
    if (features[i] == 0.0) continue;
    for (int k = 0; k < PLACES_PER_FEATURE; ++k) {
      // Each pair of feature and place gets its own hash input, such as 10 * 4 + 2 = 42 for
      // feature 10, place 2. The remainder picks the output slot and the top bit the sign;
      // features that share a slot simply add up.
      const std::uint64_t h = mix(i * PLACES_PER_FEATURE + k);
      const float sign = (h >> 63) != 0 ? -1.0F : 1.0F;
      out[static_cast<std::size_t>(h % size)] += sign * static_cast<float>(features[i]);
    }
  }
  double total = 0;
  for (float v : out) total += static_cast<double>(v) * v;
  // Signed contributions can cancel out, most easily in a small dimension, so the length is
  // checked before dividing and the fixed unit vector is the fallback.
  if (total <= 0.0) {
    out.assign(out.size(), 0.0F);
    out[0] = 1.0F;
    return out;
  }
  const auto scale = static_cast<float>(1.0 / std::sqrt(total));
  for (float& v : out) v *= scale;
  return out;
}

}  // namespace tamrix::embedkit
