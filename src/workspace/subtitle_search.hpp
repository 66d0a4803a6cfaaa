// The reads of workspace subtitle search: the candidate segments of a workspace with their speaker,
// speech emotions and sound events, and the values its filters can take (the facets).
//
// The candidates are the segments of each media file's newest transcript (by update time, then id)
// in the workspace, each with the distinct emotions of the voice-activity rows it names and the
// distinct sound events of its file that overlap it (speech and silence left out). With
// `only_highlights` only segments overlapping a selected highlight qualify. The speaker, emotion
// and sound-event filters are the caller's, in memory. Three statements in one read transaction
// (the candidates, the voice-activity emotions, the sound events) read them, each in one pass;
// emotions and overlaps are matched here.
//
// Failures are plain texts (the database's); the search wraps them.
// Thread-safety: no state; each call uses its caller's connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "records/analysis.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// One candidate segment; ids and times as the database holds them.
struct SubtitleSearchHit {
  std::int64_t segment_id = 0;
  std::int64_t media_file_id = 0;
  std::string relative_path;  // the file's relative path, else its file name
  std::string file_name;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::string text;
  std::optional<std::int64_t> speaker_id;
  std::optional<std::string> speaker_name;
  std::vector<std::string> emotions;  // canonical labels, byte order, no repeats
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> audio_events;  // by label, then id
  bool operator==(const SubtitleSearchHit&) const = default;
};

// In the order of relative path, start, segment id.
Result<std::vector<SubtitleSearchHit>> load_subtitle_search_hits(db::Connection& conn, std::int64_t workspace_id,
                                                                 bool only_highlights);

// Speakers with a voice profile (by name, case-insensitively, then id), the canonical emotions
// present (byte order) and the sound events present (by their smallest label, then id).
Result<analysis::WorkspaceSubtitleSearchFacets> load_subtitle_search_facets(db::Connection& conn,
                                                                            std::int64_t workspace_id);

// Facet rows with a name and an id within 32 bits; the others are dropped.
std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> facet_entries(
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>>& rows);

}  // namespace tamrix::workspace
