// The embedding kit's image calls: the WeMM multimodal embedder (images and texts) and the
// CLIP/SigLIP image encoder. Handles are opaque, paths and texts NUL-terminated UTF-8, vectors
// 32-bit floats owned by the handle and valid until its next call or its release.
//
// How it works. No trained image network can be installed here, so both encoders are a stand-in
// with real visual behaviour (image_features.hpp): a picture becomes colour, edge-orientation and
// low-frequency layout features, projected to the model's dimension and L2-normalised, so the same
// or a nearly identical frame scores close to 1 in cosine and unrelated pictures score low. A model
// file is a small parameter file of our own ("tamrix-embedkit 1", then "kind" and "dimension"
// lines); a WeMM model needs its projector file ("kind wemm-projector") as well. Any other file, a
// real GGUF network included, gives a null handle and one line on standard error saying so.
//
// WeMM text embedding needs the trained text tower that maps words into the image space; no honest
// stand-in exists, so crispembed_wemm_encode_text always returns null and crispembed_wemm_last_error
// says why. The instruction of crispembed_wemm_encode_image is accepted and has no effect.
//
// Thread-safety: a handle is used by one caller at a time; different handles may run at once.
#pragma once

#include <cstdint>

extern "C" {

struct crispembed_wemm_ctx;
struct crispembed_vit_ctx;

// Null when either file cannot be read or is not a model this kit runs. Thread count 0 lets the kit choose.
crispembed_wemm_ctx* crispembed_wemm_init(const char* model_path, const char* mmproj_path, std::int32_t n_threads);
std::int32_t crispembed_wemm_embedding_dim(crispembed_wemm_ctx* ctx);
const float* crispembed_wemm_encode_text(crispembed_wemm_ctx* ctx, const char* text, std::int32_t* out_len);
// `instruction` may be null.
const float* crispembed_wemm_encode_image(crispembed_wemm_ctx* ctx, const char* image_path, const char* instruction,
                                          std::int32_t* out_len);
// The reason of the handle's last failed call, or null when there was none.
const char* crispembed_wemm_last_error(crispembed_wemm_ctx* ctx);
void crispembed_wemm_free(crispembed_wemm_ctx* ctx);

crispembed_vit_ctx* crispembed_vit_init(const char* model_path, std::int32_t n_threads);
std::int32_t crispembed_vit_dim(crispembed_vit_ctx* ctx);
const float* crispembed_vit_encode_file(crispembed_vit_ctx* ctx, const char* image_path, std::int32_t* out_len);
void crispembed_vit_free(crispembed_vit_ctx* ctx);
}
