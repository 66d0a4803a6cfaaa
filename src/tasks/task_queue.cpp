/*
 * Takes jobs from a stored row to a final status: ids travel from `send` through a bounded channel
 * to one dispatcher thread, which sorts them into lanes and starts each job on a detached thread.
 * Three locks divide the state: `mutex_` covers the channel, counts and dispatcher flags,
 * `controls_mutex_` the stop flags of started runs, and `handlers_mutex_` the registered handlers.
 * The row in the database is the authority throughout, so an id in memory is only a hint that is
 * checked against its row before anything runs. Control operations read the row, write on
 * condition of the status they read, and look again when the write changed nothing.
 */
#include "tasks/task_queue.hpp"

#include <algorithm>
#include <exception>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "i18n/messages.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "tasks/task_progress.hpp"
#include "tasks/task_store.hpp"

namespace tamrix::tasks {
namespace {

constexpr std::string_view TARGET = "tamrix_core::task_queue";
// How often a control operation re-reads a row whose status changed under it.
constexpr int CONTROL_ATTEMPTS = 4;

std::string task_execution_text(std::int64_t id, std::string_view tail) {
  return "Task execution " + std::to_string(id) + std::string(tail);
}
std::string not_found(std::int64_t id) { return task_execution_text(id, " was not found"); }

}  // namespace

// The waiting ids, one first-in-first-out list per lane. Each entry keeps the order it arrived
// in, so that with a single permit the earliest startable job goes first. Only the dispatcher
// thread touches them.
struct TaskQueue::Lists {
  struct Entry {
    std::int64_t id;
    // Arrival number across all lanes, so the fronts of two lanes can be compared by age.
    std::uint64_t seq;
  };
  std::map<TaskLane, std::deque<Entry>> lanes;
  std::set<std::int64_t> ids;
  std::uint64_t next_seq = 0;

  // An id that is already waiting keeps its first place. If job 7 is paused and resumed while
  // still in its list, it is sent a second time, and that second arrival is dropped here.
  void push(TaskLane lane, std::int64_t id) {
    if (!ids.insert(id).second) return;
    lanes[lane].push_back({id, next_seq++});
  }
  // The lane must not be empty. The id leaves the set as well, otherwise a later resume of the
  // same job would be taken for a duplicate and never start.
  void pop(TaskLane lane) {
    ids.erase(lanes[lane].front().id);
    lanes[lane].pop_front();
  }
};

Result<std::shared_ptr<TaskQueue>> init_task_queue(TaskQueueConfig config) {
  // Zeros are raised to 1 because a limit of 0 would block for good: `scan` would never find a
  // permit and `send` would never find room.
  config.concurrency = std::max<std::size_t>(config.concurrency, 1);
  config.channel_capacity = std::max<std::size_t>(config.channel_capacity, 1);
  config.pool_size = std::max<std::uint32_t>(config.pool_size, 1);
  if (config.database_path.empty()) config.database_path = db::app_database_path();
  if (auto st = db::ensure_database_parent_dir(config.database_path); !st) return failure(st.error());
  const std::string url = db::sqlite_url(config.database_path);
  // The application schema holds task_executions together with the tables its foreign keys name.
  if (auto ready = db::initialize_database(config.database_path, db::schema_script(db::DatabaseKind::Application));
      !ready)
    return failure("Failed to ensure task_executions table: " + ready.error());
  db::PoolOptions options;
  // Keeps at least one connection more than there can be executions. The defaults give max(4, 2 +
  // 1) = 4; a concurrency of 6 gives max(4, 7) = 7.
  options.max_connections = std::max<std::size_t>(config.pool_size, config.concurrency + 1);
  options.connection = db::database_open_options();
  auto pool = db::Pool::open(config.database_path, options);
  if (!pool) return failure("Failed to open task queue database " + url + ": " + pool.error());
  auto shared_pool = std::make_shared<db::Pool>(std::move(*pool));
  std::shared_ptr<TaskQueue> queue(new TaskQueue(std::move(config), std::move(shared_pool)));
  // Started only once the queue is fully built. The thread holds a plain pointer, since a shared
  // one would keep the queue alive and its destructor, which joins this thread, would never run.
  queue->dispatcher_ = std::thread([q = queue.get()] { q->dispatch_loop(); });
  return queue;
}

TaskQueue::TaskQueue(TaskQueueConfig config, std::shared_ptr<db::Pool> pool)
    : config_(std::move(config)), pool_(std::move(pool)), waiting_(std::make_unique<Lists>()) {}

// The order matters: the dispatcher is joined first so that no further execution can start, and
// only then is the running count awaited. No stop flag is raised here, so destruction lasts as
// long as the running handlers do.
TaskQueue::~TaskQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Senders blocked on a full channel wake up too and return their shut-down failure.
  room_.notify_all();
  if (dispatcher_.joinable()) dispatcher_.join();
  // Running executions hold no reference to the queue; wait for them to leave it.
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

void TaskQueue::register_task_handler(std::string task_type, TaskHandler handler, Pausable pausable) {
  std::unique_lock lock(handlers_mutex_);
  // The handler is held by shared pointer so that a run which has already fetched it keeps its own
  // copy alive when the type is registered again.
  handlers_[std::move(task_type)] = {std::make_shared<const TaskHandler>(std::move(handler)), pausable};
}

bool TaskQueue::can_pause_running(std::string_view task_type) const {
  std::shared_lock lock(handlers_mutex_);
  const auto it = handlers_.find(task_type);
  // An unknown type counts as pausable; only an explicit `Pausable::No` refuses.
  return it == handlers_.end() || it->second.pausable == Pausable::Yes;
}

Result<db::PooledConnection> TaskQueue::connection() { return pool_->acquire(); }

// Blocks while the channel is full, so callers must not hold a pooled connection: the dispatcher
// needs connections to take ids in and make room. On shutdown the id is not queued, but its row
// stays as it was stored.
Status TaskQueue::send(std::int64_t id, std::string_view verb) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopping_ || channel_.size() < config_.channel_capacity; });
  if (stopping_)
    return failure("Task queue is shut down; task " + std::to_string(id) + " was not " + std::string(verb));
  channel_.push_back(id);
  wake_.notify_one();
  return {};
}

