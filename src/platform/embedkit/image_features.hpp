// The image stand-in's features: what the kit's image encoders compute for a picture.
//
// The picture is box-averaged to a 64x64 grid. Three groups of raw features follow, each centred
// and scaled so that every group weighs about the same:
// - colour: a hue x saturation x value histogram of the whole picture (8 x 3 x 3 bins) and a coarser
//   one (4 x 2 x 2) per quadrant, square-rooted so that a few dominant colours do not swamp the rest;
// - edge orientation: per cell of a 4x4 grid, the Sobel gradient magnitude summed into 8 orientation
//   bins (square-rooted);
// - layout: the 8x8 lowest frequencies of the 2-D DCT of the 32x32 luma, DC left out, and the mean
//   of each colour channel on a 4x4 grid.
// Each raw feature is spread over the output by a fixed signed hashing (four places each, the same
// for every call), so inner products survive the projection on average, and the result is
// L2-normalised. Frames that differ only by noise or compression land close together.
#pragma once

#include <cstdint>
#include <vector>

#include "support/image.hpp"

namespace tamrix::embedkit {

// `dimension` values (at least 1), L2-normalised; a picture without pixels gives a fixed unit vector.
std::vector<float> image_feature_vector(const image::RgbImage& picture, std::int32_t dimension);

}  // namespace tamrix::embedkit
