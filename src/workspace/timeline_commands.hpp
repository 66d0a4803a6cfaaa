// Deleted gaps and timeline regions of a media file's current transcript, as the interface
// changes them.
//
// Both operations start from a workspace id and a media file path: the workspace is loaded from the
// registry, the file must lie inside the workspace folder, and the transcript is the newest
// transcription of that file. Each write runs in one transaction that also moves the transcript's
// updated_at forward; the result is read back afterwards.
//
// Thread-safety: no state; each call opens its own connection (WorkspaceDatabases).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/result.hpp"
#include "workspace/transcript_marks.hpp"

namespace tamrix::workspace {

// Marks (deleted = true) or unmarks the gap keys; returns every deleted gap key afterwards, in the
// order they were first marked.
Result<std::vector<std::string>> set_transcript_gaps_deleted(std::int32_t workspace_id,
                                                             const std::string& media_file_path,
                                                             const std::vector<std::string>& gap_keys, bool deleted);
Result<std::vector<std::string>> mark_transcript_gaps_deleted(std::int32_t workspace_id,
                                                              const std::string& media_file_path,
                                                              const std::vector<std::string>& gap_keys);
Result<std::vector<std::string>> unmark_transcript_gaps_deleted(std::int32_t workspace_id,
                                                                const std::string& media_file_path,
                                                                const std::vector<std::string>& gap_keys);

// Every deleted gap key, in the order they were first marked.
Result<std::vector<std::string>> get_transcript_deleted_gap_keys(std::int32_t workspace_id,
                                                                 const std::string& media_file_path);
// Every region time of the transcript.
Result<std::vector<TranscriptTimelineRegionTime>> get_transcript_timeline_region_times(
    std::int32_t workspace_id, const std::string& media_file_path);

// Replaces every region time of the transcript with `regions` and returns them as stored.
Result<std::vector<TranscriptTimelineRegionTime>> update_transcript_timeline_region_times(
    std::int32_t workspace_id, const std::string& media_file_path,
    const std::vector<TranscriptTimelineRegionTime>& regions);

}  // namespace tamrix::workspace