Result<std::int64_t> TaskQueue::enqueue_task_execution(const NewTaskExecution& execution) {
  NewTaskExecution row = execution;
  row.task_type = std::string(text::trim(row.task_type));
  if (row.task_type.empty()) return failure("Task type cannot be empty");
  auto now = time::unix_seconds_checked();
  if (!now) return failure(now.error());
  // Placeholder only; the inner scope either overwrites it or returns. That scope gives the
  // connection back before `send`, which may wait.
  Result<std::int64_t> id = failure("");
  {
    auto conn = connection();
    if (!conn) return failure("Failed to insert task execution: " + conn.error());
    id = insert_task_execution(**conn, row, *now);
  }
  if (!id) return id;
  if (auto st = send(*id, "scheduled"); !st) return failure(st.error());
  return id;
}

// ---- dispatcher ----------------------------------------------------------------------------

void TaskQueue::dispatch_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !channel_.empty() || slot_freed_; });
    if (stopping_) break;
    // Cleared before the scan, not after it: a run that ends during the scan sets it again and so
    // earns another round. Clearing it afterwards would lose that slot until the next id arrived.
    slot_freed_ = false;
    std::deque<std::int64_t> arrived;
    // Takes the whole batch at once, which empties the channel and lets every waiting sender try
    // again.
    arrived.swap(channel_);
    room_.notify_all();
    // Raised before the lock is released. From here the ids are in neither the channel nor a
    // started run, and without this flag `wait_dispatched` would take the empty channel for a
    // finished round.
    scanning_ = true;
    lock.unlock();
    for (std::int64_t id : arrived) admit(id);
    lock.lock();
    scan(lock);
    scanning_ = false;
    idle_.notify_all();
  }
  // Waiting ids are dropped; their rows stay pending for the next start.
}

Status TaskQueue::fail_unloadable(std::int64_t id, const std::string& error) {
  log::error(TARGET, "Task execution " + std::to_string(id) + " cannot be loaded: " + error);
  auto now = time::unix_seconds_checked();
  if (!now) return failure(now.error());
  auto conn = connection();
  if (!conn) return failure(conn.error());
  // Names pending as the expected status, so a row that was paused or aborted in the meantime is
  // not turned into a failure.
  auto marked = mark_task_failed(**conn, id, error, TaskStatus::Pending, *now);
  if (!marked) return failure(marked.error());
  return {};
}

