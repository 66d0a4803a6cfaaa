// The workspace schema script: seeds, constraints and the ownership cascades between its tables.
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db_test_support.hpp"
#include "schema_cases.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;

// Rows shared by the tests below, with fixed ids so that the cases can name them. Parents come
// before children because foreign keys are enforced on this connection. Nearly everything hangs
// off workspace 1 and media file 1; workspace 2 and its media file 2 are the control that must
// survive when workspace 1 is deleted. Segment 2 has no speaker and media file 2 has no content
// type, so counts of NULL references start at one there, not at zero. Changing a row here changes
// the numbers expected in the seed, constraint, upsert and cascade tests.
constexpr const char* FIXTURE = R"sql(
INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'Film', '/ws/film'), (2, 'Other', '/ws/other');
INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type, content_type_id, imported_at)
  VALUES (1, 1, '/ws/film/a.mp4', 'a.mp4', 'video', 2, 100), (2, 2, '/ws/other/b.mp4', 'b.mp4', 'video', NULL, 100);
INSERT INTO media_file_categories VALUES (1, 3);
INSERT INTO media_file_scenes VALUES (1, 4);
INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (1, 'relative_path', 'a.mp4');
INSERT INTO speakers (id, project_space_id, display_name) VALUES (1, 1, 'Ana');
INSERT INTO tags (id, project_space_id, name) VALUES (1, 1, 'good');
INSERT INTO transcripts (id, project_space_id, media_file_id) VALUES (1, 1, 1);
INSERT INTO transcript_segments (id, transcript_id, speaker_id, segment_index, start_ms, end_ms, text)
  VALUES (1, 1, 1, 0, 0, 1000, 'hello'), (2, 1, NULL, 1, 1000, 2000, 'world');
INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text)
  VALUES (1, 1, 0, 2, 'he');
INSERT INTO transcript_highlighted_text_ranges (transcript_id, segment_id, tag_id, start_offset, end_offset, text)
  VALUES (1, 1, 1, 2, 4, 'll');
INSERT INTO transcript_deleted_gaps (transcript_id, gap_key) VALUES (1, 'gap-0-1');
INSERT INTO transcript_timeline_region_times (transcript_id, region_type, region_id, start_ms, end_ms)
  VALUES (1, 'deleted', 'r1', 0, 100);
INSERT INTO vads (id, video_id, transcript_id, segment_index, start_time, end_time, speaker_id)
  VALUES (1, 1, 1, 0, 0.0, 1.0, 1);
INSERT INTO audio_events (media_file_id, transcript_id, event_type, label, start_ms, end_ms)
  VALUES (1, 1, 'sound', 'Laughter', 0, 500);
INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence)
  VALUES (1, 0.0, 1.0, '/m/09x0r', 0, 'Speech', 0.9);
INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type) VALUES (1, 0.0, 5.0, 0.8, 'moment');
INSERT INTO operation_logs (project_space_id, media_file_id, transcript_id, action, message)
  VALUES (1, 1, 1, 'index', 'done');
INSERT INTO task_executions (project_space_id, media_file_id, task_type) VALUES (1, 1, 'transcription');
INSERT INTO data_statistics (project_space_id, media_file_id, stat_scope, stat_name, stat_value)
  VALUES (1, 1, 'file', 'words', 2);
INSERT INTO sound_event_labels (model_index, audioset_id, english_name, chinese_name, category)
  VALUES (0, '/m/09x0r', 'Speech', '语音', 'speech');
)sql";

// Starts a test from a new workspace database filled with FIXTURE. The connection comes from
// connect_database, not from a bare open, so the schema script has been applied before the fixture
// rows go in.
class WorkspaceSchemaTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    auto conn = connect_database(root() / "db.sqlite", DatabaseKind::Workspace);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests may dereference
    // conn_ without checking it.
    ASSERT_TRUE(conn) << conn.error();
    // The connection is moved out of the local result, which ends with SetUp, into the member that
    // lasts for the whole test.
    conn_.emplace(std::move(*conn));
    exec_or_fail(*conn_, FIXTURE);
  }
  std::optional<Connection> conn_;
};

