// CTC forced alignment: when each character and word of a recognised text is spoken in its audio.
//
// A wav2vec2-type network (a GGUF file run by the speech kit) scores every 20 ms frame against the model's
// characters; this module reads the model's character list straight from the GGUF file, maps the text to
// those characters, finds the best monotonic path through the blank-interleaved sequence (Viterbi), turns
// the path into character and word times, and then corrects two habits of CTC networks with the audio's
// 10 ms energy envelope: word starts are pulled back to the acoustic onset, and phrase-final word ends are
// pushed out to where the following silence begins.
//
// Sessions stay open in a process-wide cache per (model path, GPU flag) until the cache is cleared; the
// vocabulary read from a model file is cached per path for the life of the process. Several threads may
// align at once: a session's inference calls run one after the other, everything else in parallel.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "asr/ctc_vocabulary.hpp"
#include "asr/speech_utils.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

bool is_han_char(char32_t c);
// Letters, digits and combining marks of scripts that separate words with spaces.
bool is_spaced_script_char(char32_t c);
// Ends with one of ! , . : ; ? ！ ， ： ； ？ 、 。
bool ends_with_clause_punctuation(std::string_view text);

// Tokens in model order: "<…>" and empty ones skipped, "|" and "▁" standing for ' ', other tokens only
// when they are exactly one character; the first index of a character wins.
CharVocabulary build_char_vocabulary(const std::vector<std::string>& tokens);
// "tokenizer.ggml.tokens" of a GGUF file; nothing for an unreadable file or one without that list.
std::optional<CharVocabulary> load_gguf_char_vocabulary(const std::filesystem::path& path);

// Class scores of one call: frames x classes, row-major.
struct CtcScores {
  std::vector<float> logits;
  std::int32_t frames = 0;
  std::int32_t classes = 0;
  std::int32_t blank = 0;
  float frame_seconds = 0;
};
// Where the scores come from: the speech kit's wav2vec2 session cached per (model path, GPU flag), unless
// a caller installs another source (the pipeline tests install an oracle, since no trained network can be
// had on the build machine). Failures are the texts of the session and logits steps.
using CtcScoreSource =
    std::function<Result<CtcScores>(const std::string& model_path, bool use_gpu, const std::vector<float>& samples)>;
void set_ctc_score_source(CtcScoreSource source);

// Words with times relative to the first sample, in text order (each Han, kana or punctuation character
// an entry of its own); `speech_regions` are the voice-activity spans of the segment, segment time.
Result<std::vector<WordTimestamp>> ctc_force_align(std::string_view text, const std::vector<float>& samples,
                                                   const std::string& model_path, bool use_gpu,
                                                   const std::vector<Span>& speech_regions);
// Closes every cached session once its last call has let go of it.
void clear_wav2vec2_session_cache();

// The minimum, over neighbouring pairs, of the pair's larger entry (a NaN side gives way to the other),
// folded from `start`.
double min_of_adjacent_max(const std::vector<double>& values, double start);
// round(max(next start - previous end, 0) x 1000) for each pair of consecutive words, appended to `out`.
void word_gap_millis(const std::vector<WordTimestamp>& words, std::vector<double>& out);

}  // namespace tamrix::asr
