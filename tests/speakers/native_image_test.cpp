// The kit's image models through the program's wrappers, on the parameter files the build writes and
// on pictures the test paints.
#include "speakers/native_image.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <system_error>

#include <unistd.h>

#include "support/image.hpp"

namespace {

using namespace tamrix::speakers;
namespace fs = std::filesystem;
using tamrix::image::RgbImage;

// Checks two ways of embedding a picture, the WeMM model with its projector and a CLIP image
// tower, on scenes painted from fixed seeds. A picture goes from paint() through save() to a PNG
// file, and the embed wrappers receive its path. Failures are compared as text through text_of(),
// similarity as the dot product of two vectors. The tests share one scratch folder per process,
// created on first use by scratch() and removed by a static object's destructor when the program
// ends.
const fs::path IMAGE_RESOURCES = TAMRIX_TEST_SPEAKER_RESOURCES;
const fs::path WEMM = IMAGE_RESOURCES / "WeMM-Embedding-2B-Q4_K_M.gguf";
const fs::path PROJECTOR = IMAGE_RESOURCES / "mmproj-WeMM-Embedding-2B-BF16.gguf";
const fs::path CLIP = IMAGE_RESOURCES / "clip-vit-large-patch14.gguf";

// The process id keeps two test programs running at the same time out of each other's folder.
const fs::path SCRATCH = fs::temp_directory_path() / ("tamrix_native_image_" + std::to_string(::getpid()));
// Defined after SCRATCH in the same file, so it is destroyed before it and the path is still valid
// in the destructor. Moving it above SCRATCH would break that.
const struct Cleanup {
  ~Cleanup() {
    // The error_code overload reports a failure without throwing; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(SCRATCH, ec);
  }
} cleanup;

fs::path scratch() {
  // Does nothing when the folder is already there, so the tests can run alone or in any order.
  fs::create_directories(SCRATCH);
  return SCRATCH;
}

// A scene of a few coloured blocks and stripes; `seed` picks the scene, `noise` adds grain on top.
RgbImage paint(int seed, int noise = 0) {
  // Rows run from top to bottom with three bytes per pixel: 320 * 180 * 3 = 172800 bytes.
  RgbImage p{320, 180, std::vector<std::uint8_t>(320 * 180 * 3)};
  std::mt19937 rng(static_cast<unsigned>(seed));
  // The seed is fixed, so the grain is the same on every run and the similarity limits below meet
  // the same picture.
  std::mt19937 grain(12345);
  // Between 2 and 8: scene 3 gets 5, scene 4 gets 6, scene 8 gets 3.
  const int stripes = 2 + seed % 7;
  for (std::uint32_t y = 0; y < p.height; ++y)
    for (std::uint32_t x = 0; x < p.width; ++x) {
      auto* px = &p.pixels[(y * p.width + x) * 3];
      // Even seeds band along x, which gives vertical stripes, and odd seeds along y. For scene 3,
      // y * 5 / 180 steps every 36 rows: rows 0 to 35 are a stripe, rows 36 to 71 show the
      // gradient. Even seeds also divide by 180, so scene 4 has bands 30 pixels wide and more than
      // 6 of them across the width.
      const bool stripe = ((seed % 2 == 0 ? x : y) * stripes / 180) % 2 == 0;
      // Stripes take one flat colour from the seed, for scene 3 (159, 35, 93). The gradient peaks
      // at 319 * 255 / 320 = 254, so it fits a byte without clamping.
      px[0] = static_cast<std::uint8_t>(stripe ? (seed * 53) % 256 : (x * 255 / p.width));
      px[1] = static_cast<std::uint8_t>(stripe ? (seed * 97) % 256 : (y * 255 / p.height));
      px[2] = static_cast<std::uint8_t>(stripe ? (seed * 31) % 256 : 128);
      // With noise 12 the remainder runs from 0 to 24, and taking off 12 gives -12 to 12. The
      // remainder is cast to int before the subtraction, because in unsigned arithmetic the
      // negative half would wrap; the clamp then stops dark and bright pixels from wrapping in the
      // byte.
      if (noise > 0)
        for (int c = 0; c < 3; ++c)
          px[c] = static_cast<std::uint8_t>(
              std::clamp<int>(px[c] + static_cast<int>(grain() % (2 * noise + 1)) - noise, 0, 255));
    }
  (void)rng;
  return p;
}

fs::path save(const RgbImage& p, const std::string& name) {
  const fs::path path = scratch() / name;
  // ASSERT cannot be used in a function that returns a value, so a failed write is recorded here,
  // at its cause, and the path is returned all the same.
  EXPECT_TRUE(tamrix::image::write_png_file(path, p).has_value());
  return path;
}

// Equals the cosine only for vectors of unit length; the loop runs over a's size, so b must not be
// shorter.
double image_cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double dot = 0;
  for (std::size_t i = 0; i < a.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
  return dot;
}

// Accepts any result type with a truth value and an error() of this kind, so loaders and embed
// calls go through one helper. "ok" makes an unexpected success visible in the comparison.
std::string text_of(const auto& result) {
  return result ? std::string("ok") : native_embedding_error_text(result.error());
}

TEST(NativeImage, LoadAndInputFailuresCarryTheirTexts) {
  const fs::path dir = scratch();
  const fs::path foreign = dir / "foreign.gguf";
  std::ofstream(foreign) << "GGUF\x03 not ours";
  const fs::path not_image = dir / "notes.png";
  std::ofstream(not_image) << "plain text";
  // Called inside the closures, so each case that needs a model gets a fresh one and no state
  // passes from case to case.
  auto wemm = [] { return load_wemm_model(WEMM, PROJECTOR, 0); };
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string expected;
  };
  // The first case has two faults, a negative thread count and a missing file, and expects the
  // thread text: the count has to be checked before the paths. In the "projector as model" case
  // the file exists, so it must fail in loading rather than as not found.
  const std::vector<Case> cases = {
      {"threads before paths", [&] { return text_of(load_wemm_model(dir / "none.gguf", PROJECTOR, -1)); },
       "thread count must be zero (automatic) or positive"},
      {"missing model", [&] { return text_of(load_wemm_model(dir / "none.gguf", PROJECTOR, 0)); },
       "model file not found: " + (dir / "none.gguf").string()},
      {"missing projector", [&] { return text_of(load_wemm_model(WEMM, dir / "none.gguf", 0)); },
       "model file not found: " + (dir / "none.gguf").string()},
      {"foreign model", [&] { return text_of(load_wemm_model(foreign, PROJECTOR, 0)); },
       "failed to load WeMM multimodal model: " + foreign.string()},
      {"projector as model", [&] { return text_of(load_wemm_model(PROJECTOR, PROJECTOR, 0)); },
       "failed to load WeMM multimodal model: " + PROJECTOR.string()},
      {"foreign CLIP", [&] { return text_of(load_vit_image_model(foreign, 0)); },
       "failed to load CLIP/SigLIP image model: " + foreign.string()},
      {"CLIP threads", [&] { return text_of(load_vit_image_model(dir / "none.gguf", -2)); },
       "thread count must be zero (automatic) or positive"},
      {"blank text",
       [&] {
         auto m = wemm();
         return text_of(wemm_embed_text(*m, "  \n"));
       },
       "WeMM text embedding input cannot be empty"},
      {"text has no tower",
       [&] {
         auto m = wemm();
         // Only the first 29 characters are compared, that is the prefix and the first letter of
         // the reason, which leaves the rest of the reason free to change.
         return text_of(wemm_embed_text(*m, " a red car ")).substr(0, 29);
       },
       "WeMM text embedding failed: t"},
      {"text with NUL",
       [&] {
         auto m = wemm();
         return text_of(wemm_embed_text(*m, std::string("a\0b", 3)));
       },
       "WeMM text contains an interior NUL byte"},
      {"image missing",
       [&] {
         auto m = wemm();
         return text_of(wemm_embed_image(*m, dir / "none.png"));
       },
       "image file not found: " + (dir / "none.png").string()},
      {"image is a folder",
       [&] {
         auto m = wemm();
         // A folder exists but is not a file, so a bare existence check would not be enough here.
         return text_of(wemm_embed_image(*m, dir));
       },
       "image file not found: " + dir.string()},
      {"instruction with NUL",
       [&] {
         auto m = wemm();
         // The length of 2 counts the trailing NUL. The picture is a valid one, so the instruction
         // is the only thing to refuse.
         return text_of(wemm_embed_image(*m, save(paint(1), "a.png"), std::string("x\0", 2)));
       },
       "WeMM image instruction contains an interior NUL byte"},
      {"undecodable image",
       [&] {
         auto m = wemm();
         // The file is named .png but holds plain text, so the refusal has to come from its
         // content and not from its extension.
         return text_of(wemm_embed_image(*m, not_image));
       },
       "WeMM image embedding failed: failed to decode " + not_image.string() + ": not a PNG, JPEG or WebP image"},
      {"CLIP image missing",
       [&] {
         auto m = load_vit_image_model(CLIP, 0);
         return text_of(vit_embed_image_file(*m, dir / "none.png"));
       },
       "image file not found: " + (dir / "none.png").string()},
      {"CLIP undecodable",
       [&] {
         auto m = load_vit_image_model(CLIP, 0);
         // This wrapper reports one fixed text, without the path or the decoder's reason that the
         // WeMM wrapper gives for the same file.
         return text_of(vit_embed_image_file(*m, not_image));
       },
       "image embedding inference failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.name;
}

TEST(NativeImage, NearDuplicateFramesScoreHighAndOtherScenesLow) {
  auto model = load_wemm_model(WEMM, PROJECTOR, 0);
  ASSERT_TRUE(model) << native_embedding_error_text(model.error());
  EXPECT_EQ(model->dimension(), 2048U);
  const fs::path original = save(paint(3), "scene3.png");
  // The same scene with each channel moved by at most 12 levels.
  const fs::path grainy = save(paint(3, 12), "scene3-grain.png");
  // The same frame through a lossy round trip, as a keyframe re-encoded elsewhere would be.
  auto jpeg = tamrix::image::encode_jpeg(paint(3), 70);
  ASSERT_TRUE(jpeg);
  const fs::path recoded = scratch() / "scene3.jpg";
  // Binary mode keeps the JPEG bytes unchanged on every platform, and the unnamed stream closes
  // the file before it is read back.
  std::ofstream(recoded, std::ios::binary) << *jpeg;

  // Only this call passes an instruction. The 0.9 limits below therefore also demand that
  // "describe" moves the vector little, if at all.
  auto a = wemm_embed_image(*model, original, std::string("describe"));
  auto b = wemm_embed_image(*model, grainy);
  auto c = wemm_embed_image(*model, recoded);
  // All three must hold a value before the dereferences below.
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->size(), 2048U);
  EXPECT_NEAR(image_cosine(*a, *a), 1.0, 1e-4);
  EXPECT_GT(image_cosine(*a, *b), 0.9);
  EXPECT_GT(image_cosine(*a, *c), 0.9);
  // Scenes 5 and 11 have horizontal stripes like scene 3, with 7 and 6 of them instead of 5, so a
  // low score cannot rest on direction alone; 4 and 8 have vertical ones.
  for (int other : {4, 5, 8, 11}) {
    auto d = wemm_embed_image(*model, save(paint(other), "scene" + std::to_string(other) + ".png"));
    ASSERT_TRUE(d);
    EXPECT_LT(image_cosine(*a, *d), 0.6) << other;
  }
}

TEST(NativeImage, ClipImageTowerReportsItsOwnDimension) {
  auto model = load_vit_image_model(CLIP, 0);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->dimension, 768);
  // False after loading and true after the first successful embedding, so the embed call has to
  // update the very object passed in, not a copy.
  EXPECT_FALSE(model->confirmed);
  auto v = vit_embed_image_file(*model, save(paint(2), "clip.png"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 768U);
  EXPECT_TRUE(model->confirmed);
}

}  // namespace