// connect_database has set up the schema once already, so the script executed below is a second
// run over a database that holds both seeds and fixture rows. A seed inserted without protection
// against duplicates would fail there or raise the counts.
TEST_F(WorkspaceSchemaTest, SeedsAreCompleteInOrderAndNotRepeated) {
  Connection& c = *conn_;
  // Running the script again adds nothing and changes no row.
  exec_or_fail(c, std::string(WORKSPACE_SCHEMA_SQL));
  // What is expected of one seeded table. `rows` is used twice, as the row count and as the
  // highest id, and `first` and `last` are the codes at ids 1 and `rows`.
  struct Seed {
    const char* table;
    std::int64_t rows;
    const char* first;
    const char* last;
  };
  for (const Seed& s : {Seed{"content_types", 18, "talking_head", "other"}, Seed{"categories", 26, "business", "event"},
                        Seed{"scenes", 57, "office", "unknown"}}) {
    // Adds the table name to a failure message; without it the three passes of the loop would fail
    // with the same text.
    SCOPED_TRACE(s.table);
    const std::string t = s.table;
    EXPECT_EQ(count(c, "SELECT COUNT(*) FROM " + t), s.rows);
    // With distinct positive ids, a count equal to the maximum means there are no gaps: 18 content
    // types with highest id 18 must be ids 1 to 18. A seed added, dropped or numbered differently
    // breaks one of the two checks.
    EXPECT_EQ(count(c, "SELECT MAX(id) FROM " + t), s.rows);
    EXPECT_EQ(c.query_one<std::string>("SELECT code FROM " + t + " WHERE id = 1"), s.first);
    // Checking the code at both ends catches a changed order that the counts cannot see. Stored
    // rows refer to seeds by id, as media file 1 does with content type 2, so a shifted seed would
    // silently change their meaning.
    EXPECT_EQ(c.query_one<std::string>("SELECT code FROM " + t + " WHERE id = ?", s.rows), s.last);
  }
  // Spot checks that the Chinese text arrives intact and sits beside the right code.
  EXPECT_EQ(c.query_one<std::string>("SELECT name_zh FROM categories WHERE code = 'city'"), "城市");
  EXPECT_EQ(c.query_one<std::string>("SELECT description_zh FROM scenes WHERE code = 'screen'"), "录屏、PPT、网页等");
  // Leaves out SQLite's own tables, such as sqlite_sequence. The number is exact, so adding a
  // table to the schema means raising it here.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"), 28);
  // The two fixture files are still there, so the second run neither dropped nor rebuilt the
  // table.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM media_files"), 2);
}

