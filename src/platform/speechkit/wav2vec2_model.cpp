// wav2vec2 for CTC in ggml.
//
// The file is GGUF written by tools/speechkit/convert_wav2vec2_ctc.py. Its metadata says which of the two
// published layouts the network has: "group" feature extraction (a per-channel norm after the first
// convolution only) with a post-norm encoder, or "layer" feature extraction (a layer norm after every
// convolution) with the pre-norm ("stable layer norm") encoder of the large and XLS-R models.
//
// The forward pass, on input normalised to zero mean and unit variance: the convolution stack turns
// 16 kHz samples into frames of 20 ms; a layer norm and a projection give the hidden size; a grouped
// convolution over 128 frames adds the positional signal; the transformer layers follow; the CTC head gives
// one row of class scores per frame. Activations are kept as [channels, frames] (channels contiguous), so a
// convolution is an im2col over the transposed activations and one matrix product, and the grouped
// positional convolution is the same with the groups as the batch dimension.
#include "platform/speechkit/wav2vec2_model.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ggml-alloc.h"
#include "ggml-backend.h"
#include "ggml.h"
#include "gguf.h"
#include "platform/speechkit/cpu_backend.hpp"

namespace tamrix::speechkit {
namespace {

constexpr const char* WAV2VEC2_ARCH = "wav2vec2";
constexpr int SAMPLE_RATE = 16000;

struct ConvLayer {
  ggml_tensor* weight = nullptr;  // [K, IC, OC]
  ggml_tensor* bias = nullptr;    // [OC] or null
  ggml_tensor* norm_w = nullptr;  // [OC] or null
  ggml_tensor* norm_b = nullptr;
  int stride = 1;
};

struct EncoderLayer {
  ggml_tensor *q_w, *q_b, *k_w, *k_b, *v_w, *v_b, *o_w, *o_b;
  ggml_tensor *ln1_w, *ln1_b, *ln2_w, *ln2_b;
  ggml_tensor *up_w, *up_b, *down_w, *down_b;
};

}  // namespace

struct Wav2Vec2Model {
  ggml_context* weights = nullptr;
  gguf_context* gguf = nullptr;
  int n_threads = 1;
  bool layer_norm_features = false;  // "layer" feature extraction
  bool stable_layer_norm = false;    // pre-norm encoder
  int hidden = 0;
  int heads = 0;
  int vocab = 0;
  int blank = 0;
  int pos_groups = 16;
  int pos_kernel = 128;
  float eps = 1e-5F;
  int receptive = 0;  // fewest samples that give one frame
  int hop = 0;
  std::vector<ConvLayer> convs;
  ggml_tensor *fp_norm_w, *fp_norm_b, *fp_w, *fp_b;
  ggml_tensor *pos_w, *pos_b;
  ggml_tensor *enc_norm_w, *enc_norm_b;
  std::vector<EncoderLayer> layers;
  ggml_tensor *head_w, *head_b;
  ggml_gallocr_t allocator = nullptr;
  ggml_backend_t backend = nullptr;

  ~Wav2Vec2Model() {
    if (backend != nullptr) ggml_backend_free(backend);
    if (allocator != nullptr) ggml_gallocr_free(allocator);
    if (gguf != nullptr) gguf_free(gguf);
    if (weights != nullptr) ggml_free(weights);
  }
};

namespace {

struct Loader {
  Wav2Vec2Model& m;
  bool ok = true;

