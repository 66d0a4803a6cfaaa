// Opening files by their plain path: no character of a folder name changes what is opened, and
// every connection carries the same settings.
#include "db/connection.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;

class ConnectionTest : public testing::TempFolder {};

TEST_F(ConnectionTest, PathsAreTakenLiterally) {
  // Each of these would mean something else to a URI reader (query, fragment, escapes, scheme).
  for (const char* name : {"a?mode=memory", "b#frag", "c%20d", "file:e.sqlite", ":memory:"}) {
    const auto folder = root() / (std::string("ws ") + name);
    std::filesystem::create_directories(folder);
    const auto file = folder / name;
    {
      OpenOptions options;
      options.create_if_missing = true;
      auto conn = Connection::open(file, options);
      ASSERT_TRUE(conn) << name << ": " << conn.error();
      exec_or_fail(*conn, "CREATE TABLE marker (x)");
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name;
  }
  // A relative ":memory:" names a file in the current folder, not an in-memory database.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root());
  {
    OpenOptions options;
    options.create_if_missing = true;
    auto conn = Connection::open(":memory:", options);
    ASSERT_TRUE(conn);
    exec_or_fail(*conn, "CREATE TABLE marker (x)");
  }
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::is_regular_file(root() / ":memory:"));
}

TEST_F(ConnectionTest, MissingFileIsCreatedOnlyWhenAsked) {
  auto refused = Connection::open(root() / "absent.sqlite");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(root() / "absent.sqlite"));
  EXPECT_FALSE(Connection::open(""));
}

