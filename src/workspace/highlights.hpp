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

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/row_mapping.hpp"
#include "support/result.hpp"
#include "workspace/media_views.hpp"

namespace tamrix::workspace {

inline constexpr std::string_view LLM_HIGHLIGHT_SOURCE = "llm";
inline constexpr std::string_view INT_CONVERSION_ERROR = "out of range integral type conversion attempted";

// The values of one new row; video_id is the writer's.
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

// One stored row as read for a video; a NULL partial score reads as absent.
struct HighlightRow {
  std::int64_t id = 0;
  double start_time = 0;
  double end_time = 0;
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
  bool operator==(const HighlightRow&) const = default;
};

// The media file a listed row belongs to; its relative path is the "relative_path" metadata entry,
// else the file name.
struct HighlightFileHead {
  std::int64_t media_file_id = 0;
  std::string relative_path;
  std::string file_name;
  std::string file_path;
};

struct HighlightFileRow {
  HighlightFileHead file;
  HighlightRow highlight;
};

// "rust.index.error.open_sqlite_database_failed" {path, error}.
std::string highlights_database_error(const std::filesystem::path& database, std::string_view error);

// Prepares the file with the workspace schema (once per process) and opens a connection of the
// caller's own on it.
Result<db::Connection> open_highlights_database(const std::filesystem::path& database_path);

// Deletes the video's AI rows and inserts `rows` in order, all in one transaction.
Status replace_video_highlights(db::Connection& conn, std::int64_t video_id, const std::vector<HighlightRowValues>& rows);

// The video's selected AI rows by start time, end time, then id.
Result<std::vector<HighlightRow>> load_video_highlights(db::Connection& conn, std::int64_t video_id);

// The selected AI rows of every media file of the workspace, by relative path without regard to
// case, then media file id, then start time and id.
Result<std::vector<HighlightFileRow>> load_workspace_highlight_rows(db::Connection& conn, std::int64_t workspace_id);

// Deletes those of `ids` that are AI rows of the video, in one statement; returns how many went.
// Ids of other videos or sources stay and are not an error.
Result<std::int64_t> delete_video_highlights(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<std::int64_t>& ids);

// The interface record of a row: times in milliseconds, not rounded. Fails with
// INT_CONVERSION_ERROR for an id beyond 32 bits.
Result<WorkspaceVideoHighlight> workspace_video_highlight_from_row(const HighlightRow& row);

// Consecutive rows of one media file become one record, in row order.
Result<std::vector<WorkspaceHighlightFile>> group_highlight_files(const std::vector<HighlightFileRow>& rows);

}  // namespace tamrix::workspace

template <>
struct tamrix::db::Columns<tamrix::workspace::HighlightRow> {
  using T = tamrix::workspace::HighlightRow;
  static constexpr std::string_view table = "highlights";
  // Qualified, so that the same list serves the join with media_files.
  static constexpr auto list = std::tuple{
      computed("id", &T::id, "highlights.id"),
      computed("start_time", &T::start_time, "highlights.start_time"),
      computed("end_time", &T::end_time, "highlights.end_time"),
      computed("score", &T::score, "highlights.score"),
      computed("highlight_type", &T::highlight_type, "highlights.highlight_type"),
      computed("title", &T::title, "highlights.title"),
      computed("reason", &T::reason, "highlights.reason"),
      computed("content_score", &T::content_score, "highlights.content_score"),
      computed("emotion_score", &T::emotion_score, "highlights.emotion_score"),
      computed("audio_score", &T::audio_score, "highlights.audio_score"),
      computed("visual_score", &T::visual_score, "highlights.visual_score"),
      computed("novelty_score", &T::novelty_score, "highlights.novelty_score"),
      computed("context_score", &T::context_score, "highlights.context_score"),
      computed("social_score", &T::social_score, "highlights.social_score"),
      computed("reaction_score", &T::reaction_score, "highlights.reaction_score"),
      computed("source", &T::source, "highlights.source"),
  };
};

template <>
struct tamrix::db::Columns<tamrix::workspace::HighlightFileHead> {
  using T = tamrix::workspace::HighlightFileHead;
  static constexpr std::string_view table = "media_files";
  static constexpr auto list = std::tuple{
      computed("media_file_id", &T::media_file_id, "media_files.id"),
      computed("relative_path", &T::relative_path, "COALESCE(relative_path.metadata_value, media_files.file_name)"),
      computed("file_name", &T::file_name, "media_files.file_name"),
      computed("file_path", &T::file_path, "media_files.file_path"),
  };
};
