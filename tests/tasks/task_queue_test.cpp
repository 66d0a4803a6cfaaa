#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "testing/recording_sink.hpp"
#include "testing/task_queue_fixture.hpp"

namespace tamrix::tasks::testing {
namespace {

TEST_F(QueueTest, EnqueueStoresAPendingRowWithTrimmedTypeAndRefusesABlankOne) {
  auto blank = queue_->enqueue_task_execution({std::nullopt, std::nullopt, " \t\u3000", std::nullopt, std::nullopt});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "Task type cannot be empty");
  auto listed = queue_->list_executions();
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());

  // No handler is registered, so the row is left alone only until the dispatcher sees it; read the
  // row as stored through the store directly to check the insert itself.
  auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn) << conn.error();
  auto id =
      insert_task_execution(*conn, {std::nullopt, std::nullopt, "speaker_recognition", "engine", "{}"}, 1'900'000'000);
  ASSERT_TRUE(id) << id.error();
  auto stored = load_task_execution(*conn, *id);
  ASSERT_TRUE(stored && *stored);
  const TaskExecution& r = **stored;
  EXPECT_EQ(r.status, TaskStatus::Pending);
  EXPECT_EQ(r.progress, 0.0);
  EXPECT_EQ(r.queued_at, 1'900'000'000);
  EXPECT_EQ(r.created_at, 1'900'000'000);
  EXPECT_EQ(r.updated_at, 1'900'000'000);
  EXPECT_EQ(r.started_at, std::nullopt);
  EXPECT_EQ(r.completed_at, std::nullopt);
  EXPECT_EQ(r.result_json, std::nullopt);
  EXPECT_EQ(r.error_message, std::nullopt);

  queue_->register_task_handler("ai_correction", gate_.handler());
  const auto trimmed = enqueue("\u3000 ai_correction \n");
  EXPECT_EQ(row(trimmed).task_type, "ai_correction");
}

TEST_F(QueueTest, LocalModelLaneRunsOneAtATimeWhileTheGeneralLaneGoesAhead) {
  for (auto type : {"local_transcription", "workspace_index", "ai_duplicate_detection", "remote_transcription"})
    queue_->register_task_handler(type, gate_.handler());
  const auto transcription = enqueue("local_transcription");
  ASSERT_TRUE(gate_.wait_started(transcription));
  const auto index = enqueue("workspace_index");
  const auto duplicates = enqueue("ai_duplicate_detection");
  const auto remote = enqueue("remote_transcription");
  ASSERT_TRUE(gate_.wait_started(duplicates));
  queue_->wait_dispatched();
  EXPECT_FALSE(gate_.started(index)) << "a second local-model job ran beside the first";
  EXPECT_FALSE(gate_.started(remote)) << "two general jobs ran together";
  EXPECT_EQ(queue_->in_flight(), 2u);

  gate_.release(transcription);
  ASSERT_TRUE(gate_.wait_started(index));
  EXPECT_FALSE(gate_.started(remote));
  gate_.release_all();
  for (auto id : {transcription, index, duplicates, remote}) EXPECT_EQ(final_status(id), "completed");
}

TEST_F(QueueTest, TheFinalRowFollowsWhatTheHandlerReturned) {
  struct Case {
    const char* name;
    TaskHandler handler;
    std::string status;
    std::optional<std::string> result_json;
    std::optional<double> progress;
    std::optional<std::string> error;
    bool completed_at;
  };
  auto returning = [](Result<TaskOutcome> r) { return [r](const TaskExecutionContext&) { return r; }; };
  // A pause or abort asked while the handler runs, then the handler's answer to it.
  auto stopped = [](bool abort, std::string text) {
    return [abort, text](const TaskExecutionContext& ctx) -> Result<TaskOutcome> {
      (abort ? ctx.abort : ctx.pause)->store(true);
      return failure(text);
    };
  };
  const std::vector<Case> cases = {
      {"plain success", returning(TaskOutcome{}), "completed", std::nullopt, 1.0, std::nullopt, true},
      {"success with outcome", returning(TaskOutcome{0.5, R"({"a":1})"}), "completed", R"({"a":1})", 0.5, std::nullopt,
       true},
      {"pause marker", stopped(false, std::string(TASK_PAUSED_MARKER)), "paused", std::nullopt, 0.25, std::nullopt,
       false},
      {"abort marker", stopped(true, std::string(TASK_ABORTED_MARKER)), "aborted", std::nullopt, 0.25, std::nullopt,
       true},
      // A pipeline hands the stop back inside its own words: the flag still decides.
      {"wrapped abort marker", stopped(true, "decode failed: " + std::string(TASK_ABORTED_MARKER)), "aborted",
       std::nullopt, 0.25, std::nullopt, true},
      {"a step's error after a pause", stopped(false, "model load cancelled"), "paused", std::nullopt, 0.25,
       std::nullopt, false},
      // The words alone stop nothing: without a raised flag they are a failure like any other.
      {"marker words without a stop", returning(failure(std::string(TASK_PAUSED_MARKER))), "failed", std::nullopt, 0.25,
       std::string(TASK_PAUSED_MARKER), true},
      {"failure", returning(failure(std::string("disk full"))), "failed", std::nullopt, 0.25, "disk full", true},
      {"success after abort",
       [](const TaskExecutionContext& ctx) -> Result<TaskOutcome> {
         ctx.abort->store(true);
         return TaskOutcome{1.0, R"({"lost":true})"};
       },
       "aborted", std::nullopt, 0.25, std::nullopt, true},
      {"throws", [](const TaskExecutionContext&) -> Result<TaskOutcome> { throw std::runtime_error("boom"); }, "failed",
       std::nullopt, 0.25, "Task handler failed: boom", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string type = std::string("case_") + c.name;
    // Every handler first reports a quarter, which the outcome then keeps or replaces.
    queue_->register_task_handler(type, [this, h = c.handler](const TaskExecutionContext& ctx) {
      EXPECT_EQ(ctx.execution.status, TaskStatus::Running);
      EXPECT_TRUE(ctx.execution.started_at.has_value());
      EXPECT_TRUE(update_task_progress(ctx, 0.25));
      return h(ctx);
    });
    const auto id = enqueue(type);
    EXPECT_EQ(final_status(id), c.status);
    const auto r = row(id);
    EXPECT_EQ(r.result_json, c.result_json);
    EXPECT_EQ(r.progress, c.progress);
    EXPECT_EQ(r.error_message, c.error);
    EXPECT_EQ(r.completed_at.has_value(), c.completed_at);
  }
}

TEST_F(QueueTest, AnUnregisteredTaskTypeFailsWithACatalogueText) {
  const auto id = enqueue("face_recognition");
  EXPECT_EQ(final_status(id), "failed");
  EXPECT_EQ(row(id).error_message, "No task handler registered for task type face_recognition");
}

TEST_F(QueueTest, ControlOperationsByStatus) {
  queue_->register_task_handler("ai_correction", gate_.handler());
  queue_->register_task_handler("finishes",
                                [](const TaskExecutionContext&) { return Result<TaskOutcome>(TaskOutcome{}); });
  // The general lane stays busy, so later general jobs keep waiting as "pending".
  const auto running = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(running));
  const auto failed = enqueue("speaker_recognition");  // no handler: fails at once in the free local lane
  ASSERT_EQ(final_status(failed), "failed");
  const auto pending = enqueue("finishes");

  auto pause = [&](std::int64_t id) { return queue_->pause_execution(id); };
  auto resume = [&](std::int64_t id) { return queue_->resume_execution(id); };
  auto abort = [&](std::int64_t id) { return queue_->abort_execution(id); };
  const std::string p = std::to_string(pending), f = std::to_string(failed), m = "999999";
  const std::vector<
      std::tuple<std::string, std::function<Status(std::int64_t)>, std::int64_t, std::optional<std::string>>>
      table = {
          {"resume pending", resume, pending, "Task execution " + p + " cannot be resumed from pending"},
          {"resume running", resume, running,
           "Task execution " + std::to_string(running) + " cannot be resumed from running"},
          {"resume failed", resume, failed, "Task execution " + f + " cannot be resumed from failed"},
          {"abort failed", abort, failed, "Task execution " + f + " cannot be aborted from failed"},
          {"pause failed", pause, failed, "Task execution " + f + " cannot be paused from failed"},
          {"pause missing", pause, 999999, "Task execution " + m + " was not found"},
          {"resume missing", resume, 999999, "Task execution " + m + " was not found"},
          {"abort missing", abort, 999999, "Task execution " + m + " was not found"},
      };
  for (const auto& [name, op, id, error] : table) {
    SCOPED_TRACE(name);
    const auto before = row(id == 999999 ? pending : id);
    auto st = op(id);
    ASSERT_EQ(st.has_value(), !error.has_value());
    if (error) {
      EXPECT_EQ(st.error(), *error);
    }
    EXPECT_EQ(row(id == 999999 ? pending : id), before) << "a refused operation changed the row";
  }

  // Pausing twice and aborting twice succeed and change nothing the second time.
  ASSERT_TRUE(queue_->pause_execution(pending));
  const auto paused = row(pending);
  EXPECT_EQ(paused.status, TaskStatus::Paused);
  ASSERT_TRUE(queue_->pause_execution(pending));
  EXPECT_EQ(row(pending), paused);
  ASSERT_TRUE(queue_->abort_execution(pending));
  EXPECT_EQ(status(pending), "aborted");
  const auto aborted = row(pending);
  ASSERT_TRUE(queue_->abort_execution(pending));
  EXPECT_EQ(row(pending), aborted);
  auto again = queue_->resume_execution(pending);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Task execution " + p + " cannot be resumed from aborted");

  // Delete: whatever the status; a second delete finds nothing.
  ASSERT_TRUE(queue_->delete_execution(failed));
  auto twice = queue_->delete_execution(failed);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error(), "Task execution " + f + " was not found");

  // Deleting the running execution removes its row at once and stops the run through its abort flag.
  ASSERT_TRUE(queue_->delete_execution(running));
  queue_->wait_idle();
  EXPECT_EQ(queue_->in_flight(), 0u);
  auto listed = queue_->list_executions();
  ASSERT_TRUE(listed);
  for (const auto& r : *listed) EXPECT_NE(r.id, running);
}

TEST_F(QueueTest, PauseAndAbortOfARunningExecutionEndItThroughItsFlags) {
  queue_->register_task_handler("ai_correction", gate_.handler());
  const auto first = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(first));
  ASSERT_TRUE(queue_->pause_execution(first));
  EXPECT_EQ(final_status(first), "paused");
  EXPECT_EQ(row(first).completed_at, std::nullopt);
  EXPECT_TRUE(row(first).started_at.has_value());

  const auto second = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(second));
  ASSERT_TRUE(queue_->abort_execution(second));
  EXPECT_EQ(final_status(second), "aborted");

  // Resume runs the paused execution again from the start, queued anew, with its old progress.
  const auto before = row(first);
  ASSERT_TRUE(queue_->resume_execution(first));
  ASSERT_TRUE(gate_.wait_started(first));
  gate_.release(first);
  EXPECT_EQ(final_status(first), "completed");
  EXPECT_EQ(gate_.runs(first), 2);
  EXPECT_GE(row(first).queued_at, before.queued_at);
}

