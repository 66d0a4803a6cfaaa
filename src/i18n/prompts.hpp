// LLM prompt texts: the instructions the AI features send to an LLM supplier, composed from
// catalogue texts so that the model is instructed in the user's language.
//
// Duplicate and highlight detection take the locale of the request from the interface (normalised;
// the message language when absent); AI correction always uses the message language. The JSON
// examples inside the texts use single braces and are sent as they stand; "{{input}}" is the only
// placeholder, filled in one pass, so JSON data that itself contains "{{input}}" is not expanded.
// Pure functions of their arguments and the message language; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tamrix::i18n {

inline constexpr std::string_view duplicates_system_prompt_key = "rust.ai_duplicates.prompt.system";
inline constexpr std::string_view duplicates_refine_retained_key = "rust.ai_duplicates.prompt.refine_retained";
inline constexpr std::string_view duplicates_manuscript_reference_key =
    "rust.ai_duplicates.prompt.manuscript_reference";
inline constexpr std::string_view duplicates_user_prompt_key = "rust.ai_duplicates.prompt.user";
inline constexpr std::string_view highlights_system_prompt_key = "rust.ai_highlights.prompt.system";
inline constexpr std::string_view correction_manuscript_prompt_key = "rust.ai_correction.manuscript_prompt";
inline constexpr std::string_view correction_reference_data_key = "rust.ai_correction.reference_data";

// Instruction text of AI duplicate detection: the system prompt; then, when only retained text is
// refined, a line feed and the refinement addition; then, when the manuscript is not blank after
// trimming white space, two line feeds, the manuscript reference, a line feed and the compact JSON
// {"manuscript": <trimmed manuscript>}.
std::string duplicate_system_prompt(std::optional<std::string_view> locale, bool refine_retained,
                                    std::string_view manuscript);

// User text of AI duplicate detection: the fixed sentence, two line feeds and the compact JSON
// {"sentences": sentences}, where `sentences` is the array of segments (each with only id, index
// and text). Fails with "rust.ai_duplicates.error.serialize_texts_failed" when the JSON cannot be
// written (text that is not valid UTF-8).
Result<std::string> duplicate_user_prompt(std::optional<std::string_view> locale, const nlohmann::json& sentences);

// Instruction text of AI highlight detection.
std::string highlight_system_prompt(std::optional<std::string_view> locale);

// The reference object of AI correction, members in name order: hot_words, language, manuscript.
nlohmann::json correction_reference(const std::vector<std::string>& hot_words, std::string_view language,
                                    std::string_view manuscript);

// Instruction text of AI correction, in the message language: the manuscript prompt, two line
// feeds, the reference-data introduction, a line feed and the compact JSON of `reference`.
// Fails with "rust.ai_correction.failed" when the reference cannot be written as JSON.
Result<std::string> correction_system_prompt(const nlohmann::json& reference);

}  // namespace tamrix::i18n
