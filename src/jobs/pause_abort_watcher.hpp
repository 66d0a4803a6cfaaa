// The watcher an executor runs beside a pipeline that takes a stop flag: every 100 ms it looks at the
// execution's pause and abort flags and raises the stop flag once either is raised. It ends when
// destroyed (at once, without waiting out the interval).
//
// Thread-safety: one watcher per run; its thread only reads the execution's flags.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tasks/task_queue.hpp"

namespace tamrix::jobs {

inline constexpr auto PAUSE_ABORT_WATCH_INTERVAL = std::chrono::milliseconds(100);

class PauseAbortWatcher {
 public:
  PauseAbortWatcher(const tasks::TaskExecutionContext& context, std::shared_ptr<std::atomic<bool>> stop)
      : thread_([this, context, stop] {
          std::unique_lock lock(mutex_);
          while (!done_) {
            if (context.pause->load() || context.abort->load()) stop->store(true);
            ready_.wait_for(lock, PAUSE_ABORT_WATCH_INTERVAL);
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
