// Progress of a running execution: the fraction written into its row and announced to the
// interface as "task-execution-updated", and the turn of a raised pause or abort flag into the
// marker failure that ends the run.
//
// Reporters never wait for the database: row writes go to the shared thread pool, and a write
// that arrives after the final status changes nothing (the store only moves running rows).
// Forwarders take values from a pipeline's progress callback on any thread and handle them
// strictly in order on a thread of their own, so the pipeline is never slowed by a report.
//
// Thread-safety: reporters may be called from any thread; a forwarder's `send` too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::tasks {

// Emits "task-execution-updated" {taskId, progress, status "running"}; a failed emission is ignored.
void emit_task_progress(records::EventSink& sink, std::int64_t id, double progress);
// Emits "task-execution-updated" {taskId, progress 1.0, status "aborted"}, the announcement of a run
// that ended aborted; a failed emission is ignored.
void emit_task_aborted(records::EventSink& sink, std::int64_t id);

// Writes the fraction into the row off the calling thread; the result is dropped.
void spawn_progress_write(const TaskExecutionContext& context, double progress);

// done / total (capped at 1; a total of 0 counts as finished), announced and written. The pause
// marker when the pause flag is raised, else the abort marker when the abort flag is.
Status report_task_progress(const TaskExecutionContext& context, records::EventSink& sink, std::uint64_t done,
                            std::uint64_t total);

// An export pipeline's step: its percent / 100. Only the abort flag ends an export.
Status report_export_task_progress(const TaskExecutionContext& context, records::EventSink& sink,
                                   events::ShotExportProgressEvent progress);

// A pipeline's progress values, handled in order on the forwarder's own thread until it is closed.
class TaskProgressForwarder {
 public:
  enum class Kind {
    Percent,  // a whole percent: percent / 100, announced once written; ends early on abort
    Ratio,    // (done, total): done / total (0 for a total of 0), announced once written; ends early on abort
    Peak,     // a whole percent: the highest so far / 100, always announced
    Record,   // a fraction, written only
  };
  using Value = std::variant<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>, double>;

  TaskProgressForwarder(Kind kind, TaskExecutionContext context, records::EventSink* sink);
  // Closes and drains.
  ~TaskProgressForwarder();
  TaskProgressForwarder(const TaskProgressForwarder&) = delete;
  TaskProgressForwarder& operator=(const TaskProgressForwarder&) = delete;

  // Never waits. False, and the value is lost, once the forwarder has ended.
  bool send(Value value);
  // Handles what was sent, then ends; every value is recorded when this returns.
  void close();

 private:
  void run();
  void handle(const Value& value);

  Kind kind_;
  TaskExecutionContext context_;
  records::EventSink* sink_;
  std::uint32_t peak_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Value> values_;
  bool closed_ = false;
  std::thread thread_;
};

// The workspace index execution's reporter of "workspace-index-progress" payloads: each is
// announced as task progress and passed on unchanged, and its fraction is written through a
// recording forwarder. Steps are logged at debug level as they begin and end.
class IndexTaskProgress {
 public:
  IndexTaskProgress(TaskExecutionContext context, records::EventSink& sink);

  // The abort marker once the abort flag is raised (nothing is emitted then);
  // "Failed to forward index progress event: {error}" when the recorder has ended.
  Status forward(const events::WorkspaceIndexProgressEvent& payload);
  // Every fraction is written when this returns.
  void close() { recorder_.close(); }

 private:
  TaskExecutionContext context_;
  records::EventSink& sink_;
  TaskProgressForwarder recorder_;
  std::optional<std::string> step_;
  std::chrono::steady_clock::time_point step_started_{};
};

}  // namespace tamrix::tasks
