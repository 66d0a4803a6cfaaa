// Replacing a time range of a transcript saved through the real save path, on real workspace and
// vector databases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/transcript_document.hpp"
#include "remote/range_replacement.hpp"
#include "testing/saved_workspace.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::remote {
namespace {

using transcript::testing::count;
using transcript::testing::exec_or_fail;
using transcript::testing::segment;
using transcript::testing::text_of;
using transcript::testing::word;

// Gives the tests a saved transcript to work on. Each helper goes back to the databases, so a
// check sees what was stored and not what a call returned.
class RangeReplacementTest : public transcript::testing::SavedWorkspace {
 protected:
  // Two levels are unwrapped, the outcome of the load and then the optional record. The check is
  // an EXPECT because the fatal ASSERT macros cannot be used in a function that returns a value.
  transcript::StoredTranscriptRecord stored() {
    auto loaded = transcript::load_stored_transcript(conn(), media());
    EXPECT_TRUE(loaded && *loaded);
    return **loaded;
  }
  // The document gets one voice-activity span for each new segment, so that the test can prove
  // these spans are not stored for the media. The current record is loaded on every call, which
  // lets a second replacement build on the first.
  Status replace(TimeRange range, std::vector<transcript::Segment> segments) {
    auto databases = workspace::WorkspaceDatabases::open(workspace_id());
    if (!databases) return failure(databases.error());
    transcript::Transcript document;
    for (const auto& s : segments) document.vad_segments.push_back({s.start, s.end});
    document.segments = segments;
    return replace_transcript_range(*databases, stored(), range, segments, document, "zh");
  }
  // The position in the result equals the segment's rank by index, which lets ids be compared by
  // place before and after a replacement.
  std::vector<std::int64_t> ids_by_index() {
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    EXPECT_TRUE(st);
    return *st->collect([](const db::Statement& r) { return r.column_int64(0); });
  }
};

// The range is 10 to 20. C (10 to 12) and D (19 to 20) overlap it and go; B, which ends at 10, and
// E, which starts at 20, only touch it and stay.
TEST_F(RangeReplacementTest, ReplacesTheOverlappingSegmentsOnly) {
  transcript::Transcript t;
  // The seven words are numbered 0 to 6 in order, so the word of C has 4 and the last kept word,
  // f, has 6. D has no words, which covers replacing a segment without them.
  t.segments = {segment("alice", 0, 5, "A", std::vector{word("a1", 0, 1), word("a2", 1, 5)}),
                segment(std::nullopt, 5, 10, "B ends at the start", std::vector{word("b1", 5, 6), word("b2", 6, 10)}),
                segment(std::nullopt, 10, 12, "C", std::vector{word("c", 10, 12)}),
                segment(std::nullopt, 19, 20, "D"),
                segment(std::nullopt, 20, 25, "E starts at the end", std::vector{word("e", 20, 25)}),
                segment(std::nullopt, 30, 35, "F", std::vector{word("f", 30, 35)})};
  save_or_fail(t);
  const auto before = ids_by_index();
  ASSERT_EQ(before.size(), 6u);
  // A mark on a kept segment and one on a replaced segment; vectors for every segment.
  exec_or_fail(
      conn(),
      "INSERT INTO transcript_highlighted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) "
      "SELECT transcript_id, id, 0, 1, 'A' FROM transcript_segments WHERE text IN ('A', 'C')");
  // One vector for each of the six segments, so that a later count tells which were dropped.
  std::vector<workspace::SubtitleEmbeddingRow> vectors;
  for (const auto id : before)
    vectors.push_back({id, std::vector<float>(workspace::SUBTITLE_EMBEDDING_DIMENSION, 0.5f)});
  ASSERT_TRUE(workspace::replace_subtitle_embeddings(vector(), vectors));

  // The blanks around the first text and its first word are deliberate input: the stored segment
  // must lose them and the raw document must keep them.
  auto st = replace({10, 20}, {segment("2", 10.2, 14, "  新的一段 ",
                                       std::vector{word(" 新的 ", 10.2, 12), word("一段", 12, 14, std::nullopt)}),
                               segment(std::nullopt, 14, 19.8, "第二段")});
  ASSERT_TRUE(st) << st.error();

  const auto after = stored();
  std::vector<std::string> texts;
  for (const auto& s : after.segments) texts.push_back(s.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"A", "B ends at the start", "新的一段", "第二段", "E starts at the end", "F"}));
  // Kept segments must keep their row ids, since marks and vectors refer to them. Places 2 and 3
  // hold the new segments and are not compared.
  const auto ids = ids_by_index();
  EXPECT_EQ(ids[0], before[0]);
  EXPECT_EQ(ids[1], before[1]);
  EXPECT_EQ(ids[4], before[4]);
  EXPECT_EQ(ids[5], before[5]);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE segment_index BETWEEN 0 AND 5"), 6);
  EXPECT_EQ(after.segments[0].speaker_name, "alice");
  EXPECT_EQ(after.segments[2].speaker_name, "2");  // linked to a workspace speaker as a save links it
  ASSERT_TRUE(after.segments[2].words);
  EXPECT_EQ((*after.segments[2].words)[0].id, 7);  // after the kept words' largest id, 6
  EXPECT_EQ((*after.segments[2].words)[0].word, "新的");
  EXPECT_FALSE(after.segments[3].words);
  EXPECT_EQ(text_of(conn(), "SELECT words_json IS NULL FROM transcript_segments WHERE text = '第二段'"), "1");
  // The mark on C went with its segment; the one on A survives and is still attached to it.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_highlighted_text_ranges"), 1);
  EXPECT_EQ(after.segments[0].highlighted_ranges.size(), 1u);

  EXPECT_EQ(text_of(conn(), "SELECT engine_name FROM transcripts"), "qwen-audio-3.1-asr");
  EXPECT_EQ(text_of(conn(), "SELECT plain_text FROM transcripts"),
            "A B ends at the start 新的一段 第二段 E starts at the end F");
  auto raw = transcript::read_transcript_text(text_of(conn(), "SELECT raw_result_json FROM transcripts"));
  ASSERT_TRUE(raw) << raw.error();
  ASSERT_EQ(raw->segments.size(), 6u);
  // Untrimmed here, unlike the segment row checked above.
  EXPECT_EQ(raw->segments[2].text, "  新的一段 ");
  EXPECT_EQ(raw->segments[0].speaker_id, "alice");

  // Six vectors less those of C and D leave four, so the new segments have none yet. The search
  // documents below number six because they do cover the new segments.
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM subtitle_embeddings"), 4);
  EXPECT_EQ(count(vector(), "SELECT COUNT(*) FROM media_search_documents WHERE document_type = 'transcript_segment'"),
            6);
  // The range's voice activity is not stored as the media's, which had none.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM vads"), 0);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM transcript_segments WHERE vad_ids != '[]'"), 0);

  // No new segments: the overlapping ones still go and the rest is numbered again.
  ASSERT_TRUE(replace({30, 31}, {}));
  // The range 30 to 31 overlaps only F, so five segments remain, numbered 0 to 4.
  EXPECT_EQ(stored().segments.size(), 5u);
  EXPECT_EQ(count(conn(), "SELECT MAX(segment_index) FROM transcript_segments"), 4);
}

TEST(RangeReplacementWords, NextWordId) {
  EXPECT_EQ(next_word_id({}), 0);
  // An absent value, text that does not parse and an object in place of an array all add nothing,
  // even though the object holds a 5.
  EXPECT_EQ(next_word_id({std::nullopt, "not json", R"({"id":5})"}), 0);
  // The negative, quoted and fractional ids neither raise an error nor affect the result: the
  // largest id over both arrays is 41, which gives 42.
  EXPECT_EQ(next_word_id({R"([{"id":-3},{"id":"9"},{"id":2.5}])", R"([{"id":41},{"id":7}])"}), 42);
}

}  // namespace
}  // namespace tamrix::remote
