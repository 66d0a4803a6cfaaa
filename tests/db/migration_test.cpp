// The in-place upgrade: files written by older versions reach the current layout, nothing is
// lost that the new layout can hold, a second run changes nothing, and a failing step leaves
// nothing of itself behind.
#include "db/migration.hpp"

#include <gtest/gtest.h>

#include <string>

#include "db/database.hpp"
#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;
using testing::open_or_die;

// The catalogue and the rows of every table, as one text, to compare whole files.
std::string snapshot(Connection& c) {
  std::string out;
  // The fixed order makes two snapshots comparable as text. SQLite stores NULL as the sql of the
  // automatic indexes behind UNIQUE and PRIMARY KEY, which COALESCE turns into an empty string.
  auto tables = c.prepare("SELECT type, name, COALESCE(sql, '') FROM sqlite_master ORDER BY type, name");
  std::vector<std::string> names;
  EXPECT_TRUE(tables->for_each_row([&](const Statement& row) {
    out += row.column_text(0) + " " + row.column_text(1) + ": " + row.column_text(2) + "\n";
    // Virtual tables also have the type "table". Their declaration stays in the text but their
    // rows are not queried; what they store shows through their shadow tables, which are listed as
    // ordinary tables.
    if (row.column_text(0) == "table" && !row.column_text(2).starts_with("CREATE VIRTUAL")) {
      names.push_back(row.column_text(1));
    }
  }));
  for (const auto& name : names) {
    // Ordering by rowid keeps the text stable between runs. The quotes allow table names that are
    // not plain identifiers.
    auto rows = c.prepare("SELECT * FROM \"" + name + "\" ORDER BY rowid");
    // Preparing fails for such a table because the ORDER BY names a column it lacks. Its catalogue
    // line is still compared, its rows are not.
    if (!rows) continue;  // shadow tables without rowid
    EXPECT_TRUE(rows->for_each_row([&](const Statement& row) {
      out += name + ":";
      // Writing the word NULL keeps a null value apart from an empty string, so a migration that
      // swaps one for the other changes the snapshot.
      for (int i = 0; i < row.column_count(); ++i) out += " " + (row.is_null(i) ? "NULL" : row.column_text(i));
      out += "\n";
    }));
  }
  return out;
}

bool has_column(Connection& c, const std::string& table, const std::string& column) {
  return count(c, "SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'") == 1;
}

// The inner SELECT sorts the names before they are joined with spaces. The idx_ filter leaves out
// SQLite's own sqlite_autoindex entries. group_concat over no rows is NULL, hence the optional
// inside the result: both layers are checked before the text is taken, and a file without such
// indexes gives "". Callers look for a name by substring.
std::string index_names(Connection& c) {
  auto st = c.prepare(
      "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' AND "
      "name LIKE 'idx_%' ORDER BY name)");
  auto names = st->fetch_one<std::optional<std::string>>();
  return names && *names ? **names : "";
}

// A workspace database as an older version left it: the millisecond voice ranges, the per-word
// table, and tables without the columns added since.
constexpr const char* LEGACY_WORKSPACE = R"sql(
CREATE TABLE project_spaces (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, local_path TEXT NOT NULL UNIQUE,
  description TEXT, cover_image_path TEXT, color TEXT, is_archived INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (unixepoch()), updated_at INTEGER NOT NULL DEFAULT (unixepoch()));
CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE, name_zh TEXT NOT NULL);
CREATE TABLE media_files (id INTEGER PRIMARY KEY AUTOINCREMENT, project_space_id INTEGER NOT NULL,
  file_path TEXT NOT NULL UNIQUE, file_name TEXT NOT NULL, file_extension TEXT, media_type TEXT NOT NULL,
  mime_type TEXT, file_size_bytes INTEGER, duration_ms INTEGER, checksum_sha256 TEXT, import_source TEXT,
  imported_at INTEGER NOT NULL DEFAULT (unixepoch()), created_at INTEGER NOT NULL DEFAULT (unixepoch()),
  updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
  FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE);
