// The transcript store's own pieces: the stored word form, the segment rows as read, and each of
// its statements on a small file, written, closed and opened again before what it left is read.
#include "workspace/transcripts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "records/record.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

using testing::exec_or_fail;

// How the interface's and the column's word texts read: each row one text and its outcome.
TEST(StoredWordsReading, ExactKeysIntegersAndNulls) {
  // A row passes on failure when the error contains this text, so a longer message still matches.
  // The confidence is compared only for rows expected to read.
  struct Case {
    std::string_view text;
    std::string_view failure;  // empty: read
    std::optional<double> confidence = std::nullopt;
  };
  // A word reads from an object or from an array of its five fields in order. The object may leave
  // confidence out, but the array must hold null in its place, so four elements fail. Keys match
  // by exact case: "startms" counts as a missing startMs. Integers must be written as integers, so
  // 1500.0 fails though it is whole, and 2147483648 is one above the largest i32.
  const Case cases[] = {
      {R"({"id":1,"word":"hi","startMs":0,"endMs":300})", ""},
      {R"({"id":1,"word":"hi","startMs":0,"endMs":300,"confidence":1})", "", 1.0},
      {R"({"id":1,"word":"hi","startMs":0,"endMs":300,"confidence":null})", ""},
      {R"([1,"hi",0,300,null])", ""},
      {R"({"id":1,"text":"hi","startMs":0,"endMs":300,"probability":0.9})", "missing field `word`"},
      {R"({"id":1,"word":"hi","startMs":1500.0,"endMs":300})", "invalid type: floating point `1500.0`, expected i32"},
      {R"({"id":2147483648,"word":"hi","startMs":0,"endMs":1})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id":1,"word":"hi","startms":0,"endMs":1})", "missing field `startMs`"},
      {R"([1,"hi",0,300])", "invalid length 4, expected struct StoredTranscriptWord with 5 elements"},
  };
  for (const Case& c : cases) {
    // The texts are all well-formed JSON, because nlohmann's parse throws on a malformed one. A
    // failure here therefore comes from the record reader and arrives as an error value.
    auto w = records::read<transcript::StoredTranscriptWord>(nlohmann::json::parse(c.text));
    if (c.failure.empty()) {
      ASSERT_TRUE(w) << c.text << ": " << w.error();
      EXPECT_EQ(w->confidence, c.confidence) << c.text;
    } else {
      ASSERT_FALSE(w) << c.text;
      EXPECT_NE(w.error().find(c.failure), std::string::npos) << c.text << ": " << w.error();
    }
  }
  // In a column, anything that is not a non-empty list of words is no word list at all.
  for (std::optional<std::string> column : {std::optional<std::string>{}, std::optional<std::string>{"[]"},
                                            std::optional<std::string>{"{"}, std::optional<std::string>{"[{}]"}}) {
    // No error comes back to explain the absence: NULL, an empty list, broken JSON and a list
    // whose one element lacks its fields all give the same empty result.
    EXPECT_FALSE(read_stored_words(column)) << column.value_or("NULL");
  }
  auto one = read_stored_words(R"([{"id":3,"word":"a","startMs":1,"endMs":2,"confidence":0.25}])");
  ASSERT_TRUE(one);
  // Writing gives back the very text that was read, with the same key order and no spaces. 0.25 is
  // exact in binary, so rounding plays no part in the comparison.
  EXPECT_EQ(write_stored_words(*one), R"([{"id":3,"word":"a","startMs":1,"endMs":2,"confidence":0.25}])");
}

// One transcript without segments and three speakers; the test adds the segments it needs. The
// connection is an optional because the database path is known only once set-up runs.
class StoredSegments : public testing::TempFolder {
 protected:
  // GoogleTest calls the overriding SetUp alone, so the base's must be called by hand, and before
  // root() is used for the database path.
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(testing::fixture_database(root() / "db.sqlite"));
    // The speaker rows are picked for two edges. 3000000000 fits an SQLite integer but exceeds the
    // i32 maximum of 2147483647. 'Bob' and 'alice' tell a case-blind order from a byte order, in
    // which 'B' (66) would come before 'a' (97).
    exec_or_fail(conn(),
                 "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'a', '/a');"
                 "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
                 "VALUES (1, 1, '/a/x.mp4', 'x.mp4', 'video');"
                 "INSERT INTO transcripts (id, project_space_id, media_file_id) VALUES (1, 1, 1);"
                 "INSERT INTO speakers (id, project_space_id, display_name) VALUES (3000000000, 1, 'Huge'), "
                 "(7, 1, 'Bob'), (8, 1, 'alice');");
  }
  db::Connection& conn() { return *conn_; }

 private:
  std::optional<db::Connection> conn_;
};

