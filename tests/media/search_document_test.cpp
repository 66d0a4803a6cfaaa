/*
 * Runs upsert_media_search_document against a database opened under the fixture's root and reads
 * the outcome back with plain SQL. SetUp must open the connection before conn() is used, because
 * conn() dereferences the optional unchecked. One test writes the same record twice and checks the
 * document row with its full-text row; the other removes the full-text table and checks that the
 * write fails as a whole.
 */
#include "media/search_document.hpp"

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

class SearchDocumentTest : public testing::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    auto conn = db::connect_database(db::vector_database_path(root()), db::DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    conn_.emplace(std::move(*conn));
  }
  db::Connection& conn() { return *conn_; }
  // A query without a value yields -99, so it shows up as a failed comparison instead of a crash.
  // Two failed queries would compare equal, which is why the row count is checked before the ids.
  std::int64_t number(const std::string& sql) { return conn().query_one<std::int64_t>(sql).value_or(-99); }
  std::string text(const std::string& sql) { return conn().query_one<std::string>(sql).value_or("<none>"); }

  static MediaIndexRecord record() {
    MediaFacts f;
    f.media_file_id = 12;
    f.relative_path = "trips/clip.mp4";
    f.media_type = "video";
    f.file_name = "clip.mp4";
    MediaProbe p;
    p.duration_ms = 61000;
    return build_media_metadata(f, p);
  }

 private:
  std::optional<db::Connection> conn_;
};

TEST_F(SearchDocumentTest, ReindexingUpdatesOneDocumentInPlace) {
  MediaIndexRecord r = record();
  ASSERT_TRUE(upsert_media_search_document(conn(), 4, "Demo", r));
  const auto id = number("SELECT id FROM media_search_documents");
  // Both times are moved back to 100 so that the second write can be told apart even within the
  // same clock tick: created_at must stay 100 and updated_at must grow.
  ASSERT_TRUE(conn().execute("UPDATE media_search_documents SET created_at = 100, updated_at = 100"));

  r.metadata["video_codec"] = "h264";
  apply_derived_asset_paths(r);
  ASSERT_TRUE(upsert_media_search_document(conn(), 4, "Demo", r));
  EXPECT_EQ(number("SELECT count(*) FROM media_search_documents"), 1);
  EXPECT_EQ(number("SELECT id FROM media_search_documents"), id);
  EXPECT_EQ(number("SELECT created_at FROM media_search_documents"), 100);
  EXPECT_GT(number("SELECT updated_at FROM media_search_documents"), 100);
  EXPECT_EQ(text("SELECT summary_text FROM media_search_documents"), "duration 61000 ms, video codec h264");
  EXPECT_EQ(text("SELECT source_table || '/' || source_record_id || '/' || document_type || '/' || search_weight "
                 "FROM media_search_documents"),
            "media_files/12/media_file/1.2");
  // Values are stored as strings with the keys in sorted order. The size is "0" because record()
  // never sets one.
  EXPECT_EQ(text("SELECT metadata_json FROM media_search_documents"),
            R"({"duration_ms":"61000","file_size_bytes":"0","index_status":"in_progress","media_type":"video",)"
            R"("relative_path":"trips/clip.mp4","video_codec":"h264"})");
  EXPECT_EQ(number("SELECT count(*) FROM media_search_fts"), 1);
  // The codec was added only before the second write, so a match shows that the full-text row was
  // refreshed; its rowid must equal the document id to lead back to the document.
  EXPECT_EQ(number("SELECT rowid FROM media_search_fts WHERE media_search_fts MATCH 'h264'"), id);
}

TEST_F(SearchDocumentTest, AFailedFullTextWriteLeavesNoNewDocument) {
  const MediaIndexRecord r = record();
  ASSERT_TRUE(conn().exec("DROP TABLE media_search_fts"));
  auto st = upsert_media_search_document(conn(), 4, "Demo", r);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to upsert FTS search row: ")) << st.error();
  EXPECT_EQ(number("SELECT count(*) FROM media_search_documents"), 0);
}

}  // namespace
}  // namespace tamrix::media