// Runs on the dispatcher thread without `mutex_`, since it reads the database. The row is needed
// for its task type, which decides the lane. A row that is no longer pending is dropped, and a
// later resume sends its id again.
void TaskQueue::admit(std::int64_t id) {
  Result<std::optional<TaskExecution>> row = failure("");
  {
    auto conn = connection();
    row = conn ? load_task_execution(**conn, id) : failure(conn.error());
  }
  if (!row) {
    // A row that cannot be read would otherwise stay pending forever and be retried at every start.
    if (auto st = fail_unloadable(id, row.error()); !st) log::error(TARGET, st.error());
    return;
  }
  if (!*row || (*row)->status != TaskStatus::Pending) return;
  waiting_->push(task_lane((*row)->task_type), id);
}

// Starts jobs until no permit is free or no lane can start one. The lock is held on entry and on
// return but released around the row read. With two permits, lane A holding arrivals 3 and 4 and
// lane B holding 5, it starts 3, skips 4 because A is now busy, and starts 5.
void TaskQueue::scan(std::unique_lock<std::mutex>& lock) {
  for (;;) {
    if (running_ >= config_.concurrency || closed_for_exit_) return;
    std::optional<TaskLane> next;
    for (auto& [lane, list] : waiting_->lanes) {
      if (list.empty() || lane_counts_.contains(lane)) continue;
      if (!next || list.front().seq < waiting_->lanes[*next].front().seq) next = lane;
    }
    if (!next) return;
    const std::int64_t id = waiting_->lanes[*next].front().id;
    // The choice made above survives the unlocked stretch: only this thread changes the waiting
    // lists or raises the counts, so meanwhile permits and lanes can only become free.
    lock.unlock();
    Result<std::optional<TaskExecution>> row = failure("");
    {
      auto conn = connection();
      row = conn ? load_task_execution(**conn, id) : failure(conn.error());
    }
    if (!row)
      if (auto st = fail_unloadable(id, row.error()); !st) log::error(TARGET, st.error());
    lock.lock();
    // Popped whatever the read gave. An entry left at the front would be picked again on the next
    // turn of this loop.
    waiting_->pop(*next);
    // Paused, aborted, deleted and already started rows leave the list here.
    if (!row || !*row || (*row)->status != TaskStatus::Pending) continue;
    // Counted before the thread exists, so the next turn already sees the lane as busy and the
    // destructor waits for this run.
    ++running_;
    ++lane_counts_[*next];
    // Detached because nobody joins it; `running_` is what shutdown waits on instead.
    std::thread([this, id, lane = *next] { run_task_execution(id, lane); }).detach();
  }
}

void TaskQueue::end_execution(TaskLane lane) {
  std::lock_guard lock(mutex_);
  // The entry is erased at zero rather than kept, because `scan` treats the mere presence of a
  // lane as busy.
  if (auto it = lane_counts_.find(lane); it != lane_counts_.end() && --it->second == 0) lane_counts_.erase(it);
  --running_;
  slot_freed_ = true;
  // Notified with the lock still held, so a destructor waiting for the last run cannot proceed and
  // destroy the condition variables before both calls are made.
  wake_.notify_one();
  idle_.notify_all();
}

void TaskQueue::close_for_exit() {
  std::lock_guard lock(mutex_);
  // The flag is atomic because `run_task_execution` reads it without `mutex_`.
  closed_for_exit_ = true;
}

std::size_t TaskQueue::in_flight() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void TaskQueue::wait_dispatched() {
  std::unique_lock lock(mutex_);
  // An id counts as dispatched once it has left the channel and the round that took it is over. A
  // freed slot also counts as work left, since another waiting job may start in it.
  idle_.wait(lock, [&] { return channel_.empty() && !scanning_ && !slot_freed_; });
}

void TaskQueue::wait_idle() {
  std::unique_lock lock(mutex_);
  // Between two jobs of one lane the running count can touch 0. `end_execution` sets `slot_freed_`
  // under the same lock, so this wait does not return in that gap.
  idle_.wait(lock, [&] { return running_ == 0 && channel_.empty() && !scanning_ && !slot_freed_; });
}

// ---- one execution -------------------------------------------------------------------------

