/*
 * Implements the C calls of the two image encoders on top of the parameter-file reader and the
 * feature extractor. An init call accepts a model only if its file names the expected kind, then
 * stores the dimension in a new handle. An encode call decodes the picture, computes its features
 * at that dimension and parks them in the handle, whose buffer the returned pointer refers to. The
 * WeMM handle also remembers why a call failed, while the other encoder signals failure by null
 * alone.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "platform/embedkit/image_embedkit.hpp"
#include "platform/embedkit/image_features.hpp"
#include "platform/embedkit/model_file.hpp"
#include "support/image.hpp"
#include "support/result.hpp"

// The handle owns both the vector and the error text that its calls return pointers to. The text
// may be left over from an older failure, so it counts only while failed is set.
struct crispembed_wemm_ctx {
  std::int32_t dimension = 0;
  std::vector<float> output;
  std::string last_error;
  bool failed = false;
};

struct crispembed_vit_ctx {
  std::int32_t dimension = 0;
  std::vector<float> output;
};

namespace {

constexpr std::string_view WEMM_TEXT_UNSUPPORTED =
    "this embedding kit has no text tower for the WeMM image space (its image encoder is a feature stand-in), "
    "so texts cannot be embedded for shot search";

// Gives no dimension when the file cannot be read or names another kind, so a model for one
// encoder is refused by the other.
std::optional<int> image_model_dimension(const char* path, std::string_view kind) {
  const auto parameters = tamrix::embedkit::read_model_parameters(path);
  if (!parameters || tamrix::embedkit::parameter(*parameters, "kind") != kind) return std::nullopt;
  return tamrix::embedkit::model_dimension(*parameters);
}

// The picture's features, or the decoder's reason.
tamrix::Result<std::vector<float>> encode_file(const char* image_path, std::int32_t dimension) {
  // Checked first because building a filesystem path from a null pointer is undefined.
  if (image_path == nullptr) return tamrix::failure(std::string("no image path"));
  auto picture = tamrix::image::decode_image_file(std::filesystem::path(image_path));
  if (!picture) return tamrix::failure("failed to decode " + std::string(image_path) + ": " + picture.error());
  return tamrix::embedkit::image_feature_vector(*picture, dimension);
}

}  // namespace

extern "C" {

// The dimension comes from the model file alone; the projector only has to be of its own kind. The
// handle is allocated after all checks, so the failing paths have nothing to release.
crispembed_wemm_ctx* crispembed_wemm_init(const char* model_path, const char* mmproj_path, std::int32_t n_threads) {
  if (n_threads < 0) return nullptr;
  const auto dimension = image_model_dimension(model_path, "wemm-image-embedding");
  if (!dimension) {
    tamrix::embedkit::report_unreadable_model(model_path);
    return nullptr;
  }
  const auto projector = tamrix::embedkit::read_model_parameters(mmproj_path);
  if (!projector || tamrix::embedkit::parameter(*projector, "kind") != "wemm-projector") {
    tamrix::embedkit::report_unreadable_model(mmproj_path);
    return nullptr;
  }
  auto* ctx = new crispembed_wemm_ctx();
  ctx->dimension = *dimension;
  return ctx;
}

std::int32_t crispembed_wemm_embedding_dim(crispembed_wemm_ctx* ctx) { return ctx == nullptr ? 0 : ctx->dimension; }

// Clears the length before looking at the handle, so a caller who ignores the null result still
// sees 0 values.
const float* crispembed_wemm_encode_text(crispembed_wemm_ctx* ctx, const char* /*text*/, std::int32_t* out_len) {
  if (out_len != nullptr) *out_len = 0;
  if (ctx == nullptr) return nullptr;
  ctx->last_error = WEMM_TEXT_UNSUPPORTED;
  ctx->failed = true;
  return nullptr;
}

const float* crispembed_wemm_encode_image(crispembed_wemm_ctx* ctx, const char* image_path, const char* /*instruction*/,
                                          std::int32_t* out_len) {
  if (out_len != nullptr) *out_len = 0;
  // A null handle or length pointer returns null without recording an error, so last_error then
  // still describes the call before.
  if (ctx == nullptr || out_len == nullptr) return nullptr;
  // The result is built in a local first; a failure leaves the handle's previous vector untouched.
  auto vector = encode_file(image_path, ctx->dimension);
  if (!vector) {
    ctx->last_error = vector.error();
    ctx->failed = true;
    return nullptr;
  }
  ctx->failed = false;
  // Replacing the buffer ends the life of the pointer returned by the previous successful call.
  // The feature extractor never returns fewer than 1 value, so the reported length matches the
  // buffer for any dimension of at least 1.
  ctx->output = std::move(*vector);
  *out_len = ctx->dimension;
  return ctx->output.data();
}

// The pointer refers to the handle's own string, so callers should copy the text if they need it
// after the next call.
const char* crispembed_wemm_last_error(crispembed_wemm_ctx* ctx) {
  return ctx == nullptr || !ctx->failed ? nullptr : ctx->last_error.c_str();
}

// Deleting null does nothing, so a handle from a failed init may be passed here.
void crispembed_wemm_free(crispembed_wemm_ctx* ctx) { delete ctx; }

// Needs a single file, with no projector, and refuses a negative thread count before reading it.
crispembed_vit_ctx* crispembed_vit_init(const char* model_path, std::int32_t n_threads) {
  if (n_threads < 0) return nullptr;
  const auto dimension = image_model_dimension(model_path, "image-embedding");
  if (!dimension) {
    tamrix::embedkit::report_unreadable_model(model_path);
    return nullptr;
  }
  auto* ctx = new crispembed_vit_ctx();
  ctx->dimension = *dimension;
  return ctx;
}

std::int32_t crispembed_vit_dim(crispembed_vit_ctx* ctx) { return ctx == nullptr ? 0 : ctx->dimension; }

const float* crispembed_vit_encode_file(crispembed_vit_ctx* ctx, const char* image_path, std::int32_t* out_len) {
  if (out_len != nullptr) *out_len = 0;
  if (ctx == nullptr || out_len == nullptr) return nullptr;
  auto vector = encode_file(image_path, ctx->dimension);
  // The decoder's reason is dropped here, since this handle has no place to keep it.
  if (!vector) return nullptr;
  ctx->output = std::move(*vector);
  *out_len = ctx->dimension;
  return ctx->output.data();
}

void crispembed_vit_free(crispembed_vit_ctx* ctx) { delete ctx; }
}
