// Highlight detection: the payload, the reading of replies, normalisation, the stored rows, time
// placement, and one request against a scripted LLM on loopback.
#include "ai/highlight_detection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ai/highlight_normalization.hpp"
#include "ai/highlight_placement.hpp"
#include "ai/highlight_request.hpp"
#include "ai/highlight_rows.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::ai {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::FakeLlmServer;
using tamrix::testing::ScriptedReply;

// NaN compares unequal even to itself, so the tests feed it in and check the finite value that
// replaces it.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

EligibleSegment eligible_segment(std::int64_t id, double start, double end, std::string text) {
  return {id, start, end, "Ann", std::move(text), std::nullopt, {}};
}

// The start and end times stay at their defaults because normalisation takes times from the
// segments that the ids name.
LlmHighlight candidate(std::int64_t from, std::int64_t to, std::string type = "insight", double overall = 50) {
  LlmHighlight h;
  h.start_segment_id = from;
  h.end_segment_id = to;
  h.type = std::move(type);
  h.scores.overall = overall;
  return h;
}

// The expected text is compared byte for byte, so member order and number format are part of the
// contract: names are sorted at each level and the whole number 12 is written as 12.0.
TEST(HighlightPayload, CompactWithMembersInNameOrder) {
  auto s = eligible_segment(101, 12, 14.5, "Hello");
  s.emotion = ScoredLabel{"hap", 0.5};
  s.audio_events = {{"Music", 1}};
  auto text = build_highlight_request_payload("short ones", {s}, "en");
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(
      *text,
      R"({"custom_highlight_rules":"short ones","segments":[{"audio_events":[{"label":"Music","score":1.0}],)"
      R"("emotion":{"label":"hap","score":0.5},"end":14.5,"id":101,"speaker":"Ann","start":12.0,"text":"Hello"}],)"
      R"("selection_mode":"high_recall_candidates"})");
  // A lone 0xFF byte is not valid UTF-8 and cannot be written as JSON. The failure has to come
  // back as an error value, even with no segments.
  auto broken = build_highlight_request_payload("\xff", {}, "en");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to serialize highlight detection transcript: ")) << broken.error();
}

TEST(HighlightReplies, FencesDefaultsAndRefusals) {
  const std::string one = R"({"highlights":[{"start_segment_id":3,"end_segment_id":5}]})";
  struct Case {
    std::string reply;
    int count;  // -1: refused
  };
  // The fence word is accepted in all lower or all upper case, not mixed, and a closing fence
  // without an opening one is refused. A missing list means no highlights, but a null list is an
  // error. One entry with a bad id fails the whole reply. An entry given as an array is read by
  // position: start id, end id, start, end, type.
  const std::vector<Case> cases = {
      {"```json\n" + one + "\n```", 1},
      {"```JSON\n" + one + "\n```", 1},
      {"```\n" + one + "\n```", 1},
      {"```Json\n" + one + "\n```", -1},
      {"\n\n  " + one + "  \n", 1},
      {one + "\n```", -1},
      {one + " and more", -1},
      {"{}", 0},
      {"[]", 0},
      {R"({"highlights": []})", 0},
      {R"({"highlights": null})", -1},
      {R"({"highlights":[{"end_segment_id":5}]})", -1},
      {R"({"highlights":[{"start_segment_id":"3","end_segment_id":5}]})", -1},
      {R"({"highlights":[{"start_segment_id":3,"end_segment_id":5,"type":null}]})", -1},
      {R"({"highlights":[[3, 5, 1.5, 9.0, "quote"]]})", 1},
      {"", -1},
  };
  for (const auto& c : cases) {
    auto read = parse_highlight_response(c.reply, "en");
    if (c.count < 0) {
      ASSERT_FALSE(read) << c.reply;
      EXPECT_TRUE(read.error().starts_with("Failed to parse highlight detection response: ")) << read.error();
    } else {
      ASSERT_TRUE(read) << c.reply << ": " << read.error();
      EXPECT_EQ(read->size(), static_cast<std::size_t>(c.count)) << c.reply;
    }
  }
  // A partly filled scores object is accepted, and the scores it leaves out become 0.
  auto read = parse_highlight_response(
      R"({"highlights":[{"start_segment_id":3,"end_segment_id":5,"scores":{"emotion":40}}]})", "en");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].type, "other");
  EXPECT_EQ((*read)[0].scores.emotion, 40);
  EXPECT_EQ((*read)[0].scores.overall, 0);
}

