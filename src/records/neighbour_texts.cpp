/*
 * Turns missing values and failed steps into fixed texts or failures, and picks single members out
 * of loosely typed JSON. The functions share no state and do not call one another; those that
 * mention a path send it through one helper, so a path reads the same in every message. Optional
 * and Status arguments are taken by value, which lets a present text be moved out.
 */
#include "records/neighbour_texts.hpp"

#include <algorithm>

#include "i18n/messages.hpp"
#include "support/text.hpp"

namespace tamrix::records {
namespace {

std::string display(const std::filesystem::path& path) { return text::to_valid_utf8(path.string()); }

}  // namespace

Result<std::string> supported_media_type_or_error(std::optional<std::string> media_type,
                                                  const std::filesystem::path& path) {
  // Only an empty optional fails; a present but empty string is returned as a success.
  if (media_type) return std::move(*media_type);
  return failure(i18n::tr("rust.index.error.unsupported_media_file", {{"path", display(path)}}));
}

Result<std::string> media_file_name_or_error(std::optional<std::string> file_name, const std::filesystem::path& path) {
  if (file_name) return std::move(*file_name);
  return failure(i18n::tr("rust.index.error.media_file_name_missing", {{"path", display(path)}}));
}

Result<double> media_duration_or_error(std::optional<double> seconds) {
  if (seconds) return *seconds;
  return failure("Media duration is unavailable");
}

std::string unwrap_or_unknown(std::optional<std::string> text) { return text ? std::move(*text) : "unknown"; }

std::string unwrap_or_retry_message(std::optional<std::string> text) {
  return text ? std::move(*text) : "调用失败，请稍后重试";
}

std::optional<std::string> json_error_message(const std::optional<nlohmann::json>& value) {
  if (!value || !value->is_object()) return std::nullopt;
  // The choice depends on presence alone, so {"error":5,"message":"x"} gives nothing: the
  // non-string "error" is not replaced by "message".
  const auto it = value->contains("error") ? value->find("error") : value->find("message");
  if (it == value->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Callers can tell two cases apart: {"hotwords":null} returns an optional holding JSON null, while
// {} returns an empty optional.
std::optional<nlohmann::json> settings_hotwords_value(const std::optional<nlohmann::json>& settings) {
  if (!settings || !settings->is_object()) return std::nullopt;
  const auto it = settings->find("hotwords");
  if (it == settings->end()) return std::nullopt;
  return *it;
}

Status close_selector_error(Status closed) {
  if (!closed) return failure("Failed to close workspace selector window: " + closed.error());
  return {};
}

std::string inspect_source_media_error(const std::filesystem::path& path, std::string_view error) {
  return "Failed to inspect source media file " + display(path) + ": " + std::string(error);
}

Status proxy_start_event_error(Status emitted) {
  if (!emitted) return failure("Failed to emit proxy video start event: " + emitted.error());
  return {};
}

// An empty selection gives false. With no rows, a single selected key is enough for true. Each key
// is searched through the rows in turn, so the cost grows with the product of both sizes.
bool has_unknown_selected_key(std::span<const std::string> selected_keys,
                              std::span<const ai::CorrectionReviewRow> rows) {
  return std::any_of(selected_keys.begin(), selected_keys.end(), [&](const std::string& key) {
    return std::none_of(rows.begin(), rows.end(), [&](const ai::CorrectionReviewRow& row) { return row.key == key; });
  });
}

}  // namespace tamrix::records
