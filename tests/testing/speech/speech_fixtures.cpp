/*
 * Makes the inputs of speech tests: small model files with random weights, a logits callback that
 * dictates the decoded tokens, and synthesised speech whose spoken spans are known. A whisper
 * model is streamed front to back as header, mel filters, vocabulary and tensors, so those
 * sections must keep their order. The word list ties the vocabulary written into the model to the
 * ids that scripts use. External programs go through `run_tool`, which reports a failure to gtest
 * and then returns to its caller.
 */
#include "testing/speech/speech_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "ggml.h"
#include "support/fatal.hpp"
#include "support/process.hpp"
#include "support/wav.hpp"

namespace tamrix::speechkit_test {
namespace {

constexpr int AUDIO_CTX = 1500;  // a 30 s window is 3000 mel frames
constexpr int TEXT_CTX = 448;
constexpr int MELS = 80;
constexpr int BASE_VOCAB = 50257;

// Writes values as raw memory in call order, with no padding between them. The random values come
// from one generator, so adding or moving a random tensor changes the weights of those after it.
class ModelWriter {
 public:
  ModelWriter(const std::filesystem::path& path, const WhisperModelShape& shape)
      : out_(path, std::ios::binary), state_(shape.state) {}
  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }

  // ne in ggml order. Weights (f16) are small random values, "weight" of a norm is 1, biases 0.
  void tensor(const std::string& name, std::vector<std::int32_t> ne, bool f16, float fill = NAN) {
    // A tensor's header is its dimension count, name length and type flag, followed by the
    // dimensions, the name and the data. The reader needs these lengths to find where the next
    // tensor starts.
    i32(static_cast<std::int32_t>(ne.size()));
    i32(static_cast<std::int32_t>(name.size()));
    i32(f16 ? 1 : 0);
    std::size_t n = 1;
    for (const std::int32_t d : ne) {
      i32(d);
      n *= static_cast<std::size_t>(d);
    }
    bytes(name);
    std::normal_distribution<float> normal(0.0F, 0.05F);
    for (std::size_t i = 0; i < n; ++i) {
      // NaN marks "no fill value", leaving 0 usable as a real fill for biases.
      const float v = std::isnan(fill) ? normal(rng_) : fill;
      if (f16) {
        const ggml_fp16_t h = ggml_fp32_to_fp16(v);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      } else {
        f32(v);
      }
    }
  }
  // The token embedding doubles as the output layer: with the final norm's bias at 1, an EOT row of equal
  // positive values makes EOT by far the likeliest token after every step.
  void embedding_ending_at_once(const std::string& name) {
    i32(2);
    i32(static_cast<std::int32_t>(name.size()));
    i32(1);
    i32(state_);
    i32(N_VOCAB);
    bytes(name);
    std::normal_distribution<float> normal(0.0F, 0.05F);
    for (int token = 0; token < N_VOCAB; ++token) {
      for (int i = 0; i < state_; ++i) {
        // The first dimension varies fastest, so each token's row is contiguous. Normalised values
        // sum to about zero, so with a bias of 1 the EOT score is about 0.05 times the state size:
        // 3.2 for a state of 64, where the other scores scatter around zero by about 0.57.
        const float v = token == TOKEN_EOT ? 0.05F : normal(rng_);
        const ggml_fp16_t h = ggml_fp32_to_fp16(v);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      }
    }
  }
  void norm(const std::string& prefix, float bias = 0.0F) {
    tensor(prefix + ".weight", {state_}, false, 1.0F);
    tensor(prefix + ".bias", {state_}, false, bias);
  }
  void linear(const std::string& prefix, int in, int out, bool bias = true) {
    tensor(prefix + ".weight", {in, out}, true);
    if (bias) tensor(prefix + ".bias", {out}, false, 0.0F);
  }
  // Whisper's key projection has no bias, so none is written for it.
  void attention(const std::string& prefix) {
    linear(prefix + ".query", state_, state_);
    linear(prefix + ".key", state_, state_, false);
    linear(prefix + ".value", state_, state_);
    linear(prefix + ".out", state_, state_);
  }
  // The layer between `mlp.0` and `mlp.2` is the activation, which has no weights. Cross-attention
  // belongs to the decoder's blocks.
  void block(const std::string& prefix, bool cross) {
    norm(prefix + ".mlp_ln");
    linear(prefix + ".mlp.0", state_, 4 * state_);
    linear(prefix + ".mlp.2", 4 * state_, state_);
    norm(prefix + ".attn_ln");
    attention(prefix + ".attn");
    if (cross) {
      norm(prefix + ".cross_attn_ln");
      attention(prefix + ".cross_attn");
    }
  }

