// Voice-activity detection: the Silero v5 network, or an energy detector when no model file exists.
//
// The model file is GGUF (the Silero v5 weights converted by tools/speechkit/convert_silero_vad.py, its
// metadata naming the architecture), or the older stream of the same tensors that whisper.cpp's converter
// writes. Both become one set of named ggml tensors, checked against the shapes the network needs.
//
// The network sees the audio in chunks of 512 samples (32 ms). Everything before its LSTM depends on one
// chunk alone: the reflect-padded chunk, a short-time Fourier transform done as a convolution with the
// stored basis, four convolutions and the LSTM's input projection. That part runs as one ggml graph over
// a batch of chunks at a time, so its matrix products are large and the graph's fixed cost is paid per
// batch instead of per chunk. Only the LSTM's recurrence is sequential; it runs here in plain loops with
// the hidden-to-hidden weights stored transposed, so each step is a run of independent multiply-adds.
// The network is the one whisper.cpp runs chunk by chunk (the chunk without the previous chunk's context),
// computed in single precision throughout, so the probabilities are its to within rounding.
//
// Spans from the probabilities: speech starts at a chunk at or above the threshold and ends after the
// minimum silence below threshold − 0.15; spans closer than 200 ms join, short ones are dropped, and
// each is padded by 30 ms (halving a gap too small for both pads).
//
// The energy detector: log energy of 25 ms windows every 10 ms, a noise floor at the 10th percentile, a
// soft step from the floor to the loud end turned into a speech probability, voiced-fricative help from
// the zero-crossing rate, then the same span rules (join short gaps, drop short spans) as the network.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ggml-alloc.h"
#include "ggml-backend.h"
#include "ggml.h"
#include "gguf.h"
#include "platform/speechkit/cpu_backend.hpp"
#include "platform/speechkit/kit_log.hpp"
#include "platform/speechkit/speechkit.hpp"

