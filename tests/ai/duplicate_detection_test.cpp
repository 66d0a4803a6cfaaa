/*
 * Runs duplicate detection against a fake HTTP server that records requests and plays scripted
 * replies. Segment texts are split into sentences and sent in chunks; the deletions in the replies
 * are merged into sentence indexes and text ranges, with progress and token counts reported on the
 * way. The tests check the merge order, the prompt text, the end of a run on a failing or slow
 * chunk, and the accounting calls around a run. Requests use a custom endpoint unless a test
 * changes that, since otherwise a task is opened and closed on the same server.
 */
#include "ai/duplicate_detection.hpp"

#include <gtest/gtest.h>

#include "support/json_reader.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::ai {
namespace {

using tamrix::testing::chat_reply;
using tamrix::testing::FakeLlmServer;
using tamrix::testing::RecordedRequest;
using tamrix::testing::ScopedEnv;
using tamrix::testing::ScriptedReply;

// Limits of a few seconds and a wait of 20 ms keep the failing cases short; a test that needs
// another value changes a copy.
constexpr DuplicateDetectionLimits QUICK{std::chrono::milliseconds(3000),
                                         {std::chrono::milliseconds(3000), std::chrono::milliseconds(20)}};

// Makes one segment of each text and leaves its two optional values unset. The custom endpoint is
// switched on, so no accounting requests appear among the recorded ones.
IdentifyDuplicateSegmentsRequest request_for(const FakeLlmServer& llm, std::vector<std::string> texts) {
  IdentifyDuplicateSegmentsRequest r;
  for (auto& t : texts) r.segments.push_back({std::move(t), std::nullopt, std::nullopt});
  r.endpoint = llm.url("/v1/chat/completions");
  r.api_key = "sk";
  r.model = "m";
  r.use_custom_llm_endpoint = true;
  r.locale = "en";
  return r;
}

// The sentences a chunk request carries, as the model receives them.
nlohmann::json sentences_of(const RecordedRequest& request) {
  auto body = json::parse(request.body);
  const std::string user = (*body)["messages"][1]["content"][0]["text"].get<std::string>();
  // The prompt has instructions before the JSON, so the text is cut at the opening of the sentence
  // list. Everything after that must be JSON, which holds for requests without custom rules, as
  // those are written behind it.
  return *json::parse(user.substr(user.find("{\"sentences\"")));
}

TEST(DuplicateRun, ChunksRunApartAndMergeInChunkOrder) {
  FakeLlmServer llm;
  // Each chunk deletes the first two characters of its first sentence; the later chunk answers first.
  llm.responder([](const RecordedRequest& req) {
    // The server sees no chunk number, so the id of a chunk's first sentence tells the chunks
    // apart.
    const auto sentences = sentences_of(req)["sentences"];
    const std::string first = sentences[0]["text"].get<std::string>();
    // The chunk starting at sentence 0 is held back for 300 ms, so a merge in order of arrival
    // would put its result last.
    const auto delay = std::chrono::milliseconds(sentences[0]["id"] == 0 ? 300 : 0);
    const nlohmann::json answer{{"deletions",
                                 {{{"sentence_id", sentences[0]["id"]},
                                   {"start", 0},
                                   {"end", 2},
                                   {"text", first.substr(0, 2)},
                                   {"confidence", 0.99}}}}};
    // Each reply reports 2,500,000,000 input and 200,000,000 output tokens, chosen so that the
    // input sum of three replies passes the 32-bit range and the output sum does not.
    return ScriptedReply{200, chat_reply(answer.dump(), 2500000000, 200000000), delay};
  });
  std::vector<std::string> texts;
  // The full stop makes each segment exactly one sentence, so sentence indexes equal segment
  // indexes.
  for (int i = 0; i < 100; ++i) texts.push_back("ab" + std::to_string(i) + "xyz.");
  auto request = request_for(llm, texts);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> progress;
  auto result = ai_identify_duplicates(
      request, [&](auto done, auto total) { progress.emplace_back(done, total); }, QUICK);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->chunk_count, 3u);
  EXPECT_EQ(llm.requests().size(), 3u);
  // Ids in the replies count through the whole run, and the chunks begin at sentences 0, 45 and
  // 90. The order is that of the chunks although the first one answered late.
  EXPECT_EQ(result->duplicate_sentence_indexes, (std::vector<std::uint32_t>{0, 45, 90}));
  ASSERT_EQ(result->duplicate_text_ranges.size(), 3u);
  EXPECT_EQ(result->duplicate_text_ranges[0], (AiDuplicateTextRange{0, 0, 2, "ab"}));
  EXPECT_EQ(result->duplicate_text_ranges[2].sentence_index, 90u);
  // The true sum is 7,500,000,000; the result stops at 4,294,967,295 where plain 32-bit addition
  // would wrap to a small, believable number.
  EXPECT_EQ(result->tokens, 0xFFFFFFFFu) << "sums saturate";
  EXPECT_EQ(result->input_tokens, 0xFFFFFFFFu);
  EXPECT_EQ(result->output_tokens, 600000000u);
  // The first number counts finished chunks and is not a chunk's position, so it rises evenly
  // whichever chunk ends first.
  EXPECT_EQ(progress, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(DuplicateRun, PromptsCarryTheRequestsRulesAndManuscript) {
  FakeLlmServer llm;
  llm.fallback({200, chat_reply(R"({"deletions":[]})")});
  // One segment with two full stops shows that the model receives sentences, not segments: the
  // text becomes the ids 0 and 1.
  auto request = request_for(llm, {"你好。世界。"});
  // Blanks at both ends are dropped, while the line break inside is kept and appears escaped,
  // because the rules are written as a JSON string.
  request.custom_rules = "  keep\nall  ";
  request.manuscript = " script ";
  request.thinking = false;
  // An empty progress callback is allowed and simply reports nothing.
  auto result = ai_identify_duplicates(request, {}, QUICK);
  ASSERT_TRUE(result) << result.error();
  const auto body = *json::parse(llm.requests().at(0).body);
  const std::string system = body["messages"][0]["content"][0]["text"];
  const std::string user = body["messages"][1]["content"][0]["text"];
  // The manuscript goes at the end of the system message, the rules at the end of the user message
  // behind the sentences.
  EXPECT_TRUE(system.ends_with("\n{\"manuscript\":\"script\"}")) << system;
  EXPECT_TRUE(user.starts_with("请以 JSON 格式输出。\n\nIdentify redundant sentences")) << user;
  EXPECT_TRUE(user.ends_with(
      "{\"sentences\":[{\"id\":0,\"index\":0,\"text\":\"你好。\"},{\"id\":1,\"index\":1,\"text\":\"世界。\"}]}"
      "\ncustom_duplicate_rules: \"keep\\nall\""))
      << user;
  EXPECT_EQ(body["options"], (nlohmann::json{{"format", "json"}, {"thinking", false}}));
}

TEST(DuplicateRun, FirstFailingChunkEndsTheRunAndCancelsTheOthers) {
  FakeLlmServer llm;
  llm.responder([](const RecordedRequest& req) {
    // The first chunk hangs; the second fails at once with a status that is retried once.
    if (sentences_of(req)["sentences"][0]["id"] == 0)
      return ScriptedReply{200, chat_reply("{}"), std::chrono::milliseconds(20000)};
    return ScriptedReply{400, "bad chunk"};
  });
  std::vector<std::string> texts;
  // Sixty sentences are more than one chunk holds, which the test needs for one chunk to hang
  // while another fails.
  for (int i = 0; i < 60; ++i) texts.push_back("s" + std::to_string(i) + ".");
  const auto started = std::chrono::steady_clock::now();
  auto result = ai_identify_duplicates(request_for(llm, texts), {}, QUICK);
  ASSERT_FALSE(result);
  // The message is built from the status and body of the second chunk's reply, so that chunk ended
  // the run and not the hanging one.
  EXPECT_EQ(result.error(), "LLM API failed with status 400 Bad Request: bad chunk");
  // The hanging reply takes 20 seconds; a run that waited for it would miss this bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(DuplicateRun, ChunkOverItsTimeLimitFailsTheRun) {
  FakeLlmServer llm;
  llm.fallback({200, chat_reply("{}"), std::chrono::milliseconds(20000)});
  DuplicateDetectionLimits limits = QUICK;
  // The reply takes 20 seconds and the limit is 300 ms, so the limit is reached long before any
  // answer.
  limits.chunk_time_limit = std::chrono::milliseconds(300);
  auto result = ai_identify_duplicates(request_for(llm, {"a."}), {}, limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "AI duplicate detection chunk timed out. Retry later or choose another model.");
}

TEST(DuplicateRun, AccountedRunsOpenAndCloseTheirTask) {
  FakeLlmServer service;
  ScopedEnv base("PUBLIC_API_BASE_URL", service.url());
  // One server plays both the accounting service and the model; the request path tells which of
  // them is asked.
  service.responder([](const RecordedRequest& req) {
    if (req.path == "/api/task/start_v2") return ScriptedReply{200, R"({"success":true,"result":{"id":41}})"};
    if (req.path == "/api/task/end") return ScriptedReply{200, R"({"success":true})"};
    return ScriptedReply{200, chat_reply(R"({"deletions":[]})", 3, 2)};
  });
  // Blank segments: no LLM request, and a completed report with no calls.
  auto blank = request_for(service, {"  ", ""});
  // An unset custom endpoint flag counts as off and leads to an accounted run, as the explicit
  // false does further down.
  blank.use_custom_llm_endpoint = std::nullopt;
  blank.auth_token = " tok ";
  auto empty = ai_identify_duplicates(blank, {}, QUICK);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, IdentifyDuplicateSegmentsResult{});
  auto requests = service.requests();
  // The two requests are the start and the end of the task; blank texts leave no sentences, so no
  // model call comes between them.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"app":"tamrix","model_name":"m","new_task":true,"type":"identify_duplicates"})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok");
  const auto end = *json::parse(requests[1].body);
  EXPECT_EQ(end["call_nums"], 0);
  // The start reply gives the id as the number 41, and the end report sends it back as a string.
  EXPECT_EQ(end["task_id"], "41");
  // A run that found nothing still reports one entry with both lists empty.
  EXPECT_EQ(end["segments"],
            nlohmann::json::parse(R"([{"duplicate_sentence_indexes":[],"duplicate_text_ranges":[]}])"));

  // A refused start ends the run before any chunk is sent.
  service.responder([](const RecordedRequest&) {
    return ScriptedReply{200, R"({"success":false,"message":"no credit"})"};
  });
  auto refused = request_for(service, {"a."});
  refused.use_custom_llm_endpoint = false;
  // The refusal arrives with HTTP status 200, so the success member decides, and the service's
  // message becomes the error unchanged.
  EXPECT_EQ(ai_identify_duplicates(refused, {}, QUICK), Result<IdentifyDuplicateSegmentsResult>(failure("no credit")));
  // Two requests come from the blank run and one from the refused start. A task that was never
  // opened is not closed either.
  EXPECT_EQ(service.requests().size(), 3u);
}

}  // namespace
}  // namespace tamrix::ai
