// The CTC aligner on scores whose best path is known: the vocabulary read from a GGUF file, text to
// tokens (case, punctuation, apostrophes, word separators), the Viterbi path, word building and its
// failures; the real wav2vec2 graph of the speech kit on a tiny random network for the plumbing.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "asr/ctc_align.hpp"
#include "support/fs.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace tamrix::asr_test {
namespace {

using namespace asr;

// Bursts of a 300 Hz tone (speech) between silences; each pair is (start, end) in seconds.
std::vector<float> bursts(const std::vector<Span>& spans, double total) {
  std::vector<float> out(static_cast<std::size_t>(total * 16000), 0.0F);
  for (const auto& [s, e] : spans) {
    for (auto i = static_cast<std::size_t>(s * 16000); i < static_cast<std::size_t>(e * 16000) && i < out.size(); ++i) {
      out[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 300 * static_cast<double>(i) / 16000));
    }
  }
  return out;
}

class CtcAlign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-ctc-align-"));
    model_ = (dir_->path() / "oracle.gguf").string();
    write_vocabulary_gguf(model_, oracle_tokens());
    set_ctc_score_source(energy_oracle_scores);
  }
  static void TearDownTestSuite() {
    set_ctc_score_source(nullptr);
    delete dir_;
  }
  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline std::string model_;
};

TEST_F(CtcAlign, VocabularyComesFromTheModelFile) {
  auto v = load_gguf_char_vocabulary(model_);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(U' '), 1U) << "| stands for the word separator";
  EXPECT_EQ(v->at(U'a'), 2U);
  EXPECT_EQ(v->count(U'<'), 0U);
  EXPECT_FALSE(load_gguf_char_vocabulary(dir_->path() / "missing.gguf"));
  const auto not_gguf = dir_->path() / "not.gguf";
  std::ofstream(not_gguf) << "GGU";
  EXPECT_FALSE(load_gguf_char_vocabulary(not_gguf));
  EXPECT_EQ(build_char_vocabulary({"", "<s>", "ab", "\u2581", "x", "x"}), (CharVocabulary{{U' ', 3}, {U'x', 4}}));
}

TEST_F(CtcAlign, WordsFollowTheSpeechAndPunctuationStandsAlone) {
  // Two words spoken at 0.2-0.6 s and 1.0-1.5 s.
  const auto samples = bursts({{0.2, 0.6}, {1.0, 1.5}}, 2.0);
  struct Case {
    std::string text;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"Hello world", {"Hello ", "world"}},
      {"Hello, world.", {"Hello", ",", "world", "."}},
      {"don't stop", {"don't ", "stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto words = ctc_force_align(c.text, samples, model_, false, {});
    ASSERT_TRUE(words) << words.error();
    std::vector<std::string> got;
    for (const auto& w : *words) got.push_back(w.word);
    EXPECT_EQ(got, c.entries);
    const auto& first = words->front();
    const auto& last = c.entries.back() == "." ? (*words)[words->size() - 2] : words->back();
    EXPECT_NEAR(first.start, 0.2, 0.03);
    EXPECT_NEAR(first.end, 0.6, 0.03);
    EXPECT_NEAR(last.start, 1.0, 0.03);
    EXPECT_NEAR(last.end, 1.5, 0.03);
  }
}

TEST_F(CtcAlign, TextsWithoutTokensAndImpossiblePaths) {
  const auto samples = bursts({{0.0, 0.1}}, 0.1);  // 5 frames
  struct Case {
    std::string text;
    bool ok;
    std::string error;
  };
  const std::vector<Case> cases = {
      {" ,. ！", true, ""},                 // punctuation only: nothing to align
      {"你好", true, ""},                   // none of its characters in the vocabulary
      {"abcdefgh", false, "CTC 回溯失败"},  // more tokens than frames
      {"aaaa", false, "CTC 回溯失败"},      // four tokens and three repeats need seven frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = ctc_force_align(c.text, samples, model_, false, {});
    if (c.ok) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
  EXPECT_EQ(ctc_force_align("a", {}, model_, false, {}).error(), "音频样本为空");
}

TEST(CtcHelpers, SmallNumericRules) {
  EXPECT_EQ(min_of_adjacent_max({3, 1, 4, 1, 5}, INFINITY), 3);
  EXPECT_EQ(min_of_adjacent_max({NAN, 2, 7}, INFINITY), 2);
  EXPECT_EQ(min_of_adjacent_max({}, INFINITY), INFINITY);
  std::vector<double> gaps;
  word_gap_millis({{"a", 0, 1.0, {}}, {"b", 0.5, 2, {}}, {"c", 2.2504, 3, {}}}, gaps);
  EXPECT_EQ(gaps, (std::vector<double>{0, 250}));
  EXPECT_TRUE(ends_with_clause_punctuation("yes,"));
  EXPECT_TRUE(ends_with_clause_punctuation("好。"));
  EXPECT_FALSE(ends_with_clause_punctuation("Hello "));
  EXPECT_FALSE(ends_with_clause_punctuation(""));
  EXPECT_TRUE(is_spaced_script_char(U'é'));
  EXPECT_FALSE(is_spaced_script_char(U'か'));
  EXPECT_FALSE(is_spaced_script_char(U'中'));
  EXPECT_FALSE(is_spaced_script_char(U','));
}

TEST(CtcKit, TheTinyRandomNetworkRunsThroughTheRealSession) {
  auto dir = *fs::PrivateTempDir::create("tamrix-ctc-kit-");
  const auto model = dir.path() / "wav2vec2-tiny.gguf";
  std::vector<float> samples = bursts({{0.1, 0.5}, {0.7, 1.1}}, 1.3);
  const auto samples_path = dir.path() / "samples.f32";
  std::ofstream(samples_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(float)));
  speechkit_test::run_tool({TAMRIX_TEST_SYSTEM_PYTHON,
                            std::string(TAMRIX_SOURCE_DIR) + "/tests/speechkit/wav2vec2_reference.py", "layer",
                            model.string(), samples_path.string(), (dir.path() / "logits.f32").string()});
  // Random weights give an arbitrary path, but a complete one: every character gets a time in order.
  auto words = ctc_force_align("ab cd", samples, model.string(), false, {{0.1, 0.5}, {0.7, 1.1}});
  ASSERT_TRUE(words) << words.error();
  ASSERT_EQ(words->size(), 2U);
  EXPECT_EQ((*words)[0].word, "ab ");
  EXPECT_LE((*words)[0].end, (*words)[1].start);
  EXPECT_LE((*words)[1].end, 1.3);
  clear_wav2vec2_session_cache();
  EXPECT_EQ(ctc_force_align("ab", samples, (dir.path() / "none.gguf").string(), false, {}).error(),
            "Wav2Vec2 推理失败：无法打开可复用 wav2vec2 session，模型路径：" + (dir.path() / "none.gguf").string());
}

}  // namespace
}  // namespace tamrix::asr_test