// An abort that arrives once the row reads running, before the handler is called: the run ends
// there, and as no handler hears of it the queue announces the end itself.
TEST_F(QueueTest, AnAbortBeforeTheHandlerIsCalledIsAnnounced) {
  auto events = std::make_shared<tamrix::testing::RecordingSink>();
  std::atomic<bool> abort_next = true;
  std::optional<Status> accepted;  // the abort's answer, from the execution's thread
  TaskQueueConfig config;
  config.events = events;
  config.on_running = [&](std::int64_t id) {
    if (abort_next.exchange(false)) accepted = queue_->abort_execution(id);
  };
  ASSERT_NO_FATAL_FAILURE(open_queue(config));
  std::atomic<int> runs = 0;
  queue_->register_task_handler("ai_correction", [&](const TaskExecutionContext&) -> Result<TaskOutcome> {
    ++runs;
    return TaskOutcome{};
  });

  const auto aborted = enqueue("ai_correction");
  ASSERT_TRUE(events->wait([](const auto& sent) { return !sent.empty(); }));
  EXPECT_EQ(
      events->texts("task-execution-updated"),
      std::vector<std::string>{R"({"taskId":")" + std::to_string(aborted) + R"(","progress":1.0,"status":"aborted"})"});
  EXPECT_EQ(final_status(aborted), "aborted");
  ASSERT_TRUE(accepted.has_value());
  EXPECT_TRUE(*accepted) << accepted->error();
  EXPECT_EQ(runs, 0);

  // A run whose handler was called is the handler's to announce.
  const auto completed = enqueue("ai_correction");
  EXPECT_EQ(final_status(completed), "completed");
  queue_->wait_idle();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(events->events().size(), 1u);
}

