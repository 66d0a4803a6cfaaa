// The statement wrapper every store module builds on: values round-trip through bound parameters
// unchanged, errors surface as failures instead of being lost, and transactions never leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "db/connection.hpp"
#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::count;
using testing::exec_or_fail;
using testing::open_or_die;

// Opens a fresh database file with one table per test. Column x has no declared type, so SQLite
// gives it no converting affinity and keeps a value in the storage class it was bound with; the
// round-trip checks depend on that.
class StatementTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(open_or_die(root() / "t.sqlite"));
    exec_or_fail(*conn_, "CREATE TABLE v (id INTEGER PRIMARY KEY, x)");
  }
  Connection& conn() { return *conn_; }
  // Empty until SetUp opens the database. conn() dereferences it unchecked, so it may be called
  // from test bodies but not from a constructor.
  std::optional<Connection> conn_;
};

TEST_F(StatementTest, BoundValuesComeBackWithTheirTypes) {
  // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
  // end after "a".
  const std::string with_nul("a\0b", 3);
  const Bytes blob{std::byte{0}, std::byte{0xFF}, std::byte{7}};
  auto insert = conn().prepare("INSERT INTO v (x) VALUES (?)");
  ASSERT_TRUE(insert) << insert.error();
  // One prepared INSERT serves every value, so it is reset before the next bind: SQLite refuses to
  // bind to a statement that has been stepped and not reset. The returned rowid is also the row's
  // id, because id is an INTEGER PRIMARY KEY.
  auto put = [&](auto value) {
    insert->reset();
    auto st = insert->bind(1, value).run();
    EXPECT_TRUE(st) << st.error();
    return conn().last_insert_rowid();
  };
  const auto big = put(std::numeric_limits<std::int64_t>::min());
  const auto real = put(0.1);
  const auto text = put(std::string_view(with_nul));
  const auto blob_id = put(blob);
  // An empty vector may have a null data pointer, and SQLite turns a blob bound from a null
  // pointer into NULL. The column_type check further down tells the two apart.
  const auto empty_blob = put(Bytes{});
  const auto null_id = put(std::optional<std::int64_t>{});
  const auto flag = put(true);
  // Above the 32-bit signed maximum of 2147483647, so a binding that narrowed to int would store
  // -294967296.
  const auto small_unsigned = put(std::uint32_t{4000000000u});
  const auto null_text = put(static_cast<const char*>(nullptr));

  auto read = conn().prepare("SELECT x FROM v WHERE id = ?");
  ASSERT_TRUE(read);
  // step() yields an error or a flag saying whether a row is there, hence the double test. The
  // columns read after row() belong to this row until the next reset.
  auto row = [&](std::int64_t id) {
    read->reset();
    auto more = read->bind(1, id).step();
    EXPECT_TRUE(more && *more);
  };
  row(big);
  EXPECT_EQ(read->column<std::int64_t>(0), std::numeric_limits<std::int64_t>::min());
  row(real);
  EXPECT_EQ(read->column_type(0), ColumnType::Real);
  EXPECT_EQ(read->column<double>(0), 0.1);
  row(text);
  EXPECT_EQ(read->column<std::string>(0), with_nul);
  row(blob_id);
  EXPECT_EQ(read->column<Bytes>(0), blob);
  row(empty_blob);
  EXPECT_EQ(read->column_type(0), ColumnType::Blob);
  row(null_id);
  EXPECT_EQ(read->column<std::optional<std::int64_t>>(0), std::nullopt);
  row(flag);
  EXPECT_EQ(read->column<std::int64_t>(0), 1);
  row(small_unsigned);
  EXPECT_EQ(read->column<std::int64_t>(0), 4000000000);
  row(null_text);
  EXPECT_TRUE(read->is_null(0));
}

TEST_F(StatementTest, NamedParametersAndQueryHelpers) {
  auto st = conn().prepare("INSERT INTO v (id, x) VALUES (:id, :x)");
  ASSERT_TRUE(st);
  // Bound in the opposite order to the SQL text, so the values land correctly only if the names
  // are looked up.
  ASSERT_TRUE(st->bind(":x", "hello").bind(":id", 7).run());
  EXPECT_EQ(conn().query_one<std::string>("SELECT x FROM v WHERE id = ?", 7), "hello");
  auto none = conn().query_optional<std::string>("SELECT x FROM v WHERE id = ?", 8);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // The same empty result that query_optional reports as success with no value is an error for
  // query_one.
  auto missing = conn().query_one<std::string>("SELECT x FROM v WHERE id = ?", 8);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "query returned no rows");
  // The result is the number of changed rows: just id 7 satisfies id >= 0.
  EXPECT_EQ(conn().execute("UPDATE v SET x = ? WHERE id >= ?", "bye", 0), 1);
}