// Ten segments of two seconds each, ids 1..10 (segment k covers [2k-2, 2k]).
std::vector<EligibleSegment> ten_segments() {
  std::vector<EligibleSegment> out;
  for (int k = 1; k <= 10; ++k) out.push_back(eligible_segment(k, 2.0 * (k - 1), 2.0 * k, "s" + std::to_string(k)));
  return out;
}

// Gives one short string for a list, such as "1-2:insight 5-6:insight", so a table row can check
// ids, type, order and count at once.
std::string ranges(const std::vector<NormalizedHighlight>& list) {
  std::string out;
  for (const auto& h : list) {
    if (!out.empty()) out += " ";
    out += std::to_string(h.start_segment_id) + "-" + std::to_string(h.end_segment_id) + ":" + h.highlight_type;
  }
  return out;
}

TEST(HighlightNormalization, CasesFromCandidatesToRanges) {
  struct Case {
    std::string name;
    std::vector<LlmHighlight> candidates;
    std::vector<ExcludedRange> excluded;
    std::string expected;
  };
  // Segment k covers 2k-2 to 2k seconds. In the splitting case, segments 1 to 6 span 0 to 12;
  // taking out 5.5 to 6.2 leaves 0 to 5.5 and 6.2 to 12. Each piece then shrinks to the segments
  // that lie wholly inside it, 1 to 2 and 5 to 6, because segments 3 and 4 are both cut. A piece
  // that holds no whole segment disappears.
  const std::vector<Case> cases = {
      {"reversed ids dropped, single segment kept", {candidate(7, 5), candidate(5, 5)}, {}, "5-5:insight"},
      {"unknown id dropped", {candidate(42, 3), candidate(2, 99)}, {}, ""},
      {"type kept only when exact",
       {candidate(1, 1, " insight "), candidate(4, 4, " Insight ")},
       {},
       "1-1:insight 4-4:other"},
      {"overlaps merge, the first decides", {candidate(3, 6, "quote"), candidate(5, 8, "funny")}, {}, "3-8:quote"},
      {"touching ranges join after snapping", {candidate(1, 2, "quote"), candidate(3, 4, "funny")}, {}, "1-4:quote"},
      {"a gap over half a second stays", {candidate(1, 2), candidate(4, 5)}, {}, "1-2:insight 4-5:insight"},
      {"excluded range splits and keeps apart", {candidate(1, 6)}, {{5.5, 6.2}}, "1-2:insight 5-6:insight"},
      {"piece without a whole segment vanishes", {candidate(1, 2)}, {{0.5, 3.5}}, ""},
      {"reply order does not matter", {candidate(9, 9), candidate(1, 1)}, {}, "1-1:insight 9-9:insight"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ranges(normalize_llm_highlights(c.candidates, ten_segments(), c.excluded)), c.expected) << c.name;
  // Without segments no id can be resolved, so each candidate is dropped.
  EXPECT_TRUE(normalize_llm_highlights({candidate(1, 1)}, {}, {}).empty());
}

TEST(HighlightNormalization, TextsScoresAndSnappedTimes) {
  auto c = candidate(2, 3);
  c.title = "   ";
  c.reason = "  ";
  // The order is content, emotion, audio, standalone, shareability, overall. Finite values are
  // limited to 0 to 100, but positive infinity becomes 0 and not 100, just like NaN.
  c.scores = {150, -3, NaN, Inf, -Inf, 37.5};
  auto segments = ten_segments();
  segments[1].text = " two ";
  const auto out = normalize_llm_highlights({c}, segments, {});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].start, 2.0);
  EXPECT_EQ(out[0].end, 6.0);
  // A blank title is replaced by the segment texts. They are joined with one blank and trimmed at
  // the outer ends only, so the blank after "two" survives and two blanks stand before "s3".
  EXPECT_EQ(out[0].title, "two  s3");
  EXPECT_EQ(out[0].reason, "llm_highlight");
  EXPECT_EQ(out[0].scores, (HighlightScores{100, 0, 0, 0, 0, 37.5}));

  // Two segments with one id: the later one's times are used.
  std::vector<EligibleSegment> twice = {eligible_segment(1, 0, 1, "a"), eligible_segment(1, 5, 6, "b")};
  const auto dup = normalize_llm_highlights({candidate(1, 1)}, twice, {});
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].start, 5.0);

  // 10.0-12.0 and 12.4-15.0 join; 12.6 does not.
  std::vector<EligibleSegment> close = {eligible_segment(1, 10, 12, "a"), eligible_segment(2, 12.4, 15, "b"),
                                        eligible_segment(3, 15.6, 16, "c")};
  // The gap between the first two is 0.4 seconds and between the last two 0.6, so the limit for
  // joining lies between them.
  EXPECT_EQ(ranges(normalize_llm_highlights({candidate(1, 1), candidate(2, 2), candidate(3, 3)}, close, {})),
            "1-2:insight 3-3:insight");
}