TEST_F(QueueTest, AnExecutorThatCannotPauseRefusesAPauseWhileRunning) {
  queue_->register_task_handler("clip_multiple_export", gate_.handler(), Pausable::No);
  const auto id = enqueue("clip_multiple_export");
  ASSERT_TRUE(gate_.wait_started(id));
  auto st = queue_->pause_execution(id);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "A running clip_multiple_export task cannot be paused; abort it or wait for it to finish");
  EXPECT_EQ(status(id), "running");
  ASSERT_TRUE(queue_->abort_execution(id));
  EXPECT_EQ(final_status(id), "aborted");
}

TEST_F(QueueTest, APausedWaitingExecutionNeverRunsAndRunsOnceAfterResume) {
  queue_->register_task_handler("ai_correction", gate_.handler());
  const auto blocker = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(blocker));
  const auto waiting = enqueue("ai_correction");
  ASSERT_TRUE(queue_->pause_execution(waiting));
  // Resumed while its first id may still sit in the dispatcher's list: it must still run once.
  ASSERT_TRUE(queue_->resume_execution(waiting));
  gate_.release(blocker);
  gate_.release(waiting);
  EXPECT_EQ(final_status(blocker), "completed");
  EXPECT_EQ(final_status(waiting), "completed");
  EXPECT_EQ(gate_.runs(waiting), 1);

  // The blocker holds its permit until the other is paused: it is paused waiting, never running.
  const auto blocker2 = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(blocker2));
  const auto paused = enqueue("ai_correction");
  ASSERT_TRUE(queue_->pause_execution(paused));
  gate_.release(blocker2);
  EXPECT_EQ(final_status(blocker2), "completed");
  queue_->wait_dispatched();
  EXPECT_EQ(status(paused), "paused");
  EXPECT_EQ(gate_.runs(paused), 0);
}

