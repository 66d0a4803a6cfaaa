// Tests ai/agent_bridge.cpp (what it shows a model of a transcript).
// What a model or an agent is shown of a transcript: speaker labels, which segments take part,
// the spans left out for deleted text, and the emotion and sound events of each segment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/agent_bridge.hpp"

namespace tamrix::ai {
namespace {

// Times follow from the id, in milliseconds: id 2 runs from 3000 to 4250, which the tests expect
// back as 3.0 and 4.25 seconds. Offsets are signed here, so a test can store a range that begins
// before the text.
transcript::StoredTranscriptSegment stored(std::int32_t id, std::optional<std::string> name,
                                           std::optional<std::int32_t> speaker_id,
                                           std::vector<std::pair<std::int32_t, std::int32_t>> deleted = {}) {
  transcript::StoredTranscriptSegment s;
  s.id = id;
  s.speaker_name = std::move(name);
  s.speaker_id = speaker_id;
  s.start_ms = 1500 * id;
  s.end_ms = 1500 * id + 1250;
  s.text = "text";
  for (auto [a, b] : deleted) {
    transcript::TranscriptTextRangeRecord range;
    range.segment_id = id;
    range.start_offset = a;
    range.end_offset = b;
    s.deleted_ranges.push_back(range);
  }
  return s;
}

// The speaker name is padded with blanks on purpose, so that the eligible segment can be seen to
// hold the trimmed "Ann".
HighlightSegmentInput source(std::string text, double start, double end,
                             std::vector<std::pair<std::uint64_t, std::uint64_t>> deleted = {}, std::int64_t id = 1) {
  return {"  Ann ", std::move(text), std::move(deleted), id, start, end};
}

TEST(HighlightSourceSegments, SpeakerLabelsAndNegativeOffsetsDependOnTheAudience) {
  transcript::StoredTranscriptRecord record;
  // The three segments cover a name, an id without a name, and neither. For the model the last two
  // become a label padded to two digits and UNKNOWN, while an agent gets an empty speaker. The
  // range from -2 to 3 is dropped whole for the model but cut to 0 to 3 for an agent.
  record.segments = {stored(1, "Ann", 4), stored(2, std::nullopt, 3, {{-2, 3}}), stored(3, std::nullopt, std::nullopt)};
  const auto llm = build_highlight_source_segments(record, SegmentAudience::Llm);
  const auto agent = build_highlight_source_segments(record, SegmentAudience::Agent);
  ASSERT_EQ(llm.size(), 3u);
  ASSERT_EQ(agent.size(), 3u);
  EXPECT_EQ(llm[0].speaker, "Ann");
  EXPECT_EQ(llm[1].speaker, "SPEAKER_03");
  EXPECT_EQ(speaker_label(123), "SPEAKER_123");
  EXPECT_EQ(llm[2].speaker, "UNKNOWN");
  EXPECT_EQ(agent[1].speaker, "");
  EXPECT_EQ(agent[2].speaker, "");
  EXPECT_TRUE(llm[1].deleted_ranges.empty());
  EXPECT_EQ(agent[1].deleted_ranges, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 3}}));
  EXPECT_DOUBLE_EQ(llm[1].start, 3.0);
  EXPECT_DOUBLE_EQ(llm[1].end, 4.25);
}