 private:
  std::ofstream out_;
  // A fixed seed gives the same weights on each run.
  std::mt19937 rng_{20261216};
  int state_;
};

}  // namespace

// A word's position decides its token id, so inserting or reordering entries shifts ids. The
// leading spaces are part of the text: " fox" is found, "fox" is not.
const std::vector<std::string>& word_tokens() {
  static const std::vector<std::string> words = {" the",  " quick", " brown", " fox", " editors", " cut",
                                                 " news", ".",      " zebra", "你",   "好",       " 世界"};
  return words;
}

int word_token(const std::string& text) {
  const auto& words = word_tokens();
  const auto it = std::find(words.begin(), words.end(), text);
  if (it == words.end()) fatal("no test token for \"" + text + "\"");
  return FIRST_WORD_TOKEN + static_cast<int>(it - words.begin());
}

// Timestamps count in steps of 0.02 s, so 1.5 s is `TOKEN_BEG` + 75. Rounding guards against a
// quotient that lands just below a whole number.
int timestamp_token(double seconds) { return TOKEN_BEG + static_cast<int>(std::lround(seconds / 0.02)); }

// `n_tokens` is the index of the token to choose next: a script of two tokens yields the first at
// 0, the second at 1 and EOT from 2 on. The others get minus infinity, leaving the sampler one
// choice. The script is reached through a raw pointer and must outlive the decoding.
void force_token_script(const std::int32_t* /*tokens*/, int n_tokens, float* logits, int n_vocab, void* script) {
  const auto& tokens = static_cast<TokenScript*>(script)->tokens;
  const int next = n_tokens < static_cast<int>(tokens.size()) ? tokens[static_cast<std::size_t>(n_tokens)] : TOKEN_EOT;
  for (int i = 0; i < n_vocab; ++i) logits[i] = i == next ? 0.0F : -INFINITY;
}

void write_whisper_model(const std::filesystem::path& path, const WhisperModelShape& shape) {
  ModelWriter w(path, shape);
  const int n = shape.state;
  w.i32(0x67676d6c);
  // Encoder and decoder share state size, heads and layers; the tensors below are sized from the
  // same `n`.
  for (const int v :
       {N_VOCAB, AUDIO_CTX, n, shape.heads, shape.layers, TEXT_CTX, n, shape.heads, shape.layers, MELS, 1}) {
    w.i32(v);
  }
  w.i32(MELS);
  w.i32(201);
  // Row `i / 201` is a mel band and `i % 201` a frequency bin. Each band takes two neighbouring
  // bins: band 3 takes bins 6 and 7. The 80 bands end at bin 159, and the bins above it carry no
  // weight.
  for (int i = 0; i < MELS * 201; ++i) w.f32(((i % 201) / 2 == i / 201) ? 1.0F : 0.0F);
  // Vocabulary: every byte is a token (so any text tokenizes), " " sits at 220 where whisper's blank
  // suppression looks for it, then the whole words of word_tokens(), then unique fillers.
  w.i32(BASE_VOCAB);
  for (int id = 0; id < BASE_VOCAB; ++id) {
    std::string token;
    // The word branch checks just the upper bound, so `FIRST_WORD_TOKEN` has to be 256: a higher
    // value would give a negative index here, and a lower one would let byte tokens hide words.
    if (id < 256) {
      token = std::string(1, static_cast<char>(id == 220 ? 32 : id == 32 ? 220 : id));
    } else if (id - FIRST_WORD_TOKEN < static_cast<int>(word_tokens().size())) {
      token = word_tokens()[static_cast<std::size_t>(id - FIRST_WORD_TOKEN)];
    } else {
      token = "w" + std::to_string(id);
    }
    w.i32(static_cast<std::int32_t>(token.size()));
    w.bytes(token);
  }
  w.tensor("encoder.positional_embedding", {n, AUDIO_CTX}, false);
  w.tensor("encoder.conv1.weight", {3, MELS, n}, true);
  // The leading 1 lets the bias broadcast over the frames.
  w.tensor("encoder.conv1.bias", {1, n}, false, 0.0F);
  w.tensor("encoder.conv2.weight", {3, n, n}, true);
  w.tensor("encoder.conv2.bias", {1, n}, false, 0.0F);
  w.norm("encoder.ln_post");
  for (int l = 0; l < shape.layers; ++l) w.block("encoder.blocks." + std::to_string(l), false);
  w.tensor("decoder.positional_embedding", {n, TEXT_CTX}, false);
  // The special embedding and the norm bias of 1 work as a pair: with a bias of 0 the equal EOT
  // row would score about zero.
  if (shape.ends_at_once) {
    w.embedding_ending_at_once("decoder.token_embedding.weight");
    w.norm("decoder.ln", 1.0F);
  } else {
    w.tensor("decoder.token_embedding.weight", {n, N_VOCAB}, true);
    w.norm("decoder.ln");
  }
  for (int l = 0; l < shape.layers; ++l) w.block("decoder.blocks." + std::to_string(l), true);
}

