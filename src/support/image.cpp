/*
 * Decodes PNG, JPEG and WebP bytes into RGB pictures, writes PNG and JPEG, and resizes, crops and
 * converts pictures. decode_image() picks the decoder from the leading bytes, and
 * decode_image_file() feeds it a whole file. The codec libraries report failure in different ways,
 * which the helpers turn into a Result with a reason. An RgbImage holds three bytes per pixel,
 * with no padding between rows; the encoders and the resize check this through well_formed()
 * before they read pixels. No state is kept between calls.
 */
#include "support/image.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

namespace tamrix::image {

namespace {

constexpr std::string_view PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";
constexpr std::string_view JPEG_SIGNATURE = "\xff\xd8\xff";
constexpr double LANCZOS_LOBES = 3.0;

Result<RgbImage> decode_png(std::string_view bytes) {
  png_image png{};
  // libpng's simplified interface requires a zeroed struct with the version filled in before the
  // first call.
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    std::string reason = png.message;
    png_image_free(&png);
    return failure(std::move(reason));
  }
  // The first call has read only the header. The format must be chosen before PNG_IMAGE_SIZE,
  // which derives the buffer size from it; a 2 x 3 picture in this format needs 18 bytes.
  png.format = PNG_FORMAT_RGB;
  RgbImage out{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  // Transparent pixels are composed over black, the colour a frame without alpha would show.
  const png_color black{0, 0, 0};
  // A row stride of 0 means rows packed without padding. On success libpng releases its own data,
  // so only the failure paths call png_image_free.
  if (png_image_finish_read(&png, &black, out.pixels.data(), 0, nullptr) == 0) {
    std::string reason = png.message;
    png_image_free(&png);
    return failure(std::move(reason));
  }
  return out;
}

struct JpegError {
  // Must stay the first member: libjpeg knows only the address of `manager`, and jpeg_fail() casts
  // that address back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. An error handler must not
// return to libjpeg, so this one keeps the message and jumps to the setjmp of the running call.
void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  std::longjmp(error->jump, 1);
}

// libjpeg reports errors by long jump; these functions hold no object with a destructor across it.
bool decode_jpeg_into(std::string_view bytes, RgbImage& out, JpegError& error) {
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  // Only fatal errors are redirected; a libjpeg warning about damaged data does not stop the
  // decoding.
  error.manager.error_exit = jpeg_fail;
  // The jump target must be set before the first libjpeg call that can fail. `info` starts zeroed,
  // so destroying it is harmless even if creation itself failed.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // jpeg_read_header fills in the default output settings, so this has to come after it and before
  // decompression starts. A grey JPEG is thereby also delivered with three channels.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.pixels.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances `output_scanline`, which both ends the loop and places the next
    // row.
    JSAMPROW row = out.pixels.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool encode_jpeg_into(const RgbImage& image, int quality, unsigned char** buffer, unsigned long* size,
                      JpegError& error) {
  jpeg_compress_struct info{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpeg_fail;
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // With a null buffer and size 0, libjpeg allocates the output itself. Both variables hold the
  // final result only after jpeg_finish_compress.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs the input colour space set above, and resets the quantisation tables, so the quality has
  // to be applied after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row =
        const_cast<JSAMPROW>(image.pixels.data() + static_cast<std::size_t>(info.next_scanline) * image.width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

Result<RgbImage> decode_jpeg(std::string_view bytes) {
  RgbImage out;
  JpegError error{};
  if (!decode_jpeg_into(bytes, out, error)) return failure(std::string(error.message));
  return out;
}

Result<RgbImage> decode_webp(std::string_view bytes) {
  int width = 0;
  int height = 0;
  std::uint8_t* data =
      WebPDecodeRGB(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &width, &height);
  if (data == nullptr) return failure(std::string("invalid WebP image"));
  RgbImage out{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
  // The decoder's buffer belongs to libwebp, so the pixels are copied out and it is returned
  // through WebPFree.
  out.pixels.assign(data, data + static_cast<std::size_t>(width) * height * 3);
  WebPFree(data);
  return out;
}

// Rejects an empty picture too. The product is computed in size_t, as 32 bits could wrap for large
// dimensions.
bool well_formed(const RgbImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 3;
}

// The windowed sinc, zero from a distance of 3 on. At 0 the formula would be 0/0, so its limit of
// 1 is returned; at 0.5 it gives 3 * 1 * 0.5 / 2.467, about 0.61.
double lanczos(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= LANCZOS_LOBES) return 0.0;
  const double px = std::numbers::pi * x;
  return LANCZOS_LOBES * std::sin(px) * std::sin(px / LANCZOS_LOBES) / (px * px);
}

// One pass along one axis: `count` lines of `in_len` samples become lines of `out_len` samples.
// Samples of one line lie `step` values apart, lines `line_step` apart (both in channels' units).
struct Weights {
  // For output sample i, `first[i]` is the input index that `taps[i][0]` applies to; the other
  // taps follow on consecutive inputs.
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> taps;
};

// Precomputes which inputs feed each output sample, and how strongly, so that all lines of a pass
// share one table. When shrinking, the kernel is widened by the scale so that skipped detail is
// averaged in instead of causing aliasing; when enlarging it keeps its own width. Both lengths
// must be above 0.
Weights lanczos_weights(std::uint32_t in_len, std::uint32_t out_len) {
  Weights w;
  const double scale = static_cast<double>(in_len) / out_len;
  const double support = LANCZOS_LOBES * std::max(1.0, scale);
  const double stretch = std::max(1.0, scale);
  for (std::uint32_t i = 0; i < out_len; ++i) {
    // Works with pixel centres, hence the halves. For 8 samples down to 4, the scale is 2 and the
    // support 6; output 0 is centred at 1.0, its window -5 to 7 is cut to 0 to 7, and input 0 is
    // weighed at (0.5 - 1.0) / 2 = -0.25.
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, static_cast<std::int64_t>(in_len) - 1);
    std::vector<double> taps;
    double sum = 0.0;
    for (std::int64_t j = first; j <= last; ++j) {
      const double v = lanczos((static_cast<double>(j) + 0.5 - centre) / stretch);
      taps.push_back(v);
      sum += v;
    }
    // Makes the weights add up to 1, also where the window was cut at an edge. Otherwise a plain
    // area would change brightness, most visibly along the borders.
    if (sum != 0.0)
      for (double& t : taps) t /= sum;
    w.first.push_back(static_cast<std::uint32_t>(first));
    w.taps.push_back(std::move(taps));
  }
  return w;
}

// The kernel has negative lobes, so sums can leave the byte range near sharp edges: -3.2 becomes
// 0, 260.4 becomes 255, and 127.5 rounds to 128.
std::uint8_t clamp_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

Result<RgbImage> decode_image(std::string_view bytes) {
  if (bytes.starts_with(PNG_SIGNATURE)) return decode_png(bytes);
  if (bytes.starts_with(JPEG_SIGNATURE)) return decode_jpeg(bytes);
  // The size test comes first because substr throws when its start lies past the end. Bytes 4 to 7
  // hold the RIFF length and are not compared.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes);
  return failure(std::string("not a PNG, JPEG or WebP image"));
}

Result<RgbImage> decode_image_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure("cannot open " + path.string() + ": " + std::strerror(errno));
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return failure("cannot read " + path.string());
  return decode_image(bytes);
}

Status write_png_file(const std::filesystem::path& path, const RgbImage& image, PngCompression compression) {
  if (!well_formed(image)) return failure(std::string("the picture's size does not match its bytes"));
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Trades file size for speed; PNG is lossless, so the pixels are the same either way.
  if (compression == PngCompression::Fast) png.flags |= PNG_IMAGE_FLAG_FAST;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) == 0) {
    std::string reason = png.message;
    png_image_free(&png);
    return failure(std::move(reason));
  }
  return {};
}

Result<std::string> encode_jpeg(const RgbImage& image, int quality) {
  if (!well_formed(image)) return failure(std::string("the picture's size does not match its bytes"));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  JpegError error{};
  const bool done = encode_jpeg_into(image, std::clamp(quality, 1, 100), &buffer, &size, error);
  std::string out;
  if (done) out.assign(reinterpret_cast<const char*>(buffer), size);
  // The buffer came from libjpeg's malloc, so it is released with free, after the bytes have been
  // copied.
  std::free(buffer);
  if (!done) return failure(std::string(error.message));
  return out;
}

RgbImage resize_lanczos3(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  // Unusable input is not reported as an error: the caller gets an all-black picture of the
  // requested size, without pixels if a side is 0.
  if (!well_formed(image) || width == 0 || height == 0)
    return RgbImage{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  const Weights across = lanczos_weights(image.width, width);
  const Weights down = lanczos_weights(image.height, height);
  // Horizontal pass into doubles, then vertical pass into bytes.
  std::vector<double> mid(static_cast<std::size_t>(width) * image.height * 3);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      double acc[3] = {0, 0, 0};
      const auto& taps = across.taps[x];
      for (std::size_t t = 0; t < taps.size(); ++t) {
        const std::uint8_t* px = row + static_cast<std::size_t>(across.first[x] + t) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += taps[t] * px[c];
      }
      for (int c = 0; c < 3; ++c) mid[(static_cast<std::size_t>(y) * width + x) * 3 + c] = acc[c];
    }
  }
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto& taps = down.taps[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      double acc[3] = {0, 0, 0};
      for (std::size_t t = 0; t < taps.size(); ++t) {
        // Tap t reads row `down.first[y] + t` of the intermediate picture in the same column, so a
        // step from one tap to the next spans a whole row.
        const double* px = mid.data() + (static_cast<std::size_t>(down.first[y] + t) * width + x) * 3;
        for (int c = 0; c < 3; ++c) acc[c] += taps[t] * px[c];
      }
      for (int c = 0; c < 3; ++c) out.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = clamp_byte(acc[c]);
    }
  }
  return out;
}