TEST(HighlightSourceSegments, EligibleAndExcludedSegments) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    HighlightSegmentInput segment;
    bool eligible;
    bool excluded;
  };
  // The two flags are not opposites: a segment with blank text or broken times is neither eligible
  // nor excluded. A deletion counts when it covers at least one unit of the text, so 3 to 3 and 5
  // to 7 on "hello" change nothing. Counting the emoji as one unit would wrongly put the range 2
  // to 3 past the end of the text.
  const Case cases[] = {
      {"plain", source("hello", 1, 2), true, false},
      {"empty deleted range", source("hello", 1, 2, {{3, 3}}), true, false},
      {"deleted range past the text", source("hello", 1, 2, {{5, 7}}), true, false},
      {"deleted word", source("hello", 1, 2, {{0, 2}}), false, true},
      // The emoji takes two UTF-16 units, so the text is three units long.
      {"range inside the text after an emoji", source("😀a", 1, 2, {{2, 3}}), false, true},
      {"range at the end of a text with an emoji", source("😀a", 1, 2, {{3, 4}}), true, false},
      {"blank text", source(" \u3000 ", 1, 2), false, false},
      {"end equal to start", source("hello", 2, 2), false, false},
      {"negative start", source("hello", -1, 2), false, false},
      {"not finite", source("hello", 1, nan), false, false},
      {"deleted word with broken times", source("hello", 2, 1, {{0, 2}}), false, false},
  };
  for (const auto& c : cases) {
    const std::vector<HighlightSegmentInput> one{c.segment};
    EXPECT_EQ(build_eligible_segments(one).size(), c.eligible ? 1u : 0u) << c.what;
    EXPECT_EQ(collect_excluded_ranges(one).size(), c.excluded ? 1u : 0u) << c.what;
  }
  const auto eligible = build_eligible_segments({source("  hello  ", 1, 2)});
  ASSERT_EQ(eligible.size(), 1u);
  EXPECT_EQ(eligible[0].text, "hello");
  EXPECT_EQ(eligible[0].speaker, "Ann");
  // Deleting part of the text excludes the whole time span of the segment, 1 to 2 seconds, since
  // the deletion itself has no times.
  EXPECT_EQ(collect_excluded_ranges({source("hello", 1, 2, {{0, 2}})}), (std::vector<ExcludedRange>{{1, 2}}));
}

TEST(HighlightSourceSegments, EmotionAndSoundEventsOfASegment) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<HighlightSegmentInput> segments{source("one", 10, 20, {}, 1), source("two", 30, 40, {}, 2)};
  // A segment gets one emotion, the overlapping label with the highest confidence. For the second
  // segment "calm" competes as 0 and loses to "tense", whose 1.7 is then limited to 1.0.
  const std::vector<TimedLabel> emotions{
      {"happy", 5, 12, 0.8}, {" angry ", 15, 25, 0.8},  // equal: the later one wins
      {"", 11, 19, 0.99},    {"sad", 20, 30, 0.99},     // blank label; touching spans do not overlap
      {"calm", 35, 36, nan}, {"tense", 31, 32, 1.7},    // not a number: competes as 0
  };
  // Sound events do not compete: each named event that overlaps is kept, so "Music" from 19 to 31
  // appears in both segments. Scores are limited to 0 to 1, which turns 1.7 into 1.0 and -0.2 into
  // 0.0.
  const std::vector<TimedLabel> events{{"Laughter", 12, 13, 1.7}, {"", 12, 13, 0.5}, {" Music ", 19, 31, -0.2}};
  const auto eligible = build_eligible_segments(segments, emotions, events);
  ASSERT_EQ(eligible.size(), 2u);
  EXPECT_EQ(eligible[0].emotion, (ScoredLabel{"angry", 0.8}));
  EXPECT_EQ(eligible[0].audio_events, (std::vector<ScoredLabel>{{"Laughter", 1.0}, {"Music", 0.0}}));
  EXPECT_EQ(eligible[1].emotion, (ScoredLabel{"tense", 1.0}));
  EXPECT_EQ(eligible[1].audio_events, (std::vector<ScoredLabel>{{"Music", 0.0}}));
  // No overlap leaves the emotion unset, which differs from an emotion with confidence 0.
  const auto none = build_eligible_segments(segments, {{"calm", 50, 60, 0.5}}, {});
  EXPECT_FALSE(none[0].emotion);
  EXPECT_TRUE(none[0].audio_events.empty());
  // A lone NaN label still names the emotion, with confidence 0.
  EXPECT_EQ(build_eligible_segments(segments, {{"calm", 10, 20, nan}}, {})[0].emotion, (ScoredLabel{"calm", 0.0}));
}

}  // namespace
}  // namespace tamrix::ai
