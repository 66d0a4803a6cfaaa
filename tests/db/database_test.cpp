// Opening database files: preparation once per process per (file, script), retried after any
// failure, redone for a file deleted while the program runs.
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db/sqlite_vec.hpp"
#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;
using testing::open_or_die;

class DatabaseTest : public testing::TempFolder {
 protected:
  // A script whose every run leaves a trace, so the test can count how often it ran.
  static constexpr std::string_view COUNTING_SCRIPT =
      "CREATE TABLE IF NOT EXISTS runs (id INTEGER PRIMARY KEY); INSERT INTO runs DEFAULT VALUES;";
  std::int64_t runs(const std::filesystem::path& file) {
    auto conn = open_or_die(file);
    return count(conn, "SELECT COUNT(*) FROM runs");
  }
};

TEST_F(DatabaseTest, PreparesOncePerFileAndScript) {
  const auto file = root() / "ws" / ".tamrix" / "db.sqlite";
  std::filesystem::create_directory(root() / "ws");
  auto url = initialize_database(file, COUNTING_SCRIPT);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(*url, "sqlite:" + file.string());
  ASSERT_TRUE(initialize_database(file, COUNTING_SCRIPT));
  EXPECT_EQ(runs(file), 1);

  // Another script on the same file has its own key and runs once as well.
  const std::string second = std::string(COUNTING_SCRIPT) + " -- second";
  ASSERT_TRUE(initialize_database(file, second));
  ASSERT_TRUE(initialize_database(file, second));
  EXPECT_EQ(runs(file), 2);

  // The relative spelling of the same file shares its key.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root());
  auto relative = initialize_database("ws/.tamrix/db.sqlite", COUNTING_SCRIPT);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative);
  EXPECT_EQ(*relative, "sqlite:ws/.tamrix/db.sqlite");
  EXPECT_EQ(runs(file), 2);
}

TEST_F(DatabaseTest, DeletedFileIsPreparedAgainWithEveryScript) {
  const auto file = root() / "db.sqlite";
  const std::string second = "CREATE TABLE IF NOT EXISTS other (x);";
  ASSERT_TRUE(initialize_database(file, COUNTING_SCRIPT));
  ASSERT_TRUE(initialize_database(file, second));
  std::filesystem::remove(file);
  ASSERT_TRUE(initialize_database(file, COUNTING_SCRIPT));
  EXPECT_EQ(runs(file), 1);
  // The other script's key was forgotten too, so its table comes back.
  ASSERT_TRUE(initialize_database(file, second));
  auto conn = open_or_die(file);
  EXPECT_EQ(count(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'other'"), 1);
}

TEST_F(DatabaseTest, FailuresAreNotRememberedAndNameTheirStep) {
  const auto file = root() / "db.sqlite";
  auto bad = initialize_database(file, "CREATE TABLE ok (x); CREATE TABLE broken (;");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Failed to initialize SQLite database from SQL script: near \";\": syntax error");

  // A file that exists but is not a database fails at the first statement, every time.
  const auto junk = root() / "junk.sqlite";
  { std::ofstream(junk) << std::string(4096, 'x'); }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto res = initialize_database(junk, COUNTING_SCRIPT);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), "Failed to initialize SQLite database from SQL script: file is not a database");
  }

  // A file path whose folder is a file cannot be opened.
  auto nowhere = initialize_database(junk / "db.sqlite", COUNTING_SCRIPT);
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().starts_with("Failed to create SQLite directory " + junk.string() + ": "))
      << nowhere.error();

  // A failing migration step fails the opening with its own text, and the next opening retries.
  const auto legacy = root() / "legacy.sqlite";
  {
    auto conn = open_or_die(legacy);
    exec_or_fail(conn,
                 "CREATE TABLE vads (id INTEGER PRIMARY KEY, media_file_id INTEGER, transcript_id INTEGER, "
                 "segment_index INTEGER, start_ms INTEGER, end_ms INTEGER, confidence REAL, "
                 "channel_index INTEGER, created_at INTEGER);"
                 "CREATE TABLE vads_legacy (x);");
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto res = initialize_database(legacy, WORKSPACE_SCHEMA_SQL);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(),
              "Failed to rename legacy vads table: there is already another table or index with this "
              "name: vads_legacy");
  }
  {
    auto conn = open_or_die(legacy);
    exec_or_fail(conn, "DROP TABLE vads_legacy");
  }
  auto fixed = initialize_database(legacy, WORKSPACE_SCHEMA_SQL);
  EXPECT_TRUE(fixed) << fixed.error();
}