// An entry holds a name, the SQL and the expected error text; an empty text means the statement
// must succeed. Some expectations stop at "CHECK constraint failed" or "UNIQUE constraint failed",
// leaving out the detail SQLite adds after the colon. A refused row is otherwise acceptable, so
// that the rule under test is the one that fires: the media file in workspace 9 uses the unused
// path '/x', leaving the missing parent as the reason. Accepted cases mark the other side of a
// rule, as with the voice range from 2.0 to 2.0 next to the refused 2.0 to 1.0.
TEST_F(WorkspaceSchemaTest, ConstraintsRefuseWhatTheFormatForbids) {
  // The duplicate cases rely on FIXTURE: the mark from 0 to 2 on segment 1, 'gap-0-1', segment
  // position 0 and the speaker 'Ana' are there already. vad_ids needs two refusals, since
  // '{"a":1}' is valid JSON of the wrong kind while '[1, 2' is not JSON at all. Voice ranges may
  // have zero length, but sound events and highlights may not. The two speakers called 'Bo' are
  // accepted because SQLite treats NULLs as distinct in a UNIQUE constraint, so a missing
  // workspace id never matches another.
  testing::run_constraint_cases(
      *conn_,
      {
          {"registry path is unique", "INSERT INTO project_spaces (name, local_path) VALUES ('X', '/ws/film')",
           "UNIQUE constraint failed: project_spaces.local_path"},
          {"media file needs its workspace",
           "INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (9, '/x', 'x', "
           "'video')",
           "FOREIGN KEY constraint failed"},
          {"media path is unique",
           "INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (1, '/ws/film/a.mp4', "
           "'a', 'video')",
           "UNIQUE constraint failed: media_files.file_path"},
          {"one metadata value per key",
           "INSERT INTO media_file_metadata (media_file_id, metadata_key) VALUES (1, 'relative_path')",
           "UNIQUE constraint failed"},
          {"understanding must be JSON", "INSERT INTO shot_understandings (shot_id, result_json) VALUES (1, '{oops')",
           "CHECK constraint failed"},
          {"understanding JSON accepted", "INSERT INTO shot_understandings (shot_id, result_json) VALUES (1, '{}')",
           ""},
          {"vad_ids refuses an object",
           "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text, vad_ids) "
           "VALUES (1, 5, 0, 1, 't', '{\"a\":1}')",
           "CHECK constraint failed"},
          {"vad_ids refuses broken JSON",
           "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text, vad_ids) "
           "VALUES (1, 5, 0, 1, 't', '[1, 2')",
           "CHECK constraint failed"},
          {"one segment per position",
           "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text) VALUES (1, 0, 0, 1, "
           "'t')",
           "UNIQUE constraint failed: transcript_segments.transcript_id, transcript_segments.segment_index"},
          {"removal type is one of three",
           "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text, "
           "removal_type) VALUES (1, 2, 0, 1, 'w', 'other')",
           "CHECK constraint failed"},
          {"one mark per exact range",
           "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) "
           "VALUES (1, 1, 0, 2, 'he')",
           "UNIQUE constraint failed"},
          {"one gap per key", "INSERT INTO transcript_deleted_gaps (transcript_id, gap_key) VALUES (1, 'gap-0-1')",
           "UNIQUE constraint failed"},
          {"region type is deleted or highlighted",
           "INSERT INTO transcript_timeline_region_times (transcript_id, region_type, region_id, start_ms, end_ms) "
           "VALUES (1, 'muted', 'r2', 0, 1)",
           "CHECK constraint failed"},
          {"zero-length voice range accepted",
           "INSERT INTO vads (video_id, segment_index, start_time, end_time) VALUES (1, 1, 2.0, 2.0)", ""},
          {"inverted voice range refused",
           "INSERT INTO vads (video_id, segment_index, start_time, end_time) VALUES (1, 1, 2.0, 1.0)",
           "CHECK constraint failed"},
          {"voice confidence within 0..1",
           "INSERT INTO vads (video_id, segment_index, start_time, end_time, confidence) VALUES (1, 1, 0, 1, 1.5)",
           "CHECK constraint failed"},
          {"emotion confidence within 0..1",
           "INSERT INTO vads (video_id, segment_index, start_time, end_time, emotion_confidence) VALUES (1, 1, 0, 1, "
           "-0.1)",
           "CHECK constraint failed"},
          {"one voice range per position",
           "INSERT INTO vads (video_id, segment_index, start_time, end_time) VALUES (1, 0, 0, 1)",
           "UNIQUE constraint failed: vads.video_id, vads.segment_index"},
          {"sound event needs length",
           "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) "
           "VALUES (1, 2.0, 2.0, '/m/x', 1, 'x', 0.5)",
           "CHECK constraint failed"},
          {"sound event confidence within 0..1",
           "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) "
           "VALUES (1, 2.0, 3.0, '/m/x', 1, 'x', 1.2)",
           "CHECK constraint failed"},
          {"same class over the same span once",
           "INSERT INTO soundevents (video_id, start_time, end_time, event_id, event_index, label, confidence) "
           "VALUES (1, 0.0, 1.0, '/m/09x0r', 0, 'Speech', 0.5)",
           "UNIQUE constraint failed"},
          {"label category is one of twelve",
           "INSERT INTO sound_event_labels (model_index, audioset_id, english_name, chinese_name, category) "
           "VALUES (1, '/m/y', 'Y', 'Y', 'weather')",
           "CHECK constraint failed"},
          {"label flag is 0 or 1",
           "INSERT INTO sound_event_labels (model_index, audioset_id, english_name, chinese_name, category, "
           "searchable) "
           "VALUES (1, '/m/y', 'Y', 'Y', 'other', 2)",
           "CHECK constraint failed"},
          {"highlight score within 0..1",
           "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type) VALUES (1, 0, 1, 1.01, 'x')",
           "CHECK constraint failed"},
          {"highlight needs length",
           "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type) VALUES (1, 1, 1, 0.5, 'x')",
           "CHECK constraint failed"},
          {"partial scores are not range-checked",
           "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, content_score, "
           "social_score) "
           "VALUES (1, 0, 1, 0.5, 'x', 5.0, -2.0)",
           ""},
          {"speaker names are unique within a workspace",
           "INSERT INTO speakers (project_space_id, display_name) VALUES (1, 'Ana')", "UNIQUE constraint failed"},
          {"the same name in another workspace is fine",
           "INSERT INTO speakers (project_space_id, display_name) VALUES (2, 'Ana')", ""},
          {"speakers without a workspace never clash",
           "INSERT INTO speakers (display_name) VALUES ('Bo'); INSERT INTO speakers (display_name) VALUES ('Bo')", ""},
      });
}

