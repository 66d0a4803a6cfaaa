// Highlight store: the `highlights` table of a workspace database, where every highlight candidate
// of a video is one row with its time range in seconds, an overall score and eight partial scores
// on a 0..1 scale, a type, texts, its source and a selected flag.
//
// Rows whose source is "auto" or "llm" are the ones the AI features made ("AI rows"). Everything
// here reads, replaces and deletes only AI rows, and the listings show only the selected ones;
// rows of any other source are never touched. A video's AI rows are replaced as a whole in one
// transaction, so a reader sees the old set or the new one and a failure keeps the old set. The
// scores are clamped to 0..1 as they are bound, so no row can break the table's checks on them.
//
// Failures are the translated "rust.index.error.open_sqlite_database_failed" with the database
// file as {{path}} and SQLite's message as {{error}}.
//
// Thread-safety: no state; every call works on the connection it is given, and concurrent writers
// of one file are serialised by SQLite.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

inline constexpr std::string_view LLM_HIGHLIGHT_SOURCE = "llm";
inline constexpr std::string_view INT_CONVERSION_ERROR = "out of range integral type conversion attempted";

// The values of one new row, in the table's units (seconds, scores 0..1); video_id is the writer's.
// Kept apart from WorkspaceVideoHighlight because the writers hold seconds: a round trip through
// that record's milliseconds would change the stored times of some rows in their last bit.
struct HighlightRowValues {
  double start_time = 0;
  double end_time = 0;
  double score = 0;
  std::string highlight_type;
  std::optional<std::string> title;
  std::optional<std::string> reason;
  double content_score = 0;
  double emotion_score = 0;
  double audio_score = 0;
  double visual_score = 0;
  double novelty_score = 0;
  double context_score = 0;
  double social_score = 0;
  double reaction_score = 0;
  std::string source{LLM_HIGHLIGHT_SOURCE};
  bool selected = true;
  bool operator==(const HighlightRowValues&) const = default;
};

// One stored row as the interface lists it: times in milliseconds, not rounded; a NULL partial
// score reads as absent.
struct WorkspaceVideoHighlight {
  std::int32_t id = 0;
  double start_ms = 0;
  double end_ms = 0;
  double score = 0;
  std::string highlight_type;
  std::optional<std::string> title;
  std::optional<std::string> reason;
  std::optional<double> content_score;
  std::optional<double> emotion_score;
  std::optional<double> audio_score;
  std::optional<double> visual_score;
  std::optional<double> novelty_score;
  std::optional<double> context_score;
  std::optional<double> social_score;
  std::optional<double> reaction_score;
  std::string source;
  bool operator==(const WorkspaceVideoHighlight&) const = default;
};

// The media file listed rows belong to; its relative path is the "relative_path" metadata entry,
// else the file name.
struct WorkspaceHighlightFile {
  std::int32_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::string file_path;
  std::vector<WorkspaceVideoHighlight> highlights;
  bool operator==(const WorkspaceHighlightFile&) const = default;
};

// "rust.index.error.open_sqlite_database_failed" {path, error}.
std::string highlights_database_error(const std::filesystem::path& database, std::string_view error);

// Prepares the file with the workspace schema (once per process) and opens a connection of the
// caller's own on it.
Result<db::Connection> open_highlights_database(const std::filesystem::path& database_path);

// Deletes the video's AI rows and inserts `rows` in order, all in one transaction.
Status replace_video_highlights(db::Connection& conn, std::int64_t video_id,
                                const std::vector<HighlightRowValues>& rows);

// The video's selected AI rows by start time, end time, then id.
Result<std::vector<WorkspaceVideoHighlight>> load_video_highlights(db::Connection& conn, std::int64_t video_id);

// The selected AI rows of every media file of the workspace, one record per file, by relative path
// without regard to case, then media file id; a file's rows by start time and id.
Result<std::vector<WorkspaceHighlightFile>> load_workspace_highlight_files(db::Connection& conn,
                                                                           std::int64_t workspace_id);

// Deletes those of `ids` that are AI rows of the video, in one statement; returns how many went.
// Ids of other videos or sources stay and are not an error.
Result<std::int64_t> delete_video_highlights(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<std::int64_t>& ids);

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::HighlightRowValues> {
  using T = tamrix::workspace::HighlightRowValues;
  static constexpr std::string_view name = "HighlightRowValues";
  static constexpr auto list = std::tuple{
      field("start_time", &T::start_time),
      field("end_time", &T::end_time),
      field("score", &T::score),
      field("highlight_type", &T::highlight_type),
      field("title", &T::title),
      field("reason", &T::reason),
      field("content_score", &T::content_score),
      field("emotion_score", &T::emotion_score),
      field("audio_score", &T::audio_score),
      field("visual_score", &T::visual_score),
      field("novelty_score", &T::novelty_score),
      field("context_score", &T::context_score),
      field("social_score", &T::social_score),
      field("reaction_score", &T::reaction_score),
      field("source", &T::source),
      field("selected", &T::selected),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::HighlightRowValues> {
  static constexpr std::string_view table = "highlights";
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceVideoHighlight> {
  using T = tamrix::workspace::WorkspaceVideoHighlight;
  static constexpr std::string_view name = "WorkspaceVideoHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/highlights.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("startMs", &T::start_ms),
      field("endMs", &T::end_ms),
      field("score", &T::score),
      field("highlightType", &T::highlight_type),
      field("title", &T::title),
      field("reason", &T::reason),
      field("contentScore", &T::content_score),
      field("emotionScore", &T::emotion_score),
      field("audioScore", &T::audio_score),
      field("visualScore", &T::visual_score),
      field("noveltyScore", &T::novelty_score),
      field("contextScore", &T::context_score),
      field("socialScore", &T::social_score),
      field("reactionScore", &T::reaction_score),
      field("source", &T::source),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::WorkspaceVideoHighlight> {
  static constexpr std::string_view table = "highlights";
  // Qualified, so that the same list serves the join with media_files.
  static constexpr bool qualified = true;
  static constexpr std::array rules{
      db::computed("startMs", "highlights.start_time * 1000.0"),
      db::computed("endMs", "highlights.end_time * 1000.0"),
  };
};

template <>
struct tamrix::records::Fields<tamrix::workspace::WorkspaceHighlightFile> {
  using T = tamrix::workspace::WorkspaceHighlightFile;
  static constexpr std::string_view name = "WorkspaceHighlightFile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/workspace/highlights.hpp");
  static constexpr auto list = std::tuple{
      field("mediaFileId", &T::media_file_id), field("relativePath", &T::relative_path),
      field("fileName", &T::file_name),        field("filePath", &T::file_path),
      field("highlights", &T::highlights),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::WorkspaceHighlightFile> {
  static constexpr std::string_view table = "media_files";
  static constexpr bool qualified = true;
  static constexpr std::array rules{
      db::computed("mediaFileId", "media_files.id"),
      db::computed("relativePath", "COALESCE(relative_path.metadata_value, media_files.file_name)"),
      db::not_stored("highlights"),
  };
};
