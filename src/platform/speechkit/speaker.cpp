// The speaker side of the kit: a stand-in embedder and a speaker database that this kit does not have.
//
// The embedder is MFCC statistics, not a trained speaker network: the mean and standard deviation of the
// cepstra c1..c19 over an utterance's loud frames, standardised with the background statistics of the
// model file and projected by its matrix of orthonormal columns to the length the caller expects (256 or
// 192). The projection keeps cosines, so utterances of clearly different voices stay apart and those of
// one voice stay close. The front end's parameters come from the file, so the file and the code agree.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ggml.h"
#include "gguf.h"
#include "platform/speechkit/speechkit.hpp"

namespace {

// Turns a stretch of mono samples into a fixed-length voice vector and puts C functions around
// that. Loading reads every parameter, checks it and then precomputes the mel filters and the
// window, so embedding only reads the finished embedder and keeps its working buffers local.
// Embedding runs frame by frame from waveform to spectrum to cepstra, then pools the loud frames
// into one statistics vector and projects it. The two embedder families share this path and differ
// only in the length they demand of the model file. The database functions at the end hold no
// state and give fixed answers.
constexpr const char* SPEAKER_ARCH = "speaker-mfcc-stats";
// 19 means followed by 19 standard deviations; load accepts only a file whose cepstra value gives
// this, 20 * 2 - 2 = 38.
constexpr int FEATURES = 38;
constexpr int MIN_LOUD_FRAMES = 10;  // 0.1 s of speech

// The numeric defaults are overwritten by load. Both mean and std hold FEATURES values in the
// order embed builds them: cepstral means first, deviations second.
struct Embedder {
  int dim = 0;
  int frame = 400, hop = 160, fft = 512, mels = 40, cepstra = 20, sample_rate = 16000;
  float fmin = 20, fmax = 7600, preemphasis = 0.97F, dynamic_db = 35;
  std::vector<float> mean, std, projection;  // projection: dim rows of FEATURES
  std::vector<std::vector<float>> filters;   // mels x (fft / 2 + 1)
  std::vector<float> window;
};

std::unique_ptr<Embedder> load(const char* path, int expected_dim) {
  if (path == nullptr) return nullptr;
  ggml_context* data = nullptr;
  gguf_context* gguf = gguf_init_from_file(path, {/*no_alloc=*/false, &data});
  if (gguf == nullptr) return nullptr;
  auto e = std::make_unique<Embedder>();
  bool ok = true;
  // A failed lookup clears ok and nothing here sets it again, so the readers below test ok before
  // they use the id, which may be negative.
  const auto key = [&](const char* name, gguf_type type) {
    const std::int64_t id = gguf_find_key(gguf, (std::string(SPEAKER_ARCH) + "." + name).c_str());
    if (id < 0 || gguf_get_kv_type(gguf, id) != type) ok = false;
    return id;
  };
  const auto i32 = [&](const char* name) {
    const std::int64_t id = key(name, GGUF_TYPE_INT32);
    return ok ? gguf_get_val_i32(gguf, id) : 0;
  };
  const auto f32 = [&](const char* name) {
    const std::int64_t id = key(name, GGUF_TYPE_FLOAT32);
    return ok ? gguf_get_val_f32(gguf, id) : 0.0F;
  };
  const std::int64_t arch = gguf_find_key(gguf, "general.architecture");
  ok = arch >= 0 && gguf_get_kv_type(gguf, arch) == GGUF_TYPE_STRING &&
       std::string(gguf_get_val_str(gguf, arch)) == SPEAKER_ARCH;
  if (ok) {
    e->dim = i32("embedding_length");
    e->sample_rate = i32("sample_rate");
    e->frame = i32("frame");
    e->hop = i32("hop");
    e->fft = i32("fft");
    e->mels = i32("mels");
    e->cepstra = i32("cepstra");
    e->fmin = f32("fmin");
    e->fmax = f32("fmax");
    e->preemphasis = f32("preemphasis");
    e->dynamic_db = f32("dynamic_db");
    // fft_in_place needs a power of two (512 & 511 is 0), a frame must fit into the FFT buffer,
    // and hop is a divisor in embed.
    ok = ok && e->dim == expected_dim && e->cepstra * 2 - 2 == FEATURES && e->fft >= e->frame && e->hop > 0 &&
         (e->fft & (e->fft - 1)) == 0 && e->mels > 0;
  }
  // Demands the exact element count, since embed indexes these vectors without checks. The values
  // are copied because the ggml context is freed below.
  const auto copy = [&](const char* name, std::size_t n, std::vector<float>& out) {
    const ggml_tensor* t = ok ? ggml_get_tensor(data, name) : nullptr;
    if (t == nullptr || t->type != GGML_TYPE_F32 || static_cast<std::size_t>(ggml_nelements(t)) != n) {
      ok = false;
      return;
    }
    const auto* p = static_cast<const float*>(t->data);
    out.assign(p, p + n);
  };
  copy("background.mean", FEATURES, e->mean);
  copy("background.std", FEATURES, e->std);
  copy("projection", static_cast<std::size_t>(e->dim) * FEATURES, e->projection);
  // Both contexts are released before the result is tested, so the failure path leaks neither.
  gguf_free(gguf);
  ggml_free(data);
  if (!ok) return nullptr;

  const auto mel = [](double f) { return 2595.0 * std::log10(1.0 + f / 700.0); };
  const int bins = e->fft / 2 + 1;
  // Triangle m spans points m to m + 2, so 40 filters need 42 edges, evenly spaced in mel and
  // converted back to Hz.
  std::vector<double> points(static_cast<std::size_t>(e->mels) + 2);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double m =
        mel(e->fmin) + (mel(e->fmax) - mel(e->fmin)) * static_cast<double>(i) / static_cast<double>(e->mels + 1);
    points[i] = 700.0 * (std::pow(10.0, m / 2595.0) - 1.0);
  }
  e->filters.assign(static_cast<std::size_t>(e->mels), std::vector<float>(static_cast<std::size_t>(bins)));
  for (int m = 0; m < e->mels; ++m) {
    const double lo = points[m], mid = points[m + 1], hi = points[m + 2];
    for (int b = 0; b < bins; ++b) {
      const double f = static_cast<double>(b) * e->sample_rate / e->fft;
      // The lower of the rising and falling slopes, cut at 0, gives a triangle that peaks at 1 at
      // mid. With the defaults, bin 32 lies at 32 * 16000 / 512 = 1000 Hz.
      e->filters[m][b] = static_cast<float>(std::max(0.0, std::min((f - lo) / (mid - lo), (hi - f) / (hi - mid))));
    }
  }
  e->window.resize(static_cast<std::size_t>(e->frame));
  for (int i = 0; i < e->frame; ++i)
    e->window[i] = static_cast<float>(0.54 - 0.46 * std::cos(2 * M_PI * i / (e->frame - 1)));
  return e;
}

