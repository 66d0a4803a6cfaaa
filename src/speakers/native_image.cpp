/*
 * Loads the two kinds of image model and embeds images, and for WeMM also texts. Each call checks
 * its input files, makes C strings that live until the kit returns, and copies the vector out. The
 * two kinds treat the dimension differently: a WeMM model holds to the one reported at load, while
 * a ViT model lets its first good vector settle it. A null WeMM result is turned into a message
 * from the handle's last error.
 */
#include "speakers/native_image.hpp"

#include <utility>

#include "platform/embedkit/image_embedkit.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {

namespace {
using Kind = NativeEmbeddingError::Kind;
}  // namespace

NativeResult<WemmModel> load_wemm_model(const std::filesystem::path& model, const std::filesystem::path& projector,
                                        std::int32_t threads) {
  if (auto bad = check_thread_count(threads)) return std::unexpected(*bad);
  if (!is_native_input_file(model)) return native_failure(Kind::ModelNotFound, {}, model);
  // Both files fail with the same kind, so the path in the error is what tells a missing projector
  // from a missing model.
  if (!is_native_input_file(projector)) return native_failure(Kind::ModelNotFound, {}, projector);
  auto c_model = path_to_c_string(model, "WeMM model path");
  if (!c_model) return std::unexpected(c_model.error());
  auto c_projector = path_to_c_string(projector, "WeMM projector path");
  if (!c_projector) return std::unexpected(c_projector.error());
  crispembed_wemm_ctx* handle = crispembed_wemm_init(c_model->c_str(), c_projector->c_str(), threads);
  if (handle == nullptr) return native_failure(Kind::LoadFailed, "WeMM multimodal", model);
  const std::int32_t dimension = crispembed_wemm_embedding_dim(handle);
  if (dimension <= 0) {
    // The handle passes to a WemmModel only on the last line, so this early return must free it.
    crispembed_wemm_free(handle);
    return native_failure(Kind::InvalidEmbeddingDimension, {}, {}, dimension);
  }
  return WemmModel(handle, static_cast<std::uint32_t>(dimension));
}

NativeResult<std::vector<float>> finish_wemm_embedding(WemmModel& model, const float* data, std::int32_t length,
                                                       const std::string& what) {
  // A null vector is kept away from copy_native_embedding, which would report a bare
  // InferenceFailed and lose the kit's own reason.
  if (data != nullptr) return copy_native_embedding(data, length, static_cast<std::int32_t>(model.dimension()), what);
  const char* error = crispembed_wemm_last_error(model.handle());
  return native_failure(
      Kind::Message,
      what + " failed: " + (error == nullptr ? std::string("unknown native error") : text::to_valid_utf8(error)));
}

NativeResult<std::vector<float>> wemm_embed_text(WemmModel& model, const std::string& text) {
  // Trimming serves the blank test alone: "  hi " passes and goes to the kit with its spaces.
  if (text::trim(text).empty()) return native_failure(Kind::Message, "WeMM text embedding input cannot be empty");
  auto c_text = to_c_string(text, "WeMM text");
  if (!c_text) return std::unexpected(c_text.error());
  std::int32_t length = 0;
  const float* data = crispembed_wemm_encode_text(model.handle(), c_text->c_str(), &length);
  return finish_wemm_embedding(model, data, length, "WeMM text embedding");
}

NativeResult<std::vector<float>> wemm_embed_image(WemmModel& model, const std::filesystem::path& image,
                                                  const std::optional<std::string>& instruction) {
  if (!is_native_input_file(image)) return native_failure(Kind::ImageNotFound, {}, image);
  auto c_path = path_to_c_string(image, "image path");
  if (!c_path) return std::unexpected(c_path.error());
  // Declared outside the branch so that the string behind c_str() is still alive during the kit
  // call. No instruction goes to the kit as null, an empty one as "", so the two stay distinct.
  std::optional<std::string> c_instruction;
  if (instruction) {
    auto converted = to_c_string(*instruction, "WeMM image instruction");
    if (!converted) return std::unexpected(converted.error());
    c_instruction = std::move(*converted);
  }
  std::int32_t length = 0;
  const float* data = crispembed_wemm_encode_image(model.handle(), c_path->c_str(),
                                                   c_instruction ? c_instruction->c_str() : nullptr, &length);
  return finish_wemm_embedding(model, data, length, "WeMM image embedding");
}

NativeResult<VitImageModel> load_vit_image_model(const std::filesystem::path& model, std::int32_t threads) {
  if (auto bad = check_thread_count(threads)) return std::unexpected(*bad);
  if (!is_native_input_file(model)) return native_failure(Kind::ModelNotFound, {}, model);
  auto c_model = path_to_c_string(model, "model path");
  if (!c_model) return std::unexpected(c_model.error());
  crispembed_vit_ctx* handle = crispembed_vit_init(c_model->c_str(), threads);
  if (handle == nullptr) return native_failure(Kind::LoadFailed, "CLIP/SigLIP image", model);
  const std::int32_t dimension = crispembed_vit_dim(handle);
  if (dimension <= 0) {
    crispembed_vit_free(handle);
    return native_failure(Kind::InvalidEmbeddingDimension, {}, {}, dimension);
  }
  return VitImageModel(handle, dimension);
}

NativeResult<std::vector<float>> vit_embed_image_file(VitImageModel& model, const std::filesystem::path& image) {
  if (!is_native_input_file(image)) return native_failure(Kind::ImageNotFound, {}, image);
  auto c_path = path_to_c_string(image, "image path");
  if (!c_path) return std::unexpected(c_path.error());
  std::int32_t length = 0;
  const float* data = crispembed_vit_encode_file(model.handle(), c_path->c_str(), &length);
  // No length is expected here because the one reported at load is not binding until a vector has
  // confirmed it.
  auto out = copy_native_embedding(data, length, std::nullopt, "image embedding");
  if (!out) return out;
  // Example: a model loaded with 768 whose first vector has 512 floats is accepted and settles on
  // 512; a later vector of 768 then fails and leaves the model as it was. A failed copy returns
  // earlier, so it cannot confirm a length.
  if (model.confirmed && length != model.dimension)
    return native_failure(Kind::InvalidEmbeddingDimension, {}, {}, length);
  model.dimension = length;
  model.confirmed = true;
  return out;
}

}  // namespace tamrix::speakers
