// Media file rows, metadata and visual understanding on a fixture workspace database.
#include "workspace/media_files.hpp"

#include <gtest/gtest.h>

#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace::testing {
namespace {

using workspace::MediaFileUpsert;
using workspace::MediaMetadata;

// Each test drives the media file functions on its own SQLite database file and then reads the
// tables back with plain SQL, so both return values and stored rows are checked. SetUp adds two
// workspaces. upsert() puts a file row under one of them, and indexed() adds the metadata that
// makes the file findable by relative path. Failures are forced inside SQLite, by temporary
// triggers or by ids without a parent row, which shows what a half-done write leaves behind.
// MetadataValueType needs no database and stands outside the fixture.
class MediaFiles : public TempFolder {
 protected:
  void SetUp() override {
    // The base set-up comes first because the database path is built from root().
    TempFolder::SetUp();
    path_ = root() / ".tamrix" / "db.sqlite";
    conn_.emplace(fixture_database(path_));
    // Workspace 1 is the default of upsert() and workspace 2 is the stranger in the lookup tests.
    // Id 99 must stay unused, because the orphan case relies on it.
    exec_or_fail(*conn_, "INSERT INTO project_spaces (id, name, local_path) VALUES (1, 'w', '/w'), (2, 'v', '/v')");
  }
  db::Connection& conn() { return *conn_; }
  const std::filesystem::path& path() const { return path_; }

  // Returns the row id, or -1 after recording a test failure; EXPECT does not stop the test, so
  // the caller runs on with -1.
  std::int64_t upsert(const std::string& file_path, std::int64_t size, std::int64_t now, std::int64_t workspace = 1) {
    MediaFileUpsert v;
    v.project_space_id = workspace;
    v.file_path = file_path;
    v.file_name = std::filesystem::path(file_path).filename().string();
    v.file_extension = "mp4";
    v.media_type = "video";
    v.file_size_bytes = size;
    v.duration_ms = 1000;
    v.import_source = "workspace_scan";
    v.now = now;
    auto id = workspace::upsert_media_file(conn(), v);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : -1;
  }
  // An indexed file of workspace 1 with its relative path and optional index_status.
  std::int64_t indexed(const std::string& relative, std::optional<std::string> status, bool null_status = false) {
    // The "/w/" prefix is the local_path that SetUp gives workspace 1.
    const std::int64_t id = upsert("/w/" + relative, 1, 100);
    MediaMetadata meta{{"relative_path", relative}, {"derived_audio_path", "/w/.tamrix/a.wav"}};
    if (status) meta["index_status"] = *status;
    EXPECT_TRUE(workspace::replace_media_metadata(conn(), id, meta, 100));
    // The NULL row is added by SQL after the replacement, which would otherwise delete it with the
    // rest. Callers combine null_status with no status, so the key gets a single row.
    if (null_status) {
      exec_or_fail(conn(), "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (" +
                               std::to_string(id) + ", 'index_status', NULL)");
    }
    return id;
  }

 private:
  std::filesystem::path path_;
  std::optional<db::Connection> conn_;
};

TEST_F(MediaFiles, UpsertKeepsIdentityAndWhatItDoesNotName) {
  const auto id = upsert("/w/a.mp4", 10, 100);
  // These two columns are not part of MediaFileUpsert as filled here, so the second upsert must
  // leave them alone.
  exec_or_fail(conn(), "UPDATE media_files SET summary = 'kept', content_type_id = 1 WHERE id = " + std::to_string(id));
  EXPECT_EQ(upsert("/w/a.mp4", 20, 200), id);
  // The queries need no WHERE: the second upsert updated the row instead of adding one. Size and
  // updated_at take the new values (20, 200), while imported_at and created_at stay at 100.
  EXPECT_EQ(count(conn(), "SELECT file_size_bytes FROM media_files"), 20);
  EXPECT_EQ(count(conn(), "SELECT imported_at FROM media_files"), 100);
  EXPECT_EQ(count(conn(), "SELECT created_at FROM media_files"), 100);
  EXPECT_EQ(count(conn(), "SELECT updated_at FROM media_files"), 200);
  EXPECT_EQ(count(conn(), "SELECT content_type_id FROM media_files"), 1);
  EXPECT_EQ(text_of(conn(), "SELECT summary FROM media_files"), "kept");

  MediaFileUpsert orphan;
  orphan.project_space_id = 99;
  orphan.file_path = "/x.mp4";
  auto refused = workspace::upsert_media_file(conn(), orphan);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to upsert media file record: FOREIGN KEY constraint failed");
}

TEST(MetadataValueType, Cases) {
  // The whole text must read as a floating-point number. Digits on one side of the point are
  // enough ("+.5", "7."), 1e400 counts although it exceeds a double, and NaN and infinity count
  // with a sign or mixed case.
  for (const char* number : {"12.5", "-3", "+.5", "1e400", "NaN", "-inf", "Infinity", "7.", "2E-3"}) {
    EXPECT_EQ(workspace::metadata_value_type(number), "number") << number;
  }
  // Hex, digit grouping, surrounding spaces, an exponent without digits and partly spelled names
  // all stay text, as does the empty string.
  for (const char* text : {"h264", "0x10", "1,000", "", "-", " 7", "7 ", ".", "1e", "e5", "infinit", "nan1"}) {
    EXPECT_EQ(workspace::metadata_value_type(text), "text") << '"' << text << '"';
  }
}

TEST_F(MediaFiles, MetadataIsReplacedAsAWhole) {
  const auto id = upsert("/w/a.mp4", 1, 100);
  ASSERT_TRUE(workspace::replace_media_metadata(conn(), id, {{"codec", "h264"}, {"fps", "29.97"}, {"note", ""}}, 100));
  // The inner ORDER BY fixes the order of the rows, since group_concat alone promises none.
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(metadata_key || '=' || value_type, ',') FROM "
                    "(SELECT * FROM media_file_metadata ORDER BY metadata_key)"),
            "codec=text,fps=number,note=text");
  // An empty map is a valid replacement and clears every entry of the file.
  ASSERT_TRUE(workspace::replace_media_metadata(conn(), id, {}, 200));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM media_file_metadata"), 0);
}

