/*
 * Turns an LlmRequest into one JSON chat body, posts it to the candidate addresses in turn and
 * reads the first 2xx reply into text and token counts. Replies come in several shapes, so the
 * text and usage searches try known places in a fixed order and descend into "data" and "result"
 * wrappers by recursion. No state outlives a call; a failed attempt leaves just its message, which
 * the next failure overwrites.
 */
#include "ai/llm_client.hpp"

#include <thread>

#include "ai/public_api.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/http_client.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view LLM_LOG_TARGET = "tamrix_lib::llm";
constexpr std::string_view HAIKU_MODEL = "claude-haiku-5.5";
constexpr std::string_view OMNI_FLASH_MODEL = "qwen3.8-omni-flash";

std::string_view presence(bool present) { return present ? "present" : "missing"; }

std::string thinking_text(std::optional<bool> thinking) { return thinking ? (*thinking ? "true" : "false") : "none"; }

// Waits up to `pause`, returning early (false) when the call is cancelled.
bool pause_unless_cancelled(std::chrono::milliseconds pause, const std::atomic<bool>* cancel) {
  const auto until = std::chrono::steady_clock::now() + pause;
  while (std::chrono::steady_clock::now() < until) {
    if (cancel != nullptr && cancel->load()) return false;
    // Slices of at most 20 ms bound how late a raised flag is noticed. The cast cuts the remainder
    // to whole milliseconds, so the added one keeps the last slice from being zero and the loop
    // from spinning: 0.4 ms left becomes 0, then a 1 ms sleep.
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(20),
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
            std::chrono::milliseconds(1)));
  }
  return cancel == nullptr || !cancel->load();
}

