// The embedding kit's face calls: a detector and a recognizer loaded from model files, and one call that
// finds, aligns and describes every face of an image file (see face_networks.hpp for how).
//
// A detector file holds the face detector and the landmark network; a recognizer file the descriptor
// network. Face descriptors are biometric data: a recognizer loads only after the process accepted
// biometric use (crispembed_accept_biometric_use), which the program does only when the user's settings
// allow face analysis. A file the kit cannot run (a real SCRFD or AuraFace network, anything else) gives a
// null handle and one line on standard error saying why.
//
// The record array returned by crispembed_face_pipeline, and the embeddings it points at, belong to the
// detector handle and stay valid until its next pipeline call or its release.
//
// Thread-safety: one handle is used by one caller at a time; acceptance is process-wide and permanent.
#pragma once

#include <cstdint>

extern "C" {

struct crispembed_face_ctx;

// One face, 80 bytes: box (left, top, width, height in image pixels), score, five landmarks x then y
// (eye centres, nose tip, mouth corners), and the face's embedding.
struct crispembed_face_record {
  float box[4];
  float score;
  float landmarks[10];
  std::int32_t reserved0;
  const float* embedding;
  std::int32_t embedding_length;
  std::int32_t reserved1;
};
static_assert(sizeof(crispembed_face_record) == 80);

// Null on failure. Thread count 0 lets the kit choose.
crispembed_face_ctx* crispembed_face_init(const char* model_path, std::int32_t n_threads);
// 0 for a detector, the embedding length for a recognizer.
std::int32_t crispembed_face_dim(crispembed_face_ctx* ctx);
void crispembed_accept_biometric_use();
// The faces of the image file scoring above `confidence`, best first. Detector input size 0 is the
// model's own; above 2048 is refused. On failure the count is negative and the result null; no face
// gives a count of 0.
const crispembed_face_record* crispembed_face_pipeline(crispembed_face_ctx* detector, crispembed_face_ctx* recognizer,
                                                       const char* image_path, float confidence,
                                                       std::int32_t detector_size, std::int32_t* out_count);
void crispembed_face_free(crispembed_face_ctx* ctx);
}
