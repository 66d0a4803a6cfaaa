#include "workspace/highlights.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "support/media_time.hpp"

namespace tamrix::workspace {
namespace {

constexpr std::string_view AI_SOURCES = "('auto', 'llm')";

// NaN is not below or above anything, so it would pass a plain clamp and then fail the table's
// CHECK on score; it counts as no score at all.
double unit_score(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

std::optional<std::int32_t> narrow_id(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::string highlights_database_error(const std::filesystem::path& database, std::string_view error) {
  return i18n::tr("rust.index.error.open_sqlite_database_failed", {{"path", database.string()}, {"error", std::string(error)}});
}

Result<db::Connection> open_highlights_database(const std::filesystem::path& database_path) {
  if (auto prepared = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !prepared)
    return failure(highlights_database_error(database_path, prepared.error()));
  auto conn = db::Connection::open(database_path, db::database_open_options());
  if (!conn) return failure(highlights_database_error(database_path, conn.error()));
  return conn;
}

Status replace_video_highlights(db::Connection& conn, std::int64_t video_id, const std::vector<HighlightRowValues>& rows) {
  const auto fail = [&](const std::string& e) { return failure(highlights_database_error(conn.path(), e)); };
  auto tx = conn.transaction();
  if (!tx) return fail(tx.error());
  if (auto cleared = conn.execute("DELETE FROM highlights WHERE video_id = ? AND source IN " + std::string(AI_SOURCES),
                                  video_id);
      !cleared)
    return fail(cleared.error());
  auto insert = conn.prepare(
      "INSERT INTO highlights (video_id, start_time, end_time, score, highlight_type, title, reason, content_score, "
      "emotion_score, audio_score, visual_score, novelty_score, context_score, social_score, reaction_score, source, "
      "selected) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  for (const auto& r : rows) {
    insert->reset();
    insert->bind_all(video_id, r.start_time, r.end_time, unit_score(r.score), r.highlight_type, r.title, r.reason,
                     unit_score(r.content_score), unit_score(r.emotion_score), unit_score(r.audio_score),
                     unit_score(r.visual_score), unit_score(r.novelty_score), unit_score(r.context_score),
                     unit_score(r.social_score), unit_score(r.reaction_score), r.source,
                     static_cast<std::int64_t>(r.selected ? 1 : 0));
    if (auto ran = insert->run(); !ran) return fail(ran.error());
  }
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return {};
}

Result<std::vector<HighlightRow>> load_video_highlights(db::Connection& conn, std::int64_t video_id) {
  auto st = conn.prepare("SELECT " + db::select_list<HighlightRow>() +
                         " FROM highlights WHERE highlights.video_id = ? AND highlights.source IN " +
                         std::string(AI_SOURCES) +
                         " AND highlights.selected = 1 ORDER BY highlights.start_time, highlights.end_time, "
                         "highlights.id");
  if (!st) return failure(highlights_database_error(conn.path(), st.error()));
  st->bind_all(video_id);
  auto rows = db::read_rows<HighlightRow>(*st);
  if (!rows) return failure(highlights_database_error(conn.path(), rows.error()));
  return rows;
}

Result<std::vector<HighlightFileRow>> load_workspace_highlight_rows(db::Connection& conn, std::int64_t workspace_id) {
  const auto fail = [&](const std::string& e) { return failure(highlights_database_error(conn.path(), e)); };
  auto st = conn.prepare(
      "SELECT " + db::select_list<HighlightFileHead>() + ", " + db::select_list<HighlightRow>() +
      " FROM highlights INNER JOIN media_files ON media_files.id = highlights.video_id "
      "LEFT JOIN media_file_metadata AS relative_path ON relative_path.media_file_id = media_files.id "
      "AND relative_path.metadata_key = 'relative_path' "
      "WHERE media_files.project_space_id = ? AND highlights.source IN " + std::string(AI_SOURCES) +
      " AND highlights.selected = 1 "
      "ORDER BY relative_path COLLATE NOCASE, media_files.id, highlights.start_time, highlights.id");
  if (!st) return fail(st.error());
  st->bind_all(workspace_id);
  constexpr int HEAD_COLUMNS = static_cast<int>(std::tuple_size_v<decltype(db::Columns<HighlightFileHead>::list)>);
  std::vector<HighlightFileRow> out;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto head = db::read_row<HighlightFileHead>(row);
    if (!head) return failure(std::move(head.error()));
    auto highlight = db::read_row<HighlightRow>(row, HEAD_COLUMNS);
    if (!highlight) return failure(std::move(highlight.error()));
    out.push_back({std::move(*head), std::move(*highlight)});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::int64_t> delete_video_highlights(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return 0;
  std::string sql = "DELETE FROM highlights WHERE video_id = ? AND source IN " + std::string(AI_SOURCES) + " AND id IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  auto st = conn.prepare(sql);
  if (!st) return failure(highlights_database_error(conn.path(), st.error()));
  st->bind(1, video_id);
  for (std::size_t i = 0; i < ids.size(); ++i) st->bind(static_cast<int>(i) + 2, ids[i]);
  if (auto ran = st->run(); !ran) return failure(highlights_database_error(conn.path(), ran.error()));
  return conn.changes();
}

Result<WorkspaceVideoHighlight> workspace_video_highlight_from_row(const HighlightRow& row) {
  const auto id = narrow_id(row.id);
  if (!id) return failure(std::string(INT_CONVERSION_ERROR));
  return WorkspaceVideoHighlight{*id,
                                 media_time::seconds_to_ms(row.start_time),
                                 media_time::seconds_to_ms(row.end_time),
                                 row.score,
                                 row.highlight_type,
                                 row.title,
                                 row.reason,
                                 row.content_score,
                                 row.emotion_score,
                                 row.audio_score,
                                 row.visual_score,
                                 row.novelty_score,
                                 row.context_score,
                                 row.social_score,
                                 row.reaction_score,
                                 row.source};
}

Result<std::vector<WorkspaceHighlightFile>> group_highlight_files(const std::vector<HighlightFileRow>& rows) {
  std::vector<WorkspaceHighlightFile> out;
  for (const auto& row : rows) {
    const auto media_id = narrow_id(row.file.media_file_id);
    if (!media_id) return failure(std::string(INT_CONVERSION_ERROR));
    auto highlight = workspace_video_highlight_from_row(row.highlight);
    if (!highlight) return failure(std::move(highlight.error()));
    if (out.empty() || out.back().media_file_id != *media_id)
      out.push_back({*media_id, row.file.relative_path, row.file.file_name, row.file.file_path, {}});
    out.back().highlights.push_back(std::move(*highlight));
  }
  return out;
}

}  // namespace tamrix::workspace
