/*
 * Drives the LLM client at two levels: the request body, candidate addresses, reply texts and
 * token counts are compared with literal values, and whole calls run against a local scripted
 * server that records what reached it. Each call test first sets the server's replies, then makes
 * the call and reads the recorded requests, so the number and order of attempts, their paths and
 * their headers are checked along with the result. request_to supplies a complete request, and a
 * test changes just the fields it is about.
 */
#include "ai/llm_client.hpp"

#include <gtest/gtest.h>

#include "records/record.hpp"
#include "support/json_reader.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::ai {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::FakeLlmServer;
using tamrix::testing::ScopedEnv;
using tamrix::testing::ScriptedReply;

// Kept as a named value because the retry test reads retry_pause back as the lower bound between
// two attempts.
constexpr LlmClientLimits QUICK_LLM_LIMITS{std::chrono::milliseconds(3000), std::chrono::milliseconds(50)};

// Leaves format, thinking, audio and login token unset, so the plain body has just a system and a
// user message. The prompt must not be blank: a blank one drops the user message.
LlmRequest request_to(const std::string& endpoint) {
  LlmRequest r;
  r.endpoint = endpoint;
  r.api_key = "sk-test";
  r.model = "m";
  r.system_prompt = "sys";
  r.user_prompt = "hello";
  return r;
}

// Bodies are compared as whole strings, so the order of members counts too. The top level names
// the format only for "json"; "text" shows up only inside "options", and only when thinking is
// set. Thinking true is written at both levels, false only inside "options".
TEST(LlmRequestBody, MembersFollowFormatThinkingAndModel) {
  struct Case {
    std::optional<std::string> format;
    std::optional<bool> thinking;
    std::string model;
    std::string expected_tail;  // everything after "messages"
  };
  // thinking_budget needs both json and thinking true: the {"text", true} row has enable_thinking
  // but no budget. The first two rows differ only in the model, and only the first ends with
  // reasoning_effort, so that member depends on the model name.
  const std::vector<Case> cases = {
      {"json", true, "claude-haiku-5.5",
       R"("format":"json","thinking":true,"response_format":{"type":"json_object"},"enable_thinking":true,)"
       R"("thinking_budget":1024,"options":{"format":"json","thinking":true},"reasoning_effort":"low"})"},
      {"json", true, "qwen3.8-omni-flash",
       R"("format":"json","thinking":true,"response_format":{"type":"json_object"},"enable_thinking":true,)"
       R"("thinking_budget":1024,"options":{"format":"json","thinking":true}})"},
      {"json", false, "m",
       R"("format":"json","response_format":{"type":"json_object"},"options":{"format":"json","thinking":false}})"},
      {"json", std::nullopt, "m",
       R"("format":"json","response_format":{"type":"json_object"},"options":{"format":"json"}})"},
      {"text", true, "m", R"("thinking":true,"enable_thinking":true,"options":{"format":"text","thinking":true}})"},
      {"text", false, "m", R"("options":{"format":"text","thinking":false}})"},
      {"text", std::nullopt, "m", "}"},
      {std::nullopt, false, "m", R"("options":{"thinking":false}})"},
      {std::nullopt, std::nullopt, "m", "}"},
  };
  for (const auto& c : cases) {
    LlmRequest r = request_to("x");
    r.format = c.format;
    r.thinking = c.thinking;
    r.model = c.model;
    const std::string body = records::write_text(build_llm_chat_request(r));
    // Format json also puts a line asking for JSON output, in Chinese, and a blank line before the
    // user text. The backslashes are doubled because serialized JSON writes a newline as two
    // characters. A format without a value compares unequal to "json" and takes the plain text.
    const std::string user = c.format == "json" ? "请以 JSON 格式输出。\\n\\nhello" : "hello";
    const std::string head = R"({"model":")" + c.model +
                             R"(","messages":[{"role":"system","content":[{"type":"text","text":"sys"}]},)"
                             R"({"role":"user","content":[{"type":"text","text":")" +
                             user + R"("}]}])";
    // A tail of "}" means that nothing follows the messages, so it must not get a comma; the other
    // tails begin with a member and need one.
    const std::string tail = c.expected_tail == "}" ? "}" : "," + c.expected_tail;
    EXPECT_EQ(body, head + tail) << c.format.value_or("-") << " " << c.thinking.has_value();
  }
}

