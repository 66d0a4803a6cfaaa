/*
 * Measures named steps and gathers their durations in a list found through a thread-local pointer.
 * A timer takes its own shared reference to that list when it is built, so the list has to be
 * installed before the timer is created; swapping the slot later does not redirect a running
 * timer. A timer ends through finish() or through its destructor, and one flag decides which of
 * them records the entry. The summary works on a copy of the list.
 */
#include "indexing/file_pipeline_steps.hpp"

#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"

namespace tamrix::indexing {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_lib::indexes_management::pipeline";

thread_local std::shared_ptr<IndexStepTimings> current_timings;

std::uint64_t whole_ms_since(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  // Without this guard a start later than now would give a negative count, which the unsigned cast
  // turns into a huge number.
  if (now < start) return 0;
  // The cast to milliseconds truncates, so a step of 1.9 ms is recorded as 1.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

}  // namespace

void IndexStepTimings::append(media::IndexStepTiming timing) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(timing));
}

std::vector<media::IndexStepTiming> IndexStepTimings::snapshot() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so later appends do not touch what the caller
  // holds.
  return steps_;
}

// The replaced list is kept for the destructor, so nested scopes must end in reverse order and on
// the thread that made them.
ScopedIndexStepTimings::ScopedIndexStepTimings(std::shared_ptr<IndexStepTimings> timings)
    : previous_(std::exchange(current_timings, std::move(timings))) {}

ScopedIndexStepTimings::~ScopedIndexStepTimings() { current_timings = std::move(previous_); }

std::shared_ptr<IndexStepTimings> current_index_step_timings() { return current_timings; }

IndexStepTimer::IndexStepTimer(std::string file, std::string step)
    : file_(std::move(file)),
      step_(std::move(step)),
      started_(std::chrono::steady_clock::now()),
      timings_(current_timings) {}

// Marks the source as completed so that its destructor stays silent; the start time is carried
// over and the clock runs on.
IndexStepTimer::IndexStepTimer(IndexStepTimer&& other) noexcept
    : file_(std::move(other.file_)),
      step_(std::move(other.step_)),
      started_(other.started_),
      completed_(std::exchange(other.completed_, true)),
      timings_(std::move(other.timings_)) {}

std::uint64_t IndexStepTimer::elapsed_ms() const { return whole_ms_since(started_); }

void IndexStepTimer::finish() {
  if (completed_) return;
  // Set before logging and appending, so the destructor cannot add a second entry for the step
  // even if one of them throws.
  completed_ = true;
  const std::uint64_t elapsed = elapsed_ms();
  log::debug(LOG_TARGET,
             "Index step completed: step=" + step_ + ", file=" + file_ + ", elapsed_ms=" + std::to_string(elapsed));
  if (timings_) timings_->append({step_, elapsed, true});
}

IndexStepTimer::~IndexStepTimer() {
  if (completed_) return;
  const std::uint64_t elapsed = elapsed_ms();
  log::warn(LOG_TARGET, "Index step did not complete: step=" + step_ + ", file=" + file_ +
                            ", elapsed_ms=" + std::to_string(elapsed));
  if (timings_) timings_->append({step_, elapsed, false});
}

IndexStepTimer start_index_step(const std::filesystem::path& file, std::string_view step) {
  std::string text = fs::path_text(file);
  log::debug(LOG_TARGET, "Index step started: step=" + std::string(step) + ", file=" + text);
  return IndexStepTimer(std::move(text), std::string(step));
}

std::string index_step_timings_json(const std::vector<media::IndexStepTiming>& timings) {
  return records::write_text(timings);
}

void log_index_duration_summary(const std::filesystem::path& file, std::chrono::steady_clock::time_point started,
                                const IndexStepTimings* timings, bool completed) {
  const std::string steps = timings ? index_step_timings_json(timings->snapshot()) : "[]";
  log::debug(LOG_TARGET, "Index task duration summary: file=" + fs::path_text(file) +
                             ", completed=" + (completed ? "true" : "false") +
                             ", total_elapsed_ms=" + std::to_string(whole_ms_since(started)) + ", steps_json=" + steps);
}

}  // namespace tamrix::indexing