RgbImage crop(const RgbImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  // Clips to the picture instead of failing, so the result can be smaller than asked or empty:
  // with a width of 100, x = 90 and width 20 give 10 columns, and x = 100 gives none. The
  // comparison also keeps the unsigned subtraction from wrapping. Pixel data must match the stated
  // size, as it is not checked here.
  const std::uint32_t w = x >= image.width ? 0 : std::min(width, image.width - x);
  const std::uint32_t h = y >= image.height ? 0 : std::min(height, image.height - y);
  RgbImage out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3)};
  for (std::uint32_t r = 0; r < h; ++r) {
    const std::uint8_t* from = image.pixels.data() + (static_cast<std::size_t>(y + r) * image.width + x) * 3;
    std::copy(from, from + static_cast<std::size_t>(w) * 3, out.pixels.data() + static_cast<std::size_t>(r) * w * 3);
  }
  return out;
}

RgbImage from_bgr(const std::uint8_t* bgr, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  RgbImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    // `stride` is the distance between source rows in bytes and may include padding: 5 pixels take
    // 15 bytes, and a stride of 16 skips one. It must be at least width * 3; the output is packed.
    const std::uint8_t* row = bgr + y * stride;
    std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      to[x * 3] = row[x * 3 + 2];
      to[x * 3 + 1] = row[x * 3 + 1];
      to[x * 3 + 2] = row[x * 3];
    }
  }
  return out;
}

std::vector<std::uint8_t> to_bgr(const RgbImage& image) {
  std::vector<std::uint8_t> out(image.pixels.size());
  // Adding 2 on the left, rather than subtracting from the size, keeps an empty picture from
  // wrapping around. Output rows are packed like the input's.
  for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
    out[i] = image.pixels[i + 2];
    out[i + 1] = image.pixels[i + 1];
    out[i + 2] = image.pixels[i];
  }
  return out;
}

}  // namespace tamrix::image
