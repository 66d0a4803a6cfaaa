// The index queries over a real workspace database whose rows carry every kind of index status.
#include "indexing/index_queries.hpp"

#include <gtest/gtest.h>

#include "testing/workspace_fixtures.hpp"

namespace tamrix::indexing {
namespace {

namespace stdfs = std::filesystem;

// Each test starts with a registered workspace in a temporary folder and fills its database with
// rows through add(). The paths in those rows are plain text with no media behind them, so the
// queries, which get only a workspace id and at most a relative path, must answer from the rows
// alone.
class IndexQueries : public workspace::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    ws_ = make_folder("ws");
    record_ = workspace::testing::registered_workspace(ws_);
  }
  // A media row with the given relative path entry and status (none: no entry).
  std::int64_t add(const std::string& file_path, const std::string& relative, std::optional<std::string> status,
                   std::int64_t workspace_id = 0) {
    auto c = workspace::testing::open_or_die(db::workspace_database_path(ws_));
    workspace::MediaFileUpsert v;
    // Zero means the registered workspace; any other id puts the row in the same database under a
    // different owner.
    v.project_space_id = workspace_id ? workspace_id : record_.id;
    v.file_path = file_path;
    v.file_name = stdfs::path(relative).filename().string();
    v.media_type = "video";
    v.import_source = "workspace_batch_index";
    auto id = workspace::upsert_media_file(c, v);
    EXPECT_TRUE(id) << id.error();
    workspace::MediaMetadata m{{"relative_path", relative}, {"width", "320"}};
    // Without a status the key is left out entirely, not stored as an empty value.
    if (status) m["index_status"] = *status;
    EXPECT_TRUE(workspace::replace_media_metadata(c, *id, m, 7));
    return *id;
  }

  stdfs::path ws_;
  workspace::WorkspaceRecord record_;
};

TEST_F(IndexQueries, OnlyIndexedFilesAreListedAndFound) {
  add("/w/b.mp4", "b.mp4", "completed");
  add("/w/a.mp4", "a.mp4", "lightweight_completed");
  add("/w/B.mp4", "B.mp4", std::nullopt);
  add("/w/busy.mp4", "busy.mp4", "in_progress");
  add("/w/failed.mp4", "failed.mp4", "failed");
  add("/elsewhere/b.mp4", "b.mp4", "completed");  // the same relative path twice
  {
    auto c = workspace::testing::open_or_die(db::workspace_database_path(ws_));
    workspace::testing::exec_or_fail(c, "INSERT INTO project_spaces (id, name, local_path) VALUES (999, 'x', '/x')");
  }
  add("/x/other.mp4", "other.mp4", "completed", 999);

  auto listed = list_indexed_workspace_media_paths(record_.id);
  ASSERT_TRUE(listed) << listed.error();
  // Seven rows shrink to three: the status drops busy.mp4 and failed.mp4, the owner 999 drops
  // other.mp4, and the two b.mp4 rows give one entry. B.mp4 has no status yet counts as indexed,
  // and sorts first because capitals precede small letters in byte order.
  EXPECT_EQ(*listed, (std::vector<std::string>{"B.mp4", "a.mp4", "b.mp4"}));

  auto asset = get_workspace_media_index_asset(record_.id, "a.mp4");
  ASSERT_TRUE(asset) << asset.error();
  ASSERT_TRUE(*asset);
  EXPECT_EQ((*asset)->relative_path, "a.mp4");
  EXPECT_EQ((*asset)->metadata.at("width"), "320");
  EXPECT_EQ((*asset)->metadata.at("index_status"), "lightweight_completed");
  // Lookup needs the exact stored text, so neither a change of case nor a leading "./" matches. A
  // miss is a successful result holding no value.
  for (const char* none : {"busy.mp4", "failed.mp4", "A.mp4", "./a.mp4", "other.mp4", "missing.mp4"}) {
    auto r = get_workspace_media_index_asset(record_.id, none);
    ASSERT_TRUE(r) << none << ": " << r.error();
    EXPECT_FALSE(*r) << none;
  }
}

TEST_F(IndexQueries, AWorkspaceBeingIndexedListsNothingAndAnUnknownOneFails) {
  add("/w/busy.mp4", "busy.mp4", "in_progress");
  auto listed = list_indexed_workspace_media_paths(record_.id);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  // An unregistered id is an error, unlike the successful empty list above.
  EXPECT_FALSE(list_indexed_workspace_media_paths(record_.id + 1000));
  EXPECT_FALSE(get_workspace_media_index_asset(record_.id + 1000, "busy.mp4"));
}

}  // namespace
}  // namespace tamrix::indexing