TEST_F(StoredSegments, SpeakersAndSegmentsAsTheInterfaceShowsThem) {
  // Segment 11 goes in before segment 10, so insertion order differs from index order. The four
  // words_json values are a text that is not JSON, NULL, a list of one word and an empty list.
  exec_or_fail(conn(),
               "INSERT INTO transcript_segments (id, transcript_id, speaker_id, segment_index, start_ms, end_ms, text, "
               "words_json) VALUES (11, 1, 7, 1, 10, 20, 'b', 'not json'), (10, 1, 3000000000, 0, 0, 10, 'a', NULL), "
               "(12, 1, 8, 2, 20, 30, 'c', '[{\"id\":0,\"word\":\"c\",\"startMs\":20,\"endMs\":30}]'), "
               "(13, 1, 7, 3, 30, 40, 'd', '[]')");
  auto segments = load_stored_segments(conn(), 1);
  ASSERT_TRUE(segments) << segments.error();
  ASSERT_EQ(segments->size(), 4u);
  // Index 0 comes first although its row was inserted second.
  EXPECT_EQ((*segments)[0].id, 10);
  EXPECT_FALSE((*segments)[0].speaker_id) << "an id beyond 32 bits reads as no speaker";
  // Dropping the oversized id does not drop the name, so a segment can show a speaker name while
  // its speaker_id is empty.
  EXPECT_EQ((*segments)[0].speaker_name, "Huge");
  EXPECT_EQ((*segments)[1].speaker_id, 7);
  // Unreadable word text costs the segment its words and nothing more: the load succeeds and the
  // row is still returned.
  EXPECT_FALSE((*segments)[1].words);
  ASSERT_TRUE((*segments)[2].words);
  EXPECT_EQ((*segments)[2].words->front().word, "c");
  // A stored empty list reads the same as NULL, so callers see either some words or none, not an
  // empty list.
  EXPECT_FALSE((*segments)[3].words);

  // Segment 10 is the one segment of speaker 3000000000. Without it the speaker drops out of the
  // list though its row stays in speakers, so the list follows the segments and not the table.
  exec_or_fail(conn(), "DELETE FROM transcript_segments WHERE id = 10");
  auto speakers = load_transcript_speakers(conn(), 1);
  ASSERT_TRUE(speakers) << speakers.error();
  // Bob speaks in segments 11 and 13 but is listed once, and alice comes first because the order
  // ignores case.
  const std::vector<StoredSpeakerRecord> expected = {{8, "alice"}, {7, "Bob"}};
  EXPECT_EQ(*speakers, expected);

  // One past the i32 maximum. An oversized speaker id reads as no speaker, but an oversized time
  // fails the whole load, with the column and the value in the error.
  exec_or_fail(conn(), "UPDATE transcript_segments SET start_ms = 2147483648 WHERE id = 12");
  auto wide = load_stored_segments(conn(), 1);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "transcript_segment.start_ms is out of i32 range: 2147483648");
}

// Two transcriptions of one media file, the newer (2) with its stored document, each with segments
// and marks, so every statement below shows that it keeps to its own transcript.
constexpr std::string_view TWO_TRANSCRIPTS =
    "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'a', '/a');"
    "INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) "
    "VALUES (1, 1, '/a/x.mp4', 'x.mp4', 'video'), (2, 1, '/a/y.mp4', 'y.mp4', 'video');"
    "INSERT INTO transcripts (id, project_space_id, media_file_id, updated_at, raw_result_json) "
    "VALUES (1, 1, 1, 5, NULL), (2, 1, 1, 9, '{\"segments\":[]}');"
    "INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text, words_json, "
    "updated_at) VALUES "
    "(10, 1, 0, 0, 10, 'a', '[{\"id\":1,\"word\":\"a\",\"startMs\":0,\"endMs\":5},"
    "{\"id\":12,\"word\":\"b\",\"startMs\":5,\"endMs\":10}]', 1),"
    "(11, 1, 1, 10, 20, 'b', 'not json', 1),"
    "(12, 1, 2, 20, 30, 'c', '[{\"id\":123,\"word\":\"c\",\"startMs\":20,\"endMs\":30}]', 1),"
    "(13, 1, 3, 30, 40, 'd', '{\"id\":7}', 1),"
    "(14, 1, 4, 40, 50, 'e', NULL, 1),"
    "(20, 2, 0, 0, 50, 'z', '[{\"id\":7,\"word\":\"z\",\"startMs\":0,\"endMs\":50}]', 1);"
    "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) "
    "VALUES (1, 10, 0, 1, 'a'), (1, 11, 0, 1, 'b'), (2, 20, 0, 1, 'z');"
    "INSERT INTO transcript_highlighted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) "
    "VALUES (1, 12, 0, 1, 'c'), (2, 20, 0, 1, 'z');"
    "INSERT INTO transcript_deleted_gaps (transcript_id, gap_key) VALUES (1, '10-11'), (2, 'start-20');";