TEST(LlmRequestBody, BlankUserTextSendsOnlyTheSystemMessageAndAudioComesFirst) {
  LlmRequest r = request_to("x");
  r.user_prompt = "  ";
  // Audio alone does not keep the user message: with a prompt of two spaces, the system message is
  // all that is left.
  r.input_audio = "QUJD";
  auto body = build_llm_chat_request(r);
  ASSERT_EQ(body.messages.size(), 1u);
  r.user_prompt = "say";
  // The blanks and the newline round the audio text are cut before it is sent.
  r.input_audio = "  QUJD \n";
  EXPECT_EQ(
      records::write_text(build_llm_chat_request(r).messages.at(1)),
      R"({"role":"user","content":[{"type":"input_audio","input_audio":{"data":"QUJD"}},{"type":"text","text":"say"}]})");
}

TEST(LlmEndpoint, CandidateAddresses) {
  // The endpoint is trimmed and comes first; the chat completions address is added only if the
  // endpoint does not already end in a route such as /responses or /completions. The first row
  // also has /api/llm/ rewritten, and its trailing slash is not doubled. A blank endpoint gives
  // one empty address, not an empty list, so a call still has something to try and fail on.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"https://h/api/llm/v1/", {"https://h/api/zentik-llm/v1/", "https://h/api/zentik-llm/v1/chat/completions"}},
      {"  https://h/v1/chat/completions/ ", {"https://h/v1/chat/completions/"}},
      {"https://h/v1/responses", {"https://h/v1/responses"}},
      {"https://h/v1/completions", {"https://h/v1/completions"}},
      {"https://h/v1", {"https://h/v1", "https://h/v1/chat/completions"}},
      {"   ", {""}},
  };
  for (const auto& [endpoint, expected] : cases) EXPECT_EQ(normalize_llm_endpoint(endpoint), expected) << endpoint;
}

// Text parts are joined with a newline, and empty or non-text parts are skipped: four parts, one
// of them "" and one the number 7, give "a\nb". Empty content is still a text; nullopt is kept for
// replies in which no text is found.
TEST(LlmReply, TextAndCountsFromEveryReplyShape) {
  struct Case {
    std::string reply;
    std::optional<std::string> text;
    std::uint32_t input, output, total;
  };
  // Counts may be whole numbers or strings of digits, with a plus allowed: "+12" reads as 12. The
  // values 12.0, -3 and " 7" all read as 0.
  const std::vector<Case> cases = {
      {R"({"choices":[{"message":{"content":[{"text":"a"},{"text":""},{"value":"b"},7]}}]})", "a\nb", 0, 0, 0},
      {R"({"choices":[{"message":{"content":""}}]})", "", 0, 0, 0},
      {R"({"choices":[{"text":"t"}],"usage":{"input_tokens":3,"output_tokens":"4","total_tokens":7}})", "t", 3, 4, 7},
      {R"({"data":{"output_text":"x","usage":{"prompt_tokens":"+12"}}})", "x", 12, 0, 0},
      {R"({"output":[{"content":[{"text":"p"}]},{"content":""},{"text":"q"}]})", "p\nq", 0, 0, 0},
      {R"({"usage":{"prompt_tokens":12.0,"completion_tokens":-3,"total_tokens":" 7"},"output_text":"o"})", "o", 0, 0,
       0},
      {R"({"usage":{"prompt_tokens":"+"},"result":{"output_text":"r","usage":{"prompt_tokens":5}}})", "r", 5, 0, 0},
      {R"({"result":{"other":1}})", std::nullopt, 0, 0, 0},
      {R"([1])", std::nullopt, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.reply);
    ASSERT_TRUE(parsed) << c.reply;
    EXPECT_EQ(extract_llm_response_text(*parsed), c.text) << c.reply;
    // The names are alternatives, as replies use either. An unreadable count does not end the
    // search: "+" has no digits, so the 5 nested under "result" is taken.
    EXPECT_EQ(read_usage_count(*parsed, {"prompt_tokens", "input_tokens"}), c.input) << c.reply;
    EXPECT_EQ(read_usage_count(*parsed, {"completion_tokens", "output_tokens"}), c.output) << c.reply;
    EXPECT_EQ(read_usage_count(*parsed, {"total_tokens"}), c.total) << c.reply;
  }
}