  std::int64_t key(const std::string& name, gguf_type type) {
    const std::int64_t id = gguf_find_key(m.gguf, (std::string(WAV2VEC2_ARCH) + "." + name).c_str());
    if (id < 0 || gguf_get_kv_type(m.gguf, id) != type) ok = false;
    return id;
  }
  int i32(const std::string& name) {
    const std::int64_t id = key(name, GGUF_TYPE_INT32);
    return ok ? gguf_get_val_i32(m.gguf, id) : 0;
  }
  float f32(const std::string& name) {
    const std::int64_t id = key(name, GGUF_TYPE_FLOAT32);
    return ok ? gguf_get_val_f32(m.gguf, id) : 0;
  }
  std::string str(const std::string& name) {
    const std::int64_t id = key(name, GGUF_TYPE_STRING);
    return ok ? gguf_get_val_str(m.gguf, id) : "";
  }
  std::vector<int> i32s(const std::string& name) {
    const std::int64_t id = key(name, GGUF_TYPE_ARRAY);
    if (!ok || gguf_get_arr_type(m.gguf, id) != GGUF_TYPE_INT32) {
      ok = false;
      return {};
    }
    const auto* d = static_cast<const std::int32_t*>(gguf_get_arr_data(m.gguf, id));
    return {d, d + gguf_get_arr_n(m.gguf, id)};
  }
  // A tensor that must exist with these leading dimensions (ggml order).
  ggml_tensor* tensor(const std::string& name, std::vector<std::int64_t> ne) {
    ggml_tensor* t = ggml_get_tensor(m.weights, name.c_str());
    if (t == nullptr) {
      ok = false;
      return nullptr;
    }
    for (std::size_t d = 0; d < ne.size(); ++d) {
      if (t->ne[d] != ne[d]) ok = false;
    }
    return t;
  }
  ggml_tensor* optional_tensor(const std::string& name) { return ggml_get_tensor(m.weights, name.c_str()); }
};

ggml_tensor* layer_norm(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b, float eps) {
  return ggml_add(ctx, ggml_mul(ctx, ggml_norm(ctx, x, eps), w), b);
}

ggml_tensor* linear(ggml_context* ctx, ggml_tensor* x, ggml_tensor* w, ggml_tensor* b) {
  ggml_tensor* y = ggml_mul_mat(ctx, w, x);
  return b == nullptr ? y : ggml_add(ctx, y, b);
}

// x [C, T] -> [OC, OL] for a kernel [K, C, OC].
ggml_tensor* conv(ggml_context* ctx, ggml_tensor* x, ggml_tensor* kernel, int stride) {
  ggml_tensor* data = ggml_cont(ctx, ggml_transpose(ctx, x));  // [T, C]
  ggml_tensor* cols = ggml_im2col(ctx, kernel, data, stride, 0, 0, 0, 1, 0, false, GGML_TYPE_F32);
  cols = ggml_reshape_2d(ctx, cols, cols->ne[0], cols->ne[1]);
  return ggml_mul_mat(ctx, ggml_reshape_2d(ctx, kernel, kernel->ne[0] * kernel->ne[1], kernel->ne[2]), cols);
}

ggml_tensor* positional(ggml_context* ctx, const Wav2Vec2Model& m, ggml_tensor* x) {
  const int h = m.hidden;
  const int g = m.pos_groups;
  const int cg = h / g;
  const std::int64_t t = x->ne[1];
  ggml_tensor* data = ggml_cont(ctx, ggml_transpose(ctx, x));  // [T, H]
  data = ggml_reshape_3d(ctx, data, t, cg, g);                 // [T, Cg, G]
  ggml_tensor* cols = ggml_im2col(ctx, m.pos_w, data, 1, 0, m.pos_kernel / 2, 0, 1, 0, false, GGML_TYPE_F32);
  ggml_tensor* kernel = ggml_reshape_3d(ctx, m.pos_w, m.pos_kernel * cg, cg, g);  // [K*Cg, Cg, G]
  ggml_tensor* y = ggml_mul_mat(ctx, kernel, cols);                               // [Cg, OL, G]
  y = ggml_cont(ctx, ggml_permute(ctx, y, 0, 2, 1, 3));                           // [Cg, G, OL]
  y = ggml_reshape_2d(ctx, y, h, y->ne[2]);
  // An even kernel with padding K/2 gives one frame too many; the last one goes.
  y = ggml_view_2d(ctx, y, h, t, y->nb[1], 0);
  return ggml_gelu_erf(ctx, ggml_add(ctx, y, m.pos_b));
}

ggml_tensor* attention(ggml_context* ctx, const Wav2Vec2Model& m, const EncoderLayer& l, ggml_tensor* x) {
  const int h = m.hidden;
  const int nh = m.heads;
  const int dh = h / nh;
  const std::int64_t t = x->ne[1];
  ggml_tensor* q = ggml_scale(ctx, linear(ctx, x, l.q_w, l.q_b), 1.0F / std::sqrt(static_cast<float>(dh)));
  ggml_tensor* k = linear(ctx, x, l.k_w, l.k_b);
  ggml_tensor* v = linear(ctx, x, l.v_w, l.v_b);
  q = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_3d(ctx, q, dh, nh, t), 0, 2, 1, 3));  // [dh, T, nh]
  k = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_3d(ctx, k, dh, nh, t), 0, 2, 1, 3));  // [dh, T, nh]
  v = ggml_cont(ctx, ggml_permute(ctx, ggml_reshape_3d(ctx, v, dh, nh, t), 1, 2, 0, 3));  // [T, dh, nh]
  ggml_tensor* p = ggml_soft_max(ctx, ggml_mul_mat(ctx, k, q));                           // [Tk, Tq, nh]
  ggml_tensor* o = ggml_mul_mat(ctx, v, p);                                               // [dh, Tq, nh]
  o = ggml_cont(ctx, ggml_permute(ctx, o, 0, 2, 1, 3));                                   // [dh, nh, Tq]
  return linear(ctx, ggml_reshape_2d(ctx, o, h, t), l.o_w, l.o_b);
}