namespace {

constexpr std::uint32_t VAD_LEGACY_MAGIC = 0x67676d6c;
constexpr int VAD_SAMPLE_RATE = 16000;
constexpr std::string_view VAD_ARCH = "silero-vad";
constexpr int VAD_CHUNK = 512;   // samples per probability
constexpr int VAD_REFLECT = 64;  // reflect padding on each side of a chunk
constexpr int VAD_PADDED = VAD_CHUNK + 2 * VAD_REFLECT;
constexpr int VAD_HOP = 128;     // samples between the STFT frames of a chunk
constexpr int VAD_HIDDEN = 128;  // LSTM width
constexpr int VAD_GATES = 4 * VAD_HIDDEN;
constexpr int VAD_BINS = 129;       // frequency bins of the STFT
constexpr int VAD_BINS_WIDE = 144;  // the bins padded to a multiple of 16
constexpr int VAD_BATCH = 512;      // chunks per graph run (16 s of audio)
constexpr int VAD_SPEECH_PAD_MS = 30;
constexpr int VAD_JOIN_GAP_MS = 200;

// The tensors of the network, their element types and shapes (ggml order); a file matching this exactly
// is taken, any other is foreign.
struct TensorShape {
  const char* name;
  ggml_type type;
  std::int64_t ne[3];
};
constexpr TensorShape VAD_TENSORS[] = {
    {"_model.stft.forward_basis_buffer", GGML_TYPE_F16, {256, 1, 258}},
    {"_model.encoder.0.reparam_conv.weight", GGML_TYPE_F16, {3, 129, 128}},
    {"_model.encoder.0.reparam_conv.bias", GGML_TYPE_F32, {128, 1, 1}},
    {"_model.encoder.1.reparam_conv.weight", GGML_TYPE_F16, {3, 128, 64}},
    {"_model.encoder.1.reparam_conv.bias", GGML_TYPE_F32, {64, 1, 1}},
    {"_model.encoder.2.reparam_conv.weight", GGML_TYPE_F16, {3, 64, 64}},
    {"_model.encoder.2.reparam_conv.bias", GGML_TYPE_F32, {64, 1, 1}},
    {"_model.encoder.3.reparam_conv.weight", GGML_TYPE_F16, {3, 64, 128}},
    {"_model.encoder.3.reparam_conv.bias", GGML_TYPE_F32, {128, 1, 1}},
    {"_model.decoder.rnn.weight_ih", GGML_TYPE_F32, {VAD_HIDDEN, VAD_GATES, 1}},
    {"_model.decoder.rnn.weight_hh", GGML_TYPE_F32, {VAD_HIDDEN, VAD_GATES, 1}},
    {"_model.decoder.rnn.bias_ih", GGML_TYPE_F32, {VAD_GATES, 1, 1}},
    {"_model.decoder.rnn.bias_hh", GGML_TYPE_F32, {VAD_GATES, 1, 1}},
    {"_model.decoder.decoder.2.weight", GGML_TYPE_F16, {VAD_HIDDEN, 1, 1}},
    {"_model.decoder.decoder.2.bias", GGML_TYPE_F32, {1, 1, 1}},
};
enum VadTensor {
  STFT,
  ENC0_W,
  ENC0_B,
  ENC1_W,
  ENC1_B,
  ENC2_W,
  ENC2_B,
  ENC3_W,
  ENC3_B,
  IH_W,
  HH_W,
  IH_B,
  HH_B,
  OUT_W,
  OUT_B
};
constexpr std::size_t VAD_TENSOR_COUNT = std::size(VAD_TENSORS);

// The hyper-parameters both file kinds carry; the network above is the only one this kit runs.
constexpr std::int32_t VAD_WINDOW = VAD_CHUNK;
constexpr std::int32_t VAD_CONTEXT = 64;
constexpr std::int32_t VAD_IN_CHANNELS[] = {129, 128, 64, 64};
constexpr std::int32_t VAD_OUT_CHANNELS[] = {128, 64, 64, 128};

// The weights, in a ggml context of their own, by VadTensor, and the five convolution kernels again in a
// second context, widened to single precision so that their products take the fast tiled path. That path
// also wants the inner length of a product to be a multiple of the vector width, 16 values with AVX-512
// (8 with AVX2), which the first convolution's 3 × 129 is not: the STFT gets zero rows after its real and
// after its imaginary bins (whose magnitudes are then 0) and the first convolution zero weights for those
// channels, which adds nothing.
struct VadWeights {
  ggml_context* ctx = nullptr;
  ggml_tensor* t[VAD_TENSOR_COUNT] = {};
  ggml_context* wide_ctx = nullptr;
  ggml_tensor* stft = nullptr;  // [256, 1, 2 × VAD_BINS_WIDE]
  ggml_tensor* enc[4] = {};     // the first one [3, VAD_BINS_WIDE, 128]
};

void free_weights(VadWeights& w) {
  ggml_free(w.wide_ctx);
  ggml_free(w.ctx);
  w = {};
}

// `from` [K, IC, OC] into `to` [K', IC', OC'] at the same indices, half to single precision: every row of
// K values lands at the start of its wider row.
void widen_into(const ggml_tensor* from, ggml_tensor* to) {
  std::memset(to->data, 0, ggml_nbytes(to));
  const auto* src = static_cast<const ggml_fp16_t*>(from->data);
  auto* dst = static_cast<float*>(to->data);
  for (std::int64_t oc = 0; oc < from->ne[2]; ++oc) {
    for (std::int64_t ic = 0; ic < from->ne[1]; ++ic) {
      ggml_fp16_to_fp32_row(src + (oc * from->ne[1] + ic) * from->ne[0], dst + (oc * to->ne[1] + ic) * to->ne[0],
                            from->ne[0]);
    }
  }
}

void widen_weights(VadWeights& w) {
  const ggml_tensor* basis = w.t[STFT];
  const VadTensor kernels[] = {ENC0_W, ENC1_W, ENC2_W, ENC3_W};
  std::size_t bytes = 5 * ggml_tensor_overhead() + ggml_row_size(GGML_TYPE_F32, basis->ne[0] * 2 * VAD_BINS_WIDE);
  for (const VadTensor k : kernels)
    bytes += ggml_row_size(GGML_TYPE_F32, ggml_nelements(w.t[k]) / VAD_BINS * VAD_BINS_WIDE);
  w.wide_ctx = ggml_init({bytes + 5 * GGML_MEM_ALIGN, nullptr, /*no_alloc=*/false});
  // The basis as [256, 2 × VAD_BINS, 1] rows: real bins, then imaginary bins, each group widened.
  w.stft = ggml_new_tensor_3d(w.wide_ctx, GGML_TYPE_F32, basis->ne[0], 1, 2 * VAD_BINS_WIDE);
  std::memset(w.stft->data, 0, ggml_nbytes(w.stft));
  const auto* rows = static_cast<const ggml_fp16_t*>(basis->data);
  for (std::int64_t bin = 0; bin < basis->ne[2]; ++bin) {
    const std::int64_t to_row = bin < VAD_BINS ? bin : bin - VAD_BINS + VAD_BINS_WIDE;
    ggml_fp16_to_fp32_row(rows + bin * basis->ne[0], static_cast<float*>(w.stft->data) + to_row * basis->ne[0],
                          basis->ne[0]);
  }
  for (std::size_t i = 0; i < std::size(kernels); ++i) {
    const ggml_tensor* k = w.t[kernels[i]];
    const std::int64_t channels = i == 0 ? VAD_BINS_WIDE : k->ne[1];
    w.enc[i] = ggml_new_tensor_3d(w.wide_ctx, GGML_TYPE_F32, k->ne[0], channels, k->ne[2]);
    widen_into(k, w.enc[i]);
  }
}

bool shape_matches(const ggml_tensor* tensor, const TensorShape& want) {
  return tensor != nullptr && tensor->type == want.type && tensor->ne[0] == want.ne[0] && tensor->ne[1] == want.ne[1] &&
         tensor->ne[2] == want.ne[2] && tensor->ne[3] == 1;
}

bool collect_tensors(ggml_context* ctx, VadWeights& w) {
  w.ctx = ctx;
  for (std::size_t i = 0; i < VAD_TENSOR_COUNT; ++i) {
    w.t[i] = ggml_get_tensor(ctx, VAD_TENSORS[i].name);
    if (!shape_matches(w.t[i], VAD_TENSORS[i])) return false;
  }
  widen_weights(w);
  return true;
}

// Every value of the header must be present and of the written type; any gap makes the file foreign.
struct GgufReader {
  gguf_context* gguf;
  bool ok = true;

