// TaskQueue: the persistent queue every long job of the program runs through.
//
// A job is a row of task_executions (tasks/task_store.hpp). Enqueueing stores a pending row and
// hands its id to one dispatcher thread, which keeps the waiting ids in two first-in-first-out
// lists, one per lane (tasks/task_execution.hpp). A job starts when a permit is free (two in all)
// and nothing else runs in its lane; it then runs on a thread of its own through the handler
// registered for its task type, and the queue writes the final status from what the handler
// returned. The dispatcher looks at most at the two fronts of its lists per start, and reads
// each row once when it arrives and once before it starts, so a scan costs the same with one
// job waiting or a thousand.
//
// Pause and abort of a waiting job change its row at once. For a running job they raise a flag
// that the handler observes (directly, through the progress reporters or a watcher); the handler
// then returns a marker failure and the queue writes "paused" or "aborted" from the flag it raised,
// never from the failure's words. A handler that still succeeds after an abort ends "aborted". Starting a row is
// conditional on it still being pending, so a pause or abort that wins the race keeps the job from running at all.
// An abort that arrives once the row reads running but before the handler is called ends the run
// there; no handler hears of it, so the queue announces that "aborted" itself.
//
// Handlers run at least once: a job interrupted by the end of the process is pending again at the
// next start and runs from the beginning. Every executor must be safe to re-run: its writes are
// idempotent (replace, never append) and its temporary files are its own run's.
//
// Thread-safety: every operation may be called from any thread. Handlers are registered before
// the first id is queued and never removed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/pool.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::tasks {

struct TaskQueueConfig {
  std::size_t concurrency = 2;         // executions running at once (a 0 counts as 1)
  std::size_t channel_capacity = 128;  // ids handed over before enqueue waits (a 0 counts as 1)
  std::uint32_t pool_size = 4;         // database connections (at least concurrency + 1)
  // The application database; empty means the one in the storage folder.
  std::filesystem::path database_path;
  // Where the queue announces the one status change that no handler can: a run aborted before its
  // handler was called. None: nothing is announced.
  std::shared_ptr<records::EventSink> events;
  // Called on an execution's own thread once its row reads running, just before the queue looks at
  // the run's flags and calls its handler: a control request made here is one that arrived between
  // the two.
  std::function<void(std::int64_t id)> on_running;
};

// The flags of one running execution, shared by the queue, the handler and its reporters.
struct RunningExecutionControl {
  std::shared_ptr<std::atomic<bool>> pause = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
};

// What a handler receives. Copies share the pool and the flags.
struct TaskExecutionContext {
  TaskExecution execution;  // the row as re-read after it was marked running
  std::shared_ptr<db::Pool> pool;
  std::shared_ptr<std::atomic<bool>> pause;
  std::shared_ptr<std::atomic<bool>> abort;
};

// The stop asked of a run, as the failure (a marker text) its body returns to end there; nothing when
// neither flag is raised. With both asked the abort decides: an abort is final, a paused row would be
// resumed. A context without flags is never stopped.
Status stop_asked(const TaskExecutionContext& context);

struct TaskOutcome {
  std::optional<double> progress;  // 1.0 when absent
  std::optional<std::string> result_json;
};

// Runs one execution to its end on the calling thread: an outcome or a failure text (a marker one when stopped).
using TaskHandler = std::function<Result<TaskOutcome>(const TaskExecutionContext&)>;

// Whether a running execution of the type stops when its pause flag is raised. An executor that
// only looks at the abort flag is registered with Pausable::No, so a pause is refused instead of
// being accepted and never honoured.
enum class Pausable { Yes, No };

class TaskQueue;
Result<std::shared_ptr<TaskQueue>> init_task_queue(TaskQueueConfig config = {});

// Writes a running execution's progress (clamped to 0..1); never moves a finished row back.
Status update_task_progress(const TaskExecutionContext& context, double progress);

class TaskQueue {
 public:
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // A second registration under the same text replaces the first. Lookup is exact.
  void register_task_handler(std::string task_type, TaskHandler handler, Pausable pausable = Pausable::Yes);
  // Whether a running execution of the type may be asked to pause: false only for a type registered
  // with Pausable::No, whose running executions pause_execution refuses. A waiting execution of any
  // type can be paused.
  bool can_pause_running(std::string_view task_type) const;

  // Stores a pending row and queues its id; the new id.
  Result<std::int64_t> enqueue_task_execution(const NewTaskExecution& execution);

  // A pending row is paused at once. A running execution is asked to pause, and the answer waits
  // for its end (handlers look at the flag every 100 ms): success when it ended paused, otherwise the
  // refusal from the status it ended in, so no caller is told "paused" of a job that completed.
  Status pause_execution(std::int64_t id);
  Status abort_execution(std::int64_t id);
  Status resume_execution(std::int64_t id);
  Status delete_execution(std::int64_t id);
  Result<std::vector<TaskExecution>> list_executions();

  // Start-up: running rows of the previous process become pending, and every pending row is
  // queued in the order it was queued.
  Status resume_pending_task_executions();
  // The end of the process: nothing starts from now on, and a run that ends in a failure (a stop the
  // exit asked for) leaves its row running, so the next start runs it again as after a kill.
  // Completions, pauses and aborts are still written.
  void close_for_exit();

  const std::shared_ptr<db::Pool>& pool() const { return pool_; }
  // Blocks until the dispatcher has taken every queued id and started what it can.
  void wait_dispatched();
  // Blocks until, in addition, no execution runs.
  void wait_idle();
  // Executions started and not yet ended.
  std::size_t in_flight() const;

  struct Lists;

 private:
  friend Result<std::shared_ptr<TaskQueue>> init_task_queue(TaskQueueConfig config);
  TaskQueue(TaskQueueConfig config, std::shared_ptr<db::Pool> pool);

  Result<db::PooledConnection> connection();
  Status send(std::int64_t id, std::string_view verb);
  void dispatch_loop();
  void scan(std::unique_lock<std::mutex>& lock);
  void admit(std::int64_t id);
  void run_task_execution(std::int64_t id, TaskLane lane);
  void end_execution(TaskLane lane);
  Status fail_unloadable(std::int64_t id, const std::string& error);
  std::optional<RunningExecutionControl> control_of(std::int64_t id);

  TaskQueueConfig config_;
  std::shared_ptr<db::Pool> pool_;

  // Dispatcher state, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;      // the dispatcher: ids, a freed slot, or stop
  std::condition_variable room_;      // senders waiting for channel room
  std::condition_variable idle_;      // wait_dispatched
  std::deque<std::int64_t> channel_;  // ids not yet taken by the dispatcher
  bool slot_freed_ = false;
  bool stopping_ = false;
  std::atomic<bool> closed_for_exit_{false};
  bool scanning_ = false;
  std::size_t running_ = 0;
  std::map<TaskLane, std::size_t> lane_counts_;
  std::unique_ptr<Lists> waiting_;

  std::mutex controls_mutex_;
  std::map<std::int64_t, RunningExecutionControl> controls_;
  std::condition_variable controls_ended_;  // an entry left `controls_`

  struct Registration {
    std::shared_ptr<const TaskHandler> handler;
    Pausable pausable = Pausable::Yes;
  };
  mutable std::shared_mutex handlers_mutex_;
  std::map<std::string, Registration, std::less<>> handlers_;

  std::thread dispatcher_;
};

}  // namespace tamrix::tasks
