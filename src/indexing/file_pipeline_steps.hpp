// Step timing of the per-file pipeline: every named step is timed, logged when it starts and ends,
// and recorded in the file's list of timings, which the driver logs as one summary after the run.
//
// The list is reached through a per-thread slot that the driver fills for the duration of one run
// (ScopedIndexStepTimings); the pipeline runs on the driver's thread, so its timers find the list
// without it being passed down (a thread the run starts installs the driver's list for itself). A
// run without a list still works and records nothing.
//
// A timer that is destroyed before finish() was called records its step as not completed and logs
// a warning: the action failed, or the run was abandoned.
//
// Thread-safety: a list may be shared (appends take its lock); a timer belongs to one thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "media/index_records.hpp"

namespace tamrix::indexing {

class IndexStepTimings {
 public:
  void append(media::IndexStepTiming timing);
  std::vector<media::IndexStepTiming> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<media::IndexStepTiming> steps_;
};

// Installs `timings` as the current thread's list until destroyed (the previous one comes back).
class ScopedIndexStepTimings {
 public:
  explicit ScopedIndexStepTimings(std::shared_ptr<IndexStepTimings> timings);
  ~ScopedIndexStepTimings();
  ScopedIndexStepTimings(const ScopedIndexStepTimings&) = delete;
  ScopedIndexStepTimings& operator=(const ScopedIndexStepTimings&) = delete;

 private:
  std::shared_ptr<IndexStepTimings> previous_;
};

// The current thread's list (null when none), for a helper thread of the run to install as its own.
std::shared_ptr<IndexStepTimings> current_index_step_timings();

class IndexStepTimer {
 public:
  IndexStepTimer(std::string file, std::string step);
  ~IndexStepTimer();
  IndexStepTimer(IndexStepTimer&& other) noexcept;
  IndexStepTimer(const IndexStepTimer&) = delete;
  IndexStepTimer& operator=(const IndexStepTimer&) = delete;
  IndexStepTimer& operator=(IndexStepTimer&&) = delete;

  void finish();

 private:
  std::uint64_t elapsed_ms() const;

  std::string file_;
  std::string step_;
  std::chrono::steady_clock::time_point started_;
  bool completed_ = false;
  std::shared_ptr<IndexStepTimings> timings_;
};

// Logs "Index step started" and starts the clock.
IndexStepTimer start_index_step(const std::filesystem::path& file, std::string_view step);

// The compact JSON list of the timings in the order appended.
std::string index_step_timings_json(const std::vector<media::IndexStepTiming>& timings);

// "Index task duration summary: file=…, completed=…, total_elapsed_ms=…, steps_json=[…]" at debug.
void log_index_duration_summary(const std::filesystem::path& file, std::chrono::steady_clock::time_point started,
                                const IndexStepTimings* timings, bool completed);

}  // namespace tamrix::indexing
