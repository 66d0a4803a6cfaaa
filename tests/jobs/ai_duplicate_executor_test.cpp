// The duplicate-detection executor on a real queue, a real workspace transcript and a loopback
// supplier and service: runs outside deleted text, marks shifted into their segment, events.
#include <gtest/gtest.h>

#include <mutex>

#include "jobs/ai_duplicate_executor.hpp"
#include "support/json_reader.hpp"
#include "testing/ai_executor_fixture.hpp"
#include "transcript/segment_edits.hpp"

namespace tamrix::jobs {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScriptedReply;
using transcript::testing::segment;

// The executor writes marks into the saved workspace, so the tests judge it by three things: the
// database rows, the recorded events and the requests the two loopback peers received.
class AiDuplicateExecutor : public testing::AiExecutorFixture {
 protected:
  void SetUp() override {
    set_up_executor("ai_duplicate_detection", "ai_detect_duplicate", "m", &execute_ai_duplicate_detection);
  }
  tasks::TaskExecution run_task() {
    return AiExecutorFixture::run_task(
        {{"manuscript", ""}, {"workspaceId", workspace_id()}, {"mediaFilePath", media()}, {"authToken", "tok"}});
  }
  // Segment ids are given by the database when the transcript is saved, so tests read them back in
  // transcript order and never assume a value.
  std::vector<std::int32_t> segment_ids() {
    std::vector<std::int32_t> ids;
    auto st = conn().prepare("SELECT id FROM transcript_segments ORDER BY segment_index");
    while (*st->step()) ids.push_back(static_cast<std::int32_t>(st->column_int64(0)));
    return ids;
  }
};

TEST_F(AiDuplicateExecutor, RetainedRunsAreAskedAndTheirRangesMarkedInTheirSegment) {
  transcript::Transcript t;
  // Offsets count UTF-16 units, and the emoji takes two of them. So 甲乙 is 2..4, 丙丁 is 4..6, the
  // first 那个 is 6..8 and its repeat is 8..10.
  t.segments = {segment("Ann", 0.0, 2.0, "😀甲乙丙丁那个那个戊己")};
  save_or_fail(t);
  const auto id = segment_ids().at(0);
  // "甲乙" (UTF-16 2..4) is deleted already: the runs are "😀" (start 0) and "丙丁那个那个戊己" (start 4).
  ASSERT_TRUE(transcript::mark_transcript_text_ranges_deleted(workspace_id(), media(), {{id, 2, 4, "甲乙"}}));
  serve_accounting();
  // The reply is built from the request because the sentence id is only known once the executor
  // has written its prompt. Within the sentence 丙丁 takes 0..2, so the first 那个 is reported at
  // 2..4; the executor has to add the run's start itself.
  llm_.responder([](const RecordedRequest& req) {
    // The refine reading takes sentence-addressed deletions of at least 0.9 confidence.
    const auto body = *json::parse(req.body);
    const std::string user = body["messages"][1]["content"][0]["text"];
    // The sentence list is embedded in a longer message, so parsing starts at its opening brace.
    // If the marker were missing, substr would throw instead of yielding a wrong payload.
    const auto sentences = *json::parse(user.substr(user.find("{\"sentences\"")));
    for (const auto& s : sentences["sentences"])
      if (s["text"] == "丙丁那个那个戊己")
        return ScriptedReply{
            200, chat_reply(nlohmann::json{
                     {"deletions",
                      {{{"sentence_id", s["id"]}, {"start", 2}, {"end", 4}, {"text", "那个"}, {"confidence", 0.95}}}}}
                                .dump())};
    return ScriptedReply{200, chat_reply(R"({"deletions":[]})")};
  });
  const auto row = run_task();
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");

  auto marks =
      conn().prepare("SELECT start_offset, end_offset, text FROM transcript_deleted_text_ranges ORDER BY start_offset");
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> got;
  while (*marks->step()) got.emplace_back(marks->column_int64(0), marks->column_int64(1), marks->column_text(2));
  // The reply's 2..4 plus the run's start of 4 gives 6..8. Without the shift the new mark would
  // fall on 甲乙, and the earlier mark must survive beside it.
  EXPECT_EQ(got, (std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>{{2, 4, "甲乙"}, {6, 8, "那个"}}));

  const auto completed = events_.named("ai-duplicate-detection-completed");
  ASSERT_EQ(completed.size(), 1u);
  // The event lists just the range this run added, not the one that was already marked at 2..4.
  EXPECT_EQ(completed[0]["ranges"], nlohmann::json::parse(R"([{"segmentId":)" + std::to_string(id) +
                                                          R"(,"startOffset":6,"endOffset":8,"text":"那个"}])"));
  EXPECT_EQ(events_.named("task-execution-completed").at(0)["taskType"], "ai_duplicate_detection");
  const auto result = *json::parse(*row.result_json);
  // There is a single segment, so index 1 can only count the retained runs: the emoji is 0 and the
  // run with the repeat is 1.
  EXPECT_EQ(result["duplicateSentenceIndexes"], nlohmann::json::parse("[1]"));
  EXPECT_EQ(result["chunkCount"], 1);

  // The supplier got its own key, never the login token; the service got the token.
  const auto service = server_.requests();
  ASSERT_EQ(service.size(), 2u);
  EXPECT_EQ(service[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(service[1].path, "/api/task/end");
  const auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-ali");
  EXPECT_FALSE(requests[0].has_header("x-api-token"));
  const auto body = *json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "qwen3.8-omni-flash");
  EXPECT_EQ(body["thinking"], true);
}

TEST_F(AiDuplicateExecutor, FailuresBeforeAndDuringTheDetection) {
  // No transcript yet.
  auto row = run_task();
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_EQ(row.error_message, "Please run local transcription before AI duplicate detection");

  transcript::Transcript t;
  t.segments = {segment("Ann", 0.0, 2.0, "一句话。")};
  save_or_fail(t);
  serve_accounting();
  // The reply is a valid chat answer whose content is not JSON, so the failure comes from reading
  // the answer and not from the transport.
  llm_.fallback({200, chat_reply("not json")});
  row = run_task();
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_TRUE(row.error_message.value_or("").starts_with("AI返回的不是有效的JSON格式"))
      << row.error_message.value_or("");
  // Two runs have failed but one event is expected: the run without a transcript ended before the
  // detection began and emitted none.
  ASSERT_EQ(events_.named("task-execution-failed").size(), 1u);
  EXPECT_TRUE(events_.named("ai-duplicate-detection-completed").empty());
}

}  // namespace
}  // namespace tamrix::jobs