TEST_F(StatementTest, CollectWalksEveryRowInOrder) {
  exec_or_fail(conn(), "INSERT INTO v (x) VALUES (3), (1), (2)");
  auto st = conn().prepare("SELECT x FROM v ORDER BY x");
  ASSERT_TRUE(st);
  auto values = st->collect([](const Statement& row) { return row.column_int64(0); });
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::int64_t>{1, 2, 3}));
  // A failing row callback stops the walk with its own failure.
  auto stopped = st->for_each_row([](const Statement& row) -> Status {
    // The statement already used by collect is walked again from its first row. The rows arrive as
    // 1, 2, 3, so the callback fails on the second.
    if (row.column_int64(0) == 2) return failure("stop at 2");
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "stop at 2");
}

TEST_F(StatementTest, FailuresAreReportedNotLost) {
  // The action sits in a lambda that returns the error text, so nothing runs until the loop below,
  // where the whole message is compared.
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"syntax error", [&] { return conn().prepare("SELEC 1").error(); }, "near \"SELEC\": syntax error"},
      {"second statement refused", [&] { return conn().prepare("SELECT 1; DROP TABLE v").error(); },
       "the SQL text holds more than one statement"},
      {"unknown parameter name",
       [&] {
         auto st = conn().prepare("INSERT INTO v (x) VALUES (:x)");
         // bind() returns the statement for chaining and has no result to test here, so its
         // failure has to be carried along and come out of run().
         return st->bind(":y", 1).run().error();
       },
       "no parameter named :y"},
      {"index out of range",
       [&] {
         auto st = conn().prepare("INSERT INTO v (x) VALUES (?)");
         return st->bind(2, 1).run().error();
       },
       "parameter 2: column index out of range"},
      {"unsigned too large",
       [&] {
         auto st = conn().prepare("INSERT INTO v (x) VALUES (?)");
         // The largest signed 64-bit value is 9223372036854775807; a plain cast of this one would
         // store -1.
         return st->bind(1, std::numeric_limits<std::uint64_t>::max()).run().error();
       },
       "parameter 1: integer 18446744073709551615 does not fit a 64-bit signed column"},
      {"constraint", [&] { return conn().execute("INSERT INTO v (id) VALUES (1), (1)").error(); },
       "UNIQUE constraint failed: v.id"},
  };
  // The constraint case inserts id 1 twice in one statement. SQLite undoes the first row when the
  // second fails, which is why the count after the loop is 0.
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  // Nothing of the failed inserts was written.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM v"), 0);
  // Comments and semicolons after the one statement are fine.
  EXPECT_TRUE(conn().prepare("SELECT 1; -- trailing comment\n"));
}

TEST_F(StatementTest, TransactionRollsBackUnlessCommitted) {
  {
    // No commit follows, so leaving the block destroys tx and has to undo the insert.
    auto tx = conn().transaction();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(conn().execute("INSERT INTO v (x) VALUES (1)"));
  }
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM v"), 0);
  {
    auto tx = conn().transaction(TransactionMode::Deferred);
    ASSERT_TRUE(conn().execute("INSERT INTO v (x) VALUES (1)"));
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(tx->commit());  // a second commit is refused, not run
  }
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM v"), 1);
  // A commit that fails (a deferred foreign key still broken) leaves nothing behind.
  exec_or_fail(conn(),
               "CREATE TABLE p (id INTEGER PRIMARY KEY); CREATE TABLE c (p INTEGER REFERENCES p(id) "
               "DEFERRABLE INITIALLY DEFERRED)");
  {
    auto tx = conn().transaction();
    // Accepted although p has no row 42: a deferred key is checked at COMMIT, not at the insert.
    ASSERT_TRUE(conn().execute("INSERT INTO c (p) VALUES (42)"));
    // SQLite keeps the transaction open when COMMIT fails on a deferred key, so a rollback must
    // still happen for the in_transaction() check after the block to hold.
    auto committed = tx->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error(), "FOREIGN KEY constraint failed");
  }
  EXPECT_FALSE(conn().in_transaction());
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM c"), 0);
}

TEST_F(StatementTest, WithActionWrapsOnlyFailures) {
  EXPECT_TRUE(with_action("create t", conn().exec("CREATE TABLE t (x)")));
  // The table exists from the call before, so this one fails and gets the action as its prefix.
  auto failed = with_action("create t", conn().exec("CREATE TABLE t (x)"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to create t: table t already exists");
}

}  // namespace
}  // namespace tamrix::db
