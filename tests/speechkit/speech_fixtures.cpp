/*
 * Builds the inputs of the speech tests: a tiny whisper model file with random weights, and WAV
 * files of spoken sentences with the measured start and end of each. The position of a word in
 * word_tokens() decides its token id both in the written vocabulary and in word_token(), so ids a
 * test asks for agree with the model file. Audio comes from command-line tools started through
 * run_tool(), and the spans are read back from the samples those tools wrote.
 */
#include "speech_fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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

constexpr int STATE = 64;
constexpr int MLP = 256;
constexpr int AUDIO_CTX = 1500;  // a 30 s window is 3000 mel frames
constexpr int TEXT_CTX = 448;
constexpr int MELS = 80;
constexpr int BASE_VOCAB = 50257;

// Writes values in host byte order, one after another. The file holds no offsets, so the order of
// calls is the file layout.
class ModelWriter {
 public:
  explicit ModelWriter(const std::filesystem::path& path) : out_(path, std::ios::binary) {}
  void i32(std::int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }

  // ne in ggml order. Weights (f16) are small random values, "weight" of a norm is 1, biases 0.
  void tensor(const std::string& name, std::vector<std::int32_t> ne, bool f16, float fill = NAN) {
    // Each tensor is written as dimension count, name length, type (1 for f16, 0 for f32), shape,
    // name, data.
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
      // NaN marks "no fill given", which leaves 0 free as a real fill value; it needs isnan
      // because NaN equals nothing, itself included.
      const float v = std::isnan(fill) ? normal(rng_) : fill;
      if (f16) {
        const ggml_fp16_t h = ggml_fp32_to_fp16(v);
        out_.write(reinterpret_cast<const char*>(&h), sizeof h);
      } else {
        f32(v);
      }
    }
  }
  void norm(const std::string& prefix) {
    tensor(prefix + ".weight", {STATE}, false, 1.0F);
    tensor(prefix + ".bias", {STATE}, false, 0.0F);
  }
  // ggml puts the fastest-varying dimension first: {64, 256} is 256 rows of 64 inputs. Biases stay
  // f32 beside f16 weights.
  void linear(const std::string& prefix, int in, int out, bool bias = true) {
    tensor(prefix + ".weight", {in, out}, true);
    if (bias) tensor(prefix + ".bias", {out}, false, 0.0F);
  }
  void attention(const std::string& prefix) {
    linear(prefix + ".query", STATE, STATE);
    linear(prefix + ".key", STATE, STATE, false);
    linear(prefix + ".value", STATE, STATE);
    linear(prefix + ".out", STATE, STATE);
  }
  // The names skip from mlp.0 to mlp.2 because the activation between the two layers has no
  // weights. Only decoder blocks attend to the encoder and need the cross tensors.
  void block(const std::string& prefix, bool cross) {
    norm(prefix + ".mlp_ln");
    linear(prefix + ".mlp.0", STATE, MLP);
    linear(prefix + ".mlp.2", MLP, STATE);
    norm(prefix + ".attn_ln");
    attention(prefix + ".attn");
    if (cross) {
      norm(prefix + ".cross_attn_ln");
      attention(prefix + ".cross_attn");
    }
  }

 private:
  std::ofstream out_;
  // The fixed seed keeps the weights the same from run to run; the generator lives across tensor()
  // calls, so tensors of equal shape still differ.
  std::mt19937 rng_{20261216};
};

}  // namespace

const std::vector<std::string>& word_tokens() {
  static const std::vector<std::string> words = {" the", " quick", " brown", " fox", " editors", " cut",
                                                 " news", ".", " zebra", "你", "好", " 世界"};
  return words;
}

// The match is exact, leading space included: " brown" gives FIRST_WORD_TOKEN + 2, while "brown"
// is not found.
int word_token(const std::string& text) {
  const auto& words = word_tokens();
  const auto it = std::find(words.begin(), words.end(), text);
  if (it == words.end()) fatal("no test token for \"" + text + "\"");
  return FIRST_WORD_TOKEN + static_cast<int>(it - words.begin());
}

// One token per 0.02 s, so 1.5 s is TOKEN_BEG + 75. Rounding matters because a quotient just below
// a whole number would lose a step if truncated.
int timestamp_token(double seconds) { return TOKEN_BEG + static_cast<int>(std::lround(seconds / 0.02)); }