TEST(LlmCall, RepliesAsTheSupplierGivesThem) {
  FakeLlmServer server;
  struct Case {
    std::string name;
    ScriptedReply reply;
    std::optional<std::string> format;
    std::optional<LlmReply> expected;
    std::string failure_prefix;  // with its fixed part only: the parser's wording follows
  };
  // This passes the JSON check although the fence itself is not JSON, and the fence stays in the
  // returned content.
  const std::string fenced = "```json\n{\"deletions\":[]}\n```";
  // In LlmReply the total comes first: 7 goes with the counts 5 and 2. Empty content is a good
  // answer when no format was asked for, but fails under json, because an empty string is not
  // valid JSON.
  const std::vector<Case> cases = {
      {"good json", {200, chat_reply(R"({"ok":true})", 5, 2)}, "json", LlmReply{R"({"ok":true})", 7, 5, 2}, ""},
      {"fenced json is accepted unchanged", {200, chat_reply(fenced)}, "json", LlmReply{fenced, 0, 0, 0}, ""},
      {"malformed json content", {200, chat_reply("{oops")}, "json", std::nullopt, "AI返回的不是有效的JSON格式: "},
      {"empty content without format", {200, chat_reply("")}, std::nullopt, LlmReply{"", 0, 0, 0}, ""},
      {"empty content with format json", {200, chat_reply("")}, "json", std::nullopt, "AI返回的不是有效的JSON格式: "},
      {"body is not json", {200, ""}, "json", std::nullopt, "Failed to parse LLM API response: "},
      {"no text in the reply",
       {200, R"({"result":{}})"},
       "json",
       std::nullopt,
       R"(AI处理失败: 无法从返回数据中提取内容。Response body: {"result":{}})"},
  };
  for (const auto& c : cases) {
    server.script({c.reply});
    LlmRequest r = request_to(server.url("/v1/chat/completions"));
    r.format = c.format;
    // The server outlives the rows and its list keeps growing, so each row counts from where the
    // last one ended.
    const auto before = server.requests().size();
    auto got = call_llm_api(r, QUICK_LLM_LIMITS);
    EXPECT_EQ(server.requests().size(), before + 1) << c.name << ": a 2xx reply is never retried";
    if (c.expected) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(got.error().starts_with(c.failure_prefix)) << c.name << ": " << got.error();
    }
  }
  // The table compares only the start of an error. Here the end is checked: for an empty body
  // nothing follows "Response body: ".
  auto empty_body = call_llm_api(
      [&] {
        server.script({{200, ""}});
        return request_to(server.url("/v1/chat/completions"));
      }(),
      QUICK_LLM_LIMITS);
  ASSERT_FALSE(empty_body);
  EXPECT_TRUE(empty_body.error().ends_with(". Response body: ")) << empty_body.error();
}

TEST(LlmCall, FailingStatusIsRetriedThenTheCompatibleAddressTriedAndTheLastTextKept) {
  FakeLlmServer server;
  // Two attempts for each of two addresses use up the four replies: 429 and 401 go to /v1/, 500
  // and 503 to /v1/chat/completions. Even 401 does not end the call early.
  server.script({{429, "slow down"}, {401, "who"}, {500, "boom"}, {503, "down"}});
  auto got = call_llm_api(request_to(server.url("/v1/")), QUICK_LLM_LIMITS);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "LLM API failed with status 503 Service Unavailable: down");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/v1/");
  EXPECT_EQ(requests[1].path, "/v1/");
  EXPECT_EQ(requests[2].path, "/v1/chat/completions");
  EXPECT_EQ(requests[3].path, "/v1/chat/completions");
  // One pause before each second attempt, none when moving to the next address.
  EXPECT_GE(requests[1].at - requests[0].at, QUICK_LLM_LIMITS.retry_pause);
  EXPECT_GE(requests[3].at - requests[2].at, QUICK_LLM_LIMITS.retry_pause);
}

TEST(LlmCall, SecondAttemptSucceedsAfterAnUnknownStatus) {
  FakeLlmServer server;
  server.script({{599, "odd"}, {200, chat_reply("fine")}});
  auto got = call_llm_api(request_to(server.url("/v1/chat/completions")), QUICK_LLM_LIMITS);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->content, "fine");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(LlmCall, TimeoutsAndRefusedConnectionsAreTransportFailures) {
  FakeLlmServer server;
  // The reply comes after 5 s, far beyond the 200 ms limit, so both attempts time out. The
  // endpoint already names the chat route, so there is no second address and the count stops at
  // two.
  server.fallback({200, chat_reply("late"), std::chrono::milliseconds(5000)});
  const LlmClientLimits short_limit{std::chrono::milliseconds(200), std::chrono::milliseconds(10)};
  auto timed_out = call_llm_api(request_to(server.url("/v1/chat/completions")), short_limit);
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().starts_with("Failed to call LLM API: ")) << timed_out.error();
  EXPECT_EQ(server.requests().size(), 2u);

  // The single empty address cannot be connected to, so this ends with the same prefix as a
  // timeout.
  auto blank = call_llm_api(request_to("  "), short_limit);
  ASSERT_FALSE(blank);
  EXPECT_TRUE(blank.error().starts_with("Failed to call LLM API: ")) << blank.error();
}

