// The text logic of AI correction: where proposals land in their subtitles, the review rows made
// from them, the selected rows applied with their UTF-16 replacements and word texts, and marks
// carried through the replacements.
#include "ai/correction_text.hpp"

#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "records/record.hpp"

namespace tamrix::ai {
namespace {

using transcript::StoredTranscriptSegment;
using transcript::StoredTranscriptWord;

// The refusal for edits or rows that do not fit the segments they name.
std::string invalid() { return i18n::lookup_message("rust.ai_correction.invalid"); }
// The refusal for a reply that could be read but from which no proposal could be placed.
std::string rejected() { return i18n::lookup_message("rust.ai_correction.result_rejected"); }

// Words get ids from 0 and start 100 ms apart, lasting 90 ms, so the second runs from 100 to 190.
// With no words given the optional list stays unset, which is different from an empty list.
StoredTranscriptSegment stored_segment(std::int32_t id, std::string text, std::vector<std::string> words = {}) {
  StoredTranscriptSegment s;
  s.id = id;
  s.text = std::move(text);
  if (!words.empty()) {
    s.words.emplace();
    std::int32_t at = 0;
    // The increment follows the whole push_back expression, so id, start and end of a word come
    // from the same value of the counter.
    for (auto& w : words) s.words->push_back({at, std::move(w), at * 100, at * 100 + 90, 0.5}), ++at;
  }
  return s;
}

// Each accepted edit as "id:start-end:wrong>correct", per subtitle.
std::vector<std::vector<std::string>> placed(const std::vector<std::vector<CorrectionEdit>>& edits) {
  std::vector<std::vector<std::string>> out;
  for (const auto& list : edits) {
    // The inner list is added before its edits are looked at, so a subtitle without edits still
    // holds its place in the result.
    out.emplace_back();
    for (const auto& e : list)
      out.back().push_back(std::to_string(e.segment_id) + ":" + std::to_string(e.start) + "-" + std::to_string(e.end) +
                           ":" + e.wrong + ">" + e.correct);
  }
  return out;
}

// A proposal names a subtitle and a wrong text but no position; the parser finds the place and
// keeps the proposal when the text occurs there exactly once.
TEST(ParseCorrectionReply, ProposalsLandOnlyWhereTheyFitWithoutDoubt) {
  // Offsets count characters, so the emoji is one and "b" is at 2 to 3. In "aaa bbbb" the text
  // "aa" occurs at 0 and at 1, which makes it ambiguous, while "bbbb" occurs once at 4 to 8.
  const std::vector<CorrectionSubtitle> subtitles = {{12, "酷打的转录链路"}, {13, "aaa bbbb"}, {14, "a😀b"}};
  struct Case {
    std::string reply;
    std::vector<std::vector<std::string>> expected;
  };
  // In the overlap case "转录" covers 3 to 5 and "录链路" 4 to 7. They share a character, so the one
  // listed first wins, whereas "的" at 2 to 3 merely touches its neighbours and stays.
  const Case cases[] = {
      {R"({"corrections":[{"segment_id":12,"wrong":"酷打","correct":"CUDA"}]})", {{"12:0-2:酷打>CUDA"}, {}, {}}},
      // The fence opener with a line break, the closer after another; other members are ignored.
      {"```json\n{\"note\":1,\"corrections\":[{\"segment_id\":14,\"wrong\":\"b\",\"correct\":\"B\",\"x\":0}]}\n```",
       {{}, {}, {"14:2-3:b>B"}}},
      // Occurring twice (overlapping counts), blank or unchanged corrections, ids that are no
      // non-negative integers, another batch's segment: each skipped, the rest kept.
      {R"({"corrections":[{"segment_id":13,"wrong":"aa","correct":"x"},{"segment_id":13,"wrong":"bbbb","correct":"c"},
          {"segment_id":12,"wrong":"链路","correct":"  "},{"segment_id":12,"wrong":"链路","correct":"链路"},
          {"segment_id":"12","wrong":"转录","correct":"x"},{"segment_id":-1,"wrong":"转录","correct":"x"},
          {"segment_id":12.0,"wrong":"转录","correct":"x"},{"segment_id":99,"wrong":"a","correct":"b"},
          {"segment_id":12,"wrong":"酷打的转录链路长","correct":"x"}]})",
       {{}, {"13:4-8:bbbb>c"}, {}}},
      // Touching proposals are both kept; an overlapping one loses to the earlier entry; lists sorted.
      {R"({"corrections":[{"segment_id":12,"wrong":"转录","correct":"A"},{"segment_id":12,"wrong":"酷打","correct":"B"},
          {"segment_id":12,"wrong":"的","correct":"C"},{"segment_id":12,"wrong":"录链路","correct":"D"}]})",
       {{"12:0-2:酷打>B", "12:2-3:的>C", "12:3-5:转录>A"}, {}, {}}},
      // An element given by position reads like the object form.
      {R"({"corrections":[[12,"的","得"]]})", {{"12:2-3:的>得"}, {}, {}}},
      {R"({"corrections":[]})", {{}, {}, {}}},
  };
  for (const Case& c : cases) {
    auto got = parse_correction_reply(c.reply, subtitles);
    ASSERT_TRUE(got) << c.reply << ": " << got.error();
    EXPECT_EQ(placed(*got), c.expected) << c.reply;
  }
}