// Two things that importers lean on: columns left out of an INSERT get usable values, and an
// upsert changes just the columns it names.
TEST_F(WorkspaceSchemaTest, DefaultsAndUpsertsKeepIdentity) {
  Connection& c = *conn_;
  // Position 7 is free, as the fixture uses 0 and 1, and segment 2 has no deleted range yet. The
  // queries below therefore find exactly the rows inserted here.
  exec_or_fail(c,
               "INSERT INTO transcript_segments (transcript_id, segment_index, start_ms, end_ms, text) "
               "VALUES (1, 7, 0, 1, 't');"
               "INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, "
               "text) VALUES (1, 2, 0, 1, 'w');");
  // The default is an empty JSON array and not NULL, so a reader can parse the column without a
  // special case.
  EXPECT_EQ(c.query_one<std::string>("SELECT vad_ids FROM transcript_segments WHERE segment_index = 7"), "[]");
  EXPECT_EQ(c.query_one<std::string>("SELECT removal_type FROM transcript_deleted_text_ranges WHERE segment_id = 2"),
            "manual");
  // count() serves to read any single integer, here a time. The INSERT gave no created_at, so the
  // schema supplied it; a default of 0 would fail this bound.
  EXPECT_GT(count(c, "SELECT created_at FROM transcript_segments WHERE segment_index = 7"), 1'600'000'000);
  // The media upsert of the indexers keeps the row's id and first indexing time.
  exec_or_fail(c,
               "INSERT INTO media_files (project_space_id, file_path, file_name, media_type, imported_at) "
               "VALUES (1, '/ws/film/a.mp4', 'a2.mp4', 'video', 999) ON CONFLICT(file_path) DO UPDATE SET "
               "file_name = excluded.file_name");
  // The conflict on file_path turns the insert into an update of row 1. INSERT OR REPLACE would
  // instead delete that row and add a new one, losing the id and, through the cascades, the rows
  // that hang off it.
  EXPECT_EQ(count(c, "SELECT id FROM media_files WHERE file_name = 'a2.mp4'"), 1);
  // The insert offered 999, but imported_at is not in the DO UPDATE list, so the fixture's 100
  // stays.
  EXPECT_EQ(count(c, "SELECT imported_at FROM media_files WHERE id = 1"), 100);
  // A label import refreshes names and category but keeps threshold and flags.
  exec_or_fail(c,
               "UPDATE sound_event_labels SET threshold = 0.8, enabled = 0 WHERE model_index = 0;"
               "INSERT INTO sound_event_labels (model_index, audioset_id, english_name, chinese_name, category) "
               "VALUES (0, '/m/09x0r', 'Speech (new)', '语音', 'human') ON CONFLICT(model_index) DO UPDATE SET "
               "audioset_id = excluded.audioset_id, english_name = excluded.english_name, chinese_name = "
               "excluded.chinese_name, category = excluded.category");
  // The UPDATE changed the threshold first and the upsert then assigned four other columns.
  // Comparing doubles exactly is fine here, because 0.8 is stored and read back without
  // arithmetic.
  EXPECT_EQ(c.query_one<double>("SELECT threshold FROM sound_event_labels WHERE model_index = 0"), 0.8);
  // A label that was switched off must not come back on through an import.
  EXPECT_EQ(count(c, "SELECT enabled FROM sound_event_labels WHERE model_index = 0"), 0);
}

// A deleted parent has one of two effects. Owned rows go with it, as segments do with their
// transcript; rows that merely refer to it stay and have the reference set to NULL, as operation
// logs do with a workspace. A table can follow both rules: vads disappear with their media file
// but outlive their transcript with transcript_id cleared. Changing ON DELETE for one key
// therefore shows up as a wrong count in the case of that parent.
TEST_F(WorkspaceSchemaTest, DeletesCascadeToOwnedRowsAndClearOptionalReferences) {
  // The cases are independent and need the full fixture: the first removes media file 1, which the
  // second expects to find. After workspace 1 is gone, one media file is left, that of workspace
  // 2. Deleting segment 1 removes its text ranges but not the gap or the region time, which belong
  // to the transcript. Deleting the speaker gives two segments without one, because segment 2 had
  // none from the start. Deleting the tag keeps the highlighted range and clears its tag_id.
  testing::run_cascade_cases(
      *conn_,
      {
          {"deleting a workspace",
           "DELETE FROM project_spaces WHERE id = 1",
           {{"SELECT COUNT(*) FROM media_files", 1},
            {"SELECT COUNT(*) FROM media_file_categories", 0},
            {"SELECT COUNT(*) FROM media_file_scenes", 0},
            {"SELECT COUNT(*) FROM media_file_metadata", 0},
            {"SELECT COUNT(*) FROM transcripts", 0},
            {"SELECT COUNT(*) FROM transcript_segments", 0},
            {"SELECT COUNT(*) FROM vads", 0},
            {"SELECT COUNT(*) FROM audio_events", 0},
            {"SELECT COUNT(*) FROM soundevents", 0},
            {"SELECT COUNT(*) FROM highlights", 0},
            {"SELECT COUNT(*) FROM tags", 0},
            {"SELECT COUNT(*) FROM speakers", 0},
            {"SELECT COUNT(*) FROM data_statistics", 0},
            {"SELECT COUNT(*) FROM operation_logs WHERE project_space_id IS NULL AND media_file_id IS NULL AND "
             "transcript_id IS NULL",
             1},
            {"SELECT COUNT(*) FROM task_executions WHERE project_space_id IS NULL AND media_file_id IS NULL", 1}}},
          {"deleting a content type",
           "DELETE FROM content_types WHERE id = 2",
           {{"SELECT COUNT(*) FROM media_files WHERE id = 1 AND content_type_id IS NULL", 1}}},
          {"deleting a category",
           "DELETE FROM categories WHERE id = 3",
           {{"SELECT COUNT(*) FROM media_file_categories", 0}, {"SELECT COUNT(*) FROM media_files", 2}}},
          {"deleting a scene", "DELETE FROM scenes WHERE id = 4", {{"SELECT COUNT(*) FROM media_file_scenes", 0}}},
          {"deleting a transcript",
           "DELETE FROM transcripts WHERE id = 1",
           {{"SELECT COUNT(*) FROM transcript_segments", 0},
            {"SELECT COUNT(*) FROM transcript_deleted_text_ranges", 0},
            {"SELECT COUNT(*) FROM transcript_highlighted_text_ranges", 0},
            {"SELECT COUNT(*) FROM transcript_deleted_gaps", 0},
            {"SELECT COUNT(*) FROM transcript_timeline_region_times", 0},
            {"SELECT COUNT(*) FROM vads WHERE transcript_id IS NULL", 1},
            {"SELECT COUNT(*) FROM audio_events WHERE transcript_id IS NULL", 1}}},
          {"deleting a segment",
           "DELETE FROM transcript_segments WHERE id = 1",
           {{"SELECT COUNT(*) FROM transcript_deleted_text_ranges", 0},
            {"SELECT COUNT(*) FROM transcript_highlighted_text_ranges", 0},
            {"SELECT COUNT(*) FROM transcript_deleted_gaps", 1},
            {"SELECT COUNT(*) FROM transcript_timeline_region_times", 1}}},
          {"deleting a speaker",
           "DELETE FROM speakers WHERE id = 1",
           {{"SELECT COUNT(*) FROM transcript_segments WHERE speaker_id IS NULL", 2},
            {"SELECT COUNT(*) FROM vads WHERE speaker_id IS NULL", 1}}},
          {"deleting a tag",
           "DELETE FROM tags WHERE id = 1",
           {{"SELECT COUNT(*) FROM transcript_highlighted_text_ranges WHERE tag_id IS NULL", 1}}},
      });
}

}  // namespace
}  // namespace tamrix::db
