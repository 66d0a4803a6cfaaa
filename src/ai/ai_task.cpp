#include "ai/ai_task.hpp"

#include "ai/public_api.hpp"
#include "records/record.hpp"
#include "support/http_client.hpp"
#include "support/json_reader.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view APP_NAME = "tamrix";
constexpr std::string_view GENERIC_START_FAILURE = "调用失败，请稍后重试";

struct Posted {
  long status = 0;
  std::string body;
};

// The POST shared by the three reports; `send_failure` is the transport failure's prefix.
Result<Posted> post_report(std::string_view path, std::string_view auth_token, const nlohmann::json& body,
                           std::string_view send_failure) {
  auto base = resolve_public_api_base_url();
  if (!base) return failure(base.error());
  auto sent =
      http::post_json(*base + std::string(path),
                      {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + std::string(auth_token)}},
                      json::dump(body), AI_TASK_TIME_LIMIT);
  if (!sent) {
    if (sent.error().kind == http::Failure::ClientNotBuilt)
      return failure("Failed to build HTTP client: " + sent.error().message);
    return failure(std::string(send_failure) + sent.error().message);
  }
  return Posted{sent->status, std::move(sent->body)};
}

bool is_success(long status) { return status >= 200 && status <= 299; }

}  // namespace

Result<std::string> start_ai_task(std::string_view auth_token, std::string_view task_type,
                                  const std::optional<std::string>& model_name) {
  const nlohmann::json body{
      {"app", APP_NAME}, {"model_name", model_name.value_or("")}, {"new_task", true}, {"type", task_type}};
  auto posted = post_report("/api/task/start_v2", auth_token, body, "Failed to send request to start task: ");
  if (!posted) return failure(posted.error());
  if (!is_success(posted->status)) {
    auto parsed = json::parse(posted->body);
    if (parsed && parsed->is_object())
      if (auto m = parsed->find("message"); m != parsed->end() && m->is_string()) return failure(m->get<std::string>());
    return failure(posted->body);
  }
  auto reply = records::read_text<TaskStartResponse>(posted->body);
  if (!reply) return failure("Failed to parse task start response: " + reply.error());
  if (reply->success) {
    if (!reply->result) return failure("Missing task start result");
    return std::to_string(reply->result->id);
  }
  auto parsed = json::parse(posted->body);
  if (parsed && parsed->is_object()) {
    auto m = parsed->find("error");
    if (m == parsed->end()) m = parsed->find("message");
    if (m != parsed->end() && m->is_string()) return failure(m->get<std::string>());
  }
  return failure(std::string(GENERIC_START_FAILURE));
}

namespace {

Result<bool> end_report(std::string_view auth_token, const nlohmann::json& body) {
  auto posted = post_report("/api/task/end", auth_token, body, "Failed to send request to end task: ");
  if (!posted) return failure(posted.error());
  if (!is_success(posted->status)) return failure("End task failed: " + posted->body);
  auto reply = records::read_text<TaskEndResponse>(posted->body);
  if (!reply) return failure("Failed to parse task end response: " + reply.error());
  return reply->success;
}

}  // namespace

Result<bool> end_ai_task_completed(std::string_view auth_token, std::string_view task_id, std::string_view task_type,
                                   const AiTaskUsage& usage) {
  const nlohmann::json body{{"app", APP_NAME},
                            {"asr_time", usage.asr_time},
                            {"call_nums", usage.call_nums},
                            {"input_tokens", usage.input_tokens},
                            {"model_name", usage.model_name},
                            {"new_task", true},
                            {"output_tokens", usage.output_tokens},
                            {"segments", usage.segments},
                            {"status", "completed"},
                            {"task_id", task_id},
                            {"type", task_type}};
  return end_report(auth_token, body);
}

Result<bool> end_ai_task_failed(std::string_view auth_token, std::string_view task_id, std::string_view error) {
  return end_report(auth_token, nlohmann::json{{"error", error}, {"status", "failed"}, {"task_id", task_id}});
}

}  // namespace tamrix::ai