CREATE TABLE media_file_categories (media_file_id INTEGER NOT NULL, category_id INTEGER NOT NULL,
  PRIMARY KEY (media_file_id, category_id),
  FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE,
  FOREIGN KEY (category_id) REFERENCES categories(id) ON DELETE CASCADE);
CREATE TABLE transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, project_space_id INTEGER NOT NULL,
  media_file_id INTEGER NOT NULL, language TEXT, task_type TEXT NOT NULL DEFAULT 'transcription', engine_name TEXT,
  engine_version TEXT, status TEXT NOT NULL DEFAULT 'pending', plain_text TEXT, raw_result_json TEXT,
  started_at INTEGER, completed_at INTEGER, created_at INTEGER NOT NULL DEFAULT (unixepoch()),
  updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
  FOREIGN KEY (project_space_id) REFERENCES project_spaces(id) ON DELETE CASCADE,
  FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE);
CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY AUTOINCREMENT, transcript_id INTEGER NOT NULL,
  speaker_id INTEGER, segment_index INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
  text TEXT NOT NULL, confidence REAL, language TEXT, created_at INTEGER NOT NULL DEFAULT (unixepoch()),
  updated_at INTEGER NOT NULL DEFAULT (unixepoch()), UNIQUE (transcript_id, segment_index),
  FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE);
CREATE TABLE transcript_words (id INTEGER PRIMARY KEY AUTOINCREMENT, segment_id INTEGER, word_index INTEGER NOT NULL,
  word TEXT, start_ms INTEGER, end_ms INTEGER, confidence REAL);
CREATE TABLE transcript_deleted_text_ranges (id INTEGER PRIMARY KEY AUTOINCREMENT, transcript_id INTEGER NOT NULL,
  segment_id INTEGER NOT NULL, start_offset INTEGER NOT NULL, end_offset INTEGER NOT NULL, text TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (unixepoch()), updated_at INTEGER NOT NULL DEFAULT (unixepoch()),
  UNIQUE (transcript_id, segment_id, start_offset, end_offset),
  FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE,
  FOREIGN KEY (segment_id) REFERENCES transcript_segments(id) ON DELETE CASCADE);
CREATE TABLE transcript_highlighted_text_ranges (id INTEGER PRIMARY KEY AUTOINCREMENT,
  transcript_id INTEGER NOT NULL, segment_id INTEGER NOT NULL, start_offset INTEGER NOT NULL,
  end_offset INTEGER NOT NULL, text TEXT NOT NULL, created_at INTEGER NOT NULL DEFAULT (unixepoch()),
  updated_at INTEGER NOT NULL DEFAULT (unixepoch()), UNIQUE (transcript_id, segment_id, start_offset, end_offset),
  FOREIGN KEY (transcript_id) REFERENCES transcripts(id) ON DELETE CASCADE,
  FOREIGN KEY (segment_id) REFERENCES transcript_segments(id) ON DELETE CASCADE);
CREATE TABLE vads (id INTEGER PRIMARY KEY, media_file_id INTEGER NOT NULL, transcript_id INTEGER,
  segment_index INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL, confidence REAL,
  channel_index INTEGER, created_at INTEGER NOT NULL DEFAULT (unixepoch()),
  FOREIGN KEY (media_file_id) REFERENCES media_files(id) ON DELETE CASCADE);
CREATE TABLE shot_actions (id INTEGER PRIMARY KEY);
CREATE TABLE shot_subjects (id INTEGER PRIMARY KEY);

INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'Film', '/ws/film');
INSERT INTO media_files (id, project_space_id, file_path, file_name, media_type) VALUES (1, 1, '/ws/film/a.mp4', 'a.mp4', 'video');
INSERT INTO transcripts (id, project_space_id, media_file_id) VALUES (1, 1, 1);
INSERT INTO transcript_segments (id, transcript_id, segment_index, start_ms, end_ms, text)
  VALUES (3, 1, 0, 0, 500, 'a b c'), (7, 1, 1, 1000, 1600, 'world 你好'), (9, 1, 2, 2000, 2500, 'none');