void write_tiny_whisper_model(const std::filesystem::path& path) { write_whisper_model(path, {}); }

void write_tiny_parakeet_model(const std::filesystem::path& path, bool says_a) {
  run_tool({TAMRIX_TEST_SYSTEM_PYTHON, TAMRIX_TEST_PARAKEET_GENERATOR, path.string()});
  if (!says_a) return;
  // The generator writes the joint network's output bias last: one value per token (ten), the blank,
  // then one per duration (0 and 1 frames). A bias far above what the random weights add makes "a"
  // with a one-frame step win at every frame.
  constexpr std::string_view BIAS_NAME = "joint.joint_net.2.bias";
  // Ten tokens, the blank and two durations make 13, so the last index is the one-frame step.
  constexpr int OUTPUTS = 13;
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  // The name stands right before its data, so it starts 13 × 4 + 22 = 74 bytes before the end.
  // Checking it prevents overwriting some other tensor if the layout changes.
  file.seekg(-static_cast<std::streamoff>(OUTPUTS * sizeof(float) + BIAS_NAME.size()), std::ios::end);
  std::string name(BIAS_NAME.size(), '\0');
  file.read(name.data(), static_cast<std::streamsize>(name.size()));
  if (name != BIAS_NAME) fatal("the parakeet generator no longer ends its file with " + std::string(BIAS_NAME));
  std::array<float, OUTPUTS> bias{};
  bias[PARAKEET_TOKEN_A] = 1000.0F;
  bias[OUTPUTS - 1] = 1000.0F;
  // This seek also provides the repositioning a file stream needs between reading and writing.
  file.seekp(-static_cast<std::streamoff>(OUTPUTS * sizeof(float)), std::ios::end);
  file.write(reinterpret_cast<const char*>(bias.data()), static_cast<std::streamsize>(sizeof bias));
}

void run_tool(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_TRUE(out->exit.success()) << argv[0] << ": " << out->stderr_text;
}

SpeechAudio make_speech(const std::filesystem::path& dir, const std::vector<std::string>& sentences,
                        const std::string& voice, double gap_s, double lead_s) {
  SpeechAudio audio;
  // -R everywhere: sox dithers with random noise unless told to repeat itself, and fixtures must not vary.
  std::vector<std::string> concat = {"sox", "-R"};
  const auto gap = (dir / "gap.wav").string();
  // The gap has the same rate, channels and sample size as the sentences, because sox joins only
  // inputs whose rate and channels match.
  run_tool({"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", std::to_string(gap_s)});
  // `at` is where the current sentence starts in the finished file, beginning after the leading
  // silence that the final `pad` adds.
  double at = lead_s;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto raw = (dir / ("raw" + std::to_string(i) + ".wav")).string();
    const auto wav = (dir / ("s" + std::to_string(i) + ".wav")).string();
    run_tool({"espeak-ng", "-v", voice, "-w", raw, sentences[i]});
    run_tool({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav});
    auto samples = wav::load_wav_mono_16k(wav);
    if (!samples) fatal(samples.error());
    // The truth: first and last sample that is clearly above silence.
    const auto loud = [](float x) { return std::fabs(x) > 0.01F; };
    const auto first = std::find_if(samples->begin(), samples->end(), loud) - samples->begin();
    // Counting from the reverse end gives the index just past the last loud sample, so the span
    // includes that sample.
    const auto last = samples->rend() - std::find_if(samples->rbegin(), samples->rend(), loud);
    audio.speech_spans.emplace_back(at + static_cast<double>(first) / 16000.0,
                                    at + static_cast<double>(last) / 16000.0);
    // Advances by the whole clip, quiet edges included. With a lead of 0.5 s, a 2 s sentence and a
    // 0.3 s gap, the next one starts at 2.8 s.
    at += static_cast<double>(samples->size()) / 16000.0 + gap_s;
    if (i > 0) concat.push_back(gap);
    concat.push_back(wav);
  }
  audio.wav = dir / "speech.wav";
  concat.insert(concat.end(), {audio.wav.string(), "pad", std::to_string(lead_s), std::to_string(lead_s)});
  run_tool(concat);
  return audio;
}

}  // namespace tamrix::speechkit_test
