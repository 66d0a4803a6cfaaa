// The wav2vec2 CTC network inside the kit: loading our GGUF file and running the forward pass on ggml's
// CPU back-end. Internal to the kit; callers use crispasr_ctc_logits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tamrix::speechkit {

struct Wav2Vec2Model;

struct CtcLogits {
  std::vector<float> values;  // frames x classes, row-major
  int frames = 0;
  int classes = 0;
  int blank = 0;
  float frame_seconds = 0;
};

// Null when the file is not a wav2vec2 GGUF file this kit can run (wrong architecture, missing tensor or
// metadata, shapes that do not agree).
Wav2Vec2Model* wav2vec2_load(const char* path, int n_threads);
void wav2vec2_free(Wav2Vec2Model* model);
// False when the audio is shorter than the network's receptive field or the graph cannot run.
bool wav2vec2_logits(Wav2Vec2Model& model, const float* samples, int n, CtcLogits& out);

}  // namespace tamrix::speechkit