void TaskQueue::run_task_execution(std::int64_t id, TaskLane lane) {
  std::optional<std::string> failed;  // the execution's failure (step 8)
  // The status the row should still have if a failure must be written: pending until the row is
  // marked running, running after that.
  TaskStatus failed_from = TaskStatus::Pending;
  bool control_inserted = false;
  // The body is a lambda so that each early return leaves only the body; the failure write, the
  // removal of the flags and the release of the lane below still follow.
  [&] {
    std::optional<TaskExecution> row;
    std::shared_ptr<const TaskHandler> handler;
    {
      auto conn = connection();
      if (!conn) return void(failed = conn.error());
      auto loaded = load_task_execution(**conn, id);
      if (!loaded) return void(failed = loaded.error());
      if (!*loaded || (*loaded)->status != TaskStatus::Pending) return;
      row = std::move(*loaded);
    }
    {
      std::shared_lock lock(handlers_mutex_);
      if (auto it = handlers_.find(row->task_type); it != handlers_.end()) handler = it->second.handler;
    }
    if (!handler) return void(failed = i18n::tr("rust.task.error.handler_missing", {{"task_type", row->task_type}}));

    // The control entry exists before the row reads "running", so a pause or abort that sees the
    // row running always finds the flags to raise.
    RunningExecutionControl control;
    {
      std::lock_guard lock(controls_mutex_);
      controls_[id] = control;
    }
    control_inserted = true;
    auto now = time::unix_seconds_checked();
    if (!now) return void(failed = now.error());
    // Shares the flag objects stored in `controls_`, so a flag raised through the map is the one
    // the handler reads.
    TaskExecutionContext context{{}, pool_, control.pause, control.abort};
    {
      auto conn = connection();
      if (!conn) return void(failed = conn.error());
      auto started = mark_task_running(**conn, id, *now);
      if (!started) return void(failed = started.error());
      // A pause, abort or delete reached the row first: the job does not run.
      if (!*started) return;
      failed_from = TaskStatus::Running;
      // Read again so that the handler gets the row as it stands after the start, not the pending
      // one loaded above.
      auto reread = load_task_execution(**conn, id);
      if (!reread) return void(failed = reread.error());
      if (!*reread) return void(failed = task_execution_text(id, " disappeared before start"));
      context.execution = std::move(**reread);
    }

    if (config_.on_running) config_.on_running(id);
    // Starts out as the pause marker, which is the outcome that stands when pause was raised
    // before the handler could be called.
    Result<TaskOutcome> outcome = failure(std::string(TASK_PAUSED_MARKER));
    // Remembered now because the flag may also rise later, while the handler runs; only an abort
    // seen here means that no handler was called.
    const bool aborted_before_start = control.abort->load();
    if (aborted_before_start) {
      outcome = failure(std::string(TASK_ABORTED_MARKER));
    } else if (!control.pause->load()) {
      // An exception leaving a detached thread would terminate the process, so it becomes an
      // ordinary failure text.
      try {
        outcome = (*handler)(context);
      } catch (const std::exception& e) {
        outcome = failure(std::string("Task handler failed: ") + e.what());
      } catch (...) {
        outcome = failure(std::string("Task handler failed"));
      }
    }
    handler.reset();

    auto end = time::unix_seconds_checked();
    if (!end) return void(failed = end.error());
    auto conn = connection();
    if (!conn) return void(failed = conn.error());
    // What was asked of the run decides, never the words it ended with: a stop travels up through
    // pipelines that pass it on as their own failure, sometimes inside a longer text.
    Result<bool> written = false;
    // The order of these cases sets the precedence. Abort beats success, so a handler that returns
    // an outcome after an abort still ends aborted. Success beats pause, so one that finishes
    // despite a raised pause flag ends completed, with progress 1.0 if it gave none.
    if (control.abort->load()) {
      written = mark_task_aborted(**conn, id, TaskStatus::Running, *end);
    } else if (outcome) {
      written = mark_task_completed(**conn, id, outcome->result_json, outcome->progress.value_or(1.0), *end);
    } else if (control.pause->load()) {
      written = mark_task_paused(**conn, id, TaskStatus::Running, *end);
    } else if (closed_for_exit_) {
      // Nothing is written and `written` stays false, so the row keeps its running status for the
      // start-up recovery to pick up.
      log::info(TARGET,
                "Task execution " + std::to_string(id) + " stopped by the exit; it runs again at the next start");
    } else {
      written = mark_task_failed(**conn, id, outcome.error(), TaskStatus::Running, *end);
    }
    if (!written) failed = written.error();
    // A deleted row changed nothing and has nothing to announce.
    if (aborted_before_start && written && *written && config_.events) emit_task_aborted(*config_.events, id);
  }();

  // Covers failures of the queue's own steps, such as a missing handler, no connection or a failed
  // final write. A handler's failure was already written above. This is one last attempt, and its
  // result is dropped.
  if (failed) {
    log::warn(TARGET, "Task execution " + std::to_string(id) + " failed: " + *failed);
    if (auto now = time::unix_seconds_checked(); now)
      if (auto conn = connection(); conn) (void)mark_task_failed(**conn, id, *failed, failed_from, *now);
  }
  // Only a run that entered its flags removes them. This comes after the final status is written,
  // so a pause waiting for the entry to vanish then reads the row as the run left it.
  if (control_inserted) {
    {
      std::lock_guard lock(controls_mutex_);
      controls_.erase(id);
    }
    controls_ended_.notify_all();
  }
  // Must be the last use of the queue: once the count reaches 0 the destructor may finish.
  end_execution(lane);
}

