// The AI correction executor on a real queue, a real workspace transcript, a loopback supplier
// with scripted corrections and a loopback service for the relay: batches, progress, the review
// and its file, the suppliers' credentials, rejected replies, aborts; and the enqueue command.
#include <gtest/gtest.h>

#include "ai/correction_store.hpp"
#include "ai/correction_text.hpp"
#include "i18n/messages.hpp"
#include "jobs/ai_correction_executor.hpp"
#include "jobs/enqueue_commands.hpp"
#include "jobs/task_credentials.hpp"
#include "settings/config_store.hpp"
#include "settings/sensitive_store.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "tasks/task_store.hpp"
#include "testing/ai_executor_fixture.hpp"

namespace tamrix::jobs {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScriptedReply;
using transcript::testing::segment;

// The subtitles a request carries: the user text after the client's JSON instruction.
std::string user_text(const std::string& request_body) {
  // Element 1 of messages is the user message; the system message at element 0 carries the hot
  // words, language and manuscript.
  const std::string text = (*json::parse(request_body))["messages"][1]["content"][0]["text"].get<std::string>();
  // The instruction is cut off by searching for the start of the subtitle object, so the rest
  // parses as JSON. If the client stopped writing "segments" as the first key, find would give
  // npos and substr would throw.
  return text.substr(text.find("{\"segments\""));
}

// A supplier that fixes every "酷打" it is shown, counting 10 input and 5 output tokens per reply.
ScriptedReply fix_cuda(const RecordedRequest& req) {
  const auto user = *json::parse(user_text(req.body));
  nlohmann::json corrections = nlohmann::json::array();
  for (const auto& s : user["segments"])
    if (s["text"].get<std::string>().find("酷打") != std::string::npos)
      corrections.push_back({{"segment_id", s["id"]}, {"wrong", "酷打"}, {"correct", "CUDA"}});
  // The corrections are dumped to a string because a chat reply carries its JSON as message text,
  // not as nested JSON.
  return {200, chat_reply(nlohmann::json{{"corrections", corrections}}.dump(), 10, 5)};
}

// Shared set-up for the correction tests: llm_ plays a user's own supplier, while server_ plays
// the service that also relays "norva" requests.
class AiCorrectionExecutor : public testing::AiExecutorFixture {
 protected:
  void SetUp() override {
    set_up_settings_folders();
    // "nokey" is enabled and lists the model just as "own" does, and differs in having no key
    // stored below. Its refusal can therefore be put down to the key.
    ASSERT_TRUE(settings::write_config_value(
        app_, "model_supplier",
        nlohmann::json::array(
            {{{"supplier_id", "own"},
              {"enabled", true},
              {"api_url", llm_.url("/v1/chat/completions")},
              {"models", {"m1"}}},
             {{"supplier_id", "nokey"}, {"enabled", true}, {"api_url", llm_.url("/v1")}, {"models", {"m1"}}}})));
    // This hot word is expected again in the system message of each request.
    ASSERT_TRUE(settings::write_config_value(app_, "settings.local_transcription", {{"hotwords", {"CUDA"}}}));
    ASSERT_TRUE(settings::write_sensitive_value(app_, BACKEND_VAULT_PASSWORD, settings::supplier_api_key_name("own"),
                                                "sk-own"));
    start_queue("ai_correction", &execute_ai_correction);
  }