TEST_F(MediaFiles, FailedReplacementKeepsTheOldMetadata) {
  const auto id = upsert("/w/a.mp4", 1, 100);
  ASSERT_TRUE(workspace::replace_media_metadata(conn(), id, {{"codec", "h264"}}, 100));
  // A TEMP trigger belongs to this connection alone, so the refusal must be met through conn().
  exec_or_fail(conn(),
               "CREATE TEMP TRIGGER refuse_boom BEFORE INSERT ON media_file_metadata "
               "WHEN NEW.metadata_key = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = workspace::replace_media_metadata(conn(), id, {{"a", "1"}, {"boom", "x"}}, 200);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to insert media metadata row boom: refused");
  // The old codec row is back and "a" is absent, so both the delete and the inserts were undone.
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(metadata_key) FROM media_file_metadata"), "codec");

  // Inside a caller's transaction the replacement nests, and the caller decides.
  auto tx = conn().transaction();
  ASSERT_TRUE(tx);
  ASSERT_TRUE(workspace::replace_media_metadata(conn(), id, {{"fps", "25"}}, 300));
  // This failure undoes just its own work. The fps row written earlier in the same transaction
  // survives and is what the commit stores.
  ASSERT_FALSE(workspace::replace_media_metadata(conn(), id, {{"boom", "x"}}, 300));
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(metadata_key) FROM media_file_metadata"), "fps");
}

TEST_F(MediaFiles, FindIdIsExactText) {
  const auto id = upsert("/w/Clip.mp4", 1, 100);
  // The outer result reports database errors and the inner optional reports whether a row matched,
  // so a path differing in case is a successful lookup with no id.
  EXPECT_EQ(*workspace::find_media_file_id(conn(), "/w/Clip.mp4"), std::optional<std::int64_t>(id));
  EXPECT_EQ(*workspace::find_media_file_id(conn(), "/w/clip.mp4"), std::nullopt);
}

TEST_F(MediaFiles, IndexedAssetFollowsTheIndexStatus) {
  struct Case {
    std::string relative;
    std::optional<std::string> status;
    bool null_status;
    bool found;
  };
  // A missing status row and a NULL status both count as indexed, as do the two completed states.
  // An empty string is a status of its own and does not count.
  const std::vector<Case> cases = {
      {"none.mp4", std::nullopt, false, true}, {"null.mp4", std::nullopt, true, true},
      {"done.mp4", "completed", false, true},  {"light.mp4", "lightweight_completed", false, true},
      {"empty.mp4", "", false, false},         {"pending.mp4", "pending", false, false},
  };
  // All the files are stored before the first lookup, so each lookup has to pick its own among
  // six.
  for (const auto& c : cases) indexed(c.relative, c.status, c.null_status);
  for (const auto& c : cases) {
    auto asset = workspace::load_indexed_media_asset(conn(), 1, c.relative);
    ASSERT_TRUE(asset) << c.relative << ": " << asset.error();
    EXPECT_EQ(asset->has_value(), c.found) << c.relative;
  }
  // done.mp4 is indexed in workspace 1, yet workspace 2 gets an empty answer rather than an error.
  auto other_workspace = workspace::load_indexed_media_asset(conn(), 2, "done.mp4");
  ASSERT_TRUE(other_workspace);
  EXPECT_FALSE(other_workspace->has_value());
}