// ---- control -------------------------------------------------------------------------------

std::optional<RunningExecutionControl> TaskQueue::control_of(std::int64_t id) {
  // Returns a copy whose pointers share the flags, so they can be raised without the lock and even
  // after the entry has been removed.
  std::lock_guard lock(controls_mutex_);
  auto it = controls_.find(id);
  if (it == controls_.end()) return std::nullopt;
  return it->second;
}

namespace {

// Reads the row for a control operation: the row, or the operation's failure text.
Result<TaskExecution> row_for_control(db::Pool& pool, std::int64_t id) {
  // The connection is released on return, so `pause_execution` does not occupy one while it waits
  // for a run to end.
  auto conn = pool.acquire();
  if (!conn) return failure(task_execution_text(id, "") + ": " + conn.error());
  auto row = load_task_execution(**conn, id);
  if (!row) return failure(row.error());
  if (!*row) return failure(not_found(id));
  return std::move(**row);
}

// Runs a conditional write with a fresh clock reading and connection.
template <class Write>
Result<bool> write_now(db::Pool& pool, Write&& write) {
  auto now = time::unix_seconds_checked();
  if (!now) return failure(now.error());
  auto conn = pool.acquire();
  if (!conn) return failure(conn.error());
  return write(**conn, *now);
}

}  // namespace

Status TaskQueue::pause_execution(std::int64_t id) {
  // A conditional write that changes nothing means the row moved on meanwhile: look again.
  for (int attempt = 0; attempt < CONTROL_ATTEMPTS; ++attempt) {
    auto row = row_for_control(*pool_, id);
    if (!row) return failure(row.error());
    auto to = move_task_status(id, row->status, TaskMove::Pause);
    if (!to) return failure(std::move(to.error()));
    // The row already has the status asked for, either from the start or because the run awaited
    // in an earlier turn ended paused.
    if (*to == row->status) return {};
    if (row->status == TaskStatus::Running) {
      if (!can_pause_running(row->task_type))
        return failure(i18n::tr("rust.task.error.cannot_pause", {{"task_type", row->task_type}}));
      auto control = control_of(id);
      if (!control) return failure(task_execution_text(id, " is not pausable"));
      control->pause->store(true);
      // The handler may have looked at the flag for the last time already and complete anyway:
      // the row's status once the execution has ended is the answer.
      {
        std::unique_lock lock(controls_mutex_);
        controls_ended_.wait(lock, [&] {
          const auto it = controls_.find(id);
          // Compares the flag object as well as the id: if the job was resumed and started again
          // before this thread woke, the entry belongs to a new run and the awaited one has ended.
          return it == controls_.end() || it->second.pause != control->pause;
        });
      }
      continue;
    }
    auto changed = write_now(
        *pool_, [&](db::Connection& c, std::int64_t now) { return mark_task_paused(c, id, row->status, now); });
    if (!changed) return failure(changed.error());
    if (*changed) return {};
  }
  return failure(task_execution_text(id, " is not pausable"));
}

