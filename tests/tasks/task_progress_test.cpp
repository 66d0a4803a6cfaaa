/*
 * Checks how progress reports travel from a handler's context to the stored row and to the event
 * sink. A real execution is held at a gate so that its row stays "running" while the test itself
 * plays the handler, calling the reporters and forwarders. Each test then compares the row's
 * fraction with the exact events sent, since the two can differ, and raises the stop flags to see
 * reports refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "records/record.hpp"
#include "tasks/task_progress.hpp"
#include "testing/recording_sink.hpp"
#include "testing/task_queue_fixture.hpp"

namespace tamrix::tasks::testing {
namespace {

class ProgressTest : public QueueTest {
 protected:
  // A running execution held by the gate, and its context as a handler would see it.
  TaskExecutionContext running() {
    // Registered before the enqueue, because an execution whose type has no handler fails at once.
    queue_->register_task_handler("ai_correction", gate_.handler());
    const auto id = enqueue("ai_correction");
    // The row is copied only after the handler has started, so the context holds it as running.
    EXPECT_TRUE(gate_.wait_started(id));
    // Fresh flags, not those the queue gave the held run: raising them stops the reporters under
    // test and leaves the handler at its gate.
    return {row(id), queue_->pool(), std::make_shared<std::atomic<bool>>(false),
            std::make_shared<std::atomic<bool>>(false)};
  }
  // Takes the progress as text to pin its spelling too, such as "1.0" rather than "1", or "null".
  std::string updated(std::int64_t id, std::string_view progress) {
    return "task-execution-updated {\"taskId\":\"" + std::to_string(id) + "\",\"progress\":" + std::string(progress) +
           ",\"status\":\"running\"}";
  }
  // What the sink was sent, one "event payload" line per event.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& e : sink_.events()) out.push_back(e.event + " " + e.text);
    return out;
  }
  tamrix::testing::RecordingSink sink_;
};

TEST_F(ProgressTest, ReportersMapCountsAndTurnFlagsIntoMarkers) {
  auto ctx = running();
  // A total of zero counts as done and 7 of 4 is capped, so both announce 1.0.
  ASSERT_TRUE(report_task_progress(ctx, sink_, 3, 0));
  ASSERT_TRUE(report_task_progress(ctx, sink_, 7, 4));
  ASSERT_TRUE(report_task_progress(ctx, sink_, 1, 4));
  ASSERT_TRUE(report_export_task_progress(ctx, sink_, {40, 1, 3, "x"}));
  EXPECT_EQ(sent(), (std::vector<std::string>{updated(ctx.execution.id, "1.0"), updated(ctx.execution.id, "1.0"),
                                              updated(ctx.execution.id, "0.25"), updated(ctx.execution.id, "0.4")}));
  ctx.pause->store(true);
  ctx.abort->store(true);
  EXPECT_EQ(report_task_progress(ctx, sink_, 1, 2), Status(failure(std::string(TASK_ABORTED_MARKER))))
      << "with both asked the abort decides";
  EXPECT_EQ(report_export_task_progress(ctx, sink_, {}), Status(failure(std::string(TASK_ABORTED_MARKER))));
  ctx.abort->store(false);
  EXPECT_EQ(report_task_progress(ctx, sink_, 1, 2), Status(failure(std::string(TASK_PAUSED_MARKER))));
  EXPECT_EQ(sent().size(), 4u) << "a refused report announced something";
}

TEST_F(ProgressTest, ForwardersHandleValuesInOrder) {
  auto ctx = running();
  const auto id = ctx.execution.id;
  {
    // A ratio is announced as it is, 4 / 2 = 2.0, while the row is capped at 1.0.
    TaskProgressForwarder ratio(TaskProgressForwarder::Kind::Ratio, ctx, &sink_);
    ratio.send(std::pair<std::uint32_t, std::uint32_t>{4, 2});
    ratio.close();
  }
  EXPECT_EQ(row(id).progress, 1.0) << "the row keeps a fraction";
  {
    // With a zero total this forwarder gives 0.0, unlike `report_task_progress`, which gives 1.0.
    // There is no `close` here: the row is read right after the block, so the destructor has to
    // finish what was sent.
    TaskProgressForwarder ratio(TaskProgressForwarder::Kind::Ratio, ctx, &sink_);
    ratio.send(std::pair<std::uint32_t, std::uint32_t>{3, 0});
  }
  EXPECT_EQ(row(id).progress, 0.0);
  {
    TaskProgressForwarder peak(TaskProgressForwarder::Kind::Peak, ctx, &sink_);
    // Peak never goes back: 30 after 40 is announced as 0.4 again, then 50 as 0.5.
    for (std::uint32_t p : {40u, 30u, 50u}) peak.send(p);
  }
  EXPECT_EQ(row(id).progress, 0.5);
  {
    TaskProgressForwarder record(TaskProgressForwarder::Kind::Record, ctx, &sink_);
    record.send(0.125);
  }
  EXPECT_EQ(row(id).progress, 0.125);
  // Five events for six values: the Record kind updates the row and announces nothing, though it
  // too was given the sink.
  EXPECT_EQ(sent(), (std::vector<std::string>{updated(id, "2.0"), updated(id, "0.0"), updated(id, "0.4"),
                                              updated(id, "0.4"), updated(id, "0.5")}));

  // After an abort a percent forwarder handles nothing more.
  ctx.abort->store(true);
  TaskProgressForwarder percent(TaskProgressForwarder::Kind::Percent, ctx, &sink_);
  // Would store 0.9 if it were handled; the row keeps the 0.125 from before the abort.
  percent.send(90u);
  percent.close();
  EXPECT_EQ(row(id).progress, 0.125);
}

TEST_F(ProgressTest, AProgressThatIsNotFiniteIsAnnouncedAsNull) {
  // JSON has no NaN, hence null. The call takes a bare id, so no execution is needed.
  emit_task_progress(sink_, 5, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(sent(), std::vector<std::string>{updated(5, "null")});
}

TEST_F(ProgressTest, IndexPayloadsAreClampedAnnouncedAndPassedOnUnchanged) {
  auto ctx = running();
  const auto id = ctx.execution.id;
  IndexTaskProgress index(ctx, sink_);
  events::WorkspaceIndexProgressEvent over;
  over.phase = "lightweight_indexing";
  over.progress_percent = 150;
  events::WorkspaceIndexProgressEvent under = over;
  under.progress_percent = -5;
  under.current_step_label = "probe_media";
  ASSERT_TRUE(index.forward(over));
  ASSERT_TRUE(index.forward(under));
  index.close();
  // The last payload wins: 150 stored 1.0 first, then -5 was raised to 0.0. The index events still
  // carry the original 150 and -5, each right after its clamped task update.
  EXPECT_EQ(row(id).progress, 0.0);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{updated(id, "1.0"), "workspace-index-progress " + records::write_text(over),
                                      updated(id, "0.0"), "workspace-index-progress " + records::write_text(under)}));
  auto closed = index.forward(over);
  ASSERT_FALSE(closed);
  EXPECT_TRUE(closed.error().starts_with("Failed to forward index progress event: ")) << closed.error();
  ctx.abort->store(true);
  // The abort is looked at before the closed state, so the marker replaces the error seen just
  // above.
  EXPECT_EQ(index.forward(over), Status(failure(std::string(TASK_ABORTED_MARKER))));
}

}  // namespace
}  // namespace tamrix::tasks::testing
