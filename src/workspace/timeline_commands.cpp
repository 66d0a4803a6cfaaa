#include "workspace/timeline_commands.hpp"

#include "i18n/messages.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::workspace {
namespace {

struct ResolvedTranscript {
  WorkspaceDatabases databases;
  std::int64_t transcript_id;
  db::Connection& conn() { return databases.main(); }
};

// The workspace's databases and the media file's current transcript; `missing` is the text for a
// file without one.
Result<ResolvedTranscript> resolve_transcript(std::int32_t workspace_id, const std::string& media_file_path,
                                              const std::string& missing) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  if (auto st = check_media_in_workspace(databases->root(), media_file_path); !st) {
    return failure(std::move(st.error()));
  }
  auto transcript_id = find_latest_transcript_id(databases->main(), media_file_path);
  if (!transcript_id) return failure(std::move(transcript_id.error()));
  if (!*transcript_id) return failure(missing);
  return ResolvedTranscript{std::move(*databases), **transcript_id};
}

}  // namespace

Result<std::vector<std::string>> set_transcript_gaps_deleted(std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::vector<std::string>& gap_keys, bool deleted) {
  auto resolved = resolve_transcript(workspace_id, media_file_path, "Transcript was not found for this media file");
  if (!resolved) return failure(std::move(resolved.error()));
  auto written = deleted ? workspace::insert_deleted_gaps(resolved->conn(), resolved->transcript_id, gap_keys)
                         : workspace::delete_deleted_gaps(resolved->conn(), resolved->transcript_id, gap_keys);
  if (!written) return failure(std::move(written.error()));
  return workspace::load_deleted_gap_keys(resolved->conn(), resolved->transcript_id);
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
  if (auto st = workspace::replace_timeline_region_times(resolved->conn(), resolved->transcript_id, regions); !st) {
    return failure(std::move(st.error()));
  }
  return workspace::load_timeline_region_times(resolved->conn(), resolved->transcript_id);
}

}  // namespace tamrix::workspace
