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

}  // namespace
}  // namespace tamrix::db