  // Enqueues one correction and returns its id. The parameters carry an empty authToken, so an
  // executor that needs the token has to find it in the sensitive store under the execution's id.
  std::int64_t enqueue(const std::string& supplier, const std::string& model = "m1") {
    const nlohmann::json parameters{
        {"workspaceId", workspace_id()}, {"mediaFilePath", media()}, {"authToken", ""},       {"model", model},
        {"manuscript", "CUDA 转录"},     {"language", "zh"},         {"supplierId", supplier}};
    // The token is stored before the row exists, since the queue may start the execution as soon
    // as it is enqueued. That means guessing the id, and the check below confirms the guess.
    EXPECT_TRUE(store_task_auth_token(app_, next_id_, "tok"));
    auto id = queue_->enqueue_task_execution({std::nullopt, std::nullopt, "ai_correction", model, parameters.dump()});
    EXPECT_TRUE(id) << id.error();
    EXPECT_EQ(*id, next_id_);
    ++next_id_;
    return *id;
  }
  // Saves n one-speaker subtitles, one starting each second and lasting 0.9 s, so none overlap.
  // Every twentieth from index 0 contains the wrong word: n = 61 gives four of them, n = 3 only
  // one.
  void save_segments(std::size_t n) {
    transcript::Transcript t;
    for (std::size_t i = 0; i < n; ++i)
      t.segments.push_back(
          segment("Ann", double(i), double(i) + 0.9, i % 20 == 0 ? "用酷打跑" : "第" + std::to_string(i) + "句"));
    save_or_fail(t);
  }
  // The message of an execution that failed on the supplier's answer. Refusals over a missing
  // transcript or an unusable supplier are compared without this wrapping.
  std::string failed(std::string_view inner) { return ai::ai_correction_failed(inner); }

  // Must match the next row id of the queue's database, so tests on this queue add rows only
  // through enqueue().
  std::int64_t next_id_ = 1;
};

TEST_F(AiCorrectionExecutor, BatchesOfThirtyBecomeOneReviewWithItsFile) {
  save_segments(61);
  llm_.responder(fix_cuda);
  const auto id = enqueue("own");
  const auto row = wait(id);
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");

  const auto review = records::read_text<ai::CorrectionReview>(*row.result_json);
  ASSERT_TRUE(review) << review.error();
  EXPECT_EQ(review->task_id, std::to_string(id));
  EXPECT_EQ(review->relative_path, "clip.mp4");
  // Three batches at 10 input and 5 output tokens each add up to 30 and 15.
  EXPECT_EQ(review->input_tokens, 30u);
  EXPECT_EQ(review->output_tokens, 15u);
  ASSERT_EQ(review->rows.size(), 4u);  // segments 0, 20, 40 and 60
  EXPECT_EQ(review->rows[3].wrong, "酷打");
  // The offset counts characters, not bytes: one character precedes the wrong word, but it takes
  // three bytes in UTF-8.
  EXPECT_EQ(review->rows[3].start, 1u);
  EXPECT_EQ(review->rows[3].original_text, "用酷打跑");
  // The review is kept twice, in the row's result and in a file found by task id. The file also
  // holds the transcript it was made from.
  auto pending = ai::read_pending_correction(*ai::review_file_path(app_, std::to_string(id)));
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->review, *review);
  EXPECT_EQ(pending->transcript.segments.size(), 61u);
  EXPECT_EQ(pending->transcript.segments[0].text, "用酷打跑") << "the transcript itself is left alone";

  std::vector<double> progress;
  for (const auto& e : events_.named("task-execution-updated")) progress.push_back(e["progress"]);
  ASSERT_EQ(progress.size(), 3u);
  // Progress moves by finished batches: 1/3, 2/3, then 1.
  EXPECT_NEAR(progress[0], 1.0 / 3, 1e-9);
  EXPECT_NEAR(progress[2], 1.0, 1e-9);
  const auto completed = events_.named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["taskType"], "ai_correction");
  EXPECT_EQ(completed[0]["relativePath"], "clip.mp4");
  EXPECT_FALSE(completed[0].contains("outcome")) << completed[0].dump();
  ASSERT_EQ(events_.named("ai-correction-ready").size(), 1u);

  // Three requests with thirty, thirty and one subtitle, to the user's supplier with its own key;
  // the login token never leaves for it, and it is forgotten once the execution ends.
  const auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::size_t> sizes;
  for (const auto& r : requests) {
    EXPECT_EQ(r.header("Authorization"), "Bearer sk-own");
    EXPECT_FALSE(r.has_header("x-api-token"));
    const auto body = *json::parse(r.body);
    EXPECT_EQ(body["model"], "m1");
    // This matches exact text: compact JSON with its keys in alphabetical order. A change in the
    // spacing or key order of the system message breaks it.
    EXPECT_NE(body["messages"][0]["content"][0]["text"].get<std::string>().find(
                  R"({"hot_words":["CUDA"],"language":"zh","manuscript":"CUDA 转录"})"),
              std::string::npos);
    sizes.push_back((*json::parse(user_text(r.body)))["segments"].size());
  }
  // Sorted because batches run side by side and may reach the supplier in any order.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 30, 30}));
  EXPECT_TRUE(server_.requests().empty()) << "no accounting for a user's own supplier";
  EXPECT_FALSE(*settings::read_sensitive_value(app_, BACKEND_VAULT_PASSWORD, "task_auth_token." + std::to_string(id)));
}

