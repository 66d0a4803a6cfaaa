// The transcript store's own pieces: the stored word form and the segment rows as read.
#include "workspace/transcripts.hpp"

#include <gtest/gtest.h>

#include "records/record.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

using testing::exec_or_fail;

// How the interface's and the column's word texts read: each row one text and its outcome.
TEST(StoredWordsReading, ExactKeysIntegersAndNulls) {
  struct Case {
    std::string_view text;
    std::string_view failure;  // empty: read
    std::optional<double> confidence = std::nullopt;
  };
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
    EXPECT_FALSE(read_stored_words(column)) << column.value_or("NULL");
  }
  auto one = read_stored_words(R"([{"id":3,"word":"a","startMs":1,"endMs":2,"confidence":0.25}])");
  ASSERT_TRUE(one);
  EXPECT_EQ(write_stored_words(*one), R"([{"id":3,"word":"a","startMs":1,"endMs":2,"confidence":0.25}])");
}

class StoredSegments : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(testing::fixture_database(root() / "db.sqlite"));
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
  exec_or_fail(conn(),
               "INSERT INTO transcript_segments (id, transcript_id, speaker_id, segment_index, start_ms, end_ms, text, "
               "words_json) VALUES (11, 1, 7, 1, 10, 20, 'b', 'not json'), (10, 1, 3000000000, 0, 0, 10, 'a', NULL), "
               "(12, 1, 8, 2, 20, 30, 'c', '[{\"id\":0,\"word\":\"c\",\"startMs\":20,\"endMs\":30}]'), "
               "(13, 1, 7, 3, 30, 40, 'd', '[]')");
  auto segments = load_stored_segments(conn(), 1);
  ASSERT_TRUE(segments) << segments.error();
  ASSERT_EQ(segments->size(), 4u);
  EXPECT_EQ((*segments)[0].id, 10);
  EXPECT_FALSE((*segments)[0].speaker_id) << "an id beyond 32 bits reads as no speaker";
  EXPECT_EQ((*segments)[0].speaker_name, "Huge");
  EXPECT_EQ((*segments)[1].speaker_id, 7);
  EXPECT_FALSE((*segments)[1].words);
  ASSERT_TRUE((*segments)[2].words);
  EXPECT_EQ((*segments)[2].words->front().word, "c");
  EXPECT_FALSE((*segments)[3].words);

  exec_or_fail(conn(), "DELETE FROM transcript_segments WHERE id = 10");
  auto speakers = load_transcript_speakers(conn(), 1);
  ASSERT_TRUE(speakers) << speakers.error();
  const std::vector<StoredSpeakerRecord> expected = {{8, "alice"}, {7, "Bob"}};
  EXPECT_EQ(*speakers, expected);

  exec_or_fail(conn(), "UPDATE transcript_segments SET start_ms = 2147483648 WHERE id = 12");
  auto wide = load_stored_segments(conn(), 1);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error(), "transcript_segment.start_ms is out of i32 range: 2147483648");
}

}  // namespace
}  // namespace tamrix::workspace
