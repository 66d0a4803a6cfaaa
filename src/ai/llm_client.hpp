// The one LLM client: a single chat request to a supplier that speaks the OpenAI-compatible
// chat-completion interface (the maker's relay among them), answered with the reply text and the
// token counts the supplier reports. Highlight detection, duplicate detection and AI correction all
// come through `call_llm_api`; they choose prompts, address, key and model and parse the text
// themselves.
//
// How a call goes: the body is built (system message, then the user message when the user text is
// not blank); the endpoint gives one or two candidate addresses (the address as configured, then
// with "/chat/completions" appended when it names no completion path); each candidate gets two
// attempts with a pause between them; the first 2xx reply is read and decided with no further
// attempt. Every failure is one plain text (not a message key), the last attempt's when all fail.
//
// Credentials: the API key, when not blank, is the bearer value. The user's login token for the
// maker's service is attached (as the bearer value when there is no key, and always as
// "x-api-token") only when the candidate lies on the origin of the public API (ai/public_api.hpp);
// any other supplier never sees it. Logs name a key or token only as "present" or "missing";
// prompts and replies are logged at debug level only.
//
// Thread-safety: a call shares nothing with other calls; run as many at once as wanted. A raised
// cancel flag ends the call within a fraction of a second (the request in flight is dropped).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

struct LlmRequest {
  std::string endpoint;
  std::string api_key;
  std::string model;
  std::string system_prompt;
  std::string user_prompt;
  std::optional<std::string> format;       // "json" asks for a JSON reply; others only go into "options"
  std::optional<std::string> auth_token;   // blank counts as absent
  std::optional<std::string> input_audio;  // sent trimmed, in an audio part before the user text
  std::optional<bool> thinking;
};

struct LlmReply {
  std::string content;
  std::uint32_t total_tokens = 0;
  std::uint32_t input_tokens = 0;
  std::uint32_t output_tokens = 0;
  bool operator==(const LlmReply&) const = default;
};

struct LlmClientLimits {
  std::chrono::milliseconds request_time_limit{180'000};
  std::chrono::milliseconds retry_pause{2'000};
};

inline constexpr int LLM_ATTEMPTS_PER_ADDRESS = 2;
inline constexpr std::uint32_t LLM_THINKING_BUDGET = 1024;
inline constexpr std::string_view LLM_JSON_INSTRUCTION = "请以 JSON 格式输出。\n\n";

// The request body's records, members in the order they are sent; absent optionals are left out.
struct LlmInputAudio {
  std::string data;
};
struct LlmContentPart {
  std::string type;
  std::optional<std::string> text;
  std::optional<LlmInputAudio> input_audio;
};
struct LlmChatMessage {
  std::string role;
  std::vector<LlmContentPart> content;
};
struct LlmResponseFormat {
  std::string type;
};
struct LlmRequestOptions {
  std::optional<std::string> format;
  std::optional<bool> thinking;
};
struct LlmChatRequest {
  std::string model;
  std::vector<LlmChatMessage> messages;
  std::optional<std::string> format;
  std::optional<bool> thinking;
  std::optional<LlmResponseFormat> response_format;
  std::optional<bool> enable_thinking;
  std::optional<std::uint32_t> thinking_budget;
  std::optional<LlmRequestOptions> options;
  std::optional<std::string> reasoning_effort;
};

Result<LlmReply> call_llm_api(const LlmRequest& request, const LlmClientLimits& limits = {},
                              const std::atomic<bool>* cancel = nullptr);

// The body of a request, as `call_llm_api` sends it.
LlmChatRequest build_llm_chat_request(const LlmRequest& request);

// Candidate addresses, never empty: "/api/llm/v1" becomes the relay path, the text is trimmed, and
// a second candidate with "/chat/completions" follows unless the address already names a
// completion path. A blank endpoint gives one empty candidate.
std::vector<std::string> normalize_llm_endpoint(std::string_view endpoint);

// The reply text found in a parsed reply (choices, output_text, output, then inside "data" and
// "result"), or nothing.
std::optional<std::string> extract_llm_response_text(const nlohmann::json& reply);

// The first key of `keys` under "usage" holding a count below 2^32 (an integer, or decimal digits
// with an optional "+"), searched in the reply, then in "data" (when not 0), then in "result".
std::uint32_t read_usage_count(const nlohmann::json& reply, std::initializer_list<std::string_view> keys);

// 1024 when thinking is on and the model is exactly one of the two budgeted models.
std::optional<std::uint32_t> thinking_budget_for_model(std::string_view model, std::optional<bool> thinking);

}  // namespace tamrix::ai

template <>
struct tamrix::records::Fields<tamrix::ai::LlmInputAudio> {
  using T = tamrix::ai::LlmInputAudio;
  static constexpr std::string_view name = "LlmInputAudio";
  static constexpr auto list = std::tuple{field("data", &T::data)};
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmContentPart> {
  using T = tamrix::ai::LlmContentPart;
  static constexpr std::string_view name = "LlmContentPart";
  static constexpr auto list = std::tuple{
      field("type", &T::type),
      field("text", &T::text, may_be_absent),
      field("input_audio", &T::input_audio, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmChatMessage> {
  using T = tamrix::ai::LlmChatMessage;
  static constexpr std::string_view name = "LlmChatMessage";
  static constexpr auto list = std::tuple{field("role", &T::role), field("content", &T::content)};
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmResponseFormat> {
  using T = tamrix::ai::LlmResponseFormat;
  static constexpr std::string_view name = "LlmResponseFormat";
  static constexpr auto list = std::tuple{field("type", &T::type)};
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmRequestOptions> {
  using T = tamrix::ai::LlmRequestOptions;
  static constexpr std::string_view name = "LlmRequestOptions";
  static constexpr auto list = std::tuple{
      field("format", &T::format, may_be_absent),
      field("thinking", &T::thinking, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::ai::LlmChatRequest> {
  using T = tamrix::ai::LlmChatRequest;
  static constexpr std::string_view name = "LlmChatRequest";
  static constexpr auto list = std::tuple{
      field("model", &T::model),
      field("messages", &T::messages),
      field("format", &T::format, may_be_absent),
      field("thinking", &T::thinking, may_be_absent),
      field("response_format", &T::response_format, may_be_absent),
      field("enable_thinking", &T::enable_thinking, may_be_absent),
      field("thinking_budget", &T::thinking_budget, may_be_absent),
      field("options", &T::options, may_be_absent),
      field("reasoning_effort", &T::reasoning_effort, may_be_absent),
  };
};
