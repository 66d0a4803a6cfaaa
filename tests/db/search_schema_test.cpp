// The vector database script: its one seed row, the checks on face boxes and vectors, and which
// deletes cascade (rows do; vec0 tables take no part in foreign keys).
#include <gtest/gtest.h>

#include <string>

#include "db/database.hpp"
#include "db_test_support.hpp"
#include "schema_cases.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;

// Writes a vector as a JSON array, a form the vec0 tables accept as text. For two dimensions it
// gives [0.500000,0.500000], since std::to_string prints six decimals.
std::string vector_text(int dims, double value = 0.5) {
  std::string out = "[";
  for (int i = 0; i < dims; ++i) out += (i ? "," : "") + std::to_string(value);
  return out + "]";
}

// Parents come before children, since foreign keys are enforced: the shot, then its keyframe and
// face, then the cluster entry of that face. The full-text row is inserted by hand with rowid 1 to
// match document 1. Every id is 1, which the tests below rely on.
constexpr const char* SEARCH_FIXTURE = R"sql(
INSERT INTO shots (id, video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (1, 1, 0, 0, 100, 0, 4000);
INSERT INTO keyframes (id, video_id, shot_id, sample_position, pts, timestamp_ms, thumbnail_path)
  VALUES (1, 1, 1, 'middle', 50, 2000, '/t/1.jpg');
INSERT INTO face_occurrences (id, video_id, shot_id, pts, timestamp_ms, bbox_x, bbox_y, bbox_w, bbox_h, detection_score)
  VALUES (1, 1, 1, 50, 2000, 0.1, 0.1, 0.2, 0.2, 0.9);
INSERT INTO face_clusters (occurrence_id, video_id, cluster_id) VALUES (1, 1, 0);
INSERT INTO media_search_documents (id, source_table, source_record_id, document_type, content_text)
  VALUES (1, 'media_files', 1, 'media_file', 'hello world');
INSERT INTO media_search_fts (rowid, title, content_text, summary_text, speaker_name)
  VALUES (1, NULL, 'hello world', NULL, NULL);
)sql";

// Each test gets a new vector database with the schema applied and one row in each table of the
// fixture, so the expected counts below are 0 or 1 for those tables.
class SearchSchemaTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    file_ = vector_database_path(root());
    auto conn = connect_database(file_, DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    conn_.emplace(std::move(*conn));
    exec_or_fail(*conn_, SEARCH_FIXTURE);
    // The vectors are tied to the fixture by number alone: rowid 1 is keyframe 1, and
    // occurrence_id 1 is the face. The lengths must match the tables, 2048 for keyframes and 512
    // for faces, or the insert is refused.
    exec_or_fail(*conn_, "INSERT INTO keyframe_embeddings (rowid, embedding) VALUES (1, '" + vector_text(2048) +
                             "');"
                             "INSERT INTO face_embeddings (occurrence_id, embedding) VALUES (1, '" +
                             vector_text(512) + "')");
  }
  std::filesystem::path file_;
  std::optional<Connection> conn_;
};

TEST_F(SearchSchemaTest, SeedRowIsWrittenOnceAndNeverReset) {
  Connection& c = *conn_;
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM face_embedding_config"), 1);
  EXPECT_EQ(c.query_one<std::string>("SELECT model_name || ':' || dimension FROM face_embedding_config WHERE id = 1"),
            "auraface-v1-f16:512");
  // The seed row is changed to values the script would not write, and two plain tables are created
  // under the retired names. The second run of the script must then leave the first alone and
  // remove the others.
  exec_or_fail(c,
               "UPDATE face_embedding_config SET model_name = 'other', dimension = 256 WHERE id = 1;"
               "CREATE TABLE media_search_document_embeddings (x); CREATE TABLE shot_asr_embeddings (x);");
  // The script runs here over a filled database, so each of its statements has to tolerate objects
  // and rows that already exist.
  exec_or_fail(c, std::string(SEARCH_SCHEMA_SQL));
  EXPECT_EQ(c.query_one<std::string>("SELECT model_name || ':' || dimension FROM face_embedding_config"), "other:256");
  // The two retired vector tables are dropped whenever the script runs; nothing else is.
  EXPECT_EQ(count(c,
                  "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('media_search_document_embeddings', "
                  "'shot_asr_embeddings')"),
            0);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM shots"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM keyframe_embeddings"), 1);
  EXPECT_EQ(count(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 13 + 3);
}