ggml_tensor* feed_forward(ggml_context* ctx, const EncoderLayer& l, ggml_tensor* x) {
  return linear(ctx, ggml_gelu_erf(ctx, linear(ctx, x, l.up_w, l.up_b)), l.down_w, l.down_b);
}

ggml_tensor* forward(ggml_context* ctx, const Wav2Vec2Model& m, ggml_tensor* input) {
  ggml_tensor* x = input;  // [1, N]
  for (std::size_t i = 0; i < m.convs.size(); ++i) {
    const ConvLayer& c = m.convs[i];
    x = conv(ctx, x, c.weight, c.stride);
    if (c.bias != nullptr) x = ggml_add(ctx, x, c.bias);
    if (m.layer_norm_features) {
      x = layer_norm(ctx, x, c.norm_w, c.norm_b, m.eps);
    } else if (i == 0) {
      // One group per channel: each channel normalised over time.
      ggml_tensor* tc = ggml_norm(ctx, ggml_cont(ctx, ggml_transpose(ctx, x)), m.eps);
      x = ggml_add(ctx, ggml_mul(ctx, ggml_cont(ctx, ggml_transpose(ctx, tc)), c.norm_w), c.norm_b);
    }
    x = ggml_gelu_erf(ctx, x);
  }
  x = linear(ctx, layer_norm(ctx, x, m.fp_norm_w, m.fp_norm_b, m.eps), m.fp_w, m.fp_b);
  x = ggml_add(ctx, x, positional(ctx, m, x));
  if (!m.stable_layer_norm) x = layer_norm(ctx, x, m.enc_norm_w, m.enc_norm_b, m.eps);
  for (const EncoderLayer& l : m.layers) {
    if (m.stable_layer_norm) {
      x = ggml_add(ctx, x, attention(ctx, m, l, layer_norm(ctx, x, l.ln1_w, l.ln1_b, m.eps)));
      x = ggml_add(ctx, x, feed_forward(ctx, l, layer_norm(ctx, x, l.ln2_w, l.ln2_b, m.eps)));
    } else {
      x = layer_norm(ctx, ggml_add(ctx, x, attention(ctx, m, l, x)), l.ln1_w, l.ln1_b, m.eps);
      x = layer_norm(ctx, ggml_add(ctx, x, feed_forward(ctx, l, x)), l.ln2_w, l.ln2_b, m.eps);
    }
  }
  if (m.stable_layer_norm) x = layer_norm(ctx, x, m.enc_norm_w, m.enc_norm_b, m.eps);
  return linear(ctx, x, m.head_w, m.head_b);  // [V, T]
}

}  // namespace

