/*
 * Turns one index record into a search document and stores it through the workspace's upsert. The
 * text builder runs on the record alone and returns both the full text and the shorter summary;
 * the upsert serialises the metadata first, then copies both texts, the ids and the ranking weight
 * into one document. A failure at either step comes back as a status, and no document is handed to
 * the store unless serialising succeeded.
 */
#include "media/search_document.hpp"

#include <vector>

#include "db/row_values.hpp"
#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "support/time.hpp"
#include "workspace/search_documents.hpp"

namespace tamrix::media {

std::pair<std::string, std::optional<std::string>> build_media_search_text(std::string_view workspace_name,
                                                                           const MediaIndexRecord& record) {
  std::vector<std::string> parts;
  // Returns a pointer into the record's own map, or null for a missing key, so an absent entry is
  // left out of the text instead of adding an empty one.
  const auto entry = [&](const char* key) -> const std::string* {
    const auto it = record.metadata.find(key);
    return it == record.metadata.end() ? nullptr : &it->second;
  };
  if (record.duration_ms) parts.push_back("duration " + std::to_string(*record.duration_ms) + " ms");
  if (const auto* v = entry("video_codec")) parts.push_back("video codec " + *v);
  if (const auto* a = entry("audio_codec")) parts.push_back("audio codec " + *a);
  // Both sides are needed: a width without a height adds no resolution part.
  const auto* width = entry("width");
  const auto* height = entry("height");
  if (width && height) parts.push_back("resolution " + *width + "x" + *height);

  std::optional<std::string> summary;
  // The first part starts the summary without a separator; with no parts it stays empty, which is
  // what selects the fallback wording below.
  for (const std::string& p : parts) summary = summary ? *summary + ", " + p : p;
  std::string text = "workspace " + std::string(workspace_name) + "; file " + record.file_name + "; relative path " +
                     record.relative_path + "; media type " + record.media_type + "; " +
                     summary.value_or("metadata unavailable");
  return {std::move(text), std::move(summary)};
}

Status upsert_media_search_document(db::Connection& vector_db, std::int64_t workspace_id,
                                    std::string_view workspace_name, const MediaIndexRecord& record) {
  auto metadata = json::dump_strict(record.metadata_json);
  if (!metadata) {
    return failure(i18n::tr("rust.index.error.serialize_search_metadata_failed", {{"error", metadata.error()}}));
  }
  auto [content, summary] = build_media_search_text(workspace_name, record);
  workspace::SearchDocument d;
  d.project_space_id = workspace_id;
  d.media_file_id = record.media_file_id;
  // Table name and record id point back to the media row, so the same file id is stored twice.
  d.source_table = "media_files";
  d.source_record_id = record.media_file_id;
  d.document_type = "media_file";
  d.title = record.file_name;
  d.content_text = std::move(content);
  d.summary_text = std::move(summary);
  d.metadata_json = std::move(*metadata);
  d.search_weight = record.media_type == "video" ? 1.2 : 1.0;
  d.now = time::unix_seconds_now();
  auto id = workspace::upsert_search_document(vector_db, d);
  if (!id) return failure(std::move(id.error()));
  return {};
}

}  // namespace tamrix::media