TEST(HighlightNormalization, ExcludedRangeRules) {
  // Cutting out of the middle leaves two pieces, a full cover leaves none, and spans that merely
  // touch at 2 take nothing away.
  EXPECT_EQ(subtract_time_range({0, 10}, {2, 4}), (std::vector<ExcludedRange>{{0, 2}, {4, 10}}));
  EXPECT_TRUE(subtract_time_range({3, 5}, {0, 10}).empty());
  EXPECT_EQ(subtract_time_range({0, 2}, {2, 4}), (std::vector<ExcludedRange>{{0, 2}}));
  NormalizedHighlight h{1, 10, 0, 20, "quote", "old", "r", {}};
  // Segments 7, 8 and 9 cover 12 to 18 and lie wholly inside the piece; segment 10 ends at 20 and
  // does not. The title is rebuilt from the remaining segments, since "old" described the longer
  // range.
  auto anchored = anchor_highlight_piece(h, {12, 18.5}, ten_segments());
  ASSERT_TRUE(anchored);
  EXPECT_EQ(anchored->start_segment_id, 7);
  EXPECT_EQ(anchored->end_segment_id, 9);
  EXPECT_EQ(anchored->title, "s7 s8 s9");
  // This piece lies inside segment 7 and contains no whole segment, so there is nothing to anchor
  // it to.
  EXPECT_FALSE(anchor_highlight_piece(h, {12.5, 13.5}, ten_segments()));
}

// Scores go from a scale of 0 to 100 to one of 0 to 1. Two of them change name on the way:
// standalone is stored as the context score and shareability as the social score. The overall
// score becomes the main score of the row.
TEST(HighlightRows, ScoresMoveToTheStoredScale) {
  NormalizedHighlight h{1, 2, 12.25, 20, "insight", std::nullopt, "llm_highlight", {80, 20, 0, 50, 70, 65}};
  const auto rows = to_highlight_rows({h, h});
  ASSERT_EQ(rows.size(), 2u);
  const auto& r = rows[0];
  EXPECT_EQ(r.start_time, 12.25);
  EXPECT_EQ(r.end_time, 20);
  EXPECT_DOUBLE_EQ(r.score, 0.65);
  EXPECT_DOUBLE_EQ(r.content_score, 0.8);
  EXPECT_DOUBLE_EQ(r.emotion_score, 0.2);
  EXPECT_EQ(r.audio_score, 0);
  EXPECT_DOUBLE_EQ(r.context_score, 0.5);
  EXPECT_DOUBLE_EQ(r.social_score, 0.7);
  // The model supplies no value for these three, so they stay at 0.
  EXPECT_EQ(r.visual_score + r.novelty_score + r.reaction_score, 0);
  EXPECT_EQ(r.source, "llm");
  EXPECT_TRUE(r.selected);
  EXPECT_FALSE(r.title);
  h.scores.overall = 37.5;
  // 0.375 has an exact binary form, so strict equality is fine here, unlike the decimal scores
  // above.
  EXPECT_EQ(llm_highlight_to_row(h).score, 0.375);
}