Wav2Vec2Model* wav2vec2_load(const char* path, int n_threads) {
  auto m = std::make_unique<Wav2Vec2Model>();
  m->gguf = gguf_init_from_file(path, {/*no_alloc=*/false, &m->weights});
  if (m->gguf == nullptr) return nullptr;
  const std::int64_t arch = gguf_find_key(m->gguf, "general.architecture");
  if (arch < 0 || gguf_get_kv_type(m->gguf, arch) != GGUF_TYPE_STRING ||
      std::string(gguf_get_val_str(m->gguf, arch)) != WAV2VEC2_ARCH) {
    return nullptr;
  }
  m->n_threads = std::max(1, n_threads);
  Loader l{*m};
  const std::string norm = l.str("feat_extract_norm");
  m->layer_norm_features = norm == "layer";
  if (norm != "layer" && norm != "group") return nullptr;
  m->stable_layer_norm = l.i32("do_stable_layer_norm") != 0;
  const bool conv_bias = l.i32("conv_bias") != 0;
  const std::vector<int> dims = l.i32s("conv_dim");
  const std::vector<int> kernels = l.i32s("conv_kernel");
  const std::vector<int> strides = l.i32s("conv_stride");
  m->hidden = l.i32("hidden_size");
  m->heads = l.i32("num_attention_heads");
  const int n_layers = l.i32("num_hidden_layers");
  const int inter = l.i32("intermediate_size");
  m->pos_kernel = l.i32("num_conv_pos_embeddings");
  m->pos_groups = l.i32("num_conv_pos_embedding_groups");
  m->eps = l.f32("layer_norm_eps");
  m->vocab = l.i32("vocab_size");
  m->blank = l.i32("pad_token_id");
  if (!l.ok || dims.empty() || dims.size() != kernels.size() || dims.size() != strides.size() || m->heads <= 0 ||
      m->hidden % m->heads != 0 || m->pos_groups <= 0 || m->hidden % m->pos_groups != 0 || m->pos_kernel % 2 != 0) {
    return nullptr;
  }
  int in_channels = 1;
  m->receptive = 1;
  m->hop = 1;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    const std::string p = "fe.conv." + std::to_string(i);
    ConvLayer c;
    c.weight = l.tensor(p + ".weight", {kernels[i], in_channels, dims[i]});
    c.bias = conv_bias ? l.tensor(p + ".bias", {dims[i]}) : nullptr;
    if (m->layer_norm_features || i == 0) {
      c.norm_w = l.tensor(p + ".norm.weight", {dims[i]});
      c.norm_b = l.tensor(p + ".norm.bias", {dims[i]});
    }
    c.stride = strides[i];
    m->receptive += (kernels[i] - 1) * m->hop;
    m->hop *= strides[i];
    m->convs.push_back(c);
    in_channels = dims[i];
  }
  const int h = m->hidden;
  m->fp_norm_w = l.tensor("fp.norm.weight", {in_channels});
  m->fp_norm_b = l.tensor("fp.norm.bias", {in_channels});
  m->fp_w = l.tensor("fp.proj.weight", {in_channels, h});
  m->fp_b = l.tensor("fp.proj.bias", {h});
  m->pos_w = l.tensor("enc.pos_conv.weight", {m->pos_kernel, h / m->pos_groups, h});
  m->pos_b = l.tensor("enc.pos_conv.bias", {h});
  m->enc_norm_w = l.tensor("enc.norm.weight", {h});
  m->enc_norm_b = l.tensor("enc.norm.bias", {h});
  for (int i = 0; i < n_layers; ++i) {
    const std::string p = "enc.layers." + std::to_string(i) + ".";
    EncoderLayer e{};
    e.q_w = l.tensor(p + "attn.q.weight", {h, h});
    e.q_b = l.tensor(p + "attn.q.bias", {h});
    e.k_w = l.tensor(p + "attn.k.weight", {h, h});
    e.k_b = l.tensor(p + "attn.k.bias", {h});
    e.v_w = l.tensor(p + "attn.v.weight", {h, h});
    e.v_b = l.tensor(p + "attn.v.bias", {h});
    e.o_w = l.tensor(p + "attn.o.weight", {h, h});
    e.o_b = l.tensor(p + "attn.o.bias", {h});
    e.ln1_w = l.tensor(p + "ln1.weight", {h});
    e.ln1_b = l.tensor(p + "ln1.bias", {h});
    e.ln2_w = l.tensor(p + "ln2.weight", {h});
    e.ln2_b = l.tensor(p + "ln2.bias", {h});
    e.up_w = l.tensor(p + "ff.up.weight", {h, inter});
    e.up_b = l.tensor(p + "ff.up.bias", {inter});
    e.down_w = l.tensor(p + "ff.down.weight", {inter, h});
    e.down_b = l.tensor(p + "ff.down.bias", {h});
    m->layers.push_back(e);
  }
  m->head_w = l.tensor("lm_head.weight", {h, m->vocab});
  m->head_b = l.tensor("lm_head.bias", {m->vocab});
  if (!l.ok || m->blank < 0 || m->blank >= m->vocab) return nullptr;
  m->backend = cpu_backend_open(m->n_threads);
  if (m->backend == nullptr) return nullptr;
  m->allocator = ggml_gallocr_new(ggml_backend_cpu_buffer_type());
  return m.release();
}