TEST(ParseCorrectionReply, UnreadableRepliesAndRepliesWithNothingPlacedFail) {
  const std::vector<CorrectionSubtitle> subtitles = {{1, "aaa"}};
  // With an empty detail the message ends where the parser's own reason would begin, which allows
  // a comparison by its start.
  const std::string json_failure = i18n::tr("rust.ai_correction.result_json", {{"detail", ""}});
  // These fail as a whole: a fence without the json label, a missing or null list, plain text,
  // text after the object, and a member given twice.
  for (std::string reply : {"```\n{\"corrections\":[]}\n```", "{}", "{\"corrections\":null}", "not json",
                            "{\"corrections\":[]} trailing", "{\"corrections\":[],\"corrections\":[]}"}) {
    auto got = parse_correction_reply(reply, subtitles);
    ASSERT_FALSE(got) << reply;
    EXPECT_TRUE(got.error().starts_with(json_failure)) << reply << ": " << got.error();
  }
  // These can be read, but their one proposal is for an unknown subtitle, fits at two places or is
  // no proposal at all. An empty list is different and counts as success, as the test above shows.
  for (std::string reply :
       {R"({"corrections":[{"segment_id":2,"wrong":"a","correct":"b"}]})",
        R"({"corrections":[{"segment_id":1,"wrong":"aa","correct":"b"}]})", R"({"corrections":[7]})"}) {
    auto got = parse_correction_reply(reply, subtitles);
    ASSERT_FALSE(got) << reply;
    EXPECT_EQ(got.error(), rejected()) << reply;
  }
}

TEST(BuildReviewRows, RowsKeepTheirEditIndexAndRefuseEditsThatDoNotFit) {
  // The first text has five characters: "ab" at 0 to 2, the emoji at 2 and "cd" at 3 to 5.
  const std::vector<StoredTranscriptSegment> segments = {stored_segment(7, "ab😀cd"), stored_segment(8, "xyz")};
  // The first edit changes nothing and gives no row, yet the second keeps index 1 and the key
  // "7:1". Numbering after the filtering would make it "7:0".
  auto rows = build_review_rows(segments, {{{7, "ab", "ab", 0, 2}, {7, "cd", "CD", 3, 5}}, {}});
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(records::write_text((*rows)[0]),
            R"({"key":"7:1","segmentId":7,"originalText":"ab😀cd","wrong":"cd","correct":"CD","start":3,"end":5})");
  const std::vector<std::vector<std::vector<CorrectionEdit>>> refused = {
      {{}},                                                // one list for two segments
      {{{7, "b😀", "x", 1, 3}, {7, "ab", "y", 0, 2}}, {}},  // overlapping once sorted
      {{{7, "cd", "x", 3, 6}}, {}},                        // beyond the text
      {{{7, "ab", "x", 1, 3}}, {}},                        // not the text at that place
  };
  // One bad edit refuses the whole call, so no partial list of rows is returned.
  for (const auto& edits : refused) EXPECT_EQ(build_review_rows(segments, edits).error(), invalid());
}

