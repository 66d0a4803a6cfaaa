#include "transcript/transcript_search.hpp"

#include <filesystem>

#include "db/row_values.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "support/time.hpp"
#include "workspace/search_documents.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {
namespace {

constexpr double FULL_TRANSCRIPT_WEIGHT = 2.0;
constexpr double SEGMENT_WEIGHT = 1.6;
constexpr workspace::SearchDocumentTexts TEXTS{"Failed to upsert search document: ",
                                               "Failed to upsert transcript FTS row: "};

std::optional<std::string> title_of(const std::string& media_path) {
  const std::string name = std::filesystem::path(media_path).filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

}  // namespace

Status rebuild_transcript_search_documents(db::Connection& conn, const TranscriptSearchSource& source,
                                           const std::vector<StoredSegmentEntry>& segments) {
  if (auto removed = workspace::delete_transcript_search_documents(conn, source.media_file_id); !removed) {
    return failure(std::move(removed.error()));
  }
  const std::optional<std::string> title = title_of(source.media_path);
  const std::int64_t now = time::unix_seconds_now();

  workspace::SearchDocument full;
  full.project_space_id = source.project_space_id;
  full.media_file_id = source.media_file_id;
  full.source_table = "transcripts";
  full.source_record_id = source.transcript_id;
  full.document_type = "transcript_full";
  full.title = title;
  full.content_text = source.plain_text;
  full.summary_text = source.plain_text;
  full.language = source.language;
  // nlohmann objects keep their keys sorted, as the stored metadata lists them.
  full.metadata_json = json::dump(nlohmann::json{{"mediaFileId", source.media_file_id},
                                                 {"segmentCount", source.segment_count},
                                                 {"transcriptId", source.transcript_id}});
  full.search_weight = FULL_TRANSCRIPT_WEIGHT;
  full.now = now;
  if (auto id = workspace::upsert_search_document(conn, full, TEXTS); !id) return failure(std::move(id.error()));

  for (const StoredSegmentEntry& entry : segments) {
    workspace::SearchDocument d;
    d.project_space_id = source.project_space_id;
    d.media_file_id = source.media_file_id;
    d.source_table = "transcript_segments";
    d.source_record_id = entry.id;
    d.document_type = "transcript_segment";
    d.title = title;
    d.content_text = std::string(text::trim(entry.segment->text));
    d.summary_text = d.content_text;
    d.language = source.language;
    d.time_start_ms = media_time::whole_ms_nearest(entry.segment->start);
    d.time_end_ms = media_time::whole_ms_nearest(entry.segment->end);
    d.metadata_json = json::dump(nlohmann::json{{"mediaFileId", source.media_file_id},
                                                {"segmentId", entry.id},
                                                {"segmentIndex", entry.index},
                                                {"transcriptId", source.transcript_id}});
    d.search_weight = SEGMENT_WEIGHT;
    d.now = now;
    if (auto id = workspace::upsert_search_document(conn, d, TEXTS); !id) return failure(std::move(id.error()));
  }
  return {};
}

}  // namespace tamrix::transcript
