// The lock watch on a real file: each hold is reported once it ends, as the write it was (from the
// statement that took the lock to the last one before the commit) or as a read alone, with a length
// at least as long as the lock was kept; a hold that ended after the observer went is not reported.
#include "db/lock_watch.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using testing::exec_or_fail;

struct Seen {
  LockKind kind;
  std::chrono::steady_clock::duration held;
  std::string taken_by;
  std::string last_statement;
};

class LockWatchTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    file_ = root() / "watched.sqlite";
    conn_.emplace(testing::open_or_die(file_));
    exec_or_fail(*conn_, "CREATE TABLE t (x INTEGER)");
    watch_locks([this](const LockHold& hold) {
      if (!hold.file.ends_with("/watched.sqlite")) return;
      std::lock_guard lock(mutex_);
      seen_.push_back({hold.kind, hold.held, std::string(hold.taken_by), std::string(hold.last_statement)});
    });
  }
  void TearDown() override { watch_locks(nullptr); }
  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  std::filesystem::path file_;
  std::optional<Connection> conn_;

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

TEST_F(LockWatchTest, ReportsEachHoldAsTheWriteOrTheReadItWas) {
  constexpr auto KEPT = std::chrono::milliseconds(30);
  {
    auto tx = conn_->transaction();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(conn_->execute("INSERT INTO t VALUES (?)", 1));
    std::this_thread::sleep_for(KEPT);
    ASSERT_TRUE(conn_->execute("UPDATE t SET x = x + 1"));
    ASSERT_TRUE(tx->commit());
  }
  {
    auto read = conn_->prepare("SELECT x FROM t");
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(read->step().value_or(false));
    std::this_thread::sleep_for(KEPT);
  }
  // Written without a transaction: the statement takes the lock and is the last under it.
  ASSERT_TRUE(conn_->execute("DELETE FROM t"));

  const auto held = seen();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].kind, LockKind::Write);
  EXPECT_EQ(held[0].taken_by, "BEGIN IMMEDIATE");
  EXPECT_EQ(held[0].last_statement, "UPDATE t SET x = x + 1");
  EXPECT_GE(held[0].held, KEPT);
  EXPECT_EQ(held[1].kind, LockKind::Read);
  EXPECT_EQ(held[1].taken_by, "SELECT x FROM t");
  EXPECT_EQ(held[1].last_statement, "");
  EXPECT_GE(held[1].held, KEPT);
  EXPECT_EQ(held[2].kind, LockKind::Write);
  EXPECT_EQ(held[2].taken_by, "DELETE FROM t");
  EXPECT_EQ(held[2].last_statement, "DELETE FROM t");

  // Another connection's hold on the same file is its own.
  auto other = testing::open_or_die(file_);
  exec_or_fail(other, "INSERT INTO t VALUES (7)");
  const auto with_other = seen();
  ASSERT_GT(with_other.size(), held.size());
  EXPECT_EQ(with_other.back().kind, LockKind::Write);
  EXPECT_EQ(with_other.back().taken_by, "INSERT INTO t VALUES (7)");

  watch_locks(nullptr);
  exec_or_fail(*conn_, "INSERT INTO t VALUES (2)");
  EXPECT_EQ(seen().size(), with_other.size());
}

}  // namespace
}  // namespace tamrix::db