TEST(ApplyReviewRows, SelectedRowsChangeTextWordsAndUtf16Replacements) {
  // The three segments cover different needs: an emoji before the change, a text split into words,
  // and two changes in one text.
  const std::vector<StoredTranscriptSegment> segments = {
      stored_segment(1, "a😀b"), stored_segment(2, "karen", {"ka", "ren"}), stored_segment(3, "0123456789")};
  const std::vector<CorrectionReviewRow> rows = {{"1:0", 1, "a😀b", "b", "BB", 2, 3},
                                                 {"2:0", 2, "karen", "n", "nx", 4, 5},
                                                 {"3:0", 3, "0123456789", "23", "X", 2, 4},
                                                 {"3:1", 3, "0123456789", "67", "YYY", 6, 8}};
  // Keys are given out of order on purpose; the updates still come back in segment order, with the
  // replacements of a segment sorted by position.
  const std::vector<std::string> keys = {"3:1", "1:0", "2:0", "3:0"};
  auto updates = apply_review_rows(segments, rows, keys);
  ASSERT_TRUE(updates) << updates.error();
  ASSERT_EQ(updates->size(), 3u);
  EXPECT_EQ((*updates)[0].new_text, "a😀BB");
  // Rows count characters and replacements count UTF-16 units. The emoji moves "b" from 2 to 3 in
  // the row to 3 to 4 here, and the last number is the length of "BB".
  EXPECT_EQ((*updates)[0].replacements, (std::vector<TextReplacement>{{3, 4, 2}}));
  // A segment without words gets no word text at all, so that it is not turned into one with an
  // empty list.
  EXPECT_FALSE((*updates)[0].words_json);
  EXPECT_EQ((*updates)[1].new_text, "karenx");
  ASSERT_TRUE((*updates)[1].words_json);
  // "n" at 4 to 5 lies in "ren", which covers 2 to 5, so that word becomes "renx". Its times and
  // confidence stay as they were.
  EXPECT_EQ(
      *(*updates)[1].words_json,
      R"([{"id":0,"word":"ka","startMs":0,"endMs":90,"confidence":0.5},{"id":1,"word":"renx","startMs":100,"endMs":190,"confidence":0.5}])");
  EXPECT_EQ((*updates)[2].new_text, "01X45YYY89");
  // Offsets refer to the old text: the second replacement remains at 6 to 8 although the first one
  // shortens the text by one.
  EXPECT_EQ((*updates)[2].replacements, (std::vector<TextReplacement>{{2, 4, 1}, {6, 8, 3}}));

  // Only the selected rows; a row that no longer fits its text refuses the whole call.
  auto one = apply_review_rows(segments, rows, std::vector<std::string>{"3:0"});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one->at(0).segment_id, 3);
  // Position 1 to 2 of "a😀b" holds the emoji and not the "a" the row expects.
  const std::vector<CorrectionReviewRow> stale = {{"1:0", 1, "a😀b", "a", "A", 1, 2}};
  EXPECT_EQ(apply_review_rows(segments, stale, std::vector<std::string>{"1:0"}).error(), invalid());
  // Either row fits its text when taken alone, but 2 to 5 and 4 to 6 share position 4, so
  // selecting both is refused.
  const std::vector<CorrectionReviewRow> overlapping = {{"3:0", 3, "", "234", "x", 2, 5},
                                                        {"3:1", 3, "", "45", "y", 4, 6}};
  EXPECT_EQ(apply_review_rows(segments, overlapping, std::vector<std::string>{"3:0", "3:1"}).error(), invalid());
}

TEST(MapOffsetThroughReplacements, RangesFollowTheChangedText) {
  // The text from 2 to 4 becomes three units long, so whatever lies behind it moves by one.
  const std::vector<TextReplacement> replaced = {{2, 4, 3}};
  struct Case {
    std::int64_t start, end, new_start, new_end;
  };
  // Range 3 to 6 begins inside the replaced text and widens to its start, giving 2 to 7; range 1
  // to 3 ends inside it and widens to its new end, giving 1 to 5. Offsets exactly on a border do
  // not widen: 0 to 2 stays and 4 to 5 becomes 5 to 6.
  const Case cases[] = {{5, 7, 6, 8}, {3, 6, 2, 7}, {1, 3, 1, 5}, {0, 2, 0, 2}, {2, 4, 2, 5}, {4, 5, 5, 6}};
  for (const Case& c : cases) {
    // The last argument tells whether the offset ends a range. It decides the direction for an
    // offset inside a replacement: a start goes back to the beginning, an end goes on to the end.
    EXPECT_EQ(map_offset_through_replacements(c.start, replaced, false), c.new_start) << c.start;
    EXPECT_EQ(map_offset_through_replacements(c.end, replaced, true), c.new_end) << c.end;
  }
  const std::vector<TextReplacement> two = {{1, 2, 0}, {5, 6, 4}};
  // Shifts add up: the first replacement removes one unit and the second adds three, so 8 becomes
  // 10.
  EXPECT_EQ(map_offset_through_replacements(8, two, false), 10);
  // An end on the very start of a removed text stays at 1, since nothing before it has changed.
  EXPECT_EQ(map_offset_through_replacements(1, two, true), 1);
}

TEST(CorrectionSegmentJson, SecondsAndWordsInNameOrder) {
  auto s = stored_segment(5, "ka ren", {"ka", "ren"});
  s.start_ms = 1500;
  s.end_ms = 2000;
  (*s.words)[1].confidence = std::nullopt;
  // Without words the member is still there as an empty list, so the shape of the object does not
  // depend on the flag.
  EXPECT_EQ(correction_segment_json(s, false).dump(), R"({"end":2.0,"id":5,"start":1.5,"text":"ka ren","words":[]})");
  // A word is written with its text and its confidence under two names each, and an unset
  // confidence becomes null in both. Times are turned from milliseconds into seconds, 190 into
  // 0.19.
  EXPECT_EQ(correction_segment_json(s, true)["words"][1].dump(),
            R"({"confidence":null,"end":0.19,"probability":null,"start":0.1,"text":"ren","word":"ren"})");
}

}  // namespace
}  // namespace tamrix::ai