INSERT INTO transcript_words (id, segment_id, word_index, word, start_ms, end_ms, confidence) VALUES
  (1, 7, 0, 'world', 1000, 1500, 0.5),
  (2, 3, 1, 'b', 200, 300, NULL),
  (3, 3, 0, 'a"' || char(10), 0, 100, 1),
  (4, 3, 1, 'c', 300, 400, 1e-7),
  (5, NULL, 0, 'x', 0, 1, 0.1),
  (6, 3, 2, X'00', 0, 1, 0.2),
  (7, 7, 1, '你好', 1500, 1600, 0.123456789),
  (8, 7, 2, 'far', 3000000000, 3000000001, 0.3);
INSERT INTO transcript_deleted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) VALUES (1, 3, 0, 1, 'a');
INSERT INTO transcript_highlighted_text_ranges (transcript_id, segment_id, start_offset, end_offset, text) VALUES (1, 7, 0, 5, 'world');
PRAGMA foreign_keys = OFF;
INSERT INTO vads (id, media_file_id, transcript_id, segment_index, start_ms, end_ms, confidence, channel_index, created_at) VALUES
  (1, 1, 1, 0, 1500, 2750, 0.9, 0, 111),
  (2, 1, 1, 1, 3000, 2000, 0.5, 0, 111),
  (3, 1, 42, 2, 4000, 5000, 1.5, 1, 111),
  (4, 1, 1, 0, 6000, 7000, 0.5, 0, 111),
  (5, 99, 1, 0, 0, 1000, 0.5, 0, 111);
PRAGMA foreign_keys = ON;
)sql";

// Every test below opens its databases under its own root(), so file names such as db.sqlite can
// repeat between tests.
class MigrationTest : public testing::TempFolder {};