// The usual path is seeded, then the statement under test, then reopened, then plain SQL on what
// is left. Reading through a new connection keeps uncommitted changes from passing as stored ones.
class StoreStatements : public testing::TempFolder {
 protected:
  // A file with TWO_TRANSCRIPTS for each case.
  db::Connection seeded(std::string_view name) {
    // The name becomes the file name, so names must differ within one test and must not hold a
    // path separator.
    auto conn = testing::fixture_database(root() / (std::string(name) + ".sqlite"));
    exec_or_fail(conn, std::string(TWO_TRANSCRIPTS));
    return conn;
  }
  // The file closed and opened again: what the statement left is what was committed to it.
  db::Connection reopened(db::Connection conn) {
    // The path is taken before the move, since conn may not be used for it afterwards. The inner
    // block then ends the old connection's life before the file is opened again.
    const auto file = conn.path();
    { const db::Connection closing = std::move(conn); }
    return testing::open_or_die(file);
  }
  // "id:index" of every segment by id, each transcript's run after "|".
  static std::string indexes(db::Connection& conn) {
    // The inner query sorts by transcript and id so that the text comes out in a fixed order and
    // can be compared whole. The untouched seed reads "10:0,11:1,12:2,13:3,14:4|20:0".
    return testing::text_of(
        conn,
        "SELECT group_concat(run, '|') FROM (SELECT group_concat(id || ':' || segment_index) AS run "
        "FROM (SELECT * FROM transcript_segments ORDER BY transcript_id, id) GROUP BY transcript_id "
        "ORDER BY transcript_id)");
  }
};

TEST_F(StoreStatements, IndexesMoveForTheirTranscriptAlone) {
  struct Case {
    std::string_view name;
    std::function<Status(db::Connection&)> write;
    std::string_view indexes;
  };
  // The second number is a bound that itself stays put: with 1 and +1, indexes 2, 3 and 4 become
  // 3, 4 and 5 while 11 keeps 1. A bound of -1 therefore moves index 0 too, and a bound of 4 moves
  // nothing and still succeeds. Parking sets the index to the negated id, 12 to -12, which keeps
  // the rows distinct and clear of the positions from zero up.
  const Case cases[] = {
      {"up above one", [](db::Connection& c) { return shift_segment_indexes(c, 1, 1, 1); },
       "10:0,11:1,12:3,13:4,14:5|20:0"},
      {"down into a place just left",
       [](db::Connection& c) -> Status {
         // Deleting segment 12 frees index 2. The shift then takes 13 from 3 to 2 and 14 from 4 to
         // 3, closing the gap.
         if (auto done = c.execute("DELETE FROM transcript_segments WHERE id = 12"); !done)
           return failure(done.error());
         return shift_segment_indexes(c, 1, 2, -1);
       },
       "10:0,11:1,13:2,14:3|20:0"},
      {"above the last", [](db::Connection& c) { return shift_segment_indexes(c, 1, 4, 1); },
       "10:0,11:1,12:2,13:3,14:4|20:0"},
      {"up from the first", [](db::Connection& c) { return shift_segment_indexes(c, 1, -1, 1); },
       "10:1,11:2,12:3,13:4,14:5|20:0"},
      {"parked", [](db::Connection& c) { return park_segment_indexes(c, 1); },
       "10:-10,11:-11,12:-12,13:-13,14:-14|20:0"},
  };
  for (const Case& c : cases) {
    // A fresh file for each case, so that no case starts from the indexes another one left.
    auto conn = seeded(c.name);
    ASSERT_TRUE(c.write(conn)) << c.name;
    conn = reopened(std::move(conn));
    EXPECT_EQ(indexes(conn), c.indexes) << c.name;
  }

  // Renumbering by time takes parked indexes, orders equal starts by id and stamps each row it numbers.
  auto conn = seeded("renumbered");
  // Segment 14 now starts at 0 like segment 10, and the tie goes to the lower id. The order by
  // time becomes 10, 14, 11, 12, 13.
  exec_or_fail(conn, "UPDATE transcript_segments SET start_ms = 0 WHERE id = 14");
  ASSERT_TRUE(park_segment_indexes(conn, 1));
  // The texts come back in the new order, "e" second because 14 moved up. 77 is the time stamped
  // on the rows.
  auto texts = renumber_segments_by_time(conn, 1, 77);
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(*texts, (std::vector<std::string>{"a", "e", "b", "c", "d"}));
  conn = reopened(std::move(conn));
  EXPECT_EQ(indexes(conn), "10:0,11:2,12:3,13:4,14:1|20:0");
  // The count covers both transcripts, so five means the whole of transcript 1 was stamped while
  // segment 20 kept its 1.
  EXPECT_EQ(testing::count(conn, "SELECT COUNT(*) FROM transcript_segments WHERE updated_at = 77"), 5);
}