// One request against a scripted supplier.
class HighlightRequest : public ::testing::Test {
 protected:
  AiHighlightRequest request() {
    AiHighlightRequest r;
    r.index = 4;
    r.segments = ten_segments();
    // This range begins where the last segment ends, at 20 seconds, so it takes part in the
    // request without cutting any highlight.
    r.excluded_ranges = {{20, 22}};
    r.custom_highlight_rules = "funny bits";
    r.endpoint = llm.url("/v1/chat/completions");
    r.api_key = "sk";
    r.model = "m";
    r.locale = "en";
    return r;
  }
  const LlmClientLimits quick{std::chrono::milliseconds(3000), std::chrono::milliseconds(10)};
  FakeLlmServer llm;
};

TEST_F(HighlightRequest, FencedReplyIsReadNormalisedAndCounted) {
  // Of the four entries two survive: 2 to 4 and 3 to 6 overlap and merge into 2 to 6, keeping the
  // type and the score of the first. Id 77 does not exist, and 9 to 8 is reversed.
  const std::string answer =
      "```json\n" +
      nlohmann::json{
          {"highlights",
           {{{"start_segment_id", 2}, {"end_segment_id", 4}, {"type", "funny"}, {"scores", {{"overall", 90}}}},
            {{"start_segment_id", 3}, {"end_segment_id", 6}, {"type", "quote"}},  // overlaps the first
            {{"start_segment_id", 8}, {"end_segment_id", 77}},                    // out of range
            {{"start_segment_id", 9}, {"end_segment_id", 8}}}}}
          .dump() +
      "\n```";  // reversed
  llm.script({{200, chat_reply(answer, 120, 30)}});
  auto result = run_ai_highlight_request(request(), quick);
  ASSERT_TRUE(result) << result.error();
  // The index given in the request comes back unchanged, so a caller can match a result to its
  // request.
  EXPECT_EQ(result->index, 4u);
  EXPECT_EQ(ranges(result->highlights), "2-6:funny");
  EXPECT_EQ(result->highlights[0].scores.overall, 90);
  EXPECT_EQ(result->input_tokens, 120u);
  EXPECT_EQ(result->output_tokens, 30u);
  // The total is the sum of the 120 input and 30 output tokens of the scripted reply.
  EXPECT_EQ(result->total_tokens, 150u);

  const auto sent = llm.requests();
  ASSERT_EQ(sent.size(), 1u);
  auto body = json::parse(sent[0].body);
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ((*body)["model"], "m");
  EXPECT_EQ((*body)["response_format"]["type"], "json_object");
  const std::string system = (*body)["messages"][0]["content"][0]["text"];
  EXPECT_TRUE(system.starts_with("You are a high-recall video highlight candidate screening assistant.")) << system;
  // The user message has prose before the payload, and the payload is taken from the first brace
  // on. A brace added to that prose would break this parse.
  const std::string user = (*body)["messages"][1]["content"][0]["text"];
  auto payload = json::parse(user.substr(user.find('{')));
  ASSERT_TRUE(payload) << user;
  EXPECT_EQ((*payload)["custom_highlight_rules"], "funny bits");
  EXPECT_EQ((*payload)["segments"].size(), 10u);
}

