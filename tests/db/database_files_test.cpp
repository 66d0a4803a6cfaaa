// Where database files live and the helpers every opening passes through.
#include "db/database_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db_test_support.hpp"
#include "support/sip_hash.hpp"

namespace tamrix::db {
namespace {

// Each row passes one path through sqlite_url and compares the full result, so the table pins what
// stays as well as what goes. The characters ?, # and % are not percent-encoded, a relative path
// stays relative, and the byte 0xFF, which is not valid UTF-8, becomes the replacement character
// U+FFFD, written EF BF BD.
TEST(SqliteUrl, VerbatimPrefixesAreRemovedAndNothingElseChanges) {
  struct Case {
    std::string path;
    std::string url;
  };
  const std::vector<Case> cases = {
      {R"(\\?\C:\Media\db.sqlite)", R"(sqlite:C:\Media\db.sqlite)"},
      {R"(C:\Media\db.sqlite)", R"(sqlite:C:\Media\db.sqlite)"},
      {R"(\\?\UNC\server\share\ws\db.sqlite)", R"(sqlite:\\server\share\ws\db.sqlite)"},
      {R"(\\?\unc\server\share)", R"(sqlite:unc\server\share)"},  // only the exact spelling is a network prefix
      {R"(\\?)", R"(sqlite:\\?)"},                                // too short to be stripped
      {"/home/ed/My Film?#%/.tamrix/db.sqlite", "sqlite:/home/ed/My Film?#%/.tamrix/db.sqlite"},
      {"db.sqlite", "sqlite:db.sqlite"},
      {"/media/bad\xff/db.sqlite", "sqlite:/media/bad\xEF\xBF\xBD/db.sqlite"},
  };
  // The streamed path names the row that failed, and EXPECT lets the remaining rows run after a
  // failure.
  for (const auto& c : cases) EXPECT_EQ(sqlite_url(c.path), c.url) << c.path;
}

TEST(DatabaseInitKey, ScriptHashIsSipHash13OfTheTextAndATerminator) {
  // Reference values: SipHash-1-3 with zero keys of the bytes followed by 0xFF.
  EXPECT_EQ(database_init_key("/x", "").script_hash, 3476900567878811119ULL);
  EXPECT_EQ(database_init_key("/x", "abc").script_hash, 17224545590736200989ULL);
  // Inputs across the 8-byte block boundary.
  const unsigned char seven[] = {'a', 'b', 'c', 'd', 'e', 'f', 0xFF};
  // The terminator counts towards the length: "abcdef" plus 0xFF is seven bytes, a partial block,
  // while "abcdefg" plus 0xFF fills one 8-byte block exactly and leaves no text bytes for the
  // final one.
  const unsigned char eight[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0xFF};
  EXPECT_EQ(database_init_key("/x", "abcdef").script_hash, sip_hash_1_3(0, 0, seven));
  EXPECT_EQ(database_init_key("/x", "abcdefg").script_hash, sip_hash_1_3(0, 0, eight));
  EXPECT_NE(database_init_key("/x", "abcdef").script_hash, database_init_key("/x", "abcdefg").script_hash);
}

TEST(DatabaseInitKey, RelativePathsMeetTheirAbsoluteForm) {
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(database_init_key("ws/db.sqlite", "s"), database_init_key(cwd / "ws/db.sqlite", "s"));
  // The path is the same on both sides, so the scripts "s" and "t" alone must keep the keys apart.
  EXPECT_NE(database_init_key("ws/db.sqlite", "s"), database_init_key("ws/db.sqlite", "t"));
  // No other normalisation: "." and ".." stay as written.
  EXPECT_NE(database_init_key("/a/./db.sqlite", "s"), database_init_key("/a/db.sqlite", "s"));
  EXPECT_EQ(database_init_key("/a/db.sqlite", "s").path, std::filesystem::path("/a/db.sqlite"));
}

TEST(DatabasePaths, JoinWithoutTouchingTheDisk) {
  EXPECT_EQ(workspace_database_path("/ws/film"), std::filesystem::path("/ws/film/.tamrix/db.sqlite"));
  EXPECT_EQ(vector_database_path("/ws/film"), std::filesystem::path("/ws/film/.tamrix/vec.sqlite"));
  // This presumes a machine without a /ws/film folder; building the two paths must not have made
  // one.
  EXPECT_FALSE(std::filesystem::exists("/ws/film"));
}

class ParentDirTest : public testing::TempFolder {};

TEST_F(ParentDirTest, CreatesMissingAncestorsButNoWorkspaceFolderAndRefusesPathsWithoutParent) {
  const auto plain = root() / "a" / "b" / "db.sqlite";
  ASSERT_TRUE(ensure_database_parent_dir(plain));
  EXPECT_TRUE(std::filesystem::is_directory(plain.parent_path()));
  // The folder "a" exists since the first call, so this one has just .tamrix to create beneath it.
  const auto file = workspace_database_path(root() / "a");
  ASSERT_TRUE(ensure_database_parent_dir(file));
  EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
  EXPECT_TRUE(ensure_database_parent_dir(file));  // existing folder is fine
  // A workspace folder that is gone stays gone.
  const auto gone = workspace_database_path(root() / "gone");
  // The missing folder is the workspace itself, one level above .tamrix. Creating it would put an
  // empty workspace where the real one used to be, so the call has to fail with the system's text
  // for a missing parent.
  auto refused = ensure_database_parent_dir(gone);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to create SQLite directory " + gone.parent_path().string() + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(root() / "gone"));
  // A bare file name has an empty parent_path() and stands for the current folder, so there is
  // nothing to create.
  EXPECT_TRUE(ensure_database_parent_dir("db.sqlite"));
  EXPECT_FALSE(std::filesystem::exists("db.sqlite"));
  // An empty parent_path() can't decide this case: "" has one just as "db.sqlite" does, yet is
  // refused, and "/" is its own parent in std::filesystem.
  for (const char* no_parent : {"", "/"}) {
    auto st = ensure_database_parent_dir(no_parent);
    ASSERT_FALSE(st) << no_parent;
    EXPECT_EQ(st.error(), std::string("Failed to resolve parent directory for SQLite path ") + no_parent);
  }
}

TEST_F(ParentDirTest, ReportsTheFolderThatCannotBeCreated) {
  // A file where a folder should be stops the creation whoever runs the test.
  { std::ofstream(root() / "taken") << "x"; }
  auto st = ensure_database_parent_dir(root() / "taken" / "sub" / "db.sqlite");
  ASSERT_FALSE(st);
  // The message names the whole folder that was asked for, not the file "taken" that blocks it.
  EXPECT_EQ(st.error(),
            "Failed to create SQLite directory " + (root() / "taken" / "sub").string() + ": Not a directory");
}

// The setting belongs to the process and outlasts this test and its temporary folder, so another
// test in the same process can't configure a different directory.
TEST_F(ParentDirTest, StorageDirectoryIsFixedOnce) {
  const auto first = root() / "local" / "com.norva.tamrix";
  ASSERT_TRUE(configure_storage_directory(first));
  EXPECT_TRUE(std::filesystem::is_directory(first));
  EXPECT_TRUE(configure_storage_directory(first));
  auto other = configure_storage_directory(root() / "elsewhere");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Application storage is already configured at " + first.string() +
                               " and cannot be changed to " + (root() / "elsewhere").string());
  // The refused call must leave the first directory in force, for the database path as well.
  EXPECT_EQ(storage_directory(), first);
  EXPECT_EQ(app_database_path(), first / "db.sqlite");
}

TEST(StorageDirectoryDeathTest, ReadingItBeforeSetUpIsFatal) {
  // The threadsafe style starts the test program again for the child instead of just forking, so a
  // directory configured earlier in the parent process is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // A fresh process has no storage directory until set-up fixes one.
        (void)storage_directory();
      },
      "storage directory must be initialised during the set-up step");
}

}  // namespace
}  // namespace tamrix::db