  std::int64_t key(std::string_view name, gguf_type type) {
    const std::string full = std::string(VAD_ARCH) + "." + std::string(name);
    const std::int64_t id = gguf_find_key(gguf, full.c_str());
    if (id < 0 || gguf_get_kv_type(gguf, id) != type) ok = false;
    return id;
  }
  std::int32_t i32(std::string_view name) {
    const std::int64_t id = key(name, GGUF_TYPE_INT32);
    return ok ? gguf_get_val_i32(gguf, id) : 0;
  }
  std::vector<std::int32_t> i32s(std::string_view name) {
    const std::int64_t id = key(name, GGUF_TYPE_ARRAY);
    if (!ok || gguf_get_arr_type(gguf, id) != GGUF_TYPE_INT32) {
      ok = false;
      return {};
    }
    const auto* data = static_cast<const std::int32_t*>(gguf_get_arr_data(gguf, id));
    return {data, data + gguf_get_arr_n(gguf, id)};
  }
};

bool same_channels(const std::vector<std::int32_t>& got, const std::int32_t (&want)[4]) {
  return std::equal(got.begin(), got.end(), std::begin(want), std::end(want));
}

bool load_gguf(const char* path, VadWeights& w) {
  ggml_context* data = nullptr;
  gguf_context* gguf = gguf_init_from_file(path, {/*no_alloc=*/false, &data});
  if (gguf == nullptr) return false;
  GgufReader r{gguf};
  const std::int64_t arch = gguf_find_key(gguf, "general.architecture");
  bool ok = arch >= 0 && gguf_get_kv_type(gguf, arch) == GGUF_TYPE_STRING && gguf_get_val_str(gguf, arch) == VAD_ARCH;
  ok = ok && r.i32("window") == VAD_WINDOW && r.i32("context") == VAD_CONTEXT &&
       same_channels(r.i32s("encoder_in_channels"), VAD_IN_CHANNELS) &&
       same_channels(r.i32s("encoder_out_channels"), VAD_OUT_CHANNELS) && r.i32("lstm_hidden_size") == VAD_HIDDEN &&
       r.ok;
  gguf_free(gguf);
  if (!ok) {
    ggml_free(data);
    return false;
  }
  return collect_tensors(data, w);  // the caller frees what was loaded, taken or not
}

// whisper.cpp's stream: magic, model type, version, window, context, the encoder layers, the LSTM and final
// sizes, then each tensor as (dimensions, name length, type, shape, name, data) until the end.
class StreamReader {
 public:
  explicit StreamReader(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
  bool read(void* out, std::size_t n) {
    if (bytes_.size() - pos_ < n) return false;
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool i32(std::int32_t& v) { return read(&v, sizeof v); }
  bool skip(std::size_t n) {
    if (bytes_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  std::vector<char> bytes_;
  std::size_t pos_ = 0;
};

bool load_stream(std::vector<char> bytes, VadWeights& w) {
  StreamReader in(std::move(bytes));
  std::int32_t magic = 0, type_len = 0, window = 0, context = 0, layers = 0;
  if (!in.i32(magic) || static_cast<std::uint32_t>(magic) != VAD_LEGACY_MAGIC || !in.i32(type_len) || type_len < 0 ||
      !in.skip(static_cast<std::size_t>(type_len) + 3 * sizeof(std::int32_t)) || !in.i32(window) || !in.i32(context) ||
      !in.i32(layers) || window != VAD_WINDOW || context != VAD_CONTEXT || layers != 4) {
    return false;
  }
  for (int l = 0; l < layers; ++l) {
    std::int32_t channels_in = 0, channels_out = 0, kernel = 0;
    if (!in.i32(channels_in) || !in.i32(channels_out) || !in.i32(kernel) || channels_in != VAD_IN_CHANNELS[l] ||
        channels_out != VAD_OUT_CHANNELS[l]) {
      return false;
    }
  }
  std::int32_t sizes[4] = {};
  for (std::int32_t& v : sizes) {
    if (!in.i32(v)) return false;
  }
  std::size_t data_bytes = 0;
  for (const TensorShape& t : VAD_TENSORS) data_bytes += ggml_row_size(t.type, t.ne[0] * t.ne[1] * t.ne[2]);
  w.ctx = ggml_init({VAD_TENSOR_COUNT * ggml_tensor_overhead() + data_bytes, nullptr, /*no_alloc=*/false});
  if (w.ctx == nullptr) return false;
  std::size_t loaded = 0;
  while (!in.at_end()) {
    std::int32_t dims = 0, name_len = 0, type = 0;
    std::int32_t ne[3] = {1, 1, 1};
    if (!in.i32(dims) || !in.i32(name_len) || !in.i32(type) || dims < 1 || dims > 3 || name_len < 1 || name_len > 128) {
      return false;
    }
    for (int d = 0; d < dims; ++d) {
      if (!in.i32(ne[d])) return false;
    }
    std::string name(static_cast<std::size_t>(name_len), '\0');
    if (!in.read(name.data(), name.size())) return false;
    const auto* want = std::find_if(std::begin(VAD_TENSORS), std::end(VAD_TENSORS),
                                    [&](const TensorShape& t) { return name == t.name; });
    if (want == std::end(VAD_TENSORS) || ggml_get_tensor(w.ctx, want->name) != nullptr || type != want->type ||
        ne[0] != want->ne[0] || ne[1] != want->ne[1] || ne[2] != want->ne[2]) {
      return false;
    }
    ggml_tensor* tensor = ggml_new_tensor_3d(w.ctx, want->type, ne[0], ne[1], ne[2]);
    ggml_set_name(tensor, want->name);
    if (!in.read(tensor->data, ggml_nbytes(tensor))) return false;
    ++loaded;
  }
  return loaded == VAD_TENSOR_COUNT && collect_tensors(w.ctx, w);
}

// A convolution over a batch: kernel [K, IC, OC], input [L, IC, N] → [OL, OC, N].
// (ggml_conv_1d itself lays out a batch of more than one wrongly.)
ggml_tensor* conv_1d(ggml_context* ctx, ggml_tensor* kernel, ggml_tensor* input, int stride, int pad) {
  ggml_tensor* cols =
      ggml_im2col(ctx, kernel, input, stride, 0, pad, 0, 1, 0, false, GGML_TYPE_F32);  // [IC × K, OL, N]
  ggml_tensor* out = ggml_mul_mat(ctx, ggml_reshape_2d(ctx, cols, cols->ne[0], cols->ne[1] * cols->ne[2]),
                                  ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]));
  out = ggml_reshape_3d(ctx, out, cols->ne[1], cols->ne[2], kernel->ne[2]);  // [OL, N, OC]
  return ggml_cont(ctx, ggml_permute(ctx, out, 0, 2, 1, 3));
}

// The per-chunk part of the network for VAD_BATCH chunks: reflect-padded chunks in, LSTM input gates out.
struct ChunkGraph {
  // The detector computes on the calling thread alone.
  ggml_backend_t backend = tamrix::speechkit::cpu_backend_open(1);
  ggml_context* ctx = nullptr;
  ggml_cgraph* graph = nullptr;
  ggml_gallocr_t alloc = nullptr;
  ggml_tensor* padded = nullptr;  // [VAD_PADDED, 1, VAD_BATCH]
  ggml_tensor* gates = nullptr;   // [VAD_GATES, VAD_BATCH], both biases included

  explicit ChunkGraph(const VadWeights& w) {
    ctx = ggml_init({128 * ggml_tensor_overhead() + ggml_graph_overhead(), nullptr, /*no_alloc=*/true});
    padded = ggml_new_tensor_3d(ctx, GGML_TYPE_F32, VAD_PADDED, 1, VAD_BATCH);
    ggml_set_input(padded);
    ggml_tensor* stft = conv_1d(ctx, w.stft, padded, VAD_HOP, 0);  // [4, 2 × VAD_BINS_WIDE, B]
    ggml_tensor* re = ggml_view_3d(ctx, stft, stft->ne[0], VAD_BINS_WIDE, VAD_BATCH, stft->nb[1], stft->nb[2], 0);
    ggml_tensor* im = ggml_view_3d(ctx, stft, stft->ne[0], VAD_BINS_WIDE, VAD_BATCH, stft->nb[1], stft->nb[2],
                                   VAD_BINS_WIDE * stft->nb[1]);
    ggml_tensor* cur = ggml_sqrt(ctx, ggml_add(ctx, ggml_mul(ctx, re, re), ggml_mul(ctx, im, im)));
    const struct {
      ggml_tensor* weight;
      VadTensor bias;
      int stride;
    } layers[] = {{w.enc[0], ENC0_B, 1}, {w.enc[1], ENC1_B, 2}, {w.enc[2], ENC2_B, 2}, {w.enc[3], ENC3_B, 1}};
    for (const auto& layer : layers) {
      cur = conv_1d(ctx, layer.weight, cur, layer.stride, 1);
      cur = ggml_add(ctx, cur, ggml_reshape_3d(ctx, w.t[layer.bias], 1, w.t[layer.bias]->ne[0], 1));
      cur = ggml_relu(ctx, cur);
    }
    // Four STFT frames shrink to one through the two strided layers: the chunk's feature vector.
    cur = ggml_reshape_2d(ctx, cur, VAD_HIDDEN, VAD_BATCH);
    gates = ggml_add(ctx, ggml_add(ctx, ggml_mul_mat(ctx, w.t[IH_W], cur), w.t[IH_B]), w.t[HH_B]);
    ggml_set_output(gates);
    graph = ggml_new_graph(ctx);
    ggml_build_forward_expand(graph, gates);
    alloc = ggml_gallocr_new(ggml_backend_cpu_buffer_type());
    if (!ggml_gallocr_alloc_graph(alloc, graph)) {
      ggml_gallocr_free(alloc);
      alloc = nullptr;
    }
  }
  ChunkGraph(const ChunkGraph&) = delete;
  ChunkGraph& operator=(const ChunkGraph&) = delete;
  ~ChunkGraph() {
    if (alloc != nullptr) ggml_gallocr_free(alloc);
    ggml_free(ctx);
    if (backend != nullptr) ggml_backend_free(backend);
  }
  bool ready() const {
    return backend != nullptr && alloc != nullptr && gates->ne[0] == VAD_GATES && gates->ne[1] == VAD_BATCH;
  }
};

float sigmoid(float x) { return 1.0F / (1.0F + std::exp(-x)); }
// Through the exponential, which is several times cheaper than the library's tanh; both ends saturate.
float tanh_fast(float x) { return 1.0F - 2.0F / (std::exp(2.0F * x) + 1.0F); }

// The speech probability of every chunk, batch by batch: the samples may come in pieces, the recurrence's
// state goes on across them, and the probabilities are those of the whole audio at once (the last chunk
// zero-padded).
class NetworkRun {
 public:
  explicit NetworkRun(const VadWeights& w) : graph_(w), hh_t_(static_cast<std::size_t>(VAD_HIDDEN) * VAD_GATES) {
    // The recurrence's weights: hidden-to-hidden transposed (row k holds every gate's weight of h[k]); the
    // output layer's weights widened from half precision once.
    const auto* hh = static_cast<const float*>(w.t[HH_W]->data);
    for (int gate = 0; gate < VAD_GATES; ++gate) {
      for (int k = 0; k < VAD_HIDDEN; ++k)
        hh_t_[static_cast<std::size_t>(k) * VAD_GATES + gate] = hh[gate * VAD_HIDDEN + k];
    }
    ggml_fp16_to_fp32_row(static_cast<const ggml_fp16_t*>(w.t[OUT_W]->data), out_w_, VAD_HIDDEN);
    out_b_ = *static_cast<const float*>(w.t[OUT_B]->data);
    pending_.reserve(BATCH_SAMPLES);
  }
  bool ready() const { return graph_.ready(); }

  // Whole batches run as soon as their samples are in; the rest waits for more or for the end.
  bool feed(const float* samples, std::size_t n) {
    while (n > 0) {
      if (pending_.empty() && n >= BATCH_SAMPLES) {
        if (!run_batch(samples, BATCH_SAMPLES)) return false;
        samples += BATCH_SAMPLES;
        n -= BATCH_SAMPLES;
        continue;
      }
      const std::size_t take = std::min(n, BATCH_SAMPLES - pending_.size());
      pending_.insert(pending_.end(), samples, samples + take);
      samples += take;
      n -= take;
      if (pending_.size() == BATCH_SAMPLES) {
        if (!run_batch(pending_.data(), BATCH_SAMPLES)) return false;
        pending_.clear();
      }
    }
    return true;
  }
  bool finish() {
    if (pending_.empty()) return true;
    const bool ran = run_batch(pending_.data(), pending_.size());
    pending_.clear();
    return ran;
  }
  const std::vector<float>& probabilities() const { return probs_; }

 private:
  static constexpr std::size_t BATCH_SAMPLES = static_cast<std::size_t>(VAD_BATCH) * VAD_CHUNK;

  // Up to one batch of samples: every chunk reflect-padded into the graph's input, then the recurrence.
  bool run_batch(const float* samples, std::size_t n) {
    auto* padded = static_cast<float*>(graph_.padded->data);
    std::memset(padded, 0, ggml_nbytes(graph_.padded));
    const std::size_t in_batch = (n + VAD_CHUNK - 1) / VAD_CHUNK;
    for (std::size_t j = 0; j < in_batch; ++j) {
      const std::size_t begin = j * VAD_CHUNK;
      const std::size_t len = std::min<std::size_t>(VAD_CHUNK, n - begin);
      std::fill(chunk_, chunk_ + VAD_CHUNK, 0.0F);
      std::copy(samples + begin, samples + begin + len, chunk_);
      float* p = padded + j * VAD_PADDED;
      for (int i = 0; i < VAD_REFLECT; ++i) {
        p[i] = chunk_[VAD_REFLECT - i];
        p[VAD_REFLECT + VAD_CHUNK + i] = chunk_[VAD_CHUNK - 2 - i];
      }
      std::copy(chunk_, chunk_ + VAD_CHUNK, p + VAD_REFLECT);
    }
    if (ggml_backend_graph_compute(graph_.backend, graph_.graph) != GGML_STATUS_SUCCESS) return false;
    const auto* gates = static_cast<const float*>(graph_.gates->data);
    float z[VAD_GATES];
    for (std::size_t j = 0; j < in_batch; ++j) {
      std::copy(gates + j * VAD_GATES, gates + (j + 1) * VAD_GATES, z);
      for (int k = 0; k < VAD_HIDDEN; ++k) {
        const float hk = h_[k];
        const float* row = hh_t_.data() + static_cast<std::size_t>(k) * VAD_GATES;
        for (int gate = 0; gate < VAD_GATES; ++gate) z[gate] += row[gate] * hk;
      }
      float logit = out_b_;
      for (int k = 0; k < VAD_HIDDEN; ++k) {
        const float in_gate = sigmoid(z[k]);
        const float forget = sigmoid(z[VAD_HIDDEN + k]);
        const float cell = tanh_fast(z[2 * VAD_HIDDEN + k]);
        const float out_gate = sigmoid(z[3 * VAD_HIDDEN + k]);
        c_[k] = forget * c_[k] + in_gate * cell;
        h_[k] = out_gate * tanh_fast(c_[k]);
        logit += out_w_[k] * std::max(h_[k], 0.0F);
      }
      probs_.push_back(sigmoid(logit));
    }
    return true;
  }

  ChunkGraph graph_;
  std::vector<float> hh_t_;
  float out_w_[VAD_HIDDEN] = {};
  float out_b_ = 0;
  float h_[VAD_HIDDEN] = {};
  float c_[VAD_HIDDEN] = {};
  float chunk_[VAD_CHUNK] = {};
  std::vector<float> pending_;
  std::vector<float> probs_;
};

std::int64_t samples_to_centiseconds(std::int64_t samples) {
  return static_cast<std::int64_t>(static_cast<double>(samples) / VAD_SAMPLE_RATE * 100.0 + 0.5);
}

std::vector<std::pair<float, float>> network_spans(const std::vector<float>& probs, float threshold, float min_speech_s,
                                                   float min_silence_s) {
  const auto ms_samples = [](double ms) { return static_cast<std::int64_t>(VAD_SAMPLE_RATE * ms / 1000.0); };
  const std::int64_t min_speech = ms_samples(std::lround(min_speech_s * 1000.0F));
  const std::int64_t min_silence = ms_samples(std::lround(min_silence_s * 1000.0F));
  const std::int64_t pad = ms_samples(VAD_SPEECH_PAD_MS);
  const std::int64_t total = static_cast<std::int64_t>(probs.size()) * VAD_CHUNK;
  const float low = std::max(threshold - 0.15F, 0.01F);
  std::vector<std::pair<std::int64_t, std::int64_t>> speech;
  bool in_speech = false;
  std::int64_t start = 0;
  std::int64_t silence_from = 0;  // 0: no silence since the last speech chunk
  for (std::size_t i = 0; i < probs.size(); ++i) {
    const float p = probs[i];
    const std::int64_t at = static_cast<std::int64_t>(i) * VAD_CHUNK;
    if (p >= threshold) silence_from = 0;
    if (p >= threshold && !in_speech) {
      in_speech = true;
      start = at;
      continue;
    }
    if (p < low && in_speech) {
      if (silence_from == 0) silence_from = at;
      if (at - silence_from < min_silence) continue;
      if (silence_from - start > min_speech) speech.emplace_back(start, silence_from);
      silence_from = 0;
      in_speech = false;
    }
  }
  if (in_speech && total - start > min_speech) speech.emplace_back(start, total);
  std::vector<std::pair<std::int64_t, std::int64_t>> joined;
  for (const auto& s : speech) {
    if (!joined.empty() && s.first - joined.back().second < ms_samples(VAD_JOIN_GAP_MS)) {
      joined.back().second = s.second;
    } else {
      joined.push_back(s);
    }
  }
  std::erase_if(joined, [&](const auto& s) { return s.second - s.first < min_speech; });
  std::vector<std::pair<float, float>> spans;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (i == 0) joined[i].first = std::max<std::int64_t>(joined[i].first - pad, 0);
    if (i + 1 < joined.size()) {
      const std::int64_t gap = joined[i + 1].first - joined[i].second;
      const std::int64_t share = gap < 2 * pad ? gap / 2 : pad;
      joined[i].second = gap < 2 * pad ? joined[i].second + share : std::min(joined[i].second + share, total);
      joined[i + 1].first = std::max<std::int64_t>(joined[i + 1].first - share, 0);
    } else {
      joined[i].second = std::min(joined[i].second + pad, total);
    }
    spans.emplace_back(static_cast<float>(samples_to_centiseconds(joined[i].first)) / 100.0F,
                       static_cast<float>(samples_to_centiseconds(joined[i].second)) / 100.0F);
  }
  return spans;
}

// The energy detector's frames as the samples come in: log energy and zero-crossing rate of each 25 ms
// window, every 10 ms; the samples of windows not yet complete wait for the next piece.
class EnergyRun {
 public:
  void feed(const float* samples, std::size_t n) {
    total_ += n;
    tail_.insert(tail_.end(), samples, samples + n);
    std::size_t start = 0;
    for (; start + WINDOW <= tail_.size(); start += HOP) {
      double sum = 0;
      std::size_t crossings = 0;
      for (std::size_t i = start; i < start + WINDOW; ++i) {
        sum += static_cast<double>(tail_[i]) * tail_[i];
        if (i > start && (tail_[i] >= 0) != (tail_[i - 1] >= 0)) ++crossings;
      }
      energy_.push_back(10.0 * std::log10(sum / WINDOW + 1e-10));
      zcr_.push_back(static_cast<double>(crossings) / (WINDOW - 1));
    }
    tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(std::min(start, tail_.size())));
  }
  std::size_t samples_seen() const { return total_; }

