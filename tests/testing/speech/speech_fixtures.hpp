// Fixtures of the speech-kit tests: tiny whisper and parakeet models with random weights written at test time, and
// speech made by espeak-ng and laid out with sox, with its true speech spans measured from the samples.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tamrix::speechkit_test {

// Multilingual layout (51865 tokens): text tokens below 50257, then the special tokens, then 1501
// timestamp tokens of 20 ms from TOKEN_BEG.
inline constexpr int N_VOCAB = 51865;
inline constexpr int TOKEN_EOT = 50257;
inline constexpr int TOKEN_BEG = N_VOCAB - 1501;

// Words the vocabulary holds as whole tokens (each with its leading space except "."), from this id on.
inline constexpr int FIRST_WORD_TOKEN = 256;
const std::vector<std::string>& word_tokens();
int word_token(const std::string& text);  // id of a token of word_tokens(); fatal when absent
int timestamp_token(double seconds);

// What the decoder says, token by token: with force_token_script as the kit's logits filter and a
// TokenScript as its user data, step n decodes tokens[n], and EOT after the last.
struct TokenScript {
  std::vector<int> tokens;
};
void force_token_script(const std::int32_t* tokens, int n_tokens, float* logits, int n_vocab, void* script);

// A whisper model with random weights: the tests' tiny one (64 wide, one layer), or one of a real model's
// size for timing (384 wide, 6 heads, 4 layers is whisper's smallest). With `ends_at_once` the decoder
// gives EOT first wherever nothing forces its tokens, so a window costs its encoder pass and a few steps.
struct WhisperModelShape {
  int state = 64;
  int heads = 2;
  int layers = 1;
  bool ends_at_once = false;
};
void write_whisper_model(const std::filesystem::path& path, const WhisperModelShape& shape);
void write_tiny_whisper_model(const std::filesystem::path& path);
// The tiny random parakeet model of whisper.cpp's own generator (ten tokens, one encoder layer), which
// recognises nothing. With `says_a` its decoder emits the token "a" once per encoder frame (80 ms) instead.
inline constexpr int PARAKEET_TOKEN_A = 3;
void write_tiny_parakeet_model(const std::filesystem::path& path, bool says_a = false);

struct SpeechAudio {
  std::filesystem::path wav;                            // 16 kHz mono 16-bit
  std::vector<std::pair<double, double>> speech_spans;  // measured from the samples, seconds
};

// espeak-ng sentences, each followed by `gap_s` of silence, with `lead_s` before the first and after the last.
SpeechAudio make_speech(const std::filesystem::path& dir, const std::vector<std::string>& sentences,
                        const std::string& voice = "en-us", double gap_s = 1.5, double lead_s = 0.5);

// Runs a program with its arguments; fails the test on a non-zero exit.
void run_tool(const std::vector<std::string>& argv);

}  // namespace tamrix::speechkit_test