// Covers both kinds of file, workspace and vector: run the current script, upgrade, check what was
// added, then upgrade again and compare whole snapshots.
TEST_F(MigrationTest, FreshFilesOnlyGainTheObjectsTheUpgradeOwns) {
  auto ws = open_or_die(root() / "db.sqlite");
  exec_or_fail(ws, std::string(WORKSPACE_SCHEMA_SQL));
  // Taken before the upgrade, so the loop below can show that the six indexes come from
  // migrate_database and not from the script.
  const std::string script_indexes = index_names(ws);
  auto report = migrate_database(ws);
  ASSERT_TRUE(report) << report.error();
  // The script brings 26 named indexes and the upgrade 6, the ones listed in the loop. A new index
  // in either place changes this sum.
  EXPECT_EQ(count(ws, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 26 + 6);
  for (const char* name :
       {"idx_vads_video_id", "idx_vads_speaker_id", "idx_vads_emotion", "idx_media_files_content_type_id",
        "idx_media_file_categories_category_id", "idx_media_file_scenes_scene_id"}) {
    EXPECT_EQ(script_indexes.find(name), std::string::npos) << name;
    EXPECT_NE(index_names(ws).find(name), std::string::npos) << name;
  }
  // Comparing the whole file catches a second run that rebuilds a table or rewrites rows even when
  // the counts above would still match.
  const std::string once = snapshot(ws);
  ASSERT_TRUE(migrate_database(ws));
  EXPECT_EQ(snapshot(ws), once);

  auto vec = open_or_die(root() / "vec.sqlite");
  exec_or_fail(vec, std::string(SEARCH_SCHEMA_SQL));
  ASSERT_TRUE(migrate_database(vec));
  EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'vads'"), 1);
  // Unlike the workspace count, this one has no name filter, so an automatic index made by SQLite
  // for a constraint on vads is counted along with the idx_ ones.
  EXPECT_EQ(count(vec, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'vads'"), 3 + 1);
  const std::string vec_once = snapshot(vec);
  ASSERT_TRUE(migrate_database(vec));
  EXPECT_EQ(snapshot(vec), vec_once);
}

// Runs the whole upgrade over LEGACY_WORKSPACE, whose rows are chosen to hit one rule each: word
// ties, nulls, a blob, a number beyond 32 bits, and voice ranges that the new constraints refuse.
TEST_F(MigrationTest, LegacyWorkspaceReachesTheCurrentLayout) {
  auto c = open_or_die(root() / "db.sqlite");
  exec_or_fail(c, LEGACY_WORKSPACE);
  // The current script has to run without error over a file that already holds older forms of its
  // tables; the upgrade then works on the combined result.
  exec_or_fail(c, std::string(WORKSPACE_SCHEMA_SQL));
  auto report = migrate_database(c);
  ASSERT_TRUE(report) << report.error();

  // Each pair names a column absent from the legacy CREATE TABLE above, so finding it now proves
  // that it was added to the existing table.
  for (const auto& [table, column] :
       std::vector<std::pair<std::string, std::string>>{{"media_files", "proxy_video_path"},
                                                        {"media_files", "summary"},
                                                        {"media_files", "content_type_id"},
                                                        {"transcript_segments", "words_json"},
                                                        {"transcript_segments", "vad_ids"},
                                                        {"transcript_deleted_text_ranges", "removal_type"},
                                                        {"transcript_highlighted_text_ranges", "tag_id"}}) {
    EXPECT_TRUE(has_column(c, table, column)) << table << "." << column;
  }
  // The first three are tables the current layout no longer has. vads_legacy is the name the old
  // vads table takes while it is rebuilt, so its absence shows that the rebuild cleared up after
  // itself.
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('shot_actions', 'shot_subjects', "
                  "'transcript_words', 'vads_legacy')"),
            0);
  // All three existing segments must receive the empty JSON list, not NULL, in the added column.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM transcript_segments WHERE vad_ids = '[]'"), 3);
  // The legacy row had no removal type, so the value comes from the upgrade.
  EXPECT_EQ(c.query_one<std::string>("SELECT removal_type FROM transcript_deleted_text_ranges"), "manual");

  // The words of each segment, in word order (ties by id), as compact JSON.
  EXPECT_EQ(c.query_one<std::string>("SELECT words_json FROM transcript_segments WHERE id = 3"),
            R"([{"confidence":1.0,"endMs":100,"id":3,"startMs":0,"word":"a\"\n"},)"
            R"({"confidence":null,"endMs":300,"id":2,"startMs":200,"word":"b"},)"
            R"({"confidence":1e-7,"endMs":400,"id":4,"startMs":300,"word":"c"}])");
  // Segment 7 has three legacy words. Ids 1 and 7 are folded in; id 8 starts at 3000000000, above
  // the 32-bit limit of 2147483647, and is left out without losing the other two.
  EXPECT_EQ(c.query_one<std::string>("SELECT words_json FROM transcript_segments WHERE id = 7"),
            R"([{"confidence":0.5,"endMs":1500,"id":1,"startMs":1000,"word":"world"},)"
            R"({"confidence":0.123456789,"endMs":1600,"id":7,"startMs":1500,"word":"你好"}])");
  // Segment 9 has no words at all and keeps NULL, which stays distinct from an empty list.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM transcript_segments WHERE id = 9 AND words_json IS NULL"), 1);
  // These are word ids 6 and 8. Word 5 has no segment_id, so it reaches no segment, and it does
  // not add to this count.
  EXPECT_EQ(report->transcript_words_left_out, 2);  // the word stored as a blob, the one beyond 32 bits

  // Milliseconds become seconds; ids, positions, confidences, channels and times are kept.
  EXPECT_EQ(c.query_one<std::string>(
                "SELECT group_concat(id || ':' || video_id || ':' || segment_index || ':' || start_time || ':' || "
                "end_time || ':' || COALESCE(confidence, 'null') || ':' || COALESCE(transcript_id, 'null') || ':' || "
                "channel_index || ':' || created_at, ' ') FROM (SELECT * FROM vads ORDER BY id)"),
            "1:1:0:1.5:2.75:0.9:1:0:111 3:1:2:4.0:5.0:null:null:1:111");
  // The old layout has no source for these columns, so the surviving rows must hold NULL in them
  // and not an invented value.
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM vads WHERE speaker_id IS NOT NULL OR emotion IS NOT NULL OR valence IS "
                  "NOT NULL OR emotion_confidence IS NOT NULL"),
            0);
  // What the new layout cannot hold was dropped (end before start, second range at position 0,
  // unknown media file) or cleared (confidence 1.5, unknown transcript), not left to block the file.
  EXPECT_EQ(report->vads_rows_dropped, 3);
  // The dropped rows are ids 2 (3000 to 2000), 4 (position 0 of media file 1, already held by row
  // 1) and 5 (media file 99). Row 3 survives with two values cleared, its confidence and its
  // transcript 42, yet the count is 1.
  EXPECT_EQ(report->vads_values_cleared, 1);
  auto violation = c.query_optional<std::string>("SELECT \"table\" FROM pragma_foreign_key_check");
  ASSERT_TRUE(violation);
  EXPECT_EQ(*violation, std::nullopt);

  // A second run is a no-op.
  const std::string once = snapshot(c);
  auto again = migrate_database(c);
  ASSERT_TRUE(again);
  EXPECT_EQ(snapshot(c), once);
  // The report describes the run that produced it: with no legacy rows left to convert, the three
  // counters must all be zero.
  EXPECT_EQ(again->vads_rows_dropped + again->vads_values_cleared + again->transcript_words_left_out, 0);
}

