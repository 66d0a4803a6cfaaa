// Voice-activity detection: whisper.cpp's Silero network, or an energy detector when no model file exists.
//
// The model file is GGUF (the Silero v5 weights converted by tools/speechkit/convert_silero_vad.py): its
// metadata holds the network's hyper-parameters and its tensors carry the names whisper's loader expects.
// whisper.cpp reads only its own older stream format, so the file is rewritten into that stream in memory
// and handed to whisper through a loader; a file already in that format is read as it is.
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
#include <string>
#include <string_view>
#include <vector>

#include "ggml.h"
#include "gguf.h"
#include "platform/speechkit/kit_log.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "whisper.h"

namespace {

constexpr std::uint32_t VAD_LEGACY_MAGIC = 0x67676d6c;
constexpr int SAMPLE_RATE = 16000;
constexpr std::string_view VAD_ARCH = "silero-vad";

struct ByteStream {
  std::vector<char> bytes;
  std::size_t pos = 0;
};

size_t stream_read(void* ctx, void* output, size_t size) {
  auto* s = static_cast<ByteStream*>(ctx);
  const std::size_t n = std::min(size, s->bytes.size() - s->pos);
  std::memcpy(output, s->bytes.data() + s->pos, n);
  s->pos += n;
  if (n < size) std::memset(static_cast<char*>(output) + n, 0, size - n);
  return n;
}
bool stream_eof(void* ctx) {
  auto* s = static_cast<ByteStream*>(ctx);
  return s->pos >= s->bytes.size();
}
void stream_close(void* /*ctx*/) {}

template <class T>
void put(std::vector<char>& out, T value) {
  const auto* p = reinterpret_cast<const char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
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
  std::string str(std::string_view name) {
    const std::int64_t id = key(name, GGUF_TYPE_STRING);
    return ok ? gguf_get_val_str(gguf, id) : "";
  }
};

// The GGUF file rewritten as whisper's VAD stream, or nothing when the file is not our VAD model.
bool legacy_stream_from_gguf(const char* path, std::vector<char>& out) {
  ggml_context* data = nullptr;
  gguf_context* gguf = gguf_init_from_file(path, {/*no_alloc=*/false, &data});
  if (gguf == nullptr) return false;
  GgufReader r{gguf};
  const std::int64_t arch = gguf_find_key(gguf, "general.architecture");
  bool ok = arch >= 0 && gguf_get_kv_type(gguf, arch) == GGUF_TYPE_STRING && gguf_get_val_str(gguf, arch) == VAD_ARCH;
  if (ok) {
    const std::string type = r.str("model_type");
    const std::vector<std::int32_t> version = r.i32s("version");
    const std::int32_t window = r.i32("window");
    const std::int32_t context = r.i32("context");
    const std::vector<std::int32_t> in = r.i32s("encoder_in_channels");
    const std::vector<std::int32_t> outc = r.i32s("encoder_out_channels");
    const std::vector<std::int32_t> kernels = r.i32s("kernel_sizes");
    const std::int32_t lstm_in = r.i32("lstm_input_size");
    const std::int32_t lstm_hidden = r.i32("lstm_hidden_size");
    const std::int32_t final_in = r.i32("final_conv_in");
    const std::int32_t final_out = r.i32("final_conv_out");
    ok = r.ok && version.size() == 3 && !in.empty() && in.size() == outc.size() && in.size() == kernels.size();
    if (ok) {
      put(out, VAD_LEGACY_MAGIC);
      put(out, static_cast<std::int32_t>(type.size()));
      out.insert(out.end(), type.begin(), type.end());
      for (const std::int32_t v : version) put(out, v);
      put(out, window);
      put(out, context);
      put(out, static_cast<std::int32_t>(in.size()));
      for (std::size_t i = 0; i < in.size(); ++i) {
        put(out, in[i]);
        put(out, outc[i]);
        put(out, kernels[i]);
      }
      put(out, lstm_in);
      put(out, lstm_hidden);
      put(out, final_in);
      put(out, final_out);
      for (std::int64_t t = 0; t < gguf_get_n_tensors(gguf); ++t) {
        const char* name = gguf_get_tensor_name(gguf, t);
        const ggml_tensor* tensor = ggml_get_tensor(data, name);
        const int n_dims = ggml_n_dims(tensor);
        put(out, static_cast<std::int32_t>(n_dims));
        put(out, static_cast<std::int32_t>(std::strlen(name)));
        put(out, static_cast<std::int32_t>(tensor->type));
        for (int d = 0; d < n_dims; ++d) put(out, static_cast<std::int32_t>(tensor->ne[d]));
        out.insert(out.end(), name, name + std::strlen(name));
        const auto* bytes = static_cast<const char*>(tensor->data);
        out.insert(out.end(), bytes, bytes + ggml_nbytes(tensor));
      }
    }
  }
  gguf_free(gguf);
  ggml_free(data);
  return ok;
}

std::vector<float> frame_probabilities(const float* samples, std::size_t n) {
  constexpr std::size_t window = SAMPLE_RATE / 40;  // 25 ms
  constexpr std::size_t hop = SAMPLE_RATE / 100;    // 10 ms
  std::vector<double> energy;
  std::vector<double> zcr;
  for (std::size_t start = 0; start + window <= n; start += hop) {
    double sum = 0;
    std::size_t crossings = 0;
    for (std::size_t i = start; i < start + window; ++i) {
      sum += static_cast<double>(samples[i]) * samples[i];
      if (i > start && (samples[i] >= 0) != (samples[i - 1] >= 0)) ++crossings;
    }
    energy.push_back(10.0 * std::log10(sum / window + 1e-10));
    zcr.push_back(static_cast<double>(crossings) / (window - 1));
  }
  if (energy.empty()) return {};
  std::vector<double> sorted = energy;
  std::sort(sorted.begin(), sorted.end());
  auto percentile = [&](double q) { return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))]; };
  const double floor = percentile(0.10);
  const double middle = floor + std::max(6.0, 0.3 * (percentile(0.98) - floor));
  std::vector<float> p(energy.size());
  for (std::size_t i = 0; i < energy.size(); ++i) {
    double prob = 1.0 / (1.0 + std::exp(-(energy[i] - middle) / 2.0));
    if (zcr[i] > 0.25 && energy[i] > floor + 6.0) prob = std::max(prob, 0.5);
    p[i] = static_cast<float>(prob);
  }
  return p;
}

