// The connection pool: its limits hold, and a connection never comes back carrying someone
// else's open transaction.
#include "db/pool.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

using namespace std::chrono_literals;
using testing::count;

// Every test opens its own pools on files under the fixture's folder, starting from the options
// built here, and judges them through acquire(), open_connections() and idle_connections().
class PoolTest : public testing::TempFolder {
 protected:
  // The 300ms timeout keeps the exhausted case short, yet it leaves ample room for the 20ms after
  // which another thread gives a connection back. The files do not exist before a test opens them,
  // hence create_if_missing.
  PoolOptions options(std::size_t max) {
    PoolOptions o;
    o.max_connections = max;
    o.acquire_timeout = 300ms;
    o.connection.create_if_missing = true;
    return o;
  }
};

TEST_F(PoolTest, OpensUpToItsLimitThenWaitsAndTimesOut) {
  auto pool = Pool::open(root() / "p.sqlite", options(2));
  ASSERT_TRUE(pool) << pool.error();
  // Opening the pool already opens one connection; the second is added only when both are leased.
  EXPECT_EQ(pool->open_connections(), 1u);
  auto a = pool->acquire();
  auto b = pool->acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool->open_connections(), 2u);
  auto c = pool->acquire();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "pool timed out while waiting for an open connection");

  // A connection given back while someone waits is handed to the waiter.
  std::thread giver([&] {
    std::this_thread::sleep_for(20ms);
    // Moving the lease into a local makes the end of this lambda the moment of return. The count
    // stays at 2 afterwards because the waiter takes over that connection instead of opening a
    // third.
    auto released = std::move(*a);
  });
  auto waited = pool->acquire();
  giver.join();
  EXPECT_TRUE(waited) << (waited ? "" : waited.error());
  EXPECT_EQ(pool->open_connections(), 2u);
}

TEST_F(PoolTest, UnfinishedTransactionsAreRolledBackOnReturn) {
  auto pool = Pool::open(root() / "p.sqlite", options(1));
  ASSERT_TRUE(pool);
  {
    auto conn = pool->acquire();
    ASSERT_TRUE(conn);
    // CREATE TABLE runs before BEGIN and so commits by itself. The table therefore survives the
    // rollback, and the count below can tell a lost row (0) from a missing table.
    ASSERT_TRUE((*conn)->exec("CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1);"));
  }
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  EXPECT_FALSE((*conn)->in_transaction());
  EXPECT_EQ(count(**conn, "SELECT COUNT(*) FROM t"), 0);
}

TEST_F(PoolTest, IdleAndOldConnectionsAreClosedNotReused) {
  auto o = options(2);
  o.idle_timeout = 30ms;
  auto pool = Pool::open(root() / "p.sqlite", o);
  ASSERT_TRUE(pool);
  std::this_thread::sleep_for(50ms);
  auto conn = pool->acquire();
  ASSERT_TRUE(conn);
  EXPECT_EQ(pool->open_connections(), 1u);  // the idle one was closed, a fresh one opened

  auto short_lived = options(1);
  short_lived.max_lifetime = 30ms;
  auto aging = Pool::open(root() / "q.sqlite", short_lived);
  ASSERT_TRUE(aging);
  {
    auto held = aging->acquire();
    ASSERT_TRUE(held);
    // Lifetime goes on counting while the connection is leased: 50ms held against a limit of 30ms.
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(aging->idle_connections(), 0u);  // past its lifetime: closed on return
  EXPECT_EQ(aging->open_connections(), 0u);
}

TEST_F(PoolTest, ClosedPoolRefusesAndAFileThatCannotOpenFailsAtOnce) {
  auto pool = Pool::open(root() / "p.sqlite", options(1));
  ASSERT_TRUE(pool);
  auto held = pool->acquire();
  pool->close();
  EXPECT_EQ(pool->acquire().error(), "attempted to acquire a connection on a closed pool");
  held = failure("dropped");  // the lease returned after close just closes
  EXPECT_EQ(pool->open_connections(), 0u);

  // create_if_missing makes a file, not its parent folder, so open() itself fails and no pool is
  // returned.
  auto missing = Pool::open(root() / "no" / "p.sqlite", options(1));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "unable to open database file");
}

}  // namespace
}  // namespace tamrix::db
