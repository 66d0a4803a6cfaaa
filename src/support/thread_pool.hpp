// ThreadPool: the worker threads that run command bodies and other blocking work.
// A task never waits behind busy threads: when no thread is free, posting starts another, so any
// number of tasks run at once and blocking inside a task is allowed. Tasks start in submission
// order. Threads beyond the kept number end once they have had nothing to do for the idle limit.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace tamrix {

class ThreadPool {
 public:
  static constexpr std::chrono::milliseconds DEFAULT_IDLE_LIMIT{30'000};

  // Up to `kept` threads stay for the pool's life once started (0: one per hardware thread, at
  // least two); the others end after `idle_limit` without a task. Threads start on demand.
  explicit ThreadPool(std::size_t kept = 0, std::chrono::milliseconds idle_limit = DEFAULT_IDLE_LIMIT);
  // Finishes the queued tasks, then joins every thread.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Throws std::system_error, queueing nothing, when no thread runs and none can be started; with
  // threads running, a task that finds none free and cannot start another waits for one.
  void post(std::function<void()> task);

  template <class F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut;
  }

  // The threads alive now.
  std::size_t size() const;

  // The process-wide pool of the command runtime, created on first use.
  static ThreadPool& shared();

 private:
  void worker();
  // Ends the calling thread's membership; its handle waits in `ended_` to be joined.
  void retire();
  // Joins the threads that have retired since the last call.
  void join_ended();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  const std::size_t kept_;
  const std::chrono::milliseconds idle_limit_;
  // Threads that run no task: each takes one queued task before it waits again.
  std::size_t free_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::vector<std::thread> ended_;
};

}  // namespace tamrix
