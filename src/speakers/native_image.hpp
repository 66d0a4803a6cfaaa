// The program's one way into the embedding kit's image models: the WeMM multimodal embedder (images
// and texts) and the CLIP/SigLIP image encoder. Like the text wrappers (native_embedding.hpp), every
// call checks its inputs first, converts paths and texts, checks what the kit returns, copies the
// vector out, and reports every failure as a NativeEmbeddingError with fixed English texts.
//
// Thread-safety: an owner is used by one caller at a time; different owners may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/embedkit/image_embedkit.hpp"
#include "speakers/native_embedding.hpp"

namespace tamrix::speakers {

class WemmModel {
 public:
  WemmModel(crispembed_wemm_ctx* handle, std::uint32_t dimension) : handle_(handle), dimension_(dimension) {}
  crispembed_wemm_ctx* handle() const { return handle_.get(); }
  std::uint32_t dimension() const { return dimension_; }

 private:
  NativeHandle<crispembed_wemm_ctx, crispembed_wemm_free> handle_;
  std::uint32_t dimension_;
};

class VitImageModel {
 public:
  VitImageModel(crispembed_vit_ctx* handle, std::int32_t dimension) : dimension(dimension), handle_(handle) {}
  crispembed_vit_ctx* handle() const { return handle_.get(); }
  // The value reported at load until the first vector confirms (or replaces) it.
  std::int32_t dimension;
  bool confirmed = false;

 private:
  NativeHandle<crispembed_vit_ctx, crispembed_vit_free> handle_;
};

NativeResult<WemmModel> load_wemm_model(const std::filesystem::path& model, const std::filesystem::path& projector,
                                        std::int32_t threads);
// The text as given (not trimmed) is embedded; a blank one is refused.
NativeResult<std::vector<float>> wemm_embed_text(WemmModel& model, const std::string& text);
NativeResult<std::vector<float>> wemm_embed_image(WemmModel& model, const std::filesystem::path& image,
                                                  const std::optional<std::string>& instruction = std::nullopt);
NativeResult<VitImageModel> load_vit_image_model(const std::filesystem::path& model, std::int32_t threads);
NativeResult<std::vector<float>> vit_embed_image_file(VitImageModel& model, const std::filesystem::path& image);

// A WeMM result: copied against the model's dimension, or, for a null vector, "<what> failed: " and
// the kit's last error ("unknown native error" when it has none).
NativeResult<std::vector<float>> finish_wemm_embedding(WemmModel& model, const float* data, std::int32_t length,
                                                       const std::string& what);

}  // namespace tamrix::speakers