std::vector<std::pair<float, float>> energy_spans(const float* samples, std::size_t n, float threshold,
                                                  float min_speech, float min_silence) {
  const std::vector<float> p = frame_probabilities(samples, n);
  const float duration = static_cast<float>(n) / SAMPLE_RATE;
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
  whisper_vad_context* ctx = nullptr;  // null: the energy detector
};

extern "C" {

firered_vad* firered_vad_init(const char* model_path) {
  tamrix::speechkit::route_library_logs();
  if (model_path == nullptr) return nullptr;
  std::error_code ec;
  if (!std::filesystem::exists(model_path, ec)) {
    tamrix::speechkit::note_once("energy-vad", std::string("no voice-activity model at ") + model_path +
                                                   "; using the energy detector");
    return new firered_vad;
  }
  ByteStream stream;
  std::ifstream in(model_path, std::ios::binary);
  char magic[4] = {};
  if (!in.read(magic, sizeof magic)) return nullptr;
  if (std::memcmp(magic, "GGUF", 4) == 0) {
    if (!legacy_stream_from_gguf(model_path, stream.bytes)) return nullptr;
  } else {
    std::uint32_t legacy = 0;
    std::memcpy(&legacy, magic, sizeof legacy);
    if (legacy != VAD_LEGACY_MAGIC) return nullptr;
    in.seekg(0);
    stream.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  whisper_model_loader loader{&stream, stream_read, stream_eof, stream_close};
  whisper_vad_context_params params = whisper_vad_default_context_params();
  params.use_gpu = false;
  params.n_threads = 1;
  whisper_vad_context* ctx = whisper_vad_init_with_params(&loader, params);
  if (ctx == nullptr) return nullptr;
  return new firered_vad{ctx};
}

int firered_vad_detect(firered_vad* vad, const float* samples, std::int32_t n, float** spans, int* count,
                       float threshold, float min_speech_s, float min_silence_s) {
  if (vad == nullptr || spans == nullptr || count == nullptr || n < 0 || (samples == nullptr && n > 0)) return -1;
  *spans = nullptr;
  *count = 0;
  std::vector<std::pair<float, float>> found;
  if (n == 0) {
  } else if (vad->ctx == nullptr) {
    found = energy_spans(samples, static_cast<std::size_t>(n), threshold, min_speech_s, min_silence_s);
  } else {
    whisper_vad_params params = whisper_vad_default_params();
    params.threshold = threshold;
    params.min_speech_duration_ms = static_cast<int>(std::lround(min_speech_s * 1000.0F));
    params.min_silence_duration_ms = static_cast<int>(std::lround(min_silence_s * 1000.0F));
    whisper_vad_segments* segments = whisper_vad_segments_from_samples(vad->ctx, params, samples, n);
    if (segments == nullptr) return -2;
    for (int i = 0; i < whisper_vad_segments_n_segments(segments); ++i) {
      // whisper reports these in centiseconds.
      found.emplace_back(whisper_vad_segments_get_segment_t0(segments, i) / 100.0F,
                         whisper_vad_segments_get_segment_t1(segments, i) / 100.0F);
    }
    whisper_vad_free_segments(segments);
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

void firered_vad_free(firered_vad* vad) {
  if (vad == nullptr) return;
  if (vad->ctx != nullptr) whisper_vad_free(vad->ctx);
  delete vad;
}

}  // extern "C"