// Radix-2 forward transform without scaling; the length must be a power of two.
void fft_in_place(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Here j counts in bit-reversed order: for n = 8, i = 1, 2, 3 give j = 4, 2, 6. Testing i < j
  // swaps each pair once; a second swap would undo it.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> z(1);
      for (std::size_t k = 0; k < len / 2; ++k, z *= w) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * z;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Returns the embedding length, or 0 with out untouched. Samples are taken to be at the model's
// rate; nothing is resampled.
int embed(const Embedder& e, const float* samples, int n, float* out, int out_size) {
  if (samples == nullptr || out == nullptr || out_size < e.dim || n < e.frame) return 0;
  std::vector<double> x(static_cast<std::size_t>(n));
  x[0] = samples[0];
  for (int i = 1; i < n; ++i) x[i] = samples[i] - e.preemphasis * samples[i - 1];
  // An incomplete last frame is dropped: 16000 samples give 1 + 15600 / 160 = 98 frames, and the
  // final 80 samples go unused.
  const int frames = 1 + (n - e.frame) / e.hop;
  const int bins = e.fft / 2 + 1;
  std::vector<std::vector<double>> ceps(static_cast<std::size_t>(frames));
  std::vector<double> energy(static_cast<std::size_t>(frames));
  std::vector<std::complex<double>> buf(static_cast<std::size_t>(e.fft));
  std::vector<double> logmel(static_cast<std::size_t>(e.mels));
  for (int f = 0; f < frames; ++f) {
    double sum = 0;
    // The buffer still holds the previous frame's spectrum, and the entries past the frame must be
    // zero padding.
    std::fill(buf.begin(), buf.end(), 0.0);
    for (int i = 0; i < e.frame; ++i) {
      const double v = x[static_cast<std::size_t>(f * e.hop + i)] * e.window[i];
      buf[i] = v;
      sum += v * v;
    }
    // The small constant keeps the logarithm finite: an all-zero frame gives -100 dB.
    energy[f] = 10 * std::log10(sum + 1e-10);
    fft_in_place(buf);
    for (int m = 0; m < e.mels; ++m) {
      double acc = 0;
      for (int b = 0; b < bins; ++b) acc += std::norm(buf[b]) * e.filters[m][b];
      logmel[m] = std::log(acc + 1e-10);
    }
    auto& c = ceps[f];
    c.resize(static_cast<std::size_t>(e.cepstra - 1));
    // Starts at 1 because c0 carries the overall level. A gain change adds about the same constant
    // to every logmel value, which these cosines cancel.
    for (int k = 1; k < e.cepstra; ++k) {
      double acc = 0;
      for (int m = 0; m < e.mels; ++m) acc += logmel[m] * std::cos(M_PI / e.mels * (m + 0.5) * k);
      c[k - 1] = acc * std::sqrt(2.0 / e.mels);
    }
  }
  // The threshold is relative to the loudest frame, so pooling has to wait until all frames are
  // measured.
  const double loudest = *std::max_element(energy.begin(), energy.end());
  const int half = e.cepstra - 1;
  std::vector<double> mean(static_cast<std::size_t>(half)), sq(static_cast<std::size_t>(half));
  int kept = 0;
  for (int f = 0; f < frames; ++f) {
    if (energy[f] < loudest - e.dynamic_db) continue;
    ++kept;
    for (int k = 0; k < half; ++k) {
      mean[k] += ceps[f][k];
      sq[k] += ceps[f][k] * ceps[f][k];
    }
  }
  // With the default frame and hop, ten frames take at least 400 + 9 * 160 = 1840 samples.
  if (kept < MIN_LOUD_FRAMES) return 0;
  std::vector<double> z(FEATURES);
  for (int k = 0; k < half; ++k) {
    const double mu = mean[k] / kept;
    // Rounding can push the variance of nearly constant values just below 0, and the square root
    // would then be NaN.
    const double sd = std::sqrt(std::max(0.0, sq[k] / kept - mu * mu));
    z[k] = (mu - e.mean[k]) / e.std[k];
    z[k + half] = (sd - e.mean[k + half]) / e.std[k + half];
  }
  for (int d = 0; d < e.dim; ++d) {
    double acc = 0;
    for (int k = 0; k < FEATURES; ++k) acc += e.projection[static_cast<std::size_t>(d) * FEATURES + k] * z[k];
    out[d] = static_cast<float>(acc);
  }
  return e.dim;
}

}  // namespace