  // A noise floor at the 10th percentile, a soft step from it to the loud end, voiced-fricative help.
  std::vector<float> probabilities() const {
    if (energy_.empty()) return {};
    std::vector<double> sorted = energy_;
    std::sort(sorted.begin(), sorted.end());
    auto percentile = [&](double q) {
      return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
    };
    const double floor = percentile(0.10);
    const double middle = floor + std::max(6.0, 0.3 * (percentile(0.98) - floor));
    std::vector<float> p(energy_.size());
    for (std::size_t i = 0; i < energy_.size(); ++i) {
      double prob = 1.0 / (1.0 + std::exp(-(energy_[i] - middle) / 2.0));
      if (zcr_[i] > 0.25 && energy_[i] > floor + 6.0) prob = std::max(prob, 0.5);
      p[i] = static_cast<float>(prob);
    }
    return p;
  }

 private:
  static constexpr std::size_t WINDOW = VAD_SAMPLE_RATE / 40;  // 25 ms
  static constexpr std::size_t HOP = VAD_SAMPLE_RATE / 100;    // 10 ms
  std::vector<float> tail_;
  std::vector<double> energy_;
  std::vector<double> zcr_;
  std::size_t total_ = 0;
};

std::vector<std::pair<float, float>> energy_spans(const EnergyRun& run, float threshold, float min_speech,
                                                  float min_silence) {
  const std::vector<float> p = run.probabilities();
  const float duration = static_cast<float>(run.samples_seen()) / VAD_SAMPLE_RATE;
  std::vector<std::pair<float, float>> spans;
  for (std::size_t i = 0; i < p.size();) {
    if (p[i] < threshold) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < p.size() && p[j] >= threshold) ++j;
    const float start = static_cast<float>(i) * 0.01F;
    const float end = std::min(duration, static_cast<float>(j - 1) * 0.01F + 0.025F);
    if (!spans.empty() && start - spans.back().second < min_silence) {
      spans.back().second = end;
    } else {
      spans.emplace_back(start, end);
    }
    i = j;
  }
  std::erase_if(spans, [&](const auto& s) { return s.second - s.first < min_speech; });
  return spans;
}

}  // namespace