// A pause is answered "paused" only of a job that really ends paused. The three places a pause can
// fall, driven by gates: before the run starts, while the handler still looks at its flag, and after
// its last look (the job then completes and the pause is refused from "completed").
TEST_F(QueueTest, APauseIsReportedOnlyForATaskThatEndsPaused) {
  std::mutex m;
  std::condition_variable changed;
  std::map<std::int64_t, std::shared_ptr<std::atomic<bool>>> flags;  // of the runs that reached the gate
  std::set<std::int64_t> opened;
  std::map<std::int64_t, bool> look_after_gate;  // does the handler look at its flag after the gate?
  std::atomic<int> completions = 0;
  queue_->register_task_handler("ai_correction", [&](const TaskExecutionContext& ctx) -> Result<TaskOutcome> {
    const auto id = ctx.execution.id;
    std::unique_lock lock(m);
    flags[id] = ctx.pause;
    changed.notify_all();
    changed.wait(lock, [&] { return opened.contains(id); });
    if (look_after_gate[id] && ctx.pause->load()) return failure(std::string(TASK_PAUSED_MARKER));
    ++completions;
    return TaskOutcome{};
  });
  // Waits until `id`'s run holds at its gate, pauses it from another thread, and opens the gate once
  // the pause has raised the flag; the pause's answer.
  const auto pause_at_gate = [&](std::int64_t id, bool handler_looks_after_gate) {
    {
      std::lock_guard lock(m);
      look_after_gate[id] = handler_looks_after_gate;
    }
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return flags.contains(id); });
    const auto flag = flags[id];
    lock.unlock();
    auto answer = std::async(std::launch::async, [&] { return queue_->pause_execution(id); });
    while (!flag->load()) std::this_thread::yield();
    lock.lock();
    opened.insert(id);
    changed.notify_all();
    lock.unlock();
    return answer.get();
  };

  // Before the start: the job never runs.
  const auto blocker = enqueue("ai_correction");
  const auto waiting = enqueue("ai_correction");
  ASSERT_TRUE(queue_->pause_execution(waiting));
  {
    std::lock_guard lock(m);
    opened.insert(blocker);
    changed.notify_all();
  }
  EXPECT_EQ(final_status(blocker), "completed");
  queue_->wait_dispatched();
  EXPECT_EQ(status(waiting), "paused");

  // While the handler still looks: paused, and said so.
  const auto looked = enqueue("ai_correction");
  const auto early = pause_at_gate(looked, true);
  EXPECT_TRUE(early) << early.error();
  EXPECT_EQ(final_status(looked), "paused");

  // After its last look: the job completes, and the pause says it could not pause it.
  const auto finished = enqueue("ai_correction");
  const auto late = pause_at_gate(finished, false);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "Task execution " + std::to_string(finished) + " cannot be paused from completed");
  EXPECT_EQ(final_status(finished), "completed");
  EXPECT_EQ(completions.load(), 2);
}

