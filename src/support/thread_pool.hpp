// ThreadPool: the fixed set of worker threads that runs command bodies and other blocking work.
// Tasks run in submission order as threads free up; blocking inside a task is allowed. Thread-safe.
#pragma once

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
  // `threads` of 0 means one per hardware thread (at least two).
  explicit ThreadPool(std::size_t threads = 0);
  // Finishes the queued tasks, then joins the threads.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> task);

  template <class F>
  auto submit(F&& f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut;
  }

  std::size_t size() const { return threads_.size(); }

  // The process-wide pool of the command runtime, created on first use.
  static ThreadPool& shared();

 private:
  void worker();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tamrix
