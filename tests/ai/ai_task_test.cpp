/*
 * Runs the task client against a scripted local server and checks both directions: the exact
 * requests it sends and how each reply becomes a value or a failure text. The address comes from
 * an environment variable, so each test sets it before calling. Replies are scripted ahead of the
 * calls that use them, and the recorded requests are compared afterwards.
 */
#include "ai/ai_task.hpp"

#include <gtest/gtest.h>

#include "ai/public_api.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::ai {
namespace {

// Turns a result into text so that two can be compared and printed. The prefixes keep a value
// apart from a failure with the same wording. Bool needs its own branch, as adding one to a
// literal would move the pointer instead of joining text.
template <class T>
std::string shown(const Result<T>& r) {
  if (!r) return "failure: " + r.error();
  if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
  else return "value: " + *r;
}

using tamrix::testing::FakeLlmServer;
using tamrix::testing::ScopedEnv;

TEST(AiTaskBaseAddress, TrimmedAndHttpsOnlyOutsideLoopback) {
  // Blanks and repeated trailing slashes are removed, and a blank value counts as not configured.
  // Plain http passes for the loopback address alone.
  const std::vector<std::pair<std::string, Result<std::string>>> cases = {
      {"  https://api.example.com//  ", "https://api.example.com"},
      {"http://127.0.0.1:9/", "http://127.0.0.1:9"},
      {"   ", failure("PUBLIC_API_BASE_URL is not configured")},
      {"http://api.example.com", failure("PUBLIC_API_BASE_URL must be an https address")},
      {"ftp://api.example.com", failure("PUBLIC_API_BASE_URL must be an https address")},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env("PUBLIC_API_BASE_URL", value);
    EXPECT_EQ(shown(resolve_public_api_base_url()), shown(expected)) << value;
  }
}

TEST(AiTaskStart, RepliesOfTheService) {
  FakeLlmServer service;
  // The slashes and blanks added here must be gone from the request path checked below.
  ScopedEnv env("PUBLIC_API_BASE_URL", service.url() + "//  ");
  struct Case {
    tamrix::testing::ScriptedReply reply;
    Result<std::string> expected;
  };
  // Numeric ids become decimal text, negative ones included. With `error` present but null, a
  // generic text is used and `message` is ignored; `message` counts when `error` is absent. An
  // error status gives the body's `message`, or the raw body when it is not JSON.
  const std::vector<Case> cases = {
      {{200, R"({"success":true,"result":{"id":7}})"}, "7"},
      {{200, R"({"success":true,"result":{"id":-3}})"}, "-3"},
      {{200, R"({"success":true,"result":null})"}, failure("Missing task start result")},
      {{200, R"({"success":false,"message":"quota used up"})"}, failure("quota used up")},
      {{200, R"({"success":false,"error":null,"message":"m"})"}, failure("调用失败，请稍后重试")},
      {{200, R"({"success":false,"error":"no credit"})"}, failure("no credit")},
      {{500, "server on fire"}, failure("server on fire")},
      {{500, R"({"message":"maintenance"})"}, failure("maintenance")},
  };
  for (const auto& c : cases) {
    service.script({c.reply});
    EXPECT_EQ(shown(start_ai_task("tok", "identify_duplicates", std::nullopt)), shown(c.expected)) << c.reply.body;
  }
  // Without `success` the reply counts as unreadable, even though it has an id.
  service.script({{200, R"({"result":{"id":1}})"}});
  auto unreadable = start_ai_task("tok", "t", "m");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to parse task start response: ")) << unreadable.error();

  // Requests add up over the whole test, so the front one belongs to the first case. Its absent
  // model is sent as an empty string.
  const auto requests = service.requests();
  EXPECT_EQ(requests.front().path, "/api/task/start_v2");
  EXPECT_EQ(requests.front().header("Authorization"), "Bearer tok");
  EXPECT_EQ(requests.front().body, R"({"app":"tamrix","model_name":"","new_task":true,"type":"identify_duplicates"})");
}

TEST(AiTaskEnd, ReportsAndTheirReplies) {
  FakeLlmServer service;
  ScopedEnv env("PUBLIC_API_BASE_URL", service.url());
  service.script({{200, R"({"success":true})"}, {200, R"({"success":false})"}, {404, "gone"}, {200, "{}"}});
  // The keys are given out of order; the request body below has them sorted.
  AiTaskUsage usage{{nlohmann::json{{"b", 1}, {"a", 2}}}, 3, 10, 20, 4, "qwen"};
  EXPECT_EQ(end_ai_task_completed("tok", "7", "identify_duplicates", usage), true);
  // A reply of `success` false is a normal false value, not a failure.
  EXPECT_EQ(end_ai_task_failed("tok", "7", "it broke"), false);
  EXPECT_EQ(end_ai_task_failed("tok", "7", "x"), Result<bool>(failure("End task failed: gone")));
  auto unreadable = end_ai_task_failed("tok", "7", "x");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to parse task end response: ")) << unreadable.error();

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/api/task/end");
  EXPECT_EQ(
      requests[0].body,
      R"({"app":"tamrix","asr_time":4,"call_nums":3,"input_tokens":10,"model_name":"qwen","new_task":true,)"
      R"("output_tokens":20,"segments":[{"a":2,"b":1}],"status":"completed","task_id":"7","type":"identify_duplicates"})");
  // A failed task reports its error and id, without usage figures.
  EXPECT_EQ(requests[1].body, R"({"error":"it broke","status":"failed","task_id":"7"})");
}

TEST(AiTaskEnd, UnreachableServiceIsASendFailure) {
  std::string url;
  {
    // The server is destroyed at the end of this block, so the address kept in `url` no longer has
    // a listener.
    FakeLlmServer gone;
    url = gone.url();
  }
  ScopedEnv env("PUBLIC_API_BASE_URL", url);
  auto start = start_ai_task("tok", "t", "m");
  ASSERT_FALSE(start);
  EXPECT_TRUE(start.error().starts_with("Failed to send request to start task: ")) << start.error();
  auto end = end_ai_task_failed("tok", "1", "e");
  ASSERT_FALSE(end);
  EXPECT_TRUE(end.error().starts_with("Failed to send request to end task: ")) << end.error();
}

}  // namespace
}  // namespace tamrix::ai
