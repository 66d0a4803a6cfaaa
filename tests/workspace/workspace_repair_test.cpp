// The workspace's own row of a workspace database, repaired against the registry id.
#include "workspace/workspace_repair.hpp"

#include <gtest/gtest.h>

#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace::testing {
namespace {

class WorkspaceRepair : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(fixture_database(root() / "db.sqlite"));
  }
  db::Connection& conn() { return *conn_; }
  std::string rows() {
    std::string out;
    auto st = conn().prepare("SELECT id, local_path, is_archived FROM project_spaces ORDER BY id");
    EXPECT_TRUE(st);
    while (st->step().value_or(false)) {
      out += std::to_string(st->column_int64(0)) + ":" + st->column_text(1) + ":" +
             std::to_string(st->column_int64(2)) + " ";
    }
    return out;
  }

 private:
  std::optional<db::Connection> conn_;
};

TEST_F(WorkspaceRepair, InsertsOrRefreshesTheRegistryRow) {
  ASSERT_TRUE(ensure_workspace_record(conn(), 7, "W", "/work/w"));
  EXPECT_EQ(rows(), "7:/work/w:0 ");
  const auto created = count(conn(), "SELECT created_at FROM project_spaces WHERE id = 7");
  EXPECT_EQ(created, count(conn(), "SELECT updated_at FROM project_spaces WHERE id = 7"));

  exec_or_fail(conn(), "UPDATE project_spaces SET is_archived = 1, created_at = 5, updated_at = 5 WHERE id = 7");
  ASSERT_TRUE(ensure_workspace_record(conn(), 7, "W2", "/moved/w"));
  EXPECT_EQ(rows(), "7:/moved/w:0 ");
  EXPECT_EQ(count(conn(), "SELECT created_at FROM project_spaces WHERE id = 7"), 5);
  EXPECT_GT(count(conn(), "SELECT updated_at FROM project_spaces WHERE id = 7"), 5);
  EXPECT_EQ(text_of(conn(), "SELECT name FROM project_spaces WHERE id = 7"), "W2");
}

TEST_F(WorkspaceRepair, StaleRowTakesTheRegistryIdWithItsChildren) {
  exec_or_fail(
      conn(),
      "INSERT INTO project_spaces (id, name, local_path) VALUES (3, 'old', '/work/w');"
      "INSERT INTO media_files (project_space_id, file_path, file_name, media_type, file_size_bytes, import_source) "
      "VALUES (3, 'a.mp4', 'a.mp4', 'video', 1, 'scan');"
      "INSERT INTO tags (project_space_id, name) VALUES (3, 'x')");
  ASSERT_TRUE(ensure_workspace_record(conn(), 7, "W", "/work/w"));
  EXPECT_EQ(rows(), "7:/work/w:0 ");
  EXPECT_EQ(count(conn(), "SELECT count(*) FROM media_files WHERE project_space_id = 7"), 1);
  EXPECT_EQ(count(conn(), "SELECT count(*) FROM tags WHERE project_space_id = 7"), 1);
}

TEST_F(WorkspaceRepair, StaleRowBesideTheRegistryRowIsMergedWithoutLosingMedia) {
  exec_or_fail(
      conn(),
      "INSERT INTO project_spaces (id, name, local_path) VALUES (3, 'old', '/work/w'), (7, 'W', '/elsewhere');"
      "INSERT INTO media_files (project_space_id, file_path, file_name, media_type, file_size_bytes, import_source) "
      "VALUES (3, 'a.mp4', 'a.mp4', 'video', 1, 'scan')");
  ASSERT_TRUE(ensure_workspace_record(conn(), 7, "W", "/work/w"));
  EXPECT_EQ(rows(), "7:/work/w:0 ");
  EXPECT_EQ(count(conn(), "SELECT count(*) FROM media_files WHERE project_space_id = 7"), 1);
}

TEST_F(WorkspaceRepair, ConflictingChildrenRollEverythingBack) {
  exec_or_fail(
      conn(),
      "INSERT INTO project_spaces (id, name, local_path) VALUES (3, 'old', '/work/w'), (7, 'W', '/elsewhere');"
      "INSERT INTO tags (project_space_id, name) VALUES (3, 'same'), (7, 'same');"
      "INSERT INTO media_files (project_space_id, file_path, file_name, media_type, file_size_bytes, import_source) "
      "VALUES (3, 'a.mp4', 'a.mp4', 'video', 1, 'scan')");
  const std::string before = rows();
  auto st = ensure_workspace_record(conn(), 7, "W", "/work/w");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to migrate tags rows from workspace 3 to 7: ")) << st.error();
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(count(conn(), "SELECT count(*) FROM media_files WHERE project_space_id = 3"), 1);
  EXPECT_FALSE(conn().in_transaction());
}

TEST_F(WorkspaceRepair, VerifyWritesNothingWhenTheRowExists) {
  exec_or_fail(conn(), "INSERT INTO project_spaces (id, name, local_path, updated_at) VALUES (7, 'W', '/other', 5)");
  ASSERT_TRUE(verify_workspace_record(conn(), 7, "New", "/work/w"));
  EXPECT_EQ(rows(), "7:/other:0 ");
  EXPECT_EQ(count(conn(), "SELECT updated_at FROM project_spaces WHERE id = 7"), 5);
  ASSERT_TRUE(verify_workspace_record(conn(), 8, "Eight", "/work/8"));
  EXPECT_EQ(rows(), "7:/other:0 8:/work/8:0 ");
}

}  // namespace
}  // namespace tamrix::workspace::testing