TEST_F(AiCorrectionExecutor, TheRelayIsAccountedAndGetsTheToken) {
  save_segments(2);
  // One server plays both parts here: it answers the accounting calls by path and treats any other
  // request as a chat completion.
  server_.responder([](const RecordedRequest& req) {
    if (req.path == "/api/task/start_v2") return ScriptedReply{200, R"({"success":true,"result":{"id":5}})"};
    if (req.path == "/api/task/end") return ScriptedReply{200, R"({"success":true})"};
    return fix_cuda(req);
  });
  const auto id = enqueue("norva", "qwen3.8-omni-flash");
  const auto row = wait(id);
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  const auto requests = server_.requests();
  // Two subtitles fit one batch, so a single chat request sits between the start and end of the
  // accounting.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/api/task/start_v2");
  EXPECT_EQ(requests[1].path, "/api/zentik-llm/v1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests[2].path, "/api/task/end");
  const auto end = *json::parse(requests[2].body);
  EXPECT_EQ(end["type"], "correction");
  EXPECT_EQ(end["call_nums"], 1);
  EXPECT_EQ(end["segments"][0]["text"], "用CUDA跑") << "the report carries the corrected texts";
}

// The cases build on each other: each changes the transcript, the settings or the scripted reply
// that the next one starts from.
TEST_F(AiCorrectionExecutor, RefusedSuppliersRejectedRepliesAndEmptyAnswers) {
  // No transcript yet.
  EXPECT_EQ(wait(enqueue("own")).error_message, i18n::lookup_message("rust.ai_correction.transcript"));
  // With a transcript in place, the next executions get as far as the supplier check.
  save_segments(3);
  const std::string supplier = i18n::lookup_message("rust.ai_correction.supplier");
  EXPECT_EQ(wait(enqueue("nokey")).error_message, supplier) << "a supplier without a key";
  EXPECT_EQ(wait(enqueue("own", "other-model")).error_message, supplier);
  EXPECT_EQ(wait(enqueue("missing")).error_message, supplier);
  ASSERT_TRUE(settings::write_config_value(app_, "model_supplier",
                                           nlohmann::json::array({{{"supplier_id", "norva"}, {"enabled", false}}})));
  EXPECT_EQ(wait(enqueue("norva")).error_message, supplier);

  // Lists "own" again after the previous case left only a disabled "norva". Its key is still
  // stored from SetUp.
  ASSERT_TRUE(settings::write_config_value(app_, "model_supplier",
                                           nlohmann::json::array({{{"supplier_id", "own"},
                                                                   {"enabled", true},
                                                                   {"api_url", llm_.url("/v1/chat/completions")},
                                                                   {"models", {"m1"}}}})));
  // The reply is well-formed JSON, but the transcript has only three subtitles and none has this
  // id.
  llm_.fallback({200, chat_reply(R"({"corrections":[{"segment_id":999999,"wrong":"a","correct":"b"}]})")});
  const auto rejected = wait(enqueue("own"));
  EXPECT_EQ(rejected.status, tasks::TaskStatus::Failed);
  EXPECT_EQ(rejected.error_message, failed(i18n::lookup_message("rust.ai_correction.result_rejected")));
  EXPECT_FALSE(std::filesystem::exists(*ai::review_file_path(app_, std::to_string(rejected.id))));

  // A Markdown fence around the JSON is accepted, and finding nothing to correct is a success that
  // still writes a review file.
  llm_.fallback({200, chat_reply("```json\n{\"corrections\":[]}\n```")});
  const auto empty = wait(enqueue("own"));
  ASSERT_EQ(empty.status, tasks::TaskStatus::Completed) << empty.error_message.value_or("");
  EXPECT_TRUE(records::read_text<ai::CorrectionReview>(*empty.result_json)->rows.empty());
  EXPECT_TRUE(std::filesystem::exists(*ai::review_file_path(app_, std::to_string(empty.id))));
}

TEST_F(AiCorrectionExecutor, AnAbortWhileBatchesWaitEndsTheExecutionAborted) {
  save_segments(95);  // four batches: three in flight, one waiting
  // Each reply is held for 120 seconds, far beyond the 30 allowed below, so a run that waited for
  // its replies would fail the check.
  llm_.fallback({200, chat_reply(R"({"corrections":[]})"), std::chrono::seconds(120)});
  const auto id = enqueue("own");
  // The abort must come once three requests are in flight. The deadline keeps a missing request
  // from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (llm_.requests().size() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(queue_->abort_execution(id));
  const auto started = std::chrono::steady_clock::now();
  const auto row = wait(id);
  EXPECT_EQ(row.status, tasks::TaskStatus::Aborted) << row.error_message.value_or("");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30)) << "the requests were dropped";
  EXPECT_EQ(llm_.requests().size(), 3u) << "the waiting batch never asked";
}

