#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "support/thread_pool.hpp"

using namespace tamrix;

namespace {

// How long a check waits for something that must happen before it counts as never happening; a
// correct pool gets there at once.
constexpr std::chrono::seconds ARRIVAL_LIMIT{60};

// Tasks that hold their thread until the test opens the gate, counted as they start and end.
class Gate {
 public:
  std::function<void()> held_task() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return open_; });
      ++finished_;
      changed_.notify_all();
    };
  }
  // False when `count` tasks have not all started within the limit.
  bool wait_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, ARRIVAL_LIMIT, [&] { return started_ >= count; });
  }
  bool wait_finished(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, ARRIVAL_LIMIT, [&] { return finished_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int started_ = 0;
  int finished_ = 0;
};

// Opens the gate when the test ends, failed or not, before the pool declared ahead of it is destroyed
// (which waits for the held tasks).
struct OpenAtEnd {
  Gate& gate;
  ~OpenAtEnd() { gate.open(); }
};

// Counts the threads that have run to their very end: a thread's thread_local objects are destroyed
// before a join of it returns.
std::atomic<int> threads_ended{0};
struct EndOfThread {
  bool used = false;
  ~EndOfThread() {
    if (used) ++threads_ended;
  }
};
thread_local EndOfThread end_of_thread;

// Waits, with the arrival limit, until `done` holds.
template <class F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + ARRIVAL_LIMIT;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

TEST(ThreadPool, RunsEveryTaskAndReturnsValues) {
  ThreadPool pool(3);
  std::vector<std::future<int>> futures;
  for (int i = 0; i < 100; ++i) futures.push_back(pool.submit([i] { return i * i; }));
  long sum = 0;
  for (auto& f : futures) sum += f.get();
  EXPECT_EQ(sum, 328350);
}

TEST(ThreadPool, AQuickTaskRunsWhileMoreTasksThanKeptThreadsAreBlocked) {
  for (const std::size_t kept : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
    SCOPED_TRACE("kept " + std::to_string(kept));
    const int blocked = static_cast<int>(std::max<std::size_t>(2, std::thread::hardware_concurrency())) + 3;
    Gate gate;
    ThreadPool pool(kept);
    const OpenAtEnd opened{gate};
    for (int i = 0; i < blocked; ++i) pool.post(gate.held_task());
    ASSERT_TRUE(gate.wait_started(blocked)) << "every blocked task runs at once";

    auto quick = pool.submit([] { return 42; });
    ASSERT_EQ(quick.wait_for(ARRIVAL_LIMIT), std::future_status::ready) << "the quick task waited behind them";
    EXPECT_EQ(quick.get(), 42);
    EXPECT_EQ(gate.finished(), 0) << "the quick task finished while all of them were still held";
    EXPECT_GE(pool.size(), static_cast<std::size_t>(blocked));

    gate.open();
    EXPECT_TRUE(gate.wait_finished(blocked));
  }
}

TEST(ThreadPool, SurplusThreadsEndWhenIdleWhileTheKeptOnesStay) {
  Gate gate;
  Gate again;
  ThreadPool pool(2, std::chrono::milliseconds(20));
  const OpenAtEnd opened{gate};
  const OpenAtEnd opened_again{again};
  for (int i = 0; i < 6; ++i) pool.post(gate.held_task());
  ASSERT_TRUE(gate.wait_started(6));
  EXPECT_EQ(pool.size(), 6u);
  gate.open();
  ASSERT_TRUE(gate.wait_finished(6));
  EXPECT_TRUE(eventually([&] { return pool.size() == 2; })) << "the pool still has " << pool.size() << " threads";

  // Retired threads are joined and the kept ones still answer; a burst starts new ones again.
  for (int i = 0; i < 4; ++i) pool.post(again.held_task());
  ASSERT_TRUE(again.wait_started(4));
  EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
  again.open();
  EXPECT_TRUE(again.wait_finished(4));
}

TEST(ThreadPool, ShutdownRunsQueuedTasksAndJoinsEveryThread) {
  threads_ended = 0;
  std::mutex mutex;
  std::set<std::thread::id> workers;
  const auto mark = [&] {
    end_of_thread.used = true;
    std::lock_guard lock(mutex);
    workers.insert(std::this_thread::get_id());
  };
  std::atomic<int> ran{0};
  std::atomic<int> follow_ups{0};
  Gate gate;
  std::optional<ThreadPool> pool(std::in_place, 1);
  const OpenAtEnd opened{gate};
  ThreadPool* running = &*pool;
  for (int i = 0; i < 5; ++i) {
    running->post([&, held = gate.held_task()] {
      mark();
      held();
      ++ran;
      // Work posted by a task while the pool shuts down still runs.
      running->post([&] {
        mark();
        ++follow_ups;
      });
    });
  }
  ASSERT_TRUE(gate.wait_started(5));
  gate.open();
  pool.reset();
  EXPECT_EQ(ran, 5);
  EXPECT_EQ(follow_ups, 5);
  std::lock_guard lock(mutex);
  EXPECT_EQ(threads_ended, static_cast<int>(workers.size())) << "every thread has ended once the pool is gone";
}

// A pool whose first thread cannot start refuses the task, and the refused task never runs afterwards:
// the caller was told it failed. Thread creation is made to fail by asking every new thread for a
// stack larger than the address space.
TEST(ThreadPool, APostThatCannotStartAThreadLeavesNothingQueued) {
  pthread_attr_t normal;
  ASSERT_EQ(pthread_getattr_default_np(&normal), 0);
  pthread_attr_t huge;
  ASSERT_EQ(pthread_getattr_default_np(&huge), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&huge, std::size_t{1} << 50), 0);

  std::atomic<bool> refused_ran{false};
  ThreadPool pool(1);
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  EXPECT_THROW(pool.post([&] { refused_ran = true; }), std::system_error);
  ASSERT_EQ(pthread_setattr_default_np(&normal), 0);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&normal);
  EXPECT_EQ(pool.size(), 0u);

  // Tasks start in submission order, so a refused task still queued would have run before this one.
  EXPECT_EQ(pool.submit([] { return 5; }).get(), 5);
  EXPECT_FALSE(refused_ran);
}