// Starts from tables that are neither old nor current: a vads table in seconds without emotion and
// valence, a shots table with columns both missing and surplus, and a vector table of the wrong
// width.
TEST_F(MigrationTest, PartialLayoutsGainExactlyWhatTheyLack) {
  auto c = open_or_die(root() / "vec.sqlite");
  exec_or_fail(c, R"sql(
    CREATE TABLE vads (id INTEGER PRIMARY KEY, video_id INTEGER NOT NULL, transcript_id INTEGER,
      segment_index INTEGER NOT NULL, start_time REAL NOT NULL, end_time REAL NOT NULL, speaker_id INTEGER,
      confidence REAL, channel_index INTEGER, emotion_confidence REAL, arousal REAL, dominance REAL,
      created_at INTEGER NOT NULL DEFAULT (unixepoch()));
    CREATE TABLE shots (id INTEGER PRIMARY KEY AUTOINCREMENT, video_id INTEGER NOT NULL, shot_index INTEGER NOT NULL,
      start_pts INTEGER NOT NULL, end_pts INTEGER NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
      summary TEXT, visual_json TEXT, description TEXT, camera_angle TEXT, tags_text TEXT);
    INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms, summary, visual_json, description)
      VALUES (1, 0, 0, 10, 0, 400, 'kept', '{}', 'gone');
    CREATE VIRTUAL TABLE keyframe_embeddings USING vec0(embedding float[1024]);
    INSERT INTO keyframe_embeddings (rowid, embedding) VALUES (1, vec_f32(zeroblob(4096)));
    CREATE TABLE keyframe_embeddings_wemm (x);
  )sql");
  // Joins the column names in table order, so the comparisons below check position as well as
  // presence.
  const auto columns_of = [&](const std::string& table) {
    return c.query_one<std::string>("SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "')");
  };
  ASSERT_TRUE(migrate_database(c));
  // The two missing columns stand at the end, where ALTER TABLE ADD COLUMN puts them. Code reading
  // this table must go by column name, since the order depends on the file's past.
  EXPECT_EQ(columns_of("vads"),
            "id,video_id,transcript_id,segment_index,start_time,end_time,speaker_id,confidence,channel_index,"
            "emotion_confidence,arousal,dominance,created_at,emotion,valence");
  // Of the twelve original columns eight remain; visual_json, description, camera_angle and
  // tags_text are removed, and twelve new ones follow.
  EXPECT_EQ(columns_of("shots"),
            "id,video_id,shot_index,start_pts,end_pts,start_ms,end_ms,summary,segment_source,asr_text,"
            "is_highlighted,scene_primary,primary_subject_type,primary_action,primary_emotion,people_count,"
            "shot_size,ocr_text,schema_version,visual_model");
  // The row itself survives the change of columns and gets usable defaults. If any of the three
  // values were NULL, the joined text would be NULL and the check would fail.
  EXPECT_EQ(c.query_one<std::string>("SELECT summary || ':' || segment_source || ':' || is_highlighted FROM shots"),
            "kept:scene:0");
  // The 1024-float table was replaced by an empty 2048-float one; the WeMM table is gone.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM keyframe_embeddings"), 0);
  // SQLite keeps the text of the CREATE statement in sqlite_master, which is where the declared
  // width of a vector table can be read.
  EXPECT_NE(c.query_one<std::string>("SELECT sql FROM sqlite_master WHERE name = 'keyframe_embeddings'")->find("2048"),
            std::string::npos);
  // Here that name belongs to a plain one-column table, not a virtual one, and it is removed all
  // the same.
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'keyframe_embeddings_wemm'"), 0);

  // A 2048 table spelled differently is kept with its vectors.
  exec_or_fail(c,
               "DROP TABLE keyframe_embeddings; CREATE VIRTUAL TABLE keyframe_embeddings USING "
               "vec0(  Embedding FLOAT[ 2048 ] );"
               "INSERT INTO keyframe_embeddings (rowid, embedding) VALUES (1, vec_f32(zeroblob(8192)))");
  // A vector of 2048 floats takes 8192 bytes, the size inserted above. The declaration differs in
  // case and spacing, so a plain text comparison would take it for a wrong width and discard the
  // stored vector; the count of 1 shows that it was kept.
  ASSERT_TRUE(migrate_database(c));
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM keyframe_embeddings"), 1);
}