struct firered_vad {
  VadWeights weights;  // no context: the energy detector
};

// One of the two detectors, by the weights it was begun with.
struct firered_vad_stream {
  std::unique_ptr<NetworkRun> network;
  EnergyRun energy;
  std::size_t samples = 0;
};

extern "C" {

firered_vad* firered_vad_init(const char* model_path) {
  tamrix::speechkit::route_library_logs();
  if (model_path == nullptr) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(model_path, ec)) {
    tamrix::speechkit::note_once(
        "energy-vad", std::string("no voice-activity model at ") + model_path + "; using the energy detector");
    return new firered_vad;
  }
  if (!tamrix::speechkit::cpu_backend_loaded()) return nullptr;
  std::ifstream in(model_path, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic)) return nullptr;
  auto vad = std::make_unique<firered_vad>();
  bool loaded = false;
  if (std::memcmp(magic, "GGUF", 4) == 0) {
    loaded = load_gguf(model_path, vad->weights);
  } else {
    in.seekg(0);
    loaded = load_stream({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, vad->weights);
  }
  if (!loaded) {
    free_weights(vad->weights);
    return nullptr;
  }
  return vad.release();
}

firered_vad_stream* firered_vad_stream_begin(firered_vad* vad) {
  if (vad == nullptr) return nullptr;
  auto stream = std::make_unique<firered_vad_stream>();
  if (vad->weights.ctx != nullptr) {
    stream->network = std::make_unique<NetworkRun>(vad->weights);
    if (!stream->network->ready()) return nullptr;
  }
  return stream.release();
}