void write_tiny_whisper_model(const std::filesystem::path& path) {
  ModelWriter w(path);
  w.i32(0x67676d6c);
  // whisper.cpp's header order: vocabulary, then context, width, heads and layers of the encoder
  // and of the decoder, mel bands, weight type. One layer a side must agree with the single
  // blocks.0 written for each below.
  for (const int v : {N_VOCAB, AUDIO_CTX, STATE, 2, 1, TEXT_CTX, STATE, 2, 1, MELS, 1}) w.i32(v);
  w.i32(MELS);
  w.i32(201);
  // Row m of the filter bank passes FFT bins 2m and 2m + 1: row 3 takes bins 6 and 7. The last
  // row, 79, ends at bin 159, so the bins above it reach no mel band.
  for (int i = 0; i < MELS * 201; ++i) w.f32(((i % 201) / 2 == i / 201) ? 1.0F : 0.0F);
  // Vocabulary: every byte is a token (so any text tokenizes), " " sits at 220 where whisper's blank
  // suppression looks for it, then the whole words of word_tokens(), then unique fillers.
  w.i32(BASE_VOCAB);
  for (int id = 0; id < BASE_VOCAB; ++id) {
    std::string token;
    if (id < 256) {
      // The two ids swap bytes, so byte 220 keeps a token too.
      token = std::string(1, static_cast<char>(id == 220 ? 32 : id == 32 ? 220 : id));
    } else if (id - FIRST_WORD_TOKEN < static_cast<int>(word_tokens().size())) {
      // The index holds only while FIRST_WORD_TOKEN is 256, right after the bytes: a larger value
      // would make it negative for the ids in between, a smaller one would hide the first words
      // behind byte tokens.
      token = word_tokens()[static_cast<std::size_t>(id - FIRST_WORD_TOKEN)];
    } else {
      token = "w" + std::to_string(id);
    }
    w.i32(static_cast<std::int32_t>(token.size()));
    w.bytes(token);
  }
  w.tensor("encoder.positional_embedding", {STATE, AUDIO_CTX}, false);
  w.tensor("encoder.conv1.weight", {3, MELS, STATE}, true);
  w.tensor("encoder.conv1.bias", {1, STATE}, false, 0.0F);
  w.tensor("encoder.conv2.weight", {3, STATE, STATE}, true);
  w.tensor("encoder.conv2.bias", {1, STATE}, false, 0.0F);
  w.norm("encoder.ln_post");
  w.block("encoder.blocks.0", false);
  w.tensor("decoder.positional_embedding", {STATE, TEXT_CTX}, false);
  // One row for each of N_VOCAB ids, not just the BASE_VOCAB ids that have text above, so special
  // and timestamp tokens have weights too.
  w.tensor("decoder.token_embedding.weight", {STATE, N_VOCAB}, true);
  w.norm("decoder.ln");
  w.block("decoder.blocks.0", true);
}

// Returns void because ASSERT_* needs it; a failed assertion leaves only this function, and the
// caller carries on.
void run_tool(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  ASSERT_TRUE(out.has_value()) << out.error();
  ASSERT_TRUE(out->exit.success()) << argv[0] << ": " << out->stderr_text;
}

// Lays out lead, sentence, gap, sentence, lead. With a lead of 0.5 s, a gap of 1 s and a first
// file of 2 s that is loud from sample 800 up to 30400, the first span is 0.55 to 2.4 s and the
// second file starts at 3.5 s. File names are fixed, so each call needs a folder of its own.
SpeechAudio make_speech(const std::filesystem::path& dir, const std::vector<std::string>& sentences,
                        const std::string& voice, double gap_s, double lead_s) {
  SpeechAudio audio;
  // -R everywhere: sox dithers with random noise unless told to repeat itself, and fixtures must not vary.
  std::vector<std::string> concat = {"sox", "-R"};
  const auto gap = (dir / "gap.wav").string();
  run_tool({"sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", std::to_string(gap_s)});
  double at = lead_s;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const auto raw = (dir / ("raw" + std::to_string(i) + ".wav")).string();
    const auto wav = (dir / ("s" + std::to_string(i) + ".wav")).string();
    run_tool({"espeak-ng", "-v", voice, "-w", raw, sentences[i]});
    // Brought to the gap's rate and channel count, which sox requires of files it joins, and
    // measured only after that, so the spans describe the samples that end up in the result.
    run_tool({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav});
    auto samples = wav::load_wav_mono_16k(wav);
    if (!samples) fatal(samples.error());
    // The truth: first and last sample that is clearly above silence.
    const auto loud = [](float x) { return std::fabs(x) > 0.01F; };
    const auto first = std::find_if(samples->begin(), samples->end(), loud) - samples->begin();
    // One past the last loud sample: if that is index 7 of 10, this gives 8.
    const auto last = samples->rend() - std::find_if(samples->rbegin(), samples->rend(), loud);
    audio.speech_spans.emplace_back(at + static_cast<double>(first) / 16000.0, at + static_cast<double>(last) / 16000.0);
    // Advances by the whole file, quiet edges included, since sox joins whole files.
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