TEST_F(QueueTest, RestartRecoversRunningRowsAndQueuesPendingOnesInQueueOrder) {
  queue_.reset();
  {
    auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(
        "INSERT INTO task_executions (id, task_type, status, progress, queued_at, started_at, created_at, updated_at) VALUES "
        "(1, 'ai_correction', 'pending', 0, 300, NULL, 1, 1),"
        "(2, 'ai_correction', 'running', 0.4, 100, 150, 1, 1),"
        "(3, 'ai_correction', 'paused', 0.2, 50, 60, 1, 1),"
        "(4, 'ai_correction', 'pending', 0, NULL, NULL, 200, 1),"
        "(5, 'ai_correction', 'completed', 1, 10, 20, 1, 1),"
        "(6, 'ai_correction', 'pending', 0, 100, NULL, 1, 1)"));
  }
  open_queue();
  std::mutex m;
  std::vector<std::int64_t> order;
  std::vector<std::optional<double>> progress_at_start;
  queue_->register_task_handler("ai_correction", [&](const TaskExecutionContext& ctx) -> Result<TaskOutcome> {
    std::lock_guard lock(m);
    order.push_back(ctx.execution.id);
    progress_at_start.push_back(ctx.execution.progress);
    return TaskOutcome{};
  });
  ASSERT_TRUE(queue_->resume_pending_task_executions());
  for (auto id : {1, 2, 4, 6}) EXPECT_EQ(final_status(id), "completed") << id;
  // queued_at 100 (id 2, then 6 by id), 200 (created_at of 4), 300 (id 1).
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 6, 4, 1}));
  EXPECT_EQ(progress_at_start.front(), 0.4) << "an interrupted run starts again with its last progress";
  EXPECT_EQ(status(3), "paused");
  EXPECT_EQ(status(5), "completed");
}

