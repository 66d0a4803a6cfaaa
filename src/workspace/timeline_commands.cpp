/*
 * Marks and unmarks deleted gaps and replaces the region times of a media file's newest
 * transcript, and reads either list. Each call first turns the workspace id and path into open
 * databases and a transcript id, then passes these to the queries of transcript_marks. A write
 * answers with what the database holds afterwards instead of echoing its input. The connection
 * lives inside the resolved object, so that object has to outlast the queries made through it.
 */
#include "workspace/timeline_commands.hpp"

#include "i18n/messages.hpp"
#include "workspace/transcript_access.hpp"

namespace tamrix::workspace {

// An empty key list writes nothing and leaves updated_at alone, yet still returns the keys already
// stored.
Result<std::vector<std::string>> set_transcript_gaps_deleted(std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::vector<std::string>& gap_keys, bool deleted) {
  auto resolved = open_workspace_transcript(workspace_id, media_file_path, std::string(TRANSCRIPT_NOT_FOUND));
  if (!resolved) return failure(std::move(resolved.error()));
  // Either branch has committed by the time it returns success, so the read below sees the
  // finished write. Unmarking a key that is not stored is no failure.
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

Result<std::vector<TranscriptTimelineRegionTime>> update_transcript_timeline_region_times(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTimelineRegionTime>& regions) {
  // The transcript is looked up before the regions are checked, so a file without one is reported
  // as such even when the regions are invalid too.
  auto resolved = open_workspace_transcript(workspace_id, media_file_path,
                                            i18n::tr("rust.transcript_marks.error.timeline_transcript_missing"));
  if (!resolved) return failure(std::move(resolved.error()));
  // replace_timeline_region_times stores its input unchecked, so a bad list has to be refused
  // here, before the old regions are deleted. An empty list passes and clears every region.
  if (auto st = workspace::check_timeline_regions(regions); !st) return failure(std::move(st.error()));
  if (auto st = workspace::replace_timeline_region_times(resolved->conn(), resolved->transcript_id, regions); !st) {
    return failure(std::move(st.error()));
  }
  // Comes back sorted by type, then start, whatever order the caller sent.
  return workspace::load_timeline_region_times(resolved->conn(), resolved->transcript_id);
}

Result<std::vector<std::string>> get_transcript_deleted_gap_keys(std::int32_t workspace_id,
                                                                 const std::string& media_file_path) {
  auto resolved = open_workspace_transcript(workspace_id, media_file_path, std::string(TRANSCRIPT_NOT_FOUND));
  if (!resolved) return failure(std::move(resolved.error()));
  return workspace::load_deleted_gap_keys(resolved->conn(), resolved->transcript_id);
}

Result<std::vector<TranscriptTimelineRegionTime>> get_transcript_timeline_region_times(
    std::int32_t workspace_id, const std::string& media_file_path) {
  auto resolved = open_workspace_transcript(workspace_id, media_file_path,
                                            i18n::tr("rust.transcript_marks.error.timeline_transcript_missing"));
  if (!resolved) return failure(std::move(resolved.error()));
  return workspace::load_timeline_region_times(resolved->conn(), resolved->transcript_id);
}

}  // namespace tamrix::workspace