TEST_F(StoreStatements, DeletionsTakeTheMarksOfWhatTheyDelete) {
  struct Case {
    std::string_view name;
    std::int64_t start_ms, end_ms;
    std::vector<std::int64_t> deleted;
    std::string_view left;  // segments of transcript 1 left, by id
  };
  // Overlap is strict at both ends. For 10 to 30, segment 10 ends at 10 and segment 13 starts at
  // 30, so both stay. A span of 22 to 23 removes segment 12 whole; nothing is cut to fit. At 20 to
  // 20, segment 11 ends and segment 12 starts on the boundary, so neither is hit, and 50 is where
  // the last segment ends.
  const Case cases[] = {
      {"two whole segments, their neighbours touching", 10, 30, {11, 12}, "10,13,14"},
      {"inside one segment", 22, 23, {12}, "10,11,13,14"},
      {"an empty span on a boundary", 20, 20, {}, "10,11,12,13,14"},
      {"past the end", 50, 90, {}, "10,11,12,13,14"},
  };
  for (const Case& c : cases) {
    auto conn = seeded(c.name);
    auto deleted = delete_segments_overlapping(conn, 1, c.start_ms, c.end_ms);
    ASSERT_TRUE(deleted) << c.name << ": " << deleted.error();
    // The order of the returned ids is not part of what is checked, so they are sorted before the
    // comparison.
    std::sort(deleted->begin(), deleted->end());
    EXPECT_EQ(*deleted, c.deleted) << c.name;
    conn = reopened(std::move(conn));
    EXPECT_EQ(testing::text_of(conn,
                               "SELECT COALESCE(group_concat(id), '') FROM (SELECT id FROM transcript_segments "
                               "WHERE transcript_id = 1 ORDER BY id)"),
              c.left)
        << c.name;
    // A mark goes with its segment and with nothing else.
    EXPECT_EQ(testing::count(conn,
                             "SELECT COUNT(*) FROM transcript_deleted_text_ranges r WHERE NOT EXISTS "
                             "(SELECT 1 FROM transcript_segments s WHERE s.id = r.segment_id)"),
              0)
        << c.name;
    // The seed holds five marks, three deleted ranges and two highlights. Segment 11 has one
    // deleted range and segment 12 one highlight, so each of them that goes takes one: 5 - 1 - 1 =
    // 3 for the first case, 4 for the second.
    EXPECT_EQ(
        testing::count(conn, "SELECT COUNT(*) FROM transcript_deleted_text_ranges") +
            testing::count(conn, "SELECT COUNT(*) FROM transcript_highlighted_text_ranges"),
        5 - std::count(c.deleted.begin(), c.deleted.end(), 11) - std::count(c.deleted.begin(), c.deleted.end(), 12))
        << c.name;
    // Segment 20 runs from 0 to 50, so the spans inside that range would hit it too if the
    // deletion did not filter by transcript.
    EXPECT_EQ(testing::count(conn, "SELECT COUNT(*) FROM transcript_segments WHERE transcript_id = 2"), 1) << c.name;
  }

  // The whole transcript with its segments, marks, gaps and generation, and nothing of the other.
  auto conn = seeded("whole transcript");
  ASSERT_TRUE(delete_transcript(conn, 1));
  conn = reopened(std::move(conn));
  // The seed gives transcript 2 exactly one row in the first four tables. It inserts no generation
  // row itself, so the one expected in transcript_generations is made by the database side.
  for (std::string_view table :
       {"transcript_segments", "transcript_deleted_text_ranges", "transcript_highlighted_text_ranges",
        "transcript_deleted_gaps", "transcript_generations"}) {
    const std::string by_transcript = " FROM " + std::string(table) + " WHERE transcript_id = ";
    EXPECT_EQ(testing::count(conn, "SELECT COUNT(*)" + by_transcript + "1"), 0) << table;
    EXPECT_EQ(testing::count(conn, "SELECT COUNT(*)" + by_transcript + "2"), 1) << table;
  }
  EXPECT_EQ(testing::text_of(conn, "SELECT group_concat(id) FROM transcripts"), "2");
}