TEST_F(ConnectionTest, EveryConnectionEnforcesForeignKeysWaitsForLocksAndFlushesItsCommit) {
  auto conn = testing::open_or_die(root() / "fk.sqlite");
  EXPECT_EQ(count(conn, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count(conn, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(count(conn, "PRAGMA synchronous"), 3);  // EXTRA
  exec_or_fail(conn, "CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id))");
  auto orphan = conn.execute("INSERT INTO c (p) VALUES (1)");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
  // vec0 is there on every connection once registered.
  EXPECT_TRUE(conn.exec("CREATE VIRTUAL TABLE v USING vec0(embedding float[2])"));
}

TEST_F(ConnectionTest, BusyTimeoutAppliesToAnotherConnectionsLock) {
  OpenOptions quick;
  quick.create_if_missing = true;
  quick.busy_timeout = std::chrono::milliseconds(50);
  auto a = Connection::open(root() / "lock.sqlite", quick);
  auto b = Connection::open(root() / "lock.sqlite", quick);
  ASSERT_TRUE(a && b);
  exec_or_fail(*a, "CREATE TABLE t (x)");
  auto tx = a->transaction();
  ASSERT_TRUE(tx);
  auto blocked = b->transaction();
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "database is locked");
}

// A store's own transaction inside its caller's one is a step of it: undoing the inner one keeps
// the outer one's work, and undoing the outer one takes everything.
TEST_F(ConnectionTest, TransactionsNestAsSavepoints) {
  auto conn = Connection::open(root() / "nest.sqlite", {.create_if_missing = true});
  ASSERT_TRUE(conn) << conn.error();
  exec_or_fail(*conn, "CREATE TABLE t (x)");
  auto count = [&] { return *conn->query_one<std::int64_t>("SELECT COUNT(*) FROM t"); };
  {
    auto outer = conn->transaction();
    ASSERT_TRUE(outer) << outer.error();
    exec_or_fail(*conn, "INSERT INTO t VALUES (1)");
    {
      auto dropped = conn->transaction();
      ASSERT_TRUE(dropped) << dropped.error();
      exec_or_fail(*conn, "INSERT INTO t VALUES (2)");
    }
    EXPECT_TRUE(conn->in_transaction());
    auto kept = conn->transaction();
    ASSERT_TRUE(kept) << kept.error();
    exec_or_fail(*conn, "INSERT INTO t VALUES (3)");
    ASSERT_TRUE(kept->commit());
    ASSERT_TRUE(outer->commit());
  }
  EXPECT_EQ(count(), 2);
  {
    auto outer = conn->transaction();
    ASSERT_TRUE(outer);
    auto inner = conn->transaction();
    ASSERT_TRUE(inner);
    exec_or_fail(*conn, "INSERT INTO t VALUES (4)");
    ASSERT_TRUE(inner->commit());
  }
  EXPECT_EQ(count(), 2);
  EXPECT_FALSE(conn->in_transaction());
}

// A connection a caller is done with is handed to the next caller on the same file, unless what it
// has open is no longer that file or it was left other than a fresh one.
Connection reopen(const std::filesystem::path& file) { return testing::open_or_die(file, true); }

void write_reusing(const std::filesystem::path& file, const std::string& sql) {
  auto conn = reopen(file);
  exec_or_fail(conn, sql);
}

TEST_F(ConnectionTest, AConnectionLeftOnAFileIsTakenUpByTheNextCallerOnIt) {
  const auto file = root() / "kept.sqlite";
  sqlite3* first = nullptr;
  {
    auto conn = reopen(file);
    exec_or_fail(conn, "CREATE TABLE t (x)");
    first = conn.handle();
  }
  auto again = reopen(file);
  EXPECT_EQ(again.handle(), first);
  // One in use is nobody else's.
  auto beside = reopen(file);
  EXPECT_NE(beside.handle(), first);
  EXPECT_EQ(count(beside, "PRAGMA foreign_keys"), 1);
}

TEST_F(ConnectionTest, AFileRenamedOrDeletedSinceIsNotWrittenThroughAnOldConnection) {
  const auto file = root() / "moved.sqlite";
  write_reusing(file, "CREATE TABLE t (x); INSERT INTO t VALUES ('old')");
  // Another file takes the path, as a workspace folder moved away and another put in its place.
  std::filesystem::rename(file, root() / "away.sqlite");
  {
    auto other = testing::open_or_die(file);
    exec_or_fail(other, "CREATE TABLE t (x); INSERT INTO t VALUES ('new')");
  }
  {
    auto conn = reopen(file);
    EXPECT_EQ(conn.query_one<std::string>("SELECT x FROM t").value_or("?"), "new");
  }
  // Deleted: the next caller gets the file the path names, created afresh, and what it writes stays.
  std::filesystem::remove(file);
  write_reusing(file, "CREATE TABLE u (y); INSERT INTO u VALUES (1)");
  auto plain = testing::open_or_die(file);
  EXPECT_EQ(count(plain, "SELECT count(*) FROM u"), 1);
}

TEST_F(ConnectionTest, AConnectionLeftChangedIsNotHandedOn) {
  struct Case {
    const char* name;
    void (*leave)(Connection&);
  };
  const Case cases[] = {
      {"read only", [](Connection& c) { exec_or_fail(c, "PRAGMA query_only = 1"); }},
      {"attached", [](Connection& c) { exec_or_fail(c, "ATTACH ':memory:' AS other"); }},
      {"temporary table", [](Connection& c) { exec_or_fail(c, "CREATE TEMP TABLE scratch (z)"); }},
      {"mapped", [](Connection& c) { ASSERT_TRUE(c.map_for_reading()); }},
  };
  const auto file = root() / "changed.sqlite";
  write_reusing(file, "CREATE TABLE t (x)");
  for (const Case& c : cases) {
    {
      auto conn = reopen(file);
      c.leave(conn);
    }
    auto next = reopen(file);
    EXPECT_TRUE(next.exec("INSERT INTO t VALUES (1)")) << c.name;
    EXPECT_EQ(count(next, "SELECT count(*) FROM pragma_database_list"), 1) << c.name;
    EXPECT_EQ(count(next, "SELECT count(*) FROM temp.sqlite_schema"), 0) << c.name;
    EXPECT_EQ(count(next, "PRAGMA mmap_size"), 0) << c.name;
  }
}

}  // namespace
}  // namespace tamrix::db