Status TaskQueue::abort_execution(std::int64_t id) {
  for (int attempt = 0; attempt < CONTROL_ATTEMPTS; ++attempt) {
    auto row = row_for_control(*pool_, id);
    if (!row) return failure(row.error());
    auto to = move_task_status(id, row->status, TaskMove::Abort);
    if (!to) return failure(std::move(to.error()));
    if (*to == row->status) return {};
    if (row->status == TaskStatus::Running) {
      auto control = control_of(id);
      if (!control) return failure(task_execution_text(id, " is not abortable"));
      // Returns as soon as the flag is up, unlike a pause: the caller learns that the abort was
      // asked for, not that the run has ended.
      control->abort->store(true);
      return {};
    }
    auto changed = write_now(
        *pool_, [&](db::Connection& c, std::int64_t now) { return mark_task_aborted(c, id, row->status, now); });
    if (!changed) return failure(changed.error());
    if (!*changed) continue;
    {
      std::lock_guard lock(controls_mutex_);
      // A run on its way to starting may have entered its flags already. Its conditional start now
      // finds the row no longer pending and leaves without calling the handler.
      controls_.erase(id);
    }
    controls_ended_.notify_all();
    return {};
  }
  return failure(task_execution_text(id, " is not abortable"));
}

Status TaskQueue::resume_execution(std::int64_t id) {
  for (int attempt = 0; attempt < CONTROL_ATTEMPTS; ++attempt) {
    auto row = row_for_control(*pool_, id);
    if (!row) return failure(row.error());
    if (auto to = move_task_status(id, row->status, TaskMove::Resume); !to) return failure(std::move(to.error()));
    auto changed =
        write_now(*pool_, [&](db::Connection& c, std::int64_t now) { return mark_task_pending_again(c, id, now); });
    if (!changed) return failure(changed.error());
    if (!*changed) continue;
    // Sent only after the row reads pending again; `admit` would drop the id of a row that is
    // still paused.
    return send(id, "resumed");
  }
  // Each look found it paused and each write found it moved on: it was resumed by someone else.
  return failure(move_task_status(id, TaskStatus::Pending, TaskMove::Resume).error());
}

Status TaskQueue::delete_execution(std::int64_t id) {
  // Raised before the row goes, so that a running handler is told to stop. The deletion does not
  // wait for it.
  if (auto control = control_of(id)) control->abort->store(true);
  auto conn = connection();
  if (!conn) return failure(task_execution_text(id, "") + ": " + conn.error());
  auto deleted = delete_task_execution(**conn, id);
  if (!deleted) return failure(deleted.error());
  if (!*deleted) return failure(not_found(id));
  return {};
}

Result<std::vector<TaskExecution>> TaskQueue::list_executions() {
  auto conn = connection();
  if (!conn) return failure("Failed to load task executions: " + conn.error());
  return load_task_executions(**conn);
}

// Meant to run before any job has started: the recovery is given only the connection and the time,
// so it cannot tell this queue's own running rows from those left behind.
Status TaskQueue::resume_pending_task_executions() {
  auto now = time::unix_seconds_checked();
  if (!now) return failure(now.error());
  std::vector<std::int64_t> ids;
  {
    auto conn = connection();
    if (!conn) return failure("Failed to recover running task executions: " + conn.error());
    // Recovery precedes the listing so that the rows it turns back to pending are among the ids
    // collected.
    if (auto st = recover_running_task_executions(**conn, *now); !st) return st;
    auto pending = pending_task_execution_ids(**conn);
    if (!pending) return failure(pending.error());
    ids = std::move(*pending);
  }
  // The connection is already back in the pool. With 300 pending rows and a channel of 128, `send`
  // has to wait for the dispatcher, which needs connections to make room.
  for (std::int64_t id : ids)
    if (auto st = send(id, "recovered"); !st) return st;
  return {};
}

Status update_task_progress(const TaskExecutionContext& context, double progress) {
  auto now = time::unix_seconds_checked();
  if (!now) return failure(now.error());
  auto conn = context.pool->acquire();
  if (!conn)
    return failure("Failed to update task " + std::to_string(context.execution.id) + " progress: " + conn.error());
  // The connection argument selects the store's function of the same name. Its boolean answer is
  // not passed on, so a write that found no running row is still a success here.
  auto written = tasks::update_task_progress(**conn, context.execution.id, progress, *now);
  if (!written) return failure(written.error());
  return {};
}

Status stop_asked(const TaskExecutionContext& context) {
  if (context.abort && context.abort->load()) return failure(std::string(TASK_ABORTED_MARKER));
  if (context.pause && context.pause->load()) return failure(std::string(TASK_PAUSED_MARKER));
  return {};
}

}  // namespace tamrix::tasks