TEST_F(StoreStatements, ReadersFindWhatWasCommitted) {
  // One file serves the whole test. The word and timing lookups change nothing, so they can share
  // it with the source cases that follow.
  auto conn = reopened(seeded("read"));

  // A word by its id: an id that is only the start of another, text that is no list of words and
  // the other transcript's words are no match.
  struct WordCase {
    std::int64_t word_id;
    std::optional<std::pair<std::int64_t, std::int64_t>> place;  // segment, position
  };
  // Ids 1, 12 and 123 share their leading digits, so a plain text search for 1 would hit the
  // others as well. Positions count from zero: 12 is the second word of segment 10, hence 1. Id 7
  // occurs in segment 13 as a bare object and in transcript 2, and neither counts.
  const WordCase words[] = {{1, {{10, 0}}}, {12, {{10, 1}}}, {123, {{12, 0}}}, {7, std::nullopt}, {99, std::nullopt}};
  for (const WordCase& c : words) {
    auto found = find_transcript_word(conn, 1, c.word_id);
    // Not finding a word is a success holding an empty optional. An error would mean that the
    // lookup itself failed.
    ASSERT_TRUE(found) << c.word_id << ": " << found.error();
    ASSERT_EQ(found->has_value(), c.place.has_value()) << c.word_id;
    if (c.place) {
      EXPECT_EQ(std::pair((*found)->segment_id, (*found)->position), *c.place) << c.word_id;
    }
  }

  // A segment's times, only from its own transcript.
  struct TimingCase {
    std::int64_t segment_id, transcript_id;
    std::optional<std::pair<std::int64_t, std::int64_t>> times;
  };
  const TimingCase timings[] = {{11, 1, {{10, 20}}}, {20, 2, {{0, 50}}}, {20, 1, std::nullopt}, {99, 1, std::nullopt}};
  for (const TimingCase& c : timings) {
    // The segment id comes before the transcript id here, while find_transcript_word takes the
    // transcript first. Both are plain integers, so the compiler does not notice a swap.
    auto times = load_segment_timing(conn, c.segment_id, c.transcript_id);
    ASSERT_TRUE(times) << c.segment_id << ": " << times.error();
    EXPECT_EQ(*times, c.times) << c.segment_id << " in " << c.transcript_id;
  }

  // The newest transcription of a media file with its document: latest updated_at, then highest id,
  // other task types left out, a NULL document kept as nothing.
  struct SourceCase {
    std::string_view name;
    std::string_view change;
    std::string_view media_key;
    std::optional<std::int64_t> transcript_id;
    std::optional<std::string> document;
  };
  // The changes pile up on one database, so the order of the cases matters. The second raises
  // transcript 1 to 9, level with transcript 2, and the higher id wins. The third takes 2 out by
  // its task type, which leaves 1 and its NULL document. Run before the second, it would leave no
  // tie to test.
  const SourceCase sources[] = {
      {"newer", "", "/a/x.mp4", 2, "{\"segments\":[]}"},
      {"equal times, higher id", "UPDATE transcripts SET updated_at = 9 WHERE id = 1", "/a/x.mp4", 2,
       "{\"segments\":[]}"},
      {"another task type", "UPDATE transcripts SET task_type = 'translation' WHERE id = 2", "/a/x.mp4", 1,
       std::nullopt},
      {"no transcription", "", "/a/y.mp4", std::nullopt, std::nullopt},
  };
  for (const SourceCase& c : sources) {
    if (!c.change.empty()) exec_or_fail(conn, std::string(c.change));
    conn = reopened(std::move(conn));
    auto source = load_transcription_source(conn, c.media_key);
    ASSERT_TRUE(source) << c.name << ": " << source.error();
    ASSERT_EQ(source->has_value(), c.transcript_id.has_value()) << c.name;
    // Nothing more to compare, and reading through the empty optional below would be undefined.
    if (!c.transcript_id) continue;
    EXPECT_EQ((*source)->transcript_id, *c.transcript_id) << c.name;
    // Both transcripts belong to media file 1, so this holds whichever of them is chosen.
    EXPECT_EQ((*source)->media_file_id, 1) << c.name;
    EXPECT_EQ((*source)->raw_result_json, c.document) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::workspace