TEST_F(HighlightRequest, FailuresCarryTheirTexts) {
  // The replies are used in order, so the calls below must keep the same order as this script.
  llm.script({{200, chat_reply(R"({"highlights":[]})")},
              {200, chat_reply(R"({"highlights":[{"end_segment_id":5}]})")},
              {200, chat_reply("Sorry, I cannot help.")}});
  auto empty = run_ai_highlight_request(request(), quick);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->highlights.empty());
  auto shape = run_ai_highlight_request(request(), quick);
  ASSERT_FALSE(shape);
  // Column 35 is the brace that closes the entry, the point where the reader knows that the start
  // id is missing. The full text is compared, so the position is part of what must not change.
  EXPECT_EQ(shape.error(),
            "Failed to parse highlight detection response: missing field `start_segment_id` at line 1 column 35");
  // Prose is refused by the LLM client itself, whose text passes unchanged.
  auto prose = run_ai_highlight_request(request(), quick);
  ASSERT_FALSE(prose);
  EXPECT_FALSE(prose.error().starts_with("Failed to parse highlight")) << prose.error();
  // A server error must keep the client's own text. Adding the parse prefix would make a failed
  // request look like a badly formed answer.
  llm.fallback({500, "down"});
  auto down = run_ai_highlight_request(request(), quick);
  ASSERT_FALSE(down);
  EXPECT_FALSE(down.error().starts_with("Failed to parse")) << down.error();
}

}  // namespace
}  // namespace tamrix::ai

namespace tamrix::ai {
namespace {

TEST(HighlightPlacement, TimeHighlightsTakeTheBestOverlappingCandidate) {
  TimeHighlight h{" A title ", " why ", " the moment ", {}, 10, 20};
  // The highlight spans 10 to 20. The first candidate ends at 10 and only touches it, and the last
  // has blank text, so their scores of 1.0 do not count. That leaves two candidates with 0.8.
  const std::vector<TimedCandidate> scored = {
      {0, 10, "touching only", 1.0}, {9, 12, "first", 0.8}, {15, 30, "second", 0.8}, {12, 14, "  ", 1.0}};
  // Context is not ranked: each overlapping row is kept in order. "row b" starts exactly at 20 and
  // is left out.
  const std::vector<TimedCandidate> context = {{5, 11, "row a", 0}, {20, 25, "row b", 0}, {19, 21, "row c", 0}};
  auto placed = place_time_highlight(h, scored, context);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->title, "A title");
  EXPECT_EQ(placed->text, "the moment");
  EXPECT_EQ(placed->matched_text, "second");  // a tie: the later candidate
  EXPECT_EQ(placed->matched_score, 0.8);
  EXPECT_EQ(placed->context, (std::vector<TimedCandidate>{{5, 11, "row a", 0}, {19, 21, "row c", 0}}));

  // Scores are cleaned as they are read: 1.7 is limited to 1.0 and NaN counts as 0. A candidate
  // with a NaN score can still be the match when it has no rival.
  const std::vector<TimedCandidate> odd = {{10, 20, "high", 1.7}, {10, 20, "nan", NaN}};
  EXPECT_EQ(place_time_highlight(h, {odd[0]}, {})->matched_score, 1.0);
  EXPECT_EQ(place_time_highlight(h, {odd[1]}, {})->matched_score, 0.0);
  // Nothing overlaps: no match, still placed with its context.
  auto alone = place_time_highlight(h, {}, context);
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->matched_text);
  EXPECT_EQ(alone->context.size(), 2u);

  // The two ways of placing a highlight exclude each other: one with text ranges is placeable by
  // them and refused by the placement by time, even though its times are valid.
  auto ranged = h;
  ranged.text_ranges = {{1, 4}};
  EXPECT_TRUE(is_placeable_highlight(ranged));
  EXPECT_FALSE(place_time_highlight(ranged, scored, context));
  // Each of these breaks one rule: the text must not be blank, the end must be after the start,
  // the start must not be negative, and both times must be finite.
  for (auto broken : {TimeHighlight{"", "", "  ", {}, 10, 20}, TimeHighlight{"", "", "x", {}, 20, 20},
                      TimeHighlight{"", "", "x", {}, -1, 20}, TimeHighlight{"", "", "x", {}, 1, Inf}})
    EXPECT_FALSE(place_time_highlight(broken, scored, context));
  EXPECT_FALSE(is_placeable_highlight(h));
}

}  // namespace
}  // namespace tamrix::ai