int firered_vad_stream_feed(firered_vad_stream* stream, const float* samples, std::int32_t n) {
  if (stream == nullptr || n < 0 || (samples == nullptr && n > 0)) return -1;
  const auto count = static_cast<std::size_t>(n);
  stream->samples += count;
  if (stream->network == nullptr) {
    stream->energy.feed(samples, count);
  } else if (!stream->network->feed(samples, count)) {
    return -2;
  }
  return 0;
}

int firered_vad_stream_finish(firered_vad_stream* stream, float** spans, int* count, float threshold,
                              float min_speech_s, float min_silence_s) {
  if (stream == nullptr || spans == nullptr || count == nullptr) return -1;
  *spans = nullptr;
  *count = 0;
  std::vector<std::pair<float, float>> found;
  if (stream->samples == 0) {
  } else if (stream->network == nullptr) {
    found = energy_spans(stream->energy, threshold, min_speech_s, min_silence_s);
  } else {
    if (!stream->network->finish()) return -2;
    found = network_spans(stream->network->probabilities(), threshold, min_speech_s, min_silence_s);
  }
  if (found.empty()) return 0;
  auto* out = static_cast<float*>(std::malloc(found.size() * 2 * sizeof(float)));
  if (out == nullptr) return -3;
  for (std::size_t i = 0; i < found.size(); ++i) {
    out[2 * i] = found[i].first;
    out[2 * i + 1] = found[i].second;
  }
  *spans = out;
  *count = static_cast<int>(found.size());
  return 0;
}

void firered_vad_stream_free(firered_vad_stream* stream) { delete stream; }

int firered_vad_detect(firered_vad* vad, const float* samples, std::int32_t n, float** spans, int* count,
                       float threshold, float min_speech_s, float min_silence_s) {
  if (vad == nullptr || spans == nullptr || count == nullptr || n < 0 || (samples == nullptr && n > 0)) return -1;
  *spans = nullptr;
  *count = 0;
  if (n == 0) return 0;
  std::unique_ptr<firered_vad_stream, void (*)(firered_vad_stream*)> stream(firered_vad_stream_begin(vad),
                                                                            firered_vad_stream_free);
  if (stream == nullptr) return -2;
  if (const int fed = firered_vad_stream_feed(stream.get(), samples, n); fed != 0) return fed;
  return firered_vad_stream_finish(stream.get(), spans, count, threshold, min_speech_s, min_silence_s);
}

void firered_vad_free(firered_vad* vad) {
  if (vad == nullptr) return;
  free_weights(vad->weights);
  delete vad;
}

}  // extern "C"