void wav2vec2_free(Wav2Vec2Model* model) { delete model; }

bool wav2vec2_logits(Wav2Vec2Model& m, const float* samples, int n, CtcLogits& out) {
  if (samples == nullptr || n < m.receptive) return false;
  // The feature extractor was trained on zero-mean, unit-variance input.
  double mean = 0;
  for (int i = 0; i < n; ++i) mean += samples[i];
  mean /= n;
  double var = 0;
  for (int i = 0; i < n; ++i) var += (samples[i] - mean) * (samples[i] - mean);
  var /= n;
  const double scale = 1.0 / std::sqrt(var + 1e-7);

  const std::size_t graph_size = 16384;
  ggml_init_params params{ggml_tensor_overhead() * graph_size + ggml_graph_overhead_custom(graph_size, false), nullptr,
                          /*no_alloc=*/true};
  ggml_context* ctx = ggml_init(params);
  if (ctx == nullptr) return false;
  ggml_tensor* input = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 1, n);
  ggml_set_input(input);
  ggml_tensor* logits = forward(ctx, m, input);
  ggml_set_output(logits);
  ggml_cgraph* graph = ggml_new_graph_custom(ctx, graph_size, false);
  ggml_build_forward_expand(graph, logits);
  bool ok = ggml_gallocr_alloc_graph(m.allocator, graph);
  if (ok) {
    auto* in = static_cast<float*>(input->data);
    for (int i = 0; i < n; ++i) in[i] = static_cast<float>((samples[i] - mean) * scale);
    ok = ggml_backend_graph_compute(m.backend, graph) == GGML_STATUS_SUCCESS;
  }
  if (ok) {
    out.classes = static_cast<int>(logits->ne[0]);
    out.frames = static_cast<int>(logits->ne[1]);
    out.blank = m.blank;
    out.frame_seconds = static_cast<float>(m.hop) / SAMPLE_RATE;
    out.values.resize(static_cast<std::size_t>(out.frames) * static_cast<std::size_t>(out.classes));
    std::memcpy(out.values.data(), logits->data, out.values.size() * sizeof(float));
  }
  ggml_free(ctx);
  return ok;
}

}  // namespace tamrix::speechkit