// The file has no media_files or vads table either, so this also shows that the upgrade accepts a
// database holding a few of the known tables.
TEST_F(MigrationTest, EmptyWordTableIsDroppedWithoutTouchingSegments) {
  auto c = open_or_die(root() / "db.sqlite");
  exec_or_fail(c,
               "CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY, text TEXT, words_json TEXT);"
               "INSERT INTO transcript_segments VALUES (1, 't', '[\"kept\"]');"
               "CREATE TABLE transcript_words (id INTEGER PRIMARY KEY, segment_id INTEGER, word_index INTEGER, "
               "word TEXT, start_ms INTEGER, end_ms INTEGER, confidence REAL);");
  ASSERT_TRUE(migrate_database(c));
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'transcript_words'"), 0);
  // With no legacy words to fold, the JSON already stored must survive. Resetting words_json
  // before reading the old table would lose it.
  EXPECT_EQ(c.query_one<std::string>("SELECT words_json FROM transcript_segments"), "[\"kept\"]");
}

// Each case breaks one step and checks three things: the step's own changes are undone, the work
// of an earlier step stays, and the run succeeds once the cause is gone. Steps therefore commit
// one by one, not as a single transaction around the whole upgrade.
TEST_F(MigrationTest, AFailingStepRollsBackAndTheNextRunRetries) {
  struct Case {
    std::string name;
    std::string legacy;     // the file before the run
    std::string error;      // the failing step's text
    std::string unchanged;  // a query whose count shows the failing step left nothing behind
    // The value is 0 where the failing step would have added columns and 1 where an old row must
    // still be there in its old form.
    std::int64_t unchanged_count;
    // This query has to return 1, which is why the case that looks for a dropped table selects
    // COUNT(*) = 0.
    std::string earlier;  // a query showing an earlier step stayed applied
    std::string repair;   // what makes the next run succeed
  };
  // The cases also pin the order of steps. In the first, proxy_video_path is added before the
  // classification columns, so it stays while summary and content_type_id are undone. In the
  // second, shot_objects is already dropped when the word fold fails. In the third, the
  // classification columns are in place before the rebuild of vads begins.
  const std::vector<Case> cases = {
      {"classification index on a missing link table",
       "CREATE TABLE media_files (id INTEGER PRIMARY KEY, file_path TEXT)",
       "Failed to create media classification index: no such table: main.media_file_categories",
       "SELECT COUNT(*) FROM pragma_table_info('media_files') WHERE name IN ('summary', 'content_type_id')", 0,
       "SELECT COUNT(*) FROM pragma_table_info('media_files') WHERE name = 'proxy_video_path'",
       "CREATE TABLE media_file_categories (media_file_id INTEGER, category_id INTEGER);"
       "CREATE TABLE scenes (id INTEGER PRIMARY KEY)"},
      {"word fold that cannot read the legacy table",
       "CREATE TABLE shot_objects (x); CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY, text TEXT);"
       "CREATE TABLE transcript_words (id INTEGER PRIMARY KEY, segment_id INTEGER, word TEXT)",
       "Failed to load legacy transcript words: no such column: start_ms",
       "SELECT COUNT(*) FROM pragma_table_info('transcript_segments') WHERE name = 'words_json'", 0,
       "SELECT COUNT(*) = 0 FROM sqlite_master WHERE name = 'shot_objects'",
       "ALTER TABLE transcript_words ADD COLUMN start_ms INTEGER; ALTER TABLE transcript_words ADD COLUMN end_ms "
       "INTEGER; ALTER TABLE transcript_words ADD COLUMN confidence REAL; ALTER TABLE transcript_words ADD COLUMN "
       "word_index INTEGER"},
      {"voice-range rebuild blocked by a leftover table",
       "CREATE TABLE media_files (id INTEGER PRIMARY KEY); CREATE TABLE media_file_categories (media_file_id, "
       "category_id); CREATE TABLE scenes (id INTEGER PRIMARY KEY); CREATE TABLE transcripts (id INTEGER PRIMARY KEY);"
       "CREATE TABLE speakers (id INTEGER PRIMARY KEY); INSERT INTO media_files VALUES (1);"
       "CREATE TABLE vads (id INTEGER PRIMARY KEY, media_file_id INTEGER, transcript_id INTEGER, segment_index "
       "INTEGER, start_ms INTEGER, end_ms INTEGER, confidence REAL, channel_index INTEGER, created_at INTEGER);"
       "INSERT INTO vads VALUES (1, 1, NULL, 0, 0, 1000, NULL, 0, 5); CREATE TABLE vads_legacy (x)",
       "Failed to rename legacy vads table: there is already another table or index with this name: vads_legacy",
       "SELECT COUNT(*) FROM vads WHERE start_ms = 0", 1,
       "SELECT COUNT(*) FROM pragma_table_info('media_files') WHERE name = 'summary'", "DROP TABLE vads_legacy"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    // Adds the case name to any failure in this iteration, as the queries alone would not tell
    // which case it was.
    SCOPED_TRACE(k.name);
    // Each case gets its own file, f0.sqlite, f1.sqlite and so on, so no case sees tables left by
    // the one before.
    auto c = open_or_die(root() / ("f" + std::to_string(i) + ".sqlite"));
    exec_or_fail(c, k.legacy);
    // Getting the same error twice shows that the first failure left nothing that would make the
    // second run fail differently or skip the step.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto res = migrate_database(c);
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error(), k.error);
      // A transaction left open would hold the write lock and make the next attempt fail when it
      // begins its own.
      EXPECT_FALSE(c.in_transaction());
      EXPECT_EQ(count(c, k.unchanged), k.unchanged_count);
      EXPECT_EQ(count(c, k.earlier), 1);
    }
    // The repair goes through the same connection, so the retry must work without reopening the
    // file after two failures.
    exec_or_fail(c, k.repair);
    auto fixed = migrate_database(c);
    EXPECT_TRUE(fixed) << fixed.error();
  }
}

}  // namespace
}  // namespace tamrix::db
