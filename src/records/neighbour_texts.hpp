// Small failure and default texts that commands and tasks of several areas put in place of a
// missing value or a failed step, so each text has one wording wherever it is used.
//
// Paths are shown by their display text (anything that is not valid Unicode as U+FFFD).
// Thread-safety: pure functions (the two catalogue lookups read the current message language).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/ai.hpp"
#include "support/result.hpp"

namespace tamrix::records {

// The media type, or the catalogue's "rust.index.error.unsupported_media_file" for the path.
Result<std::string> supported_media_type_or_error(std::optional<std::string> media_type,
                                                  const std::filesystem::path& path);
// The file name, or the catalogue's "rust.index.error.media_file_name_missing" for the path.
Result<std::string> media_file_name_or_error(std::optional<std::string> file_name, const std::filesystem::path& path);
// The duration in seconds, or "Media duration is unavailable".
Result<double> media_duration_or_error(std::optional<double> seconds);
std::string unwrap_or_unknown(std::optional<std::string> text);
// The text, or "调用失败，请稍后重试" (the call failed, please try again later).
std::string unwrap_or_retry_message(std::optional<std::string> text);
// An object's "error" member when it has one, else its "message", when that member is a string.
std::optional<std::string> json_error_message(const std::optional<nlohmann::json>& value);
// The settings object's "hotwords" member, whatever its type (null included).
std::optional<nlohmann::json> settings_hotwords_value(const std::optional<nlohmann::json>& settings);
// "Failed to close workspace selector window: <error>".
Status close_selector_error(Status closed);
// "Failed to inspect source media file <path>: <error>".
std::string inspect_source_media_error(const std::filesystem::path& path, std::string_view error);
// "Failed to emit proxy video start event: <error>".
Status proxy_start_event_error(Status emitted);
// True when some selected key is the key of no row (compared byte for byte).
bool has_unknown_selected_key(std::span<const std::string> selected_keys,
                              std::span<const ai::CorrectionReviewRow> rows);

}  // namespace tamrix::records
