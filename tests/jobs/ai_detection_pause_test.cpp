// The AI duplicate and highlight detections as the application registers them, on a real queue with
// the supplier's reply held back: a pause of a running detection is refused at once, an abort is
// kept, and a detection that fails is recorded failed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "jobs/ai_duplicate_executor.hpp"
#include "jobs/ai_highlight_executor.hpp"
#include "testing/ai_executor_fixture.hpp"

namespace tamrix::jobs {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScriptedReply;
using transcript::testing::segment;

// Holds every supplier request until released, then answers with the reply given at the release.
// Half a minute without a release answers anyway, so that a fault shows as a failed check, not a hang.
class HeldSupplier {
 public:
  ScriptedReply hold() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    answered_ = true;
    return reply_;
  }
  bool wait_arrived() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ > 0; });
  }
  void release(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
    released_ = true;
    changed_.notify_all();
  }
  // The next request is held again.
  void rearm() {
    std::lock_guard lock(mutex_);
    arrived_ = 0;
    released_ = false;
    answered_ = false;
  }
  bool answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false, answered_ = false;
  ScriptedReply reply_;
};

struct Detection {
  const char* task_type;
  const char* action;
  testing::Executor executor;
  void (*register_executor)(tasks::TaskQueue&, std::shared_ptr<records::EventSink>);
  const char* answer;  // a reply the detection accepts
};
void PrintTo(const Detection& d, std::ostream* os) { *os << d.task_type; }

class AiDetectionPause : public testing::AiExecutorFixture, public ::testing::WithParamInterface<Detection> {
 protected:
  void SetUp() override {
    set_up_executor(GetParam().task_type, GetParam().action, "qwen-plus", GetParam().executor);
    register_as_the_application(GetParam().register_executor);
    serve_accounting();
    transcript::Transcript t;
    t.segments = {segment("Ann", 0.0, 2.0, "一句话。")};
    save_or_fail(t);
    llm_.responder([this](const RecordedRequest&) { return supplier_.hold(); });
  }
  void TearDown() override {
    supplier_.release({500, "{}"});
    AiExecutorFixture::TearDown();
  }
  // A detection of the media file, held at its supplier's request.
  std::int64_t start_held() {
    const auto id = enqueue_task({{"manuscript", ""},
                                  {"workspaceId", workspace_id()},
                                  {"mediaFilePath", media()},
                                  {"authToken", "tok"},
                                  {"customHighlightRules", ""}});
    EXPECT_TRUE(supplier_.wait_arrived()) << "the detection never asked its supplier";
    return id;
  }

  HeldSupplier supplier_;
};

TEST_P(AiDetectionPause, APauseWhileRunningIsRefusedAtOnceAndTheRunStillEndsAsItWould) {
  const std::string type = GetParam().task_type;
  const auto failing = start_held();
  const auto paused = queue_->pause_execution(failing);
  EXPECT_FALSE(paused) << "a pause the detection never looks at was accepted";
  EXPECT_EQ(paused ? "" : paused.error(),
            "A running " + type + " task cannot be paused; abort it or wait for it to finish");
  EXPECT_FALSE(supplier_.answered()) << "the refusal waited for the run";
  supplier_.release({200, chat_reply("not json")});
  auto row = wait(failing);
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_FALSE(row.error_message.value_or("").empty());
  ASSERT_EQ(events_.named("task-execution-failed").size(), 1u);
  EXPECT_EQ(events_.named("task-execution-failed")[0]["errorMessage"], row.error_message.value_or(""));

  // The abort is taken while the detection runs and decides the row once it returns.
  supplier_.rearm();
  const auto aborted = start_held();
  ASSERT_TRUE(queue_->abort_execution(aborted));
  supplier_.release({200, chat_reply(GetParam().answer)});
  row = wait(aborted);
  EXPECT_EQ(row.status, tasks::TaskStatus::Aborted) << row.error_message.value_or("");
}

INSTANTIATE_TEST_SUITE_P(
    Detections, AiDetectionPause,
    ::testing::Values(Detection{"ai_duplicate_detection", "ai_detect_duplicate", &execute_ai_duplicate_detection,
                                &register_ai_duplicate_executor, R"({"deletions":[]})"},
                      Detection{"ai_highlight_detection", "ai_highlight_detection", &execute_ai_highlight_detection,
                                &register_ai_highlight_executor, R"({"highlights":[]})"}),
    [](const auto& info) { return std::string(info.param.task_type); });

}  // namespace
}  // namespace tamrix::jobs
