// The reads of workspace subtitle search: the candidate segments of a workspace with their speaker,
// speech emotions and sound events, and the values its filters can take (the facets).
//
// The candidates are the segments of each media file's newest transcript (by update time, then id)
// in the workspace, each with the distinct emotions of the voice-activity rows it names and the
// distinct sound events of its file that overlap it (speech and silence left out). With
// `only_highlights` only segments overlapping a selected highlight qualify. The speaker, emotion
// and sound-event filters are the caller's, in memory.
//
// A search reads a whole workspace but shows at most a hundred segments, so the reads come in two
// steps, each in a read transaction of a reader (`SubtitleSearchReader`): first what the filters and
// the order need of every candidate (one statement for the files, then one per file for its newest
// transcript's segments, in order, from an index of transcript and start: the columns of a file are
// read once, not once per segment, and of a segment only what a filter needs); then, for the few
// hits that are kept, the whole row. The query is ranked between the two, outside any read of the
// file, so a hit's segment may be gone by the second. Emotions and sound events of every candidate
// are read only for a filter that needs them, each table in one pass.
//
// Failures are plain texts (the database's); the search wraps them.
// Thread-safety: a reader belongs to its caller's thread and connection; the facets keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "records/analysis.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

// One candidate segment, complete; ids and times as the database holds them.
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
  std::vector<std::string> emotions;                                      // canonical labels, byte order, no repeats
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> audio_events;  // by label, then id
  bool operator==(const SubtitleSearchHit&) const = default;
};

// A media file of the workspace with a transcript: its newest one.
struct SubtitleSearchFile {
  std::int64_t media_file_id = 0;
  std::string relative_path;  // the file's relative path, else its file name
  std::string file_name;
  std::int64_t transcript_id = 0;
};

// What the columns of a candidate are read for, beyond its id and file: the times for a sound-event
// filter (and, where files share a relative path, for their order), the speaker for a speaker
// filter, the vad_ids for an emotion filter.
struct SubtitleSearchNeeds {
  bool times = false;
  bool speaker_id = false;
  bool vad_ids = false;
};

// One candidate segment: its id and file, and what the needs asked for (else left at zero).
struct SubtitleSearchCandidate {
  std::int64_t segment_id = 0;
  std::uint32_t file = 0;  // its place in SubtitleSearchCandidates::files
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::optional<std::int64_t> speaker_id;
  // Its vad_ids text in SubtitleSearchCandidates::vad_ids.
  std::uint32_t vad_ids_at = 0;
  std::uint32_t vad_ids_size = 0;
};

struct SubtitleSearchCandidates {
  std::vector<SubtitleSearchFile> files;
  std::vector<SubtitleSearchCandidate> segments;  // by relative path, start, segment id
  std::string vad_ids;                            // the candidates' vad_ids texts, one after another

  std::string_view vad_ids_of(const SubtitleSearchCandidate& segment) const {
    return std::string_view(vad_ids).substr(segment.vad_ids_at, segment.vad_ids_size);
  }
};

// The sound events of one media file (speech and silence left out), by start: the times already
// in milliseconds as SQLite computes them, and for each event the latest end among it and those
// before it, so a walk back from a segment's end stops where nothing earlier can still reach it.
struct FileSoundEvents {
  std::vector<double> start_ms;
  std::vector<double> end_ms;
  std::vector<double> reach_ms;
  std::vector<analysis::WorkspaceSubtitleSearchAudioEvent> events;
};

class SubtitleSearchReader {
 public:
  // Begins the read transaction that every later read of the reader shares. The connection must
  // outlive the reader and stay where it is.
  static Result<SubtitleSearchReader> begin(db::Connection& conn);

  // The candidates of the workspace. Needing vad_ids also reads every voice-activity emotion, for
  // emotions() over all of them.
  Result<SubtitleSearchCandidates> candidates(std::int64_t workspace_id, bool only_highlights,
                                              const SubtitleSearchNeeds& needs);
  // The canonical labels of the voice-activity rows that a vad_ids array names, by their bytes, once each.
  Result<std::vector<std::string>> emotions(std::string_view vad_ids);
  // The distinct events of the media file overlapping [start_ms, end_ms] (starting before its end,
  // ending after its start), by label, then id. A file's events are read at its first call.
  Result<std::vector<analysis::WorkspaceSubtitleSearchAudioEvent>> audio_events(std::int64_t media_file_id,
                                                                                std::int64_t start_ms,
                                                                                std::int64_t end_ms);
  // The whole hit of a candidate, all read again from its row: times, text, speaker, emotions and
  // sound events. Nothing when the segment is gone (the candidates may come from an earlier read).
  Result<std::optional<SubtitleSearchHit>> hit(const SubtitleSearchCandidates& found,
                                               const SubtitleSearchCandidate& segment);

 private:
  SubtitleSearchReader(db::Connection& conn, db::Transaction snapshot) : conn_(&conn), snapshot_(std::move(snapshot)) {}

  db::Connection* conn_;
  db::Transaction snapshot_;
  // Every voice-activity row with a canonical emotion, by id; read in one pass for vad_ids of all
  // candidates, else each row is looked up when named.
  std::optional<std::vector<std::pair<std::int64_t, std::string>>> all_emotions_;
  std::optional<db::Statement> emotion_lookup_;
  std::optional<db::Statement> detail_lookup_;
  std::unordered_map<std::int64_t, FileSoundEvents> sound_events_;  // by media file id
};

// Speakers with a voice profile (by name, case-insensitively, then id), the canonical emotions
// present (byte order) and the sound events present (by their smallest label, then id).
Result<analysis::WorkspaceSubtitleSearchFacets> load_subtitle_search_facets(db::Connection& conn,
                                                                            std::int64_t workspace_id);

// Facet rows with a name and an id within 32 bits; the others are dropped.
std::vector<analysis::WorkspaceSubtitleSearchSpeakerFacet> facet_entries(
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>>& rows);

}  // namespace tamrix::workspace
