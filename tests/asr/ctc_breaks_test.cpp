// Re-segmentation at CTC breaks on word-timed segments built here: where a long segment is cut, which
// languages are never cut, and that a cut never loses text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "asr/ctc_breaks.hpp"
#include "asr/vad_blocks.hpp"
#include "testing/segments.hpp"

namespace tamrix::asr_test {
namespace {

using namespace asr;
using transcript::testing::spanning;
using transcript::testing::texts;
using transcript::testing::unscored_word;

// Words of 0.3 s separated by 0.05 s, except after the words listed in `pauses` (word number -> pause
// in s). As the aligner gives them: a trailing "." or "," is an entry of its own at the word's end, and a
// word followed by another carries one trailing space (a punctuation entry none).
Segment timed(const std::string& text, const std::map<std::size_t, double>& pauses = {}) {
  std::istringstream in(text);
  std::vector<WordTimestamp> words;
  double t = 0;
  std::size_t n = 0;
  for (std::string w; in >> w; ++n) {
    const bool punct = w.back() == '.' || w.back() == ',';
    if (punct) {
      words.push_back(unscored_word(w.substr(0, w.size() - 1), t, t + 0.3));
      words.push_back(unscored_word(w.substr(w.size() - 1), t + 0.3, t + 0.3));
    } else {
      words.push_back(unscored_word(w + " ", t, t + 0.3));
    }
    t += 0.3;
    const auto p = pauses.find(n);
    t += p != pauses.end() ? p->second : 0.05;
  }
  if (words.back().word.ends_with(' ')) words.back().word.pop_back();
  return spanning(std::move(words), text);
}

TEST(CtcBreaks, ALongEnglishSegmentIsCutAtThePauseAfterAFullStop) {
  ::unsetenv("ZENTIK_CTC_BREAK_DEBUG");
  // 20 words, 7 s: past the length limit. A 0.6 s pause follows "done." (word 8).
  const Segment s =
      timed("we cut the interview into short clips and were done. then the editors picked the best ones for tonight",
            {{9, 0.6}});
  const auto pieces = resegment_at_ctc_breaks(s, "en-US");
  ASSERT_EQ(pieces.size(), 2U);
  EXPECT_EQ(texts(pieces), (std::vector<std::string>{"we cut the interview into short clips and were done.",
                                                     "then the editors picked the best ones for tonight"}));
  EXPECT_NEAR(pieces[1].start, 10 * 0.35 + 0.55, 1e-9) << "the second piece starts with \"then\"";
  EXPECT_EQ(pieces[0].words->size() + pieces[1].words->size(), s.words->size());
}

TEST(CtcBreaks, SegmentsThatStayWhole) {
  const Segment long_en =
      timed("we cut the interview into short clips and were done. then the editors picked the best ones for tonight",
            {{9, 0.6}});
  struct Case {
    const char* what;
    Segment segment;
    std::string language;
  };
  Segment no_words = long_en;
  no_words.words.reset();
  const std::vector<Case> cases = {
      {"short", timed("the quick brown fox"), "en"},
      {"Chinese by tag", long_en, "zh-CN"},
      {"no word times", no_words, "en"},
      {"mostly Han text",
       timed("我们 把 采访 剪成 短片 然后 编辑 挑选 最好 的 片段 今晚 播出 我们 把 采访 剪成 短片 然后 编辑"), "auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pieces = resegment_at_ctc_breaks(c.segment, c.language);
    ASSERT_EQ(pieces.size(), 1U);
    EXPECT_EQ(pieces[0], c.segment);
  }
}

TEST(CtcBreaks, ScoresFollowTheTables) {
  const CtcBreakConfig config = default_ctc_break_config();
  const Segment s = timed("we went to new york, and then we left the city for good", {{3, 0.6}, {4, 0.6}});
  const auto units = ctc_break_units(*s.words);
  // After "york," (a comma, 0.6 s): 0.45 gap + 0.2 x 0.55 punctuation; "and" followed by "then" 0.65.
  const auto after_york = score_ctc_break(units, *s.words, 0, 4, 0, config);
  EXPECT_DOUBLE_EQ(after_york.gap_score, 1.0);
  EXPECT_DOUBLE_EQ(after_york.punctuation_score, 0.55);
  EXPECT_DOUBLE_EQ(after_york.penalty, 0.65);
  // Between "new" and "york": the pair keeps them together whatever the pause.
  EXPECT_DOUBLE_EQ(score_ctc_break(units, *s.words, 0, 3, 0, config).penalty, 0.85);
  // A side shorter than three words is never cut off.
  EXPECT_FALSE(ctc_break_allowed(units, 0, 1, 0, config));
  EXPECT_TRUE(ctc_break_allowed(units, 0, 4, 0, config));
}

TEST(CtcBreaks, DebugSettingIsReadEachTime) {
  for (const auto& [value, debug] :
       std::vector<std::pair<const char*, bool>>{{"0", false}, {"1", true}, {"yes", true}, {"", true}}) {
    ::setenv("ZENTIK_CTC_BREAK_DEBUG", value, 1);
    EXPECT_EQ(default_ctc_break_config().debug, debug) << value;
  }
  ::unsetenv("ZENTIK_CTC_BREAK_DEBUG");
  EXPECT_FALSE(default_ctc_break_config().debug);
}

TEST(VadBlocks, SpansMergeIntoBlocksOfBoundedLength) {
  struct Case {
    std::vector<Span> spans;
    std::vector<Span> blocks;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{0, 3}, {4, 10}, {12, 30}}, {{0, 10}, {12, 30}}},
      {{{0, 10}, {11, 26}}, {{0, 10}, {11, 26}}},
      {{{0, 10}, {11, 20}, {23, 30}}, {{0, 20}, {23, 30}}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_vad_segments(c.spans, MAX_BLOCK_SECONDS), c.blocks);
}

TEST(VadBlocks, GivenSpansAreFilteredAndNeverDetected) {
  const std::vector<transcript::VadSegment> given{{2.0, 1.0}, {-0.5, 1.0}, {0.0, 0.1}, {1.0, INFINITY}, {3, 4}};
  auto spans = resolve_vad_segments(given, "/nonexistent.wav");
  ASSERT_TRUE(spans) << spans.error();
  EXPECT_EQ(*spans, (std::vector<Span>{{0.0, 0.1}, {3, 4}}));
  auto none = resolve_vad_segments(std::vector<transcript::VadSegment>{}, "/nonexistent.wav");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(require_speech_segments(0).error(), "没有检测到人声片段");
  // Spans to detect in a file that cannot be read: the reader's own text.
  EXPECT_EQ(resolve_vad_segments(std::nullopt, "/nonexistent.wav").error(),
            "cannot open /nonexistent.wav: No such file or directory");
}

}  // namespace
}  // namespace tamrix::asr_test