// Gives the opaque handle of the C interface a definition; the init functions move the loaded
// embedder into it.
struct crispasr_speaker_embedder : Embedder {};
// Empty, but complete, so that delete below has a full type to work on.
struct crispasr_speaker_db {};

extern "C" {

// A file whose embedding length is not CRISPASR_WESPEAKER_DIM gives null, and the thread count is
// ignored.
crispasr_speaker_embedder* crispasr_wespeaker_init(const char* model_path, int /*n_threads*/) {
  auto e = load(model_path, CRISPASR_WESPEAKER_DIM);
  return e ? new crispasr_speaker_embedder{std::move(*e)} : nullptr;
}
int crispasr_wespeaker_embed(crispasr_speaker_embedder* embedder, const float* samples, int n, float* out,
                             int out_size) {
  return embedder == nullptr ? 0 : embed(*embedder, samples, n, out, out_size);
}
void crispasr_wespeaker_free(crispasr_speaker_embedder* embedder) { delete embedder; }

crispasr_speaker_embedder* crispasr_titanet_init(const char* model_path, int /*n_threads*/) {
  auto e = load(model_path, CRISPASR_TITANET_DIM);
  return e ? new crispasr_speaker_embedder{std::move(*e)} : nullptr;
}
int crispasr_titanet_embed(crispasr_speaker_embedder* embedder, const float* samples, int n, float* out, int out_size) {
  return embedder == nullptr ? 0 : embed(*embedder, samples, n, out, out_size);
}
void crispasr_titanet_free(crispasr_speaker_embedder* embedder) { delete embedder; }

// This kit keeps no speaker database: loading and enrolling fail, as the linked kit's do.
crispasr_speaker_db* crispasr_speaker_db_load(const char* /*folder*/) { return nullptr; }
int crispasr_speaker_db_size(crispasr_speaker_db* /*db*/) { return 0; }
// Empties name when there is room, so the caller reads a terminated string, and returns -1
// whatever the threshold.
float crispasr_speaker_db_identify(crispasr_speaker_db* /*db*/, const float* /*embedding*/, int /*dim*/,
                                   float /*threshold*/, char* name, int name_size) {
  if (name != nullptr && name_size > 0) name[0] = '\0';
  return -1.0F;
}
void crispasr_speaker_db_free(crispasr_speaker_db* db) { delete db; }
int crispasr_speaker_db_enroll(const char* /*folder*/, const char* /*name*/, const float* /*embedding*/, int /*dim*/) {
  return -1;
}

}  // extern "C"
