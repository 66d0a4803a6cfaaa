/*
 * Turns the eligible segments and the user's rules into the JSON text sent to the model, and turns
 * the model's reply text back into candidate highlights. The two functions share no state, and
 * each reports failure as a translated message that carries the underlying writer or reader text
 * as its {error} argument.
 */
#include "ai/highlight_detection.hpp"

#include <nlohmann/json.hpp>

#include "ai/duplicate_reply.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/json_reader.hpp"

namespace tamrix::ai {
namespace {

constexpr std::string_view SELECTION_MODE = "high_recall_candidates";

// The single argument is handed over as a pointer with a length of one; it lives in this frame and
// so outlasts the call.
std::string translated(std::string_view key, std::optional<std::string_view> locale, std::string error) {
  const i18n::MessageArg arg{"error", std::move(error)};
  return i18n::translate_message(key, locale, {&arg, 1});
}

}  // namespace

Result<std::string> build_highlight_request_payload(std::string_view custom_rules,
                                                    const std::vector<EligibleSegment>& segments,
                                                    std::optional<std::string_view> locale) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& s : segments) items.push_back(eligible_segment_json(s));
  const nlohmann::json payload{{"selection_mode", SELECTION_MODE},
                               {"custom_highlight_rules", std::string(custom_rules)},
                               {"segments", std::move(items)}};
  auto text = json::dump_strict(payload);
  // A payload that cannot be written yields only the message, so no request text reaches the
  // caller.
  if (!text) return failure(translated("rust.ai_highlights.error.serialize_texts_failed", locale, text.error()));
  return text;
}

Result<std::vector<LlmHighlight>> parse_highlight_response(std::string_view reply,
                                                           std::optional<std::string_view> locale) {
  auto read = records::read_text<LlmHighlightResponse>(strip_code_fence(reply));
  if (!read)
    return failure(translated("rust.ai_highlights.error.parse_response_failed", locale, std::move(read.error())));
  return std::move(read->highlights);
}

}  // namespace tamrix::ai
