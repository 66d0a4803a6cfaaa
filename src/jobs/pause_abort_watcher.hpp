// The watcher that turns a running execution's pause or abort flag into the stop flag of the
// pipeline it runs: it looks at both flags every 100 ms on a thread of its own and raises `stop`
// once either is raised. It ends when destroyed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

class PauseAbortWatcher {
 public:
  static constexpr auto WATCH_INTERVAL = std::chrono::milliseconds(100);

  PauseAbortWatcher(const tasks::TaskExecutionContext& context, std::shared_ptr<std::atomic<bool>> stop)
      : thread_([this, context, stop] {
          std::unique_lock lock(mutex_);
          while (!done_) {
            if (context.pause->load() || context.abort->load()) stop->store(true);
            ready_.wait_for(lock, WATCH_INTERVAL);
          }
        }) {}
  ~PauseAbortWatcher() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    thread_.join();
  }
  PauseAbortWatcher(const PauseAbortWatcher&) = delete;
  PauseAbortWatcher& operator=(const PauseAbortWatcher&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace tamrix::jobs
