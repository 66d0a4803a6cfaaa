// What a file gathers in memory must be in it whenever anything may look: the journal before any page
// of the database changes (a transaction larger than the connection's cache writes pages of the
// database before its commit, and must then be undone whole by a rollback, or by the next opening
// when the process died), the database's pages before another connection or a map of the file reads
// them.
#include "db/buffered_files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;

class BufferedFilesTest : public testing::TempFolder {
 protected:
  // 3,000 rows of 1 KB, far more than the 20 pages of cache the writers below allow themselves.
  std::filesystem::path filled() {
    const auto file = root() / "big.sqlite";
    auto conn = testing::open_or_die(file);
    exec_or_fail(conn,
                 "CREATE TABLE t (id INTEGER PRIMARY KEY, n INTEGER, body TEXT);"
                 "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000) "
                 "INSERT INTO t SELECT i, i, printf('%.1000c', 'a') FROM k");
    return file;
  }
  static std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every row changed on a connection with a tiny cache, so its pages go out before any commit.
  static void change_every_row(Connection& conn) {
    exec_or_fail(conn, "PRAGMA cache_size = 20");
    exec_or_fail(conn, "BEGIN IMMEDIATE");
    exec_or_fail(conn, "UPDATE t SET n = -n, body = printf('%.1000c', 'b')");
  }
  static void expect_untouched(Connection& conn) {
    EXPECT_EQ(count(conn, "SELECT count(*) FROM t WHERE n > 0 AND body = printf('%.1000c', 'a')"), 3000);
    EXPECT_EQ(conn.query_one<std::string>("PRAGMA integrity_check").value_or("?"), "ok");
  }
};

TEST_F(BufferedFilesTest, ARolledBackTransactionLargerThanTheCacheLeavesEveryRowAsItWas) {
  ASSERT_TRUE(ensure_buffered_files_registered());
  const auto file = filled();
  auto conn = testing::open_or_die(file);
  change_every_row(conn);
  exec_or_fail(conn, "ROLLBACK");
  expect_untouched(conn);
}

TEST_F(BufferedFilesTest, ATransactionCutOffByTheProcessDyingIsUndoneByTheNextOpening) {
  ASSERT_TRUE(ensure_buffered_files_registered());
  const auto file = filled();
  const std::string before = bytes_of(file);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto conn = testing::open_or_die(file);
    change_every_row(conn);
    _exit(0);  // no commit, no close: what is in the files is all that is left
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The cut-off transaction had written pages of the database: only its journal can undo them.
  ASSERT_NE(bytes_of(file), before);
  ASSERT_TRUE(std::filesystem::exists(root() / "big.sqlite-journal"));
  auto conn = testing::open_or_die(file);
  expect_untouched(conn);
}

TEST_F(BufferedFilesTest, ACommittedTransactionIsWholeForEveryReaderWhileItsWriterStaysOpen) {
  ASSERT_TRUE(ensure_buffered_files_registered());
  const auto file = filled();
  auto writer = testing::open_or_die(file);
  auto reader = testing::open_or_die(file);
  auto mapped = testing::open_or_die(file);
  ASSERT_TRUE(mapped.map_for_reading());
  expect_untouched(mapped);  // its map now holds the old pages
  exec_or_fail(writer, "BEGIN IMMEDIATE");
  exec_or_fail(writer, "UPDATE t SET n = -n, body = printf('%.1000c', 'b')");
  exec_or_fail(writer, "COMMIT");
  EXPECT_FALSE(std::filesystem::exists(root() / "big.sqlite-journal"));
  for (Connection* conn : {&reader, &mapped, &writer}) {
    EXPECT_EQ(count(*conn, "SELECT count(*) FROM t WHERE n < 0 AND body = printf('%.1000c', 'b')"), 3000);
    EXPECT_EQ(conn->query_one<std::string>("PRAGMA integrity_check").value_or("?"), "ok");
  }
}

}  // namespace
}  // namespace tamrix::db
