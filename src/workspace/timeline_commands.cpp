#include "workspace/timeline_commands.hpp"

#include "db/database.hpp"
#include "db/row_values.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/workspace_store.hpp"
#include "i18n/messages.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::workspace {
namespace {

struct ResolvedTranscript {
  db::Connection conn;
  std::int64_t transcript_id;
};

// The connection on the workspace database and the media file's current transcript; `missing` is
// the text for a file without one.
Result<ResolvedTranscript> resolve_transcript(std::int32_t workspace_id, const std::string& media_file_path,
                                              const std::string& missing) {
  auto workspace = workspace::load_workspace_by_id(db::app_database_path(), workspace_id);
  if (!workspace) return failure(std::move(workspace.error()));
  if (auto st = workspace::check_media_in_workspace(workspace->local_path, media_file_path); !st) {
    return failure(std::move(st.error()));
  }
  auto resolved = resolve_workspace_database_path(workspace->local_path);
  if (!resolved) return failure(std::move(resolved.error()));
  const auto& database_path = *resolved;
  if (auto url = db::initialize_database(database_path, db::WORKSPACE_SCHEMA_SQL); !url) {
    return failure(std::move(url.error()));
  }
  auto conn = db::Connection::open(database_path, db::database_open_options());
  if (!conn) return failure("Failed to open SQLite pool " + database_path.string() + ": " + conn.error());
  auto transcript_id = workspace::find_latest_transcript_id(*conn, media_file_path);
  if (!transcript_id) return failure(std::move(transcript_id.error()));
  if (!*transcript_id) return failure(missing);
  return ResolvedTranscript{std::move(*conn), **transcript_id};
}

Status delete_gap_keys(db::Connection& conn, std::int64_t transcript_id, const std::vector<std::string>& gap_keys) {
  if (gap_keys.empty()) return {};
  auto tx = conn.transaction();
  if (!tx) return failure(workspace::transcript_marks_error("open_deleted_gaps_transaction", tx.error()));
  auto st = conn.prepare("DELETE FROM transcript_deleted_gaps WHERE transcript_id = ? AND gap_key = ?");
  if (!st) return failure(workspace::transcript_marks_error("delete_deleted_gap", st.error()));
  for (const std::string& key : gap_keys) {
    st->reset();
    st->bind_all(transcript_id, key);
    if (auto ran = st->run(); !ran) return failure(workspace::transcript_marks_error("delete_deleted_gap", ran.error()));
  }
  if (auto touched = workspace::touch_transcript_updated_at(conn, transcript_id, db::now_unix_seconds()); !touched) {
    return touched;
  }
  if (auto committed = tx->commit(); !committed) {
    return failure(workspace::transcript_marks_error("commit_deleted_gaps_transaction", committed.error()));
  }
  return {};
}

Status replace_timeline_regions(db::Connection& conn, std::int64_t transcript_id,
                                const std::vector<transcript::TranscriptTimelineRegionTime>& regions) {
  auto tx = conn.transaction();
  if (!tx) return failure(workspace::transcript_marks_error("open_timeline_regions_transaction", tx.error()));
  if (auto cleared =
          conn.execute("DELETE FROM transcript_timeline_region_times WHERE transcript_id = ?", transcript_id);
      !cleared) {
    return failure(workspace::transcript_marks_error("clear_timeline_regions", cleared.error()));
  }
  const std::int64_t now = db::now_unix_seconds();
  auto insert = conn.prepare(
      "INSERT INTO transcript_timeline_region_times (transcript_id, region_type, region_id, start_ms, end_ms, "
      "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return failure(workspace::transcript_marks_error("persist_timeline_region", insert.error()));
  for (const auto& r : regions) {
    insert->reset();
    insert->bind_all(transcript_id, r.region_type, r.region_id, r.start_ms, r.end_ms, now, now);
    if (auto ran = insert->run(); !ran) {
      return failure(workspace::transcript_marks_error("persist_timeline_region", ran.error()));
    }
  }
  if (auto touched = workspace::touch_transcript_updated_at(conn, transcript_id, now); !touched) return touched;
  if (auto committed = tx->commit(); !committed) {
    return failure(workspace::transcript_marks_error("commit_timeline_regions_transaction", committed.error()));
  }
  return {};
}

}  // namespace

Result<std::vector<std::string>> set_transcript_gaps_deleted(std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::vector<std::string>& gap_keys, bool deleted) {
  auto resolved = resolve_transcript(workspace_id, media_file_path, "Transcript was not found for this media file");
  if (!resolved) return failure(std::move(resolved.error()));
  auto written = deleted ? workspace::insert_deleted_gaps(resolved->conn, resolved->transcript_id, gap_keys)
                         : delete_gap_keys(resolved->conn, resolved->transcript_id, gap_keys);
  if (!written) return failure(std::move(written.error()));
  return workspace::load_deleted_gap_keys(resolved->conn, resolved->transcript_id);
}

Result<std::vector<std::string>> mark_transcript_gaps_deleted(std::int32_t workspace_id,
                                                              const std::string& media_file_path,
                                                              const std::vector<std::string>& gap_keys) {
  return set_transcript_gaps_deleted(workspace_id, media_file_path, gap_keys, true);
}

Result<std::vector<std::string>> unmark_transcript_gaps_deleted(std::int32_t workspace_id,
                                                                const std::string& media_file_path,
                                                                const std::vector<std::string>& gap_keys) {
  return set_transcript_gaps_deleted(workspace_id, media_file_path, gap_keys, false);
}

Result<std::vector<transcript::TranscriptTimelineRegionTime>> update_transcript_timeline_region_times(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<transcript::TranscriptTimelineRegionTime>& regions) {
  auto resolved = resolve_transcript(workspace_id, media_file_path,
                                     i18n::tr("rust.transcript_marks.error.timeline_transcript_missing"));
  if (!resolved) return failure(std::move(resolved.error()));
  if (auto st = workspace::check_timeline_regions(regions); !st) return failure(std::move(st.error()));
  if (auto st = replace_timeline_regions(resolved->conn, resolved->transcript_id, regions); !st) {
    return failure(std::move(st.error()));
  }
  return workspace::load_timeline_region_times(resolved->conn, resolved->transcript_id);
}

}  // namespace tamrix::workspace