// Gives the command's tests a suite name of their own while reusing the settings, workspace and
// save_segments.
class EnqueueAiCorrection : public AiCorrectionExecutor {};

TEST_F(EnqueueAiCorrection, ChecksTheRelayModelAndTheTranscriptThenKeepsTheTokenApart) {
  // The command's rows name the workspace, so its queue lives in the application database.
  auto queue = tasks::init_task_queue();
  ASSERT_TRUE(queue) << queue.error();
  tasks::AppTaskQueueState state{*queue};
  // Other cases of this process may have left rows in the same application database.
  const auto rows_before = state.queue->list_executions()->size();
  ai::AiCorrectionTaskArguments arguments{workspace_id(), media(), "tok", "other", "zh", "norva", "  script  "};
  // There is no transcript yet either, so this error shows that the model is checked first.
  EXPECT_EQ(enqueue_ai_correction_task(state, app_, arguments).error(),
            i18n::lookup_message("rust.ai_correction.invalid"));
  arguments.model = "claude-haiku-5.5";
  EXPECT_EQ(enqueue_ai_correction_task(state, app_, arguments).error(),
            i18n::lookup_message("rust.ai_correction.transcript"));
  EXPECT_EQ(state.queue->list_executions()->size(), rows_before) << "a refused request left a row";

  save_segments(1);
  auto id = enqueue_ai_correction_task(state, app_, arguments);
  ASSERT_TRUE(id) << id.error();
  auto conn = db::connect_database(db::app_database_path(), db::DatabaseKind::Application);
  ASSERT_TRUE(conn) << conn.error();
  // The first dereference takes the load's result, the second the row, which may be absent.
  const auto row = **tasks::load_task_execution(*conn, std::stoll(*id));
  EXPECT_EQ(row.task_type, "ai_correction");
  EXPECT_EQ(row.engine_name, "claude-haiku-5.5");
  const auto parameters = *json::parse(*row.parameters_json);
  // Both sides are parsed and dumped again, so key order does not matter. The manuscript has lost
  // its outer spaces, and authToken is empty because the token is kept apart.
  EXPECT_EQ(
      parameters.dump(),
      nlohmann::json::parse(
          R"({"workspaceId":)" + std::to_string(workspace_id()) + R"(,"mediaFilePath":")" + media() +
          R"(","authToken":"","model":"claude-haiku-5.5","manuscript":"script","language":"zh","supplierId":"norva"})")
          .dump());
  EXPECT_EQ(*task_auth_token(app_, std::stoll(*id), ""), "tok");
  // Waiting first means the row is no longer queued or running when it is deleted.
  state.queue->wait_idle();  // no handler is registered here: the row ends failed at once
  // Deleting the execution must also remove its stored token, which the last check looks for by
  // id.
  ASSERT_TRUE(delete_task_execution(state, app_, *id));
  EXPECT_FALSE(*settings::read_sensitive_value(app_, BACKEND_VAULT_PASSWORD, "task_auth_token." + *id));
}

}  // namespace
}  // namespace tamrix::jobs