TEST(LlmCall, CancelEndsTheCallWithoutWaitingForTheReply) {
  FakeLlmServer server;
  server.fallback({200, chat_reply("late"), std::chrono::milliseconds(10000)});
  std::atomic<bool> cancel{false};
  // Waits until the server has seen the request, so that the cancel hits a call under way and not
  // one still to start.
  std::thread canceller([&] {
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  const auto started = std::chrono::steady_clock::now();
  auto got = call_llm_api(request_to(server.url("/v1/chat/completions")), {}, &cancel);
  // The thread uses locals by reference, and destroying a std::thread that is still joinable ends
  // the program, so it is joined before the checks.
  canceller.join();
  EXPECT_FALSE(got);
  // The reply is held back for 10 s, so ending within 5 s shows that the call stopped waiting; the
  // single request shows that a cancelled call is not retried.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(server.requests().size(), 1u);
}

// The login token goes only to the origin of the public API, never to another supplier.
TEST(LlmCall, LoginTokenTravelsOnlyToThePublicApiOrigin) {
  FakeLlmServer relay;
  FakeLlmServer other;
  relay.fallback({200, chat_reply("r")});
  other.fallback({200, chat_reply("o")});
  // The slash and the blank at the end must not keep this base from matching the relay's origin.
  ScopedEnv base("PUBLIC_API_BASE_URL", relay.url() + "/ ");
  struct Case {
    std::string endpoint;
    std::string api_key;
    std::string authorization;  // empty: no header
    std::string api_token;      // empty: no header
  };
  // Takes the port from behind the last colon of the relay's address.
  const std::string localhost_relay = "http://localhost:" + relay.url().substr(relay.url().rfind(':') + 1);
  // A supplier key wins over the login token in Authorization, yet the relay still gets the token
  // in x-api-token, as the second row shows. Without a key, the token fills both headers, at the
  // relay only.
  const std::vector<Case> cases = {
      {relay.url("/api/zentik-llm/v1/chat/completions"), "", "Bearer tok", "tok"},
      {relay.url("/api/llm/v1/chat/completions"), "key", "Bearer key", "tok"},
      {other.url("/v1/chat/completions"), "", "", ""},
      {other.url("/v1/chat/completions"), "key", "Bearer key", ""},
      {localhost_relay + "/api/zentik-llm/v1/chat/completions", "", "", ""},
  };
  for (const auto& c : cases) {
    // Whichever server's count grew tells where the request went.
    const auto before_relay = relay.requests().size();
    const auto before_other = other.requests().size();
    LlmRequest r = request_to(c.endpoint);
    r.api_key = c.api_key;
    r.auth_token = "  tok ";
    auto got = call_llm_api(r, QUICK_LLM_LIMITS);
    if (c.endpoint.starts_with("http://localhost")) {
      // Same server, but another origin by name: it must still be refused the token.
      ASSERT_TRUE(got) << got.error();
      const auto seen = relay.requests().back();
      EXPECT_FALSE(seen.has_header("Authorization"));
      EXPECT_FALSE(seen.has_header("x-api-token"));
      continue;
    }
    ASSERT_TRUE(got) << c.endpoint << ": " << got.error();
    const auto requests = relay.requests().size() > before_relay ? relay.requests() : other.requests();
    ASSERT_EQ(relay.requests().size() + other.requests().size(), before_relay + before_other + 1);
    const auto seen = requests.back();
    EXPECT_EQ(seen.header("Authorization"), c.authorization) << c.endpoint;
    // header() gives "" for a missing header as well, so presence is checked separately.
    EXPECT_EQ(seen.has_header("Authorization"), !c.authorization.empty()) << c.endpoint;
    EXPECT_EQ(seen.header("x-api-token"), c.api_token) << c.endpoint;
    EXPECT_EQ(seen.has_header("x-api-token"), !c.api_token.empty()) << c.endpoint;
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
  }
}

TEST(LlmCall, PlainHttpRelayOutsideLoopbackNeverGetsTheToken) {
  FakeLlmServer server;
  server.fallback({200, chat_reply("r")});
  // A name under .invalid never resolves, but the request itself goes to the local server, whose
  // origin is not this base.
  ScopedEnv base("PUBLIC_API_BASE_URL", "http://api.example.invalid");
  LlmRequest r = request_to(server.url("/v1/chat/completions"));
  r.api_key = "";
  r.auth_token = "tok";
  ASSERT_TRUE(call_llm_api(r, QUICK_LLM_LIMITS));
  EXPECT_FALSE(server.requests().back().has_header("x-api-token"));
}

}  // namespace
}  // namespace tamrix::ai