TEST_F(MediaFiles, IndexedAssetCarriesItsPathsAndEveryMetadataEntry) {
  const auto id = indexed("clips/a.mp4", "completed", false);
  // A NULL value cannot go through the metadata map, so it is inserted directly; the loaded asset
  // shows it as an empty string.
  exec_or_fail(conn(), "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (" +
                           std::to_string(id) + ", 'codec', NULL)");
  auto asset = workspace::load_indexed_media_asset(conn(), 1, "clips/a.mp4");
  ASSERT_TRUE(asset && *asset) << (asset ? "none" : asset.error());
  const auto& a = **asset;
  EXPECT_EQ(a.media_file_id, id);
  EXPECT_EQ(a.relative_path, "clips/a.mp4");
  EXPECT_EQ(a.media_type, "video");
  EXPECT_EQ(a.duration_ms, std::optional<std::int64_t>(1000));
  EXPECT_EQ(a.derived_audio_path, std::optional<std::string>("/w/.tamrix/a.wav"));
  // No peaks_json_path entry was stored, so the field is empty, whereas derived_audio_path comes
  // from the entry indexed() wrote.
  EXPECT_EQ(a.peaks_json_path, std::nullopt);
  const MediaMetadata expected{{"codec", ""},
                               {"derived_audio_path", "/w/.tamrix/a.wav"},
                               {"index_status", "completed"},
                               {"relative_path", "clips/a.mp4"}};
  EXPECT_EQ(a.metadata, expected);
}

TEST_F(MediaFiles, EmptyRelativePathIsRefusedNotMatched) {
  // This file has no relative_path entry, so it is the row an empty path might wrongly match.
  upsert("/w/no-relative-path.mp4", 1, 100);
  auto asset = workspace::load_indexed_media_asset(conn(), 1, "");
  ASSERT_FALSE(asset);
  EXPECT_EQ(asset.error(), "Choose a media file: its path inside the workspace is empty");
}

TEST_F(MediaFiles, VisualUnderstandingDropsUnknownCodesAndRepeats) {
  const auto id = upsert("/w/a.mp4", 1, 100);
  // The second "travel" and the unknown "nope" are dropped without failing the save, leaving one
  // category row.
  ASSERT_TRUE(workspace::save_media_visual_understanding(conn(), id,
                                                         {"A beach", "vlog", {"travel", "travel", "nope"}, {"sky"}}));
  EXPECT_EQ(text_of(conn(), "SELECT summary FROM media_files"), "A beach");
  EXPECT_EQ(text_of(conn(), "SELECT c.code FROM content_types c JOIN media_files m ON m.content_type_id = c.id"),
            "vlog");
  EXPECT_EQ(text_of(conn(),
                    "SELECT group_concat(c.code) FROM media_file_categories mc JOIN categories c "
                    "ON c.id = mc.category_id"),
            "travel");
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM media_file_scenes"), 1);

  // A second save replaces the first completely: the unknown content type becomes NULL, the empty
  // summary is stored as '' and the empty list removes the category.
  ASSERT_TRUE(workspace::save_media_visual_understanding(conn(), id, {"", "not-a-type", {}, {}}));
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM media_files WHERE content_type_id IS NULL AND summary = ''"), 1);
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM media_file_categories"), 0);
}

TEST_F(MediaFiles, FailedUnderstandingRollsEverythingBack) {
  const auto id = upsert("/w/a.mp4", 1, 100);
  ASSERT_TRUE(workspace::save_media_visual_understanding(conn(), id, {"before", "vlog", {"travel"}, {"sky"}}));
  // The table stores scene ids, so the trigger looks up the id behind the code 'snow'.
  exec_or_fail(conn(),
               "CREATE TEMP TRIGGER refuse_snow BEFORE INSERT ON media_file_scenes "
               "WHEN NEW.scene_id = (SELECT id FROM scenes WHERE code = 'snow') "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Every value differs from the first save, so any part that outlived the rollback would show in
  // the queries below.
  auto r = workspace::save_media_visual_understanding(conn(), id, {"after", "news", {"food"}, {"snow"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Failed to save media scene: refused");
  EXPECT_EQ(text_of(conn(), "SELECT summary FROM media_files"), "before");
  EXPECT_EQ(text_of(conn(), "SELECT c.code FROM media_file_categories mc JOIN categories c ON c.id = mc.category_id"),
            "travel");

  // No file has id 999. "nope" is dropped, and the insert for "travel" is what breaks the foreign
  // key.
  auto missing_file = workspace::save_media_visual_understanding(conn(), 999, {"x", "vlog", {"nope", "travel"}, {}});
  ASSERT_FALSE(missing_file);
  EXPECT_EQ(missing_file.error(), "Failed to save media category: FOREIGN KEY constraint failed");
  // With only unknown codes there is no category or scene row to insert, so no foreign key is
  // broken and the call succeeds for the same absent file.
  EXPECT_TRUE(workspace::save_media_visual_understanding(conn(), 999, {"x", "vlog", {"nope"}, {"nope"}}));
}

TEST_F(MediaFiles, OpenerPreparesTheFile) {
  // Only the parent folder is made here; .tamrix is left for the opener to create.
  std::filesystem::create_directory(root() / "fresh");
  auto pool = workspace::open_media_database(root() / "fresh" / ".tamrix" / "db.sqlite");
  ASSERT_TRUE(pool) << pool.error();
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  // Rows in content_types show that the opener both created the schema and filled its lookup
  // tables.
  EXPECT_GT(count(**conn, "SELECT COUNT(*) FROM content_types"), 0);
}

}  // namespace
}  // namespace tamrix::workspace::testing
