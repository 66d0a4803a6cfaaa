/*
 * Carries the progress of running tasks to the interface as events and to the task store as
 * writes. The report functions check for a stop, emit on the calling thread and post the write to
 * the shared pool. TaskProgressForwarder instead queues values for its own thread, which writes
 * each one and may then emit it. IndexTaskProgress combines the two: it emits directly and leaves
 * the writes to a forwarder without a sink.
 */
#include "tasks/task_progress.hpp"

#include <algorithm>

#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/thread_pool.hpp"
#include "tasks/task_store.hpp"

namespace tamrix::tasks {

namespace {

void emit_task_updated(records::EventSink& sink, std::int64_t id, double progress, TaskStatus status) {
  const events::TaskExecutionUpdatedEvent payload{std::to_string(id), progress, std::string(task_status_name(status))};
  (void)sink.emit_json_text(events::task_execution_updated.name, records::write_text(payload));
}

}  // namespace

void emit_task_progress(records::EventSink& sink, std::int64_t id, double progress) {
  emit_task_updated(sink, id, progress, TaskStatus::Running);
}

void emit_task_aborted(records::EventSink& sink, std::int64_t id) {
  emit_task_updated(sink, id, 1.0, TaskStatus::Aborted);
}

void spawn_progress_write(const TaskExecutionContext& context, double progress) {
  // The context is captured by copy because the caller may have returned before the pool runs
  // this. The result is dropped, so a failed write does not fail the task.
  ThreadPool::shared().post([context, progress] { (void)update_task_progress(context, progress); });
}

Status report_task_progress(const TaskExecutionContext& context, records::EventSink& sink, std::uint64_t done,
                            std::uint64_t total) {
  if (auto stopped = stop_asked(context); !stopped) return stopped;
  // A total of zero counts as finished, which also avoids dividing by zero. 3 of 4 gives 0.75, and
  // 7 of 5 is held at 1.0.
  const double progress = total == 0 ? 1.0 : std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
  emit_task_progress(sink, context.execution.id, progress);
  spawn_progress_write(context, progress);
  return {};
}

Status report_export_task_progress(const TaskExecutionContext& context, records::EventSink& sink,
                                   events::ShotExportProgressEvent progress) {
  // Only the abort flag is looked at here, so a pause request does not end the export through this
  // call.
  if (context.abort->load()) return failure(std::string(TASK_ABORTED_MARKER));
  const double fraction = progress.progress_percent / 100.0;
  emit_task_progress(sink, context.execution.id, fraction);
  spawn_progress_write(context, fraction);
  return {};
}

// The new thread enters run() at once and uses the other members, so they must be declared before
// thread_ in the class: declaration order, not this list, decides what is built first. A null sink
// means that no events are sent.
TaskProgressForwarder::TaskProgressForwarder(Kind kind, TaskExecutionContext context, records::EventSink* sink)
    : kind_(kind), context_(std::move(context)), sink_(sink), thread_([this] { run(); }) {}

TaskProgressForwarder::~TaskProgressForwarder() { close(); }

bool TaskProgressForwarder::send(Value value) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  values_.push_back(std::move(value));
  ready_.notify_one();
  return true;
}

// Values already queued are normally still handled before the thread ends. The lock must be
// released before the join, because run() needs it to see closed_. A later call finds nothing to
// join and returns.
void TaskProgressForwarder::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_one();
  }
  if (thread_.joinable()) thread_.join();
}

void TaskProgressForwarder::run() {
  for (;;) {
    Value value;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return closed_ || !values_.empty(); });
      // Waking with an empty queue means closed_ is set and nothing is left to handle.
      if (values_.empty()) return;
      value = std::move(values_.front());
      values_.pop_front();
    }
    // Setting closed_ makes the next send return false, which tells the producer that the thread
    // has ended. The Peak and Record kinds carry on through an abort and drain their queue.
    if ((kind_ == Kind::Percent || kind_ == Kind::Ratio) && context_.abort->load()) {
      // Ends early: later values are dropped, and so are the ones still waiting.
      std::lock_guard lock(mutex_);
      closed_ = true;
      values_.clear();
      return;
    }
    // Runs without the lock, so senders do not wait for the store write.
    handle(value);
  }
}

void TaskProgressForwarder::handle(const Value& value) {
  double progress = 0;
  if (const auto* percent = std::get_if<std::uint32_t>(&value)) {
    // Peak never goes back: 40 followed by 25 still reports 0.4, while Percent would report 0.25.
    if (kind_ == Kind::Peak) {
      peak_ = std::max(peak_, *percent);
      progress = peak_ / 100.0;
    } else {
      progress = *percent / 100.0;
    }
  } else if (const auto* ratio = std::get_if<std::pair<std::uint32_t, std::uint32_t>>(&value)) {
    progress = ratio->second == 0 ? 0.0 : static_cast<double>(ratio->first) / ratio->second;
  } else {
    progress = std::get<double>(value);
  }
  const bool written = static_cast<bool>(update_task_progress(context_, progress));
  if (kind_ == Kind::Record || sink_ == nullptr) return;
  // Peak emits even when the write failed; Percent and Ratio emit only what was stored.
  if (written || kind_ == Kind::Peak) emit_task_progress(*sink_, context_.execution.id, progress);
}

// context_ copies the parameter and recorder_ then moves from it, so context_ must be declared
// before recorder_ in the class.
IndexTaskProgress::IndexTaskProgress(TaskExecutionContext context, records::EventSink& sink)
    : context_(context), sink_(sink), recorder_(TaskProgressForwarder::Kind::Record, std::move(context), nullptr) {}

Status IndexTaskProgress::forward(const events::WorkspaceIndexProgressEvent& payload) {
  if (context_.abort->load()) return failure(std::string(TASK_ABORTED_MARKER));
  const std::int32_t percent = std::clamp(payload.progress_percent, 0, 100);
  const std::string step = payload.current_step_label.value_or(payload.phase);
  // step_ is empty at first, so the first event logs only a start. Later a step is logged as
  // completed when an event names a different one.
  if (step_ != step) {
    const auto now = std::chrono::steady_clock::now();
    const std::string id = std::to_string(context_.execution.id);
    if (step_) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - step_started_).count();
      log::debug("tamrix_core::task_queue", "Workspace index task step completed: task_id=" + id + ", step=" + *step_ +
                                                ", elapsed_ms=" + std::to_string(elapsed));
    }
    step_ = step;
    step_started_ = now;
    log::debug("tamrix_core::task_queue", "Workspace index task step started: task_id=" + id + ", step=" + step +
                                              ", file=" + payload.current_file_path.value_or("") +
                                              ", media_type=" + payload.current_media_type.value_or("") +
                                              ", progress_percent=" + std::to_string(percent));
  }
  // The task event and the stored value use the clamped percent, so 130 becomes 1.0; the index
  // event carries the payload as it came.
  emit_task_progress(sink_, context_.execution.id, percent / 100.0);
  (void)sink_.emit_json_text(events::workspace_index_progress.name, records::write_text(payload));
  if (!recorder_.send(percent / 100.0))
    return failure(std::string("Failed to forward index progress event: the progress recorder has ended"));
  return {};
}

}  // namespace tamrix::tasks
