/*
 * Assembles the texts sent to the model by joining catalogue texts with request data written as
 * compact JSON. System prompts are built by appending to a looked-up text, while the duplicate
 * user prompt puts its JSON into a placeholder. Where the JSON is written through write_json, a
 * refusal becomes a translated failure and no prompt is returned.
 */
#include "i18n/prompts.hpp"

#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::i18n {
namespace {

// Compact JSON; text that is not valid UTF-8 makes the writer refuse rather than guess.
Result<std::string> write_json(const nlohmann::json& value) { return json::dump_strict(value); }

}  // namespace

// Everything is appended to plain lookups and no placeholder pass follows, so braces in the
// manuscript or in the catalogue's JSON examples reach the model unchanged.
std::string duplicate_system_prompt(std::optional<std::string_view> locale, bool refine_retained,
                                    std::string_view manuscript) {
  std::string prompt = lookup_message(duplicates_system_prompt_key, locale);
  if (refine_retained) {
    prompt.append("\n").append(lookup_message(duplicates_refine_retained_key, locale));
  }
  // A manuscript of white space only trims to nothing and leaves out the reference section,
  // introduction included.
  std::string_view trimmed = text::trim(manuscript);
  if (!trimmed.empty()) {
    // The manuscript came from the user: it is only ever embedded as JSON data, never as prompt text.
    nlohmann::json reference = {{"manuscript", std::string(trimmed)}};
    prompt.append("\n\n").append(lookup_message(duplicates_manuscript_reference_key, locale)).append("\n");
    json::append_json(prompt, reference);
  }
  return prompt;
}

Result<std::string> duplicate_user_prompt(std::optional<std::string_view> locale, const nlohmann::json& sentences) {
  Result<std::string> input = write_json(nlohmann::json{{"sentences", sentences}});
  if (!input) {
    MessageArg error{"error", input.error()};
    // The failure text follows the request's locale, like the prompt itself. The span covers one
    // local argument, which outlives the call.
    return failure(translate_message("rust.ai_duplicates.error.serialize_texts_failed", locale, {&error, 1}));
  }
  MessageArg arg{"input", std::move(*input)};
  return translate_message(duplicates_user_prompt_key, locale, {&arg, 1});
}

std::string highlight_system_prompt(std::optional<std::string_view> locale) {
  return lookup_message(highlights_system_prompt_key, locale);
}

// The views are copied into strings, so the returned object does not depend on the caller's
// buffers.
nlohmann::json correction_reference(const std::vector<std::string>& hot_words, std::string_view language,
                                    std::string_view manuscript) {
  return nlohmann::json{
      {"hot_words", hot_words}, {"language", std::string(language)}, {"manuscript", std::string(manuscript)}};
}

Result<std::string> correction_system_prompt(const nlohmann::json& reference) {
  // The reference is written first, so a failure returns before any prompt text is looked up.
  Result<std::string> data = write_json(reference);
  if (!data) return failure(tr("rust.ai_correction.failed", {{"error", data.error()}}));
  std::string prompt = lookup_message(correction_manuscript_prompt_key);
  prompt.append("\n\n").append(lookup_message(correction_reference_data_key)).append("\n").append(*data);
  return prompt;
}

}  // namespace tamrix::i18n
