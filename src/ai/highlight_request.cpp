/*
 * Carries one highlight request from segments to selected highlights: build the payload, call the
 * model, parse the reply, normalise the candidates. Each of the first three steps can end the
 * request with its own error text, while normalisation cannot fail. Logging runs alongside and
 * does not alter the result.
 */
#include "ai/highlight_request.hpp"

#include <chrono>
#include <cstdint>

#include "ai/duplicate_text.hpp"
#include "ai/highlight_detection.hpp"
#include "ai/highlight_normalization.hpp"
#include "i18n/prompts.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view HIGHLIGHT_REQUEST_LOG_TARGET = "tamrix_lib::ai_identify_highlights";
constexpr std::string_view JSON_FORMAT = "json";

// The steady clock is not affected by changes to the system time. The value is cut to whole
// milliseconds, so 1.9 ms prints as 1.
std::string elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Used for logging only: a write that throws a standard exception gives an empty list in the log
// instead of failing a request that has already succeeded.
std::string selected_json(const std::vector<NormalizedHighlight>& highlights) {
  try {
    return records::write_text(highlights);
  } catch (const std::exception&) {
    return "[]";
  }
}

}  // namespace

Result<AiHighlightRequestResult> run_ai_highlight_request(const AiHighlightRequest& request,
                                                          const LlmClientLimits& limits,
                                                          const std::atomic<bool>* cancel) {
  // This is a view into the request's own string, so the request must stay alive until the call
  // returns.
  const std::optional<std::string_view> locale =
      request.locale ? std::optional<std::string_view>(*request.locale) : std::nullopt;
  const std::string system_prompt = i18n::highlight_system_prompt(locale);
  // The payload is built before the model is called, so one that cannot be written costs no call.
  auto payload = build_highlight_request_payload(request.custom_highlight_rules, request.segments, locale);
  if (!payload) return failure(std::move(payload.error()));
  // The level is checked first so that the text is not assembled, nor the characters counted, when
  // the line would be dropped.
  if (log::enabled(HIGHLIGHT_REQUEST_LOG_TARGET, log::Level::Info))
    log::info(HIGHLIGHT_REQUEST_LOG_TARGET,
              "AI highlight LLM request: segment_count=" + std::to_string(request.segments.size()) +
                  " input_chars=" + std::to_string(char_count(*payload)));
  // The full prompt and input go into this entry, but the API key and the user's token are not
  // part of it.
  if (log::enabled(HIGHLIGHT_REQUEST_LOG_TARGET, log::Level::Debug))
    log::debug(HIGHLIGHT_REQUEST_LOG_TARGET, "AI_HIGHLIGHT_LLM_REQUEST_BEGIN\nmodel=" + request.model +
                                                 "\nsystem_prompt=" + system_prompt + "\ninput=" + *payload +
                                                 "\nAI_HIGHLIGHT_LLM_REQUEST_END");

  // Timing starts after the payload is built, so the logged figure covers the client call,
  // including whatever retries it makes.
  const auto started = std::chrono::steady_clock::now();
  // The values are matched to members by position. Several neighbours are plain strings, so two
  // swapped values would still compile.
  const LlmRequest llm{request.endpoint,         request.api_key,    request.model, system_prompt,   *payload,
                       std::string(JSON_FORMAT), request.auth_token, std::nullopt,  request.thinking};
  auto reply = call_llm_api(llm, limits, cancel);
  if (!reply) {
    // The error is logged before the return below moves it out.
    log::error(HIGHLIGHT_REQUEST_LOG_TARGET,
               "AI highlight LLM request failed: elapsed_ms=" + elapsed_ms(started) + " error=" + reply.error());
    return failure(std::move(reply.error()));
  }
  if (log::enabled(HIGHLIGHT_REQUEST_LOG_TARGET, log::Level::Info))
    log::info(HIGHLIGHT_REQUEST_LOG_TARGET, "AI highlight LLM response received: elapsed_ms=" + elapsed_ms(started) +
                                                " tokens=" + std::to_string(reply->total_tokens) +
                                                " input_tokens=" + std::to_string(reply->input_tokens) +
                                                " output_tokens=" + std::to_string(reply->output_tokens) +
                                                " output_chars=" + std::to_string(char_count(reply->content)));
  // The raw reply is logged before it is parsed, so a reply that cannot be read still appears in
  // the debug log.
  if (log::enabled(HIGHLIGHT_REQUEST_LOG_TARGET, log::Level::Debug))
    log::debug(HIGHLIGHT_REQUEST_LOG_TARGET,
               "AI_HIGHLIGHT_LLM_RESPONSE_BEGIN\ncontent=" + reply->content + "\nAI_HIGHLIGHT_LLM_RESPONSE_END");

  auto candidates = parse_highlight_response(reply->content, locale);
  // An unreadable reply fails the whole request, and the token counts are not handed back. A
  // readable reply whose candidates are all dropped is a success with an empty list.
  if (!candidates) return failure(std::move(candidates.error()));
  auto selected = normalize_llm_highlights(*candidates, request.segments, request.excluded_ranges);
  // The two counts show the effect of normalisation; the second can be lower through dropping and
  // merging, or higher when an exclusion splits a highlight.
  if (log::enabled(HIGHLIGHT_REQUEST_LOG_TARGET, log::Level::Info))
    log::info(HIGHLIGHT_REQUEST_LOG_TARGET,
              "AI highlight normalization completed: llm_highlight_count=" + std::to_string(candidates->size()) +
                  " selected_highlight_count=" + std::to_string(selected.size()) +
                  " selected=" + selected_json(selected));
  // The selection is moved only here, after the log entry above has read it.
  return AiHighlightRequestResult{request.index, std::move(selected), reply->total_tokens, reply->input_tokens,
                                  reply->output_tokens};
}

}  // namespace tamrix::ai
