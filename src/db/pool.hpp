// Pool: a small set of connections to one database file, handed out one at a time.
//
// Connections are opened on demand up to `max_connections`; an acquire beyond that waits up to
// `acquire_timeout` for one to come back. A connection idle longer than `idle_timeout`, or open
// longer than `max_lifetime`, is closed instead of being handed out again (checked whenever the
// pool is used, so no thread of its own runs). A connection returned inside an unfinished
// transaction is rolled back first, and closed if even that fails, so the next user never
// inherits someone else's half-done work.
//
// Thread-safety: acquire() and release may run on any thread; each PooledConnection is used by
// the one thread holding it. The pool must outlive its leases only logically: a lease returned
// after close() simply closes its connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::db {

struct PoolOptions {
  std::size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  OpenOptions connection;
};

class PooledConnection;

class Pool {
 public:
  // Opens the first connection at once, so a file that cannot be opened fails here.
  static Result<Pool> open(const std::filesystem::path& file, const PoolOptions& options = {});

  Pool(Pool&&) noexcept = default;
  Pool& operator=(Pool&&) noexcept = default;
  ~Pool();

  // Fails with "pool timed out while waiting for an open connection" after the acquire timeout.
  Result<PooledConnection> acquire();
  // Closes the idle connections; connections still leased close when they come back.
  void close();

  std::size_t open_connections() const;
  std::size_t idle_connections() const;
  const std::filesystem::path& path() const;

  struct State;

 private:
  explicit Pool(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// A connection borrowed from a pool; goes back to it when destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  friend class Pool;
  PooledConnection(std::shared_ptr<Pool::State> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point opened_at)
      : pool_(std::move(pool)), conn_(std::move(conn)), opened_at_(opened_at) {}
  void give_back();

  std::shared_ptr<Pool::State> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point opened_at_;
};

}  // namespace tamrix::db
