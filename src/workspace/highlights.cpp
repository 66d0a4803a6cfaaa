/*
 * Reads, replaces and deletes highlight rows through a connection the caller supplies, with one
 * shared source list keeping every query to the same kind of row. Writing goes through a single
 * transaction that clears the old rows, then clamps and inserts the new ones. Reading maps columns
 * to records, and the workspace listing also folds its joined rows into one record per file, which
 * relies on the query's sort order. SQLite errors are wrapped with the database path before they
 * leave.
 */
#include "workspace/highlights.hpp"

#include <algorithm>
#include <cmath>

#include "db/database.hpp"
#include "i18n/messages.hpp"
#include "support/media_time.hpp"

namespace tamrix::workspace {
namespace {

// Spliced into the SQL as literal text, parentheses included, to follow IN. The load, replace and
// delete statements must all use it, or one of them would work on rows the others ignore.
constexpr std::string_view AI_SOURCES = "('auto', 'llm')";

// NaN is not below or above anything, so it would pass a plain clamp and then fail the table's
// CHECK on score; it counts as no score at all.
double unit_score(double v) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace

std::string highlights_database_error(const std::filesystem::path& database, std::string_view error) {
  return i18n::tr("rust.index.error.open_sqlite_database_failed",
                  {{"path", database.string()}, {"error", std::string(error)}});
}

Result<db::Connection> open_highlights_database(const std::filesystem::path& database_path) {
  // The schema is applied first, so the connection opened below finds the tables in place.
  if (auto prepared = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !prepared)
    return failure(highlights_database_error(database_path, prepared.error()));
  auto conn = db::Connection::open(database_path, db::database_open_options());
  if (!conn) return failure(highlights_database_error(database_path, conn.error()));
  return conn;
}

Status replace_video_highlights(db::Connection& conn, std::int64_t video_id,
                                const std::vector<HighlightRowValues>& rows) {
  const auto fail = [&](const std::string& e) { return failure(highlights_database_error(conn.path(), e)); };
  auto tx = conn.transaction();
  if (!tx) return fail(tx.error());
  // An empty `rows` is valid: the delete still runs and the commit then leaves the video without
  // AI rows.
  if (auto cleared =
          conn.execute("DELETE FROM highlights WHERE video_id = ? AND source IN " + std::string(AI_SOURCES), video_id);
      !cleared)
    return fail(cleared.error());
  // The extra column comes first in the statement, so the video id is parameter 1 and the row's
  // own fields start at 2.
  auto insert = conn.prepare(db::insert_sql<HighlightRowValues>({"video_id"}));
  if (!insert) return fail(insert.error());
  // Each row is copied, so clamping does not alter the caller's values. A score of 1.3 is stored
  // as 1 and -0.2 as 0, while the times go in as given. A new score field has to be added to this
  // list to be clamped.
  for (auto r : rows) {
    for (double* score : {&r.score, &r.content_score, &r.emotion_score, &r.audio_score, &r.visual_score,
                          &r.novelty_score, &r.context_score, &r.social_score, &r.reaction_score})
      *score = unit_score(*score);
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    insert->reset();
    insert->bind(1, video_id);
    db::bind_row(*insert, r, 2);
    if (auto ran = insert->run(); !ran) return fail(ran.error());
  }
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return {};
}

Result<std::vector<WorkspaceVideoHighlight>> load_video_highlights(db::Connection& conn, std::int64_t video_id) {
  auto st = conn.prepare("SELECT " + db::select_list<WorkspaceVideoHighlight>() +
                         " FROM highlights WHERE highlights.video_id = ? AND highlights.source IN " +
                         std::string(AI_SOURCES) +
                         " AND highlights.selected = 1 ORDER BY highlights.start_time, highlights.end_time, "
                         "highlights.id");
  if (!st) return failure(highlights_database_error(conn.path(), st.error()));
  st->bind_all(video_id);
  auto rows = db::read_rows<WorkspaceVideoHighlight>(*st);
  if (!rows) return failure(highlights_database_error(conn.path(), rows.error()));
  return rows;
}

Result<std::vector<WorkspaceHighlightFile>> load_workspace_highlight_files(db::Connection& conn,
                                                                           std::int64_t workspace_id) {
  const auto fail = [&](const std::string& e) { return failure(highlights_database_error(conn.path(), e)); };
  // The inner join leaves out files without a selected AI row. The left join keeps files that have
  // no relative path entry. Sorting by file id ahead of start time keeps a file's rows next to
  // each other, even when two files have equal paths.
  auto st = conn.prepare(
      "SELECT " + db::select_list<WorkspaceHighlightFile>() + ", " + db::select_list<WorkspaceVideoHighlight>() +
      " FROM highlights INNER JOIN media_files ON media_files.id = highlights.video_id "
      "LEFT JOIN media_file_metadata AS relative_path ON relative_path.media_file_id = media_files.id "
      "AND relative_path.metadata_key = 'relative_path' "
      "WHERE media_files.project_space_id = ? AND highlights.source IN " +
      std::string(AI_SOURCES) +
      " AND highlights.selected = 1 "
      "ORDER BY relative_path COLLATE NOCASE, media_files.id, highlights.start_time, highlights.id");
  if (!st) return fail(st.error());
  st->bind_all(workspace_id);
  std::vector<WorkspaceHighlightFile> out;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto file = db::read_row<WorkspaceHighlightFile>(row);
    if (!file) return failure(std::move(file.error()));
    // The highlight's columns follow the file's in the select list, so reading starts after them.
    auto highlight = db::read_row<WorkspaceVideoHighlight>(row, db::column_count<WorkspaceHighlightFile>());
    if (!highlight) return failure(std::move(highlight.error()));
    // A new record starts when the file id changes: rows for files 7, 7, 9 give two records, with
    // two highlights and one.
    if (out.empty() || out.back().media_file_id != file->media_file_id) out.push_back(std::move(*file));
    out.back().highlights.push_back(std::move(*highlight));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::int64_t> delete_video_highlights(db::Connection& conn, std::int64_t video_id,
                                             const std::vector<std::int64_t>& ids) {
  // Nothing to delete, so no statement is prepared.
  if (ids.empty()) return 0;
  std::string sql =
      "DELETE FROM highlights WHERE video_id = ? AND source IN " + std::string(AI_SOURCES) + " AND id IN (";
  // Three ids give "?,?,?", bound as parameters 2 to 4. A list beyond SQLite's parameter limit
  // fails at prepare, before any row is deleted.
  for (std::size_t i = 0; i < ids.size(); ++i) sql += i == 0 ? "?" : ",?";
  sql += ")";
  auto st = conn.prepare(sql);
  if (!st) return failure(highlights_database_error(conn.path(), st.error()));
  st->bind(1, video_id);
  for (std::size_t i = 0; i < ids.size(); ++i) st->bind(static_cast<int>(i) + 2, ids[i]);
  if (auto ran = st->run(); !ran) return failure(highlights_database_error(conn.path(), ran.error()));
  // Read straight after the run, because the next write on this connection would replace the
  // count. An id given twice counts once, as its row is deleted once.
  return conn.changes();
}

}  // namespace tamrix::workspace
