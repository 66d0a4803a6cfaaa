/*
 * Lends out SQLite connections from a bounded set and takes them back when a lease ends. acquire
 * reuses an idle connection, opens a new one while there is room, or waits on the condition
 * variable; give_back puts the connection in the idle queue or lets it close, then wakes one
 * waiter. Pool and leases share the State through a shared pointer, so a lease may outlive the
 * Pool. Opening, closing and rolling back happen outside the mutex to keep other threads moving.
 */
#include "db/pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace tamrix::db {

using Clock = std::chrono::steady_clock;

struct Pool::State {
  std::filesystem::path file;
  PoolOptions options;
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point opened_at;
    Clock::time_point idle_since;
  };
  mutable std::mutex mutex;
  std::condition_variable returned;
  std::deque<Idle> idle;  // most recently returned at the back
  // Also counts a slot reserved by acquire while its file is still being opened.
  std::size_t open = 0;   // idle plus leased
  bool closed = false;

  bool expired(const Idle& entry, Clock::time_point now) const {
    return now - entry.opened_at >= options.max_lifetime || now - entry.idle_since >= options.idle_timeout;
  }
  // Takes the expired idle connections out so they can be closed outside the lock.
  std::vector<std::unique_ptr<Connection>> take_expired(Clock::time_point now) {
    std::vector<std::unique_ptr<Connection>> out;
    for (auto it = idle.begin(); it != idle.end();) {
      if (expired(*it, now)) {
        out.push_back(std::move(it->conn));
        it = idle.erase(it);
        --open;
      } else {
        ++it;
      }
    }
    return out;
  }
};

Result<Pool> Pool::open(const std::filesystem::path& file, const PoolOptions& options) {
  auto state = std::make_shared<State>();
  state->file = file;
  state->options = options;
  // With a limit of zero, acquire could not open a replacement once the first connection had
  // expired.
  if (state->options.max_connections == 0) state->options.max_connections = 1;
  auto conn = Connection::open(file, options.connection);
  if (!conn) return failure(std::move(conn.error()));
  const auto now = Clock::now();
  state->idle.push_back({std::make_unique<Connection>(std::move(*conn)), now, now});
  state->open = 1;
  return Pool(std::move(state));
}

Pool::~Pool() { close(); }

Result<PooledConnection> Pool::acquire() {
  State& s = *state_;
  const auto deadline = Clock::now() + s.options.acquire_timeout;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (s.closed) return failure("attempted to acquire a connection on a closed pool");
    auto stale = s.take_expired(Clock::now());
    if (!stale.empty()) {
      lock.unlock();
      stale.clear();
      lock.lock();
      continue;
    }
    // Taking from the back reuses the most recently returned connection, so surplus ones stay at
    // the front and reach their idle timeout.
    if (!s.idle.empty()) {
      State::Idle entry = std::move(s.idle.back());
      s.idle.pop_back();
      return PooledConnection(state_, std::move(entry.conn), entry.opened_at);
    }
    if (s.open < s.options.max_connections) {
      ++s.open;  // reserve the slot while the file is opened outside the lock
      lock.unlock();
      auto conn = Connection::open(s.file, s.options.connection);
      lock.lock();
      if (!conn) {
        --s.open;
        // The reserved slot is free again, and a waiter may use it to try for itself.
        s.returned.notify_one();
        return failure(std::move(conn.error()));
      }
      return PooledConnection(state_, std::make_unique<Connection>(std::move(*conn)), Clock::now());
    }
    // A timeout counts as failure only if there is still neither an idle connection nor a free
    // slot; otherwise the loop goes round once more.
    if (s.returned.wait_until(lock, deadline) == std::cv_status::timeout && s.idle.empty() &&
        s.open >= s.options.max_connections) {
      return failure("pool timed out while waiting for an open connection");
    }
  }
}

void Pool::close() {
  if (!state_) return;
  std::deque<State::Idle> closing;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    closing.swap(state_->idle);
    // Leased connections stay counted until their leases end.
    state_->open -= closing.size();
  }
  state_->returned.notify_all();
}

std::size_t Pool::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

std::size_t Pool::idle_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle.size();
}

const std::filesystem::path& Pool::path() const { return state_->file; }

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    give_back();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    opened_at_ = other.opened_at_;
  }
  return *this;
}

PooledConnection::~PooledConnection() { give_back(); }

void PooledConnection::give_back() {
  if (!pool_ || !conn_) return;
  // The local pool pointer keeps the mutex and condition variable alive to the end, even if this
  // lease was the last owner.
  auto pool = std::move(pool_);
  auto conn = std::move(conn_);
  bool keep = true;
  // A connection whose rollback fails is not reused, so the next borrower does not inherit an open
  // transaction.
  if (conn->in_transaction()) keep = conn->exec("ROLLBACK").has_value() && !conn->in_transaction();
  const auto now = Clock::now();
  {
    std::lock_guard lock(pool->mutex);
    if (keep && !pool->closed && now - opened_at_ < pool->options.max_lifetime) {
      pool->idle.push_back({std::move(conn), opened_at_, now});
    } else {
      --pool->open;
    }
  }
  pool->returned.notify_one();
  // A connection not kept closes here, outside the pool's lock.
}

}  // namespace tamrix::db