TEST_F(DatabaseTest, LegacyRowsThatBreakTheLayoutAreLoggedNotFatal) {
  const auto file = root() / "old.sqlite";
  {
    auto conn = open_or_die(file);
    exec_or_fail(conn,
                 "CREATE TABLE vads (id INTEGER PRIMARY KEY, media_file_id INTEGER, transcript_id INTEGER, "
                 "segment_index INTEGER, start_ms INTEGER, end_ms INTEGER, confidence REAL, "
                 "channel_index INTEGER, created_at INTEGER);"
                 "INSERT INTO vads VALUES (1, 5, NULL, 0, 2000, 1000, 0.5, 0, 1)");
  }
  ::testing::internal::CaptureStdout();
  auto url = initialize_database(file, WORKSPACE_SCHEMA_SQL);
  std::string logged;  // without the terminal colour sequences
  const std::string raw = ::testing::internal::GetCapturedStdout();
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] == '\x1b') {
      const std::size_t end = raw.find('m', i);
      if (end == std::string::npos) break;
      i = end + 1;
    } else {
      logged.push_back(raw[i++]);
    }
  }
  ASSERT_TRUE(url) << url.error();
  EXPECT_NE(logged.find("WARN tamrix::db::migration Dropped or cleared legacy voice-activity rows"), std::string::npos)
      << logged;
  EXPECT_NE(logged.find("dropped=1"), std::string::npos) << logged;
}

TEST_F(DatabaseTest, ConcurrentFirstOpensPrepareOnce) {
  const auto file = root() / "shared.sqlite";
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] {
      if (initialize_database(file, COUNTING_SCRIPT)) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 6);
  EXPECT_EQ(runs(file), 1);
}

TEST_F(DatabaseTest, ConnectDatabasePreparesTheFileForItsKind) {
  const auto ws = root() / "film";
  std::filesystem::create_directory(ws);
  auto conn = connect_database(workspace_database_path(ws), DatabaseKind::Workspace);
  ASSERT_TRUE(conn) << conn.error();
  EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM content_types"), 18);
  EXPECT_EQ(count(*conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(*conn, "PRAGMA busy_timeout"), 5000);

  auto vec = connect_database(vector_database_path(ws), DatabaseKind::Vector);
  ASSERT_TRUE(vec) << vec.error();
  EXPECT_EQ(count(*vec, "SELECT COUNT(*) FROM face_embedding_config"), 1);
  // The upgrade gives the vector database its (unused) vads table.
  EXPECT_EQ(count(*vec, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'vads'"), 1);

  // A workspace folder moved away is not made anew, empty, by the next open of its databases.
  const auto gone = root() / "moved away";
  EXPECT_FALSE(connect_database(workspace_database_path(gone), DatabaseKind::Workspace));
  EXPECT_FALSE(connect_database(vector_database_path(gone), DatabaseKind::Vector));
  EXPECT_FALSE(std::filesystem::exists(gone));
}

TEST(SqliteVecRegistration, AMissingLibraryFailsWithOneLastingText) {
  auto st = register_sqlite_vec_extension({"/nonexistent/vec0.so"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(),
            "Failed to register sqlite-vec auto extension: vec0.so not found (looked at /nonexistent/vec0.so)");
  // The process-wide registration found the copy in the build tree and keeps its outcome.
  const auto first = ensure_sqlite_vec_registered();
  EXPECT_TRUE(first) << first.error();
  EXPECT_EQ(ensure_sqlite_vec_registered(), first);
}

}  // namespace
}  // namespace tamrix::db