// A count as the usage object may give it: a JSON integer, or decimal digits with an optional "+".
std::optional<std::uint32_t> count_value(const nlohmann::json& v) {
  // A non-negative integer parsed from JSON text is held as unsigned, so real counts take this
  // branch. One that needs more than 32 bits is refused rather than cut: 4294967296 gives nothing,
  // not 0.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  if (v.is_number_integer()) return std::nullopt;  // negative
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    // n is at most 4294967295 before this step, so n * 10 + 9 stays far inside 64 bits; testing
    // after each digit keeps a long digit string from wrapping round to a small number.
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// Keys are tried in the given order, and one that is present but unreadable gives way to the next:
// with prompt_tokens "n/a" and input_tokens 12 the answer is 12. A readable 0 directly under
// "usage" is final and keeps the wrappers from being searched.
std::optional<std::uint32_t> usage_in(const nlohmann::json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  if (auto usage = value.find("usage"); usage != value.end() && usage->is_object())
    for (auto key : keys)
      if (auto m = usage->find(key); m != usage->end())
        if (auto n = count_value(*m)) return n;
  // A zero under "data" counts as not found, so a real count under "result" can still win.
  if (auto data = value.find("data"); data != value.end())
    if (auto n = usage_in(*data, keys); n && *n != 0) return n;
  if (auto result = value.find("result"); result != value.end()) return usage_in(*result, keys);
  return std::nullopt;
}

// The texts of a "content" list: each object's "text", "content" or "value" (the first that is a
// text), empty texts skipped.
std::optional<std::string> joined_part_texts(const nlohmann::json& parts) {
  std::vector<std::string> texts;
  for (const auto& part : parts) {
    if (!part.is_object()) continue;
    for (std::string_view key : {"text", "content", "value"}) {
      auto m = part.find(key);
      if (m == part.end() || !m->is_string()) continue;
      // The first string member decides for its part even when empty: {"text":"","content":"x"}
      // adds nothing, while {"text":null,"content":"x"} adds x.
      if (!m->get_ref<const std::string&>().empty()) texts.push_back(m->get<std::string>());
      break;
    }
  }
  if (texts.empty()) return std::nullopt;
  std::string out = texts.front();
  for (std::size_t i = 1; i < texts.size(); ++i) out.append("\n").append(texts[i]);
  return out;
}

// The pointer leads into `object`, so it is valid only while that value lives unchanged. A value
// that is not an object has no members to find and gives null.
const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  auto m = object.find(key);
  return m != object.end() && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<std::uint32_t> thinking_budget_for_model(std::string_view model, std::optional<bool> thinking) {
  if (thinking == true && (model == HAIKU_MODEL || model == OMNI_FLASH_MODEL)) return LLM_THINKING_BUDGET;
  return std::nullopt;
}

std::vector<std::string> normalize_llm_endpoint(std::string_view endpoint) {
  std::string replaced;
  constexpr std::string_view old_path = "/api/llm/v1";
  for (std::size_t i = 0; i < endpoint.size();) {
    if (endpoint.substr(i).starts_with(old_path)) {
      replaced.append(RELAY_LLM_PATH);
      i += old_path.size();
    } else {
      replaced.push_back(endpoint[i++]);
    }
  }
  std::string first(text::trim(replaced));
  if (first.empty()) return {std::string()};
  std::vector<std::string> candidates{first};
  // Trailing slashes are dropped for the test and for the second address, while the first keeps
  // them: "host/v1/" gives itself and "host/v1/chat/completions", and "host/v1/responses/" gives
  // only itself.
  std::string base = first;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (!base.ends_with("/chat/completions") && !base.ends_with("/responses") && !base.ends_with("/completions")) {
    std::string compatible = base + "/chat/completions";
    if (compatible != first) candidates.push_back(std::move(compatible));
  }
  return candidates;
}

std::optional<std::string> extract_llm_response_text(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  if (auto choices = reply.find("choices"); choices != reply.end() && choices->is_array() && !choices->empty()) {
    const auto& first = choices->front();
    if (first.is_object()) {
      if (auto message = first.find("message"); message != first.end() && message->is_object()) {
        if (auto content = message->find("content"); content != message->end()) {
          // A string is accepted even when empty, so the call can succeed with empty content; a
          // list without texts falls through to the choice's own "text" and then to the later
          // shapes.
          if (content->is_string()) return content->get<std::string>();
          if (content->is_array())
            if (auto joined = joined_part_texts(*content)) return joined;
        }
      }
      if (const auto* t = string_member(first, "text")) return *t;
    }
  }
  if (const auto* t = string_member(reply, "output_text")) return *t;
  if (auto output = reply.find("output"); output != reply.end() && output->is_array()) {
    std::vector<std::string> items;
    for (const auto& item : *output) {
      if (!item.is_object()) continue;
      std::optional<std::string> text;
      auto content = item.find("content");
      if (content != item.end() && content->is_array()) text = joined_part_texts(*content);
      if (!text && content != item.end() && content->is_string()) text = content->get<std::string>();
      // A string "content", even an empty one, settles the item; "text" is read only when
      // "content" is missing or is not a string, such as a list that held no texts.
      if (!text && (content == item.end() || !content->is_string()))
        if (const auto* t = string_member(item, "text")) text = *t;
      if (text && !text->empty()) items.push_back(std::move(*text));
    }
    if (!items.empty()) {
      std::string out = items.front();
      for (std::size_t i = 1; i < items.size(); ++i) out.append("\n").append(items[i]);
      return out;
    }
  }
  if (auto data = reply.find("data"); data != reply.end())
    if (auto found = extract_llm_response_text(*data)) return found;
  if (auto result = reply.find("result"); result != reply.end()) return extract_llm_response_text(*result);
  return std::nullopt;
}

// A missing count and a reported 0 look the same to the caller.
std::uint32_t read_usage_count(const nlohmann::json& reply, std::initializer_list<std::string_view> keys) {
  return usage_in(reply, keys).value_or(0);
}

LlmChatRequest build_llm_chat_request(const LlmRequest& request) {
  const bool json_format = request.format == "json";
  const bool thinking_on = request.thinking == true;
  LlmChatRequest body;
  body.model = request.model;
  body.messages.push_back({"system", {{"text", request.system_prompt, std::nullopt}}});
  // The instruction is not blank, so in JSON format a user message goes out even for an empty
  // prompt. The trim below only tests for blankness; the text is sent as given.
  const std::string user_text =
      json_format ? std::string(LLM_JSON_INSTRUCTION) + request.user_prompt : request.user_prompt;
  if (!text::trim(user_text).empty()) {
    LlmChatMessage user{"user", {}};
    if (request.input_audio && !text::trim(*request.input_audio).empty())
      user.content.push_back(
          {"input_audio", std::nullopt, LlmInputAudio{std::string(text::trim(*request.input_audio))}});
    user.content.push_back({"text", user_text, std::nullopt});
    body.messages.push_back(std::move(user));
  }
  if (json_format) {
    body.format = "json";
    body.response_format = LlmResponseFormat{"json_object"};
  }
  if (thinking_on) {
    body.thinking = true;
    body.enable_thinking = true;
    body.thinking_budget = thinking_budget_for_model(request.model, request.thinking);
    if (request.model == HAIKU_MODEL) body.reasoning_effort = "low";
  }
  // Tests whether `thinking` is set, not its value, so an explicit false still reaches the
  // supplier here. A format other than "json" travels only when `thinking` is set as well.
  if (request.thinking || json_format) body.options = LlmRequestOptions{request.format, request.thinking};
  return body;
}

Result<LlmReply> call_llm_api(const LlmRequest& request, const LlmClientLimits& limits,
                              const std::atomic<bool>* cancel) {
  const LlmChatRequest chat = build_llm_chat_request(request);
  const std::string body = records::write_text(chat);
  const std::string api_key(text::trim(request.api_key));
  const std::string token = request.auth_token ? std::string(text::trim(*request.auth_token)) : std::string();
  const std::vector<std::string> candidates = normalize_llm_endpoint(request.endpoint);

  std::string last_failure;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    const std::string& endpoint = candidates[index];
    const bool token_allowed = !token.empty() && is_public_api_origin(endpoint);
    std::vector<http::Header> headers{{"Content-Type", "application/json"}};
    std::string_view authorization = "missing";
    if (!api_key.empty()) {
      headers.push_back({"Authorization", "Bearer " + api_key});
      authorization = "api_key";
    } else if (token_allowed) {
      headers.push_back({"Authorization", "Bearer " + token});
      authorization = "auth_token";
    }
    if (token_allowed) headers.push_back({"x-api-token", token});

    // With two addresses the order is A, pause, A, B, pause, B. At the default limits that can
    // last about 4 x 180 s + 2 x 2 s = 724 s. Status codes are not told apart: a 401 is repeated
    // like a 503.
    for (int attempt = 1; attempt <= LLM_ATTEMPTS_PER_ADDRESS; ++attempt) {
      log::debug(LLM_LOG_TARGET, "Preparing LLM API request",
                 {{"endpoint", endpoint},
                  {"endpoint_index", index},
                  {"attempt", attempt},
                  {"max_retries", LLM_ATTEMPTS_PER_ADDRESS},
                  {"model", request.model},
                  {"format", request.format ? std::string_view(*request.format) : std::string_view("none")},
                  {"thinking", thinking_text(request.thinking)},
                  {"message_count", chat.messages.size()},
                  {"api_key", presence(!api_key.empty())},
                  {"auth_token", presence(!token.empty())},
                  {"authorization", authorization}});
      auto sent = http::post_json(endpoint, headers, body, limits.request_time_limit, cancel);
      bool status_failure = false;
      long status = 0;
      if (!sent) {
        if (sent.error().kind == http::Failure::ClientNotBuilt)
          return failure("Failed to build HTTP client: " + sent.error().message);
        log::warn(LLM_LOG_TARGET, "Failed to send LLM API request",
                  {{"endpoint", endpoint},
                   {"attempt", attempt},
                   {"error", sent.error().message},
                   {"authorization", authorization}});
        last_failure = "Failed to call LLM API: " + sent.error().message;
      } else {
        status = sent->status;
        log::debug(LLM_LOG_TARGET, "Received LLM API response",
                   {{"endpoint", endpoint}, {"attempt", attempt}, {"status", status}});
        if (status >= 200 && status <= 299) {
          // This local shares its name with the namespace used below; `text::trim` still works
          // because a name before :: is looked up only among namespaces, types and templates.
          const std::string& text = sent->body;
          auto parsed = json::parse(text);
          if (!parsed)
            return failure("Failed to parse LLM API response: " + parsed.error() + ". Response body: " + text);
          auto content = extract_llm_response_text(*parsed);
          if (!content) return failure("AI处理失败: 无法从返回数据中提取内容。Response body: " + text);
          if (request.format == "json") {
            // A JSON reply inside a Markdown code fence is still JSON; the check looks inside it.
            std::string_view inner = text::trim(*content);
            // For a fence tagged json around {"a":1}, the opening fence goes, then the tag, then
            // the closing fence, which leaves the bare object for the parser. A missing closing
            // fence is tolerated. Only the view shrinks, so the returned content still carries its
            // fence and the caller has to handle it.
            if (inner.starts_with("```")) {
              inner.remove_prefix(3);
              if (inner.starts_with("json") || inner.starts_with("JSON")) inner.remove_prefix(4);
              inner = text::trim(inner);
              if (inner.ends_with("```")) inner.remove_suffix(3);
            }
            if (auto checked = json::parse(inner); !checked)
              return failure("AI返回的不是有效的JSON格式: " + checked.error());
          }
          // `content` is a copy, so moving it out leaves `parsed` whole for the counts; from here
          // on the text must be read from `reply.content`.
          LlmReply reply{std::move(*content), read_usage_count(*parsed, {"total_tokens"}),
                         read_usage_count(*parsed, {"prompt_tokens", "input_tokens"}),
                         read_usage_count(*parsed, {"completion_tokens", "output_tokens"})};
          log::debug(LLM_LOG_TARGET, "Parsed LLM API response",
                     {{"endpoint", endpoint},
                      {"attempt", attempt},
                      {"tokens", reply.total_tokens},
                      {"prompt_tokens", reply.input_tokens},
                      {"completion_tokens", reply.output_tokens},
                      {"content_chars", text::count_scalars(reply.content)}});
          return reply;
        }
        status_failure = true;
        log::warn(LLM_LOG_TARGET, "LLM API returned non-success status",
                  {{"endpoint", endpoint},
                   {"attempt", attempt},
                   {"status", status},
                   {"error_bytes", sent->body.size()},
                   {"authorization", authorization}});
        log::debug(LLM_LOG_TARGET, "LLM API error body", {{"endpoint", endpoint}, {"error", sent->body}});
        last_failure = "LLM API failed with status " + http::status_text(status) + ": " + sent->body;
      }
      // Looked at only after a failure, so a 2xx reply that arrives as the flag is raised is still
      // returned. The caller gets the last attempt's message, not a separate kind of result for
      // cancellation.
      if (cancel != nullptr && cancel->load()) return failure(last_failure);
      const std::string label = status_failure ? "LLM API 请求失败，endpoint: " : "LLM API 请求错误，endpoint: ";
      // The pause belongs between attempts on one address; after the last attempt the next address
      // is tried at once.
      if (attempt < LLM_ATTEMPTS_PER_ADDRESS) {
        // Reading `error()` is valid only when the transfer itself failed; after a status failure
        // `sent` holds a reply, which is why the flag is tested first.
        const std::string detail =
            status_failure ? "，状态码: " + std::to_string(status) : "，错误: " + sent.error().message;
        log::warn(LLM_LOG_TARGET, label + endpoint + detail + "，准备重试... (" + std::to_string(attempt) + "/" +
                                      std::to_string(LLM_ATTEMPTS_PER_ADDRESS) + ")");
        if (!pause_unless_cancelled(limits.retry_pause, cancel)) return failure(last_failure);
      } else if (index + 1 < candidates.size()) {
        log::warn(LLM_LOG_TARGET, label + endpoint + "，尝试兼容地址: " + candidates[index + 1]);
      }
    }
  }
  return failure(last_failure);
}

}  // namespace tamrix::ai