TEST_F(SearchSchemaTest, ConstraintsRefuseWhatTheFormatForbids) {
  // Builds an INSERT with valid values for the fixed columns, so that only the columns passed in
  // can cause a refusal. Columns and values are paired by position.
  const auto face = [](const std::string& columns, const std::string& values) {
    return "INSERT INTO face_occurrences (video_id, pts, timestamp_ms, detection_score, " + columns +
           ") VALUES (1, 0, 0, 0.5, " + values + ")";
  };
  // An empty last field means that the statement must be accepted. The face without quality passes
  // because SQL treats a CHECK that yields NULL as fulfilled; 1.1 makes it false and is refused.
  // The keyframe case names shot 9, which does not exist. In the last case both inserts succeed,
  // since a UNIQUE index counts NULLs as different from one another, so documents without a record
  // id can pile up.
  testing::run_constraint_cases(
      *conn_,
      {
          {"a second config row", "INSERT INTO face_embedding_config (id, model_name, dimension) VALUES (2, 'x', 512)",
           "CHECK constraint failed"},
          {"dimension above 0", "UPDATE face_embedding_config SET dimension = 0", "CHECK constraint failed"},
          {"face box of zero width", face("bbox_x, bbox_y, bbox_w, bbox_h", "0.1, 0.1, 0.0, 0.2"),
           "CHECK constraint failed"},
          {"face box outside the frame", face("bbox_x, bbox_y, bbox_w, bbox_h", "1.5, 0.1, 0.1, 0.2"),
           "CHECK constraint failed"},
          {"face without quality", face("bbox_x, bbox_y, bbox_w, bbox_h, face_quality", "0, 0, 1, 1, NULL"), ""},
          {"face quality within 0..1", face("bbox_x, bbox_y, bbox_w, bbox_h, face_quality", "0, 0, 1, 1, 1.1"),
           "CHECK constraint failed"},
          {"cluster ids are not negative", "INSERT INTO face_clusters VALUES (1, 1, -1, 0)", "CHECK constraint failed"},
          {"one shot per position",
           "INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (1, 0, 0, 1, 0, 1)",
           "UNIQUE constraint failed"},
          {"keyframe needs its shot",
           "INSERT INTO keyframes (video_id, shot_id, sample_position, pts, timestamp_ms, thumbnail_path) "
           "VALUES (1, 9, 'first', 0, 0, 'x')",
           "FOREIGN KEY constraint failed"},
          {"one keyframe per sample position",
           "INSERT INTO keyframes (video_id, shot_id, sample_position, pts, timestamp_ms, thumbnail_path) "
           "VALUES (1, 1, 'middle', 0, 0, 'x')",
           "UNIQUE constraint failed"},
          {"shot highlight flag is 0 or 1", "UPDATE shots SET is_highlighted = 2", "CHECK constraint failed"},
          {"subtitle vector of 384",
           "INSERT INTO subtitle_embeddings (rowid, embedding) VALUES (5, '" + vector_text(384) + "')", ""},
          {"subtitle vector of another length",
           "INSERT INTO subtitle_embeddings (rowid, embedding) VALUES (5, '" + vector_text(383) + "')",
           "Dimension mismatch"},
          {"person vector of 512",
           "INSERT INTO person_embeddings (person_id, embedding) VALUES (3, '" + vector_text(512) + "')", ""},
          {"a document whose record id is missing never conflicts",
           "INSERT INTO media_search_documents (source_table, document_type, content_text) VALUES ('t', 'd', 'a');"
           "INSERT INTO media_search_documents (source_table, document_type, content_text) VALUES ('t', 'd', 'b')",
           ""},
      });
}

TEST_F(SearchSchemaTest, DocumentUpsertKeepsItsIdAndFullTextRow) {
  Connection& c = *conn_;
  // The table, record id and type are those of document 1, so the insert turns into an update and
  // the row keeps its id. A REPLACE would delete the row and insert a new one under another id,
  // cutting its tie to the full-text row.
  exec_or_fail(c,
               "INSERT INTO media_search_documents (source_table, source_record_id, document_type, content_text) "
               "VALUES ('media_files', 1, 'media_file', 'new text') ON CONFLICT(source_table, source_record_id, "
               "document_type) DO UPDATE SET content_text = excluded.content_text");
  EXPECT_EQ(count(c, "SELECT id FROM media_search_documents WHERE content_text = 'new text'"), 1);
  // The old word is still found although the document now says 'new text': the upsert does not
  // touch the full-text table, so a writer has to update that row separately.
  EXPECT_EQ(count(c, "SELECT rowid FROM media_search_fts WHERE media_search_fts MATCH 'hello'"), 1);
}

TEST_F(SearchSchemaTest, DeletingAShotTakesItsRowsButNotItsVectors) {
  // Deleting the shot removes its keyframe, its face and the cluster entry of that face, but both
  // vectors remain. Code that deletes a shot therefore has to delete the vectors itself, and needs
  // the keyframe and face ids for that before the cascade removes them.
  testing::run_cascade_cases(*conn_, {
                                         {"deleting a shot",
                                          "DELETE FROM shots WHERE id = 1",
                                          {{"SELECT COUNT(*) FROM keyframes", 0},
                                           {"SELECT COUNT(*) FROM face_occurrences", 0},
                                           {"SELECT COUNT(*) FROM face_clusters", 0},
                                           {"SELECT COUNT(*) FROM keyframe_embeddings", 1},
                                           {"SELECT COUNT(*) FROM face_embeddings", 1}}},
                                     });
}

}  // namespace
}  // namespace tamrix::db