TEST_F(QueueTest, RecoveryClearsTheStartOfInterruptedRows) {
  queue_.reset();
  {
    auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->exec(
        "INSERT INTO task_executions (id, task_type, status, progress, queued_at, started_at, error_message, "
        "created_at, updated_at) VALUES (9, 'ai_correction', 'running', 0.5, 100, 150, NULL, 1, 1)"));
  }
  open_queue();
  ASSERT_TRUE(queue_->resume_pending_task_executions());
  // No handler is registered yet, so the row fails at once; recovery must first have made it pending.
  EXPECT_EQ(final_status(9), "failed");
  const auto r = row(9);
  EXPECT_EQ(r.queued_at, 100);
  EXPECT_EQ(r.progress, 0.5);
}

TEST_F(QueueTest, AnUnreadableRowIsMarkedFailedInsteadOfWaitingForever) {
  queue_->register_task_handler("ai_correction", gate_.handler());
  const auto blocker = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(blocker));
  std::int64_t bad = 0;
  {
    auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
    ASSERT_TRUE(conn);
    // A hand-edited row whose progress is text cannot be read as its record.
    auto id =
        insert_task_execution(*conn, {std::nullopt, std::nullopt, "ai_correction", std::nullopt, std::nullopt}, 5);
    ASSERT_TRUE(id);
    bad = *id;
    ASSERT_TRUE(conn->execute("UPDATE task_executions SET progress = 'half' WHERE id = ?", bad));
  }
  auto conn = db::connect_database(db_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn);
  ASSERT_TRUE(queue_->resume_pending_task_executions());
  gate_.release_all();
  queue_->wait_dispatched();
  auto st = conn->query_one<std::string>("SELECT status FROM task_executions WHERE id = ?", bad);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, "failed");
  auto message = conn->query_one<std::string>("SELECT error_message FROM task_executions WHERE id = ?", bad);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message,
            "Failed to load task execution " + std::to_string(bad) + ": task_executions.progress is not a number");
}

TEST_F(QueueTest, ProgressIsClampedAndNeverMovesAFinishedRowBack) {
  queue_->register_task_handler("ai_correction", gate_.handler());
  const auto id = enqueue("ai_correction");
  ASSERT_TRUE(gate_.wait_started(id));
  TaskExecutionContext ctx{row(id), queue_->pool(), nullptr, nullptr};
  for (auto [given, stored] : std::vector<std::pair<double, double>>{{1.7, 1.0}, {-0.3, 0.0}, {0.42, 0.42}}) {
    ASSERT_TRUE(update_task_progress(ctx, given));
    EXPECT_EQ(row(id).progress, stored) << given;
  }
  gate_.release(id);
  EXPECT_EQ(final_status(id), "completed");
  ASSERT_TRUE(update_task_progress(ctx, 0.1));
  EXPECT_EQ(row(id).progress, 1.0);
}

TEST_F(QueueTest, ContextCopiesShareFlagsAndPoolButNotTheRow) {
  TaskExecutionContext ctx{TaskExecution{}, queue_->pool(), std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<bool>>(false)};
  ctx.execution.id = 7;
  ctx.execution.engine_name = std::nullopt;
  ctx.execution.parameters_json = "{}";
  TaskExecutionContext copy = ctx;
  ctx.abort->store(true);
  EXPECT_TRUE(copy.abort->load());
  EXPECT_FALSE(copy.pause->load());
  EXPECT_EQ(copy.pool.get(), ctx.pool.get());
  EXPECT_EQ(copy.execution.engine_name, std::nullopt);
  copy.execution.parameters_json->append("x");
  EXPECT_EQ(ctx.execution.parameters_json, "{}");
}

}  // namespace
}  // namespace tamrix::tasks::testing
