#include "support/thread_pool.hpp"

#include <algorithm>
#include <system_error>

namespace tamrix {

ThreadPool::ThreadPool(std::size_t kept, std::chrono::milliseconds idle_limit)
    : kept_(kept == 0 ? std::max<std::size_t>(2, std::thread::hardware_concurrency()) : kept),
      idle_limit_(idle_limit) {}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // Once stopping, no thread starts or retires: the lists hold every thread there will be.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
    for (auto& t : ended_) threads.push_back(std::move(t));
    ended_.clear();
  }
  for (auto& t : threads) t.join();
}

void ThreadPool::post(std::function<void()> task) {
  join_ended();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    if (queue_.size() > free_ && !stopping_) {
      try {
        threads_.emplace_back([this] { worker(); });
        ++free_;
      } catch (const std::system_error&) {
        // Out of threads: the task waits for a busy one to finish, which beats losing it. With no
        // thread at all nothing would run it before a later post starts one, long after the caller
        // was told that it failed: it leaves the queue with the failure.
        if (threads_.empty()) {
          queue_.pop_back();
          throw;
        }
      }
    }
  }
  ready_.notify_one();
}

std::size_t ThreadPool::size() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ThreadPool::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const bool woken = ready_.wait_for(lock, idle_limit_, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      if (stopping_) return;
      if (!woken && threads_.size() > kept_) return retire();
      continue;
    }
    {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      --free_;
      lock.unlock();
      task();
      // What the task holds (a command's reply among it) is let go of before the lock is taken again.
    }
    lock.lock();
    ++free_;
  }
}

void ThreadPool::retire() {
  --free_;
  const auto self = std::find_if(threads_.begin(), threads_.end(),
                                 [](const std::thread& t) { return t.get_id() == std::this_thread::get_id(); });
  ended_.push_back(std::move(*self));
  threads_.erase(self);
}

void ThreadPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

ThreadPool& ThreadPool::shared() {
  static ThreadPool pool;
  return pool;
}

}  // namespace tamrix
