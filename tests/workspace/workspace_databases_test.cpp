// The resolver from a workspace id to its opened databases, against the process's real registry.
#include "workspace/workspace_databases.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/workspace_fixtures.hpp"
#include "workspace/transcript_access.hpp"

namespace tamrix::workspace {
namespace {

using testing::count;
using testing::exec_or_fail;

// Holds no state of its own: each test makes and registers its own folders under the temporary
// root.
class WorkspaceDatabasesTest : public testing::TempFolder {};

TEST_F(WorkspaceDatabasesTest, OpensTheRegisteredWorkspaceAndItsBothFiles) {
  const auto folder = make_folder("trip");
  const auto record = testing::registered_workspace(folder);
  auto opened = WorkspaceDatabases::open(record.id);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->workspace().id, record.id);
  EXPECT_EQ(opened->root(), folder);
  // Opening leaves a row for the workspace in its own database, under the same id as in the
  // registry.
  EXPECT_EQ(count(opened->main(), "SELECT COUNT(*) FROM project_spaces WHERE id = " + std::to_string(record.id)), 1);
  EXPECT_FALSE(std::filesystem::exists(folder / ".tamrix" / "vec.sqlite"));  // opened only on first use
  auto vector = opened->vector();
  ASSERT_TRUE(vector) << vector.error();
  auto again = opened->vector();
  ASSERT_TRUE(again);
  // The second call gives back what the first one opened instead of opening the file again.
  EXPECT_EQ(*vector, *again);
  EXPECT_TRUE(std::filesystem::exists(folder / ".tamrix" / "vec.sqlite"));
}

TEST_F(WorkspaceDatabasesTest, UnknownArchivedAndVanishedWorkspacesAreRefused) {
  auto unknown = WorkspaceDatabases::open(987654);
  ASSERT_FALSE(unknown);
  // Only the beginning is compared; what follows is the cause passed up from the failed lookup.
  EXPECT_TRUE(unknown.error().starts_with("Failed to load workspace 987654: ")) << unknown.error();

  const auto folder = make_folder("gone");
  const auto record = testing::registered_workspace(folder);
  // The registry row stays while the folder goes, so the id is found and the failure comes from
  // resolving the directory.
  std::filesystem::remove_all(folder);
  auto vanished = WorkspaceDatabases::open(record.id);
  ASSERT_FALSE(vanished);
  EXPECT_TRUE(vanished.error().starts_with("Failed to resolve workspace directory ")) << vanished.error();
  EXPECT_FALSE(std::filesystem::exists(folder));  // opening never recreates the folder

  const auto archived_folder = make_folder("archived");
  const auto archived = testing::registered_workspace(archived_folder);
  auto app = testing::open_or_die(db::app_database_path());
  // The flag is set directly in the registry and the folder stays in place, so the flag alone
  // causes the refusal.
  exec_or_fail(app, "UPDATE project_spaces SET is_archived = 1 WHERE id = " + std::to_string(archived.id));
  EXPECT_FALSE(WorkspaceDatabases::open(archived.id));
}

TEST_F(WorkspaceDatabasesTest, AMediaPathOutsideTheWorkspaceIsRefusedBeforeAnyDatabaseIsCreated) {
  const auto folder = make_folder("never-indexed");
  const auto outside = make_folder("elsewhere");
  std::ofstream(folder / "clip.mp4") << "media";
  std::ofstream(outside / "clip.mp4") << "media";
  // Registering writes no database into the workspace; the checks in the loop rely on starting
  // without one.
  auto record = register_workspace(db::app_database_path(), folder.string());
  ASSERT_TRUE(record) << record.error();
  const auto file = folder / ".tamrix" / "db.sqlite";
  // The second spelling begins with the workspace's own path and leaves it through "..", so
  // comparing the beginning of the text would accept it. The path has to be resolved first.
  for (const auto& refused : {(outside / "clip.mp4").string(), (folder / ".." / "elsewhere" / "clip.mp4").string()}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(open_workspace_media(record->id, refused));
    EXPECT_FALSE(open_workspace_transcript(record->id, refused, std::string(TRANSCRIPT_NOT_FOUND)));
    EXPECT_FALSE(std::filesystem::exists(file)) << "a refused call left a database behind";
  }
  // The same call with a file inside succeeds and creates the database, so the refusals above were
  // due to the path.
  auto inside = open_workspace_media(record->id, (folder / "clip.mp4").string());
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(WorkspaceDatabasesTest, AnExistingDatabaseIsOpenedAndAMissingOneIsNotCreated) {
  const auto folder = make_folder("fresh");
  const auto record = testing::registered_workspace(folder);
  const auto file = folder / ".tamrix" / "db.sqlite";
  std::filesystem::remove_all(folder / ".tamrix");  // as before the workspace's first indexing
  auto none = WorkspaceDatabases::open_existing(record);
  ASSERT_TRUE(none) << none.error();
  // Two layers: the call succeeded, but the optional inside is empty. A missing database is an
  // answer here, not an error.
  EXPECT_FALSE(*none);
  EXPECT_FALSE(std::filesystem::exists(file));

  // open creates the file when it is missing, which gives open_existing something to find.
  ASSERT_TRUE(WorkspaceDatabases::open(record.id));
  auto opened = WorkspaceDatabases::open_existing(record);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(*opened);
  EXPECT_EQ((*opened)->main_path(), std::filesystem::canonical(file));
}

TEST_F(WorkspaceDatabasesTest, OpeningNamingTheFileNamesItOnlyWhenTheFileFails) {
  const auto folder = make_folder("named");
  const auto record = testing::registered_workspace(folder);
  ASSERT_TRUE(WorkspaceDatabases::open_naming_file(record));

  // Resolved while the folder still exists, since canonical fails on a missing path. The error is
  // expected to name the file by its resolved path.
  const auto file = std::filesystem::canonical(folder) / ".tamrix" / "db.sqlite";
  std::filesystem::remove_all(folder / ".tamrix");
  std::filesystem::create_directories(file);  // a folder where the file belongs
  auto unopenable = WorkspaceDatabases::open_naming_file(record);
  ASSERT_FALSE(unopenable);
  EXPECT_TRUE(unopenable.error().starts_with("Failed to open SQLite database " + file.string() + ": "))
      << unopenable.error();

  // Now the workspace folder is the problem, so the error is about the directory and does not name
  // the database file.
  std::filesystem::remove_all(folder);
  auto vanished = WorkspaceDatabases::open_naming_file(record);
  ASSERT_FALSE(vanished);
  EXPECT_TRUE(vanished.error().starts_with("Failed to resolve workspace directory ")) << vanished.error();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// The pools of an indexing run: each file prepared with its schema by the opener; a bare pool never
// creates a file that is not there.
TEST_F(WorkspaceDatabasesTest, PoolsArePreparedByTheOpenerAndNeverCreateAFile) {
  const auto folder = make_folder("index");
  const auto record = testing::registered_workspace(folder);
  auto main = WorkspaceDatabases::open_pool(record, db::DatabaseKind::Workspace);
  ASSERT_TRUE(main) << main.error();
  auto vector = WorkspaceDatabases::open_pool(record, db::DatabaseKind::Vector);
  ASSERT_TRUE(vector) << vector.error();
  {
    // The block ends the lease, which gives the connection back to its pool before the rest of the
    // test.
    auto lease = main->acquire();
    ASSERT_TRUE(lease) << lease.error();
    // The first star unwraps the result and the second reaches the connection of the lease. The
    // test creates no table, so finding it shows that the opener applied the schema.
    EXPECT_EQ(count(**lease, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'media_files'"), 1);
  }
  auto lease = vector->acquire();
  ASSERT_TRUE(lease) << lease.error();
  EXPECT_EQ(count(**lease, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'keyframe_embeddings'"), 1);

  // The parent folder is missing too; neither it nor the file may be created by the failed call.
  const auto missing = folder / "nowhere" / "db.sqlite";
  auto none = open_index_pool(missing);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().starts_with("Failed to open SQLite database " + missing.string() + ": ")) << none.error();
  EXPECT_FALSE(std::filesystem::exists(missing));

  std::filesystem::remove_all(folder);
  // The record is still the valid one from before, so a pool must look at the folder again and not
  // trust the record.
  auto vanished = WorkspaceDatabases::open_pool(record, db::DatabaseKind::Workspace);
  ASSERT_FALSE(vanished);
  EXPECT_FALSE(std::filesystem::exists(folder));  // opening never recreates the folder
}

}  // namespace
}  // namespace tamrix::workspace
