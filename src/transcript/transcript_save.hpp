// Saving a transcription result: one Transcript document stored for one media file of a workspace.
//
// The save registers or refreshes the file's media_files row (keyed by its canonical path), reuses
// the file's newest transcription row or creates one, replaces all its segments, creates the
// workspace speakers the document names, links the file's voice-activity rows, and rebuilds the
// file's transcript search documents. It serves every producer: the local transcription task and
// command, speaker recognition saving a relabelled transcript, and remote transcription.
//
// A save is all or nothing per database: everything in the workspace database is written in one
// transaction, with the file's search refresh mark, everything in the vector database in another
// (refresh_transcript_search, from the transcript as committed), so a failure part-way leaves the
// previous transcript whole. The workspace database's transaction is committed before the vector
// database's begins, so neither file's write lock is held while the other's is waited for. Once the
// workspace part is committed the save succeeds: should the vector database's part then fail (locked
// past its busy timeout, a full disk), the outcome says so, the file stays marked, and its search
// documents and the replaced segments' vectors (named by no segment, ids are never reused, so never
// found) wait for the next refresh of marked files.
//
// A document holding a time that is not a number is refused before anything is written, since it
// could not be read back. A re-save keeps the user's work: the language stays when the new save
// gives none, and each deleted or highlighted text range of the old segments is carried onto the new
// segments by its text and time, and each deleted gap onto the new segments around the same silence;
// a mark that cannot be placed is returned, never dropped silently.
// Speaker names are trimmed ("Alice " and "Alice" are one speaker); a blank speaker entry fails the
// save with "Speaker name cannot be empty".
//
// Thread-safety: no state; two saves of one file are serialised by the workspace database's lock,
// and their search parts by the vector database's, each written from what is committed then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/transcript.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/vads.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::transcript {

inline constexpr std::string_view ENGINE_NAME = "crispasr";
inline constexpr std::string_view IMPORT_SOURCE = "local_transcription";

struct SaveOutcome {
  std::int64_t media_file_id = 0;
  std::int64_t transcript_id = 0;
  // Marks of the replaced segments that no new segment holds (text or time no longer there).
  std::vector<TranscriptTextRangeRecord> unplaced_deleted_ranges;
  std::vector<TranscriptTextRangeRecord> unplaced_highlighted_ranges;
  // Deleted gap keys whose silence no longer lies between two segments.
  std::vector<std::string> unplaced_gap_keys;
  // The transcript is saved but its search part could not be written after it: the file stays
  // marked until a later refresh writes it.
  bool search_pending = false;
};

Result<SaveOutcome> save_transcription_result(workspace::WorkspaceDatabases& databases,
                                              const std::string& media_file_path, const Transcript& transcript,
                                              const std::optional<std::string>& language);

// A document's segments as transcript_segments rows, one after another, the same for a whole save
// and for the replacement of a time range: each segment's speaker found or created by its trimmed
// name (a blank name is none), its words numbered on from the last one stored, its voice-activity
// links the rows of `vads` it overlaps, its times in whole milliseconds and its text trimmed.
class SegmentRows {
 public:
  SegmentRows(db::Connection& conn, std::int64_t workspace_id, std::int64_t transcript_id,
              std::vector<workspace::VadWire> vads, std::optional<std::string> language, std::int64_t now,
              std::int64_t next_word_id);
  // The workspace speaker of that name, found or created once per name.
  Result<std::int64_t> speaker(std::string_view name);
  // The row of `segment` at `index`. Failure: the speaker's or the word's text.
  Result<workspace::SegmentValues> row(const Segment& segment, std::int64_t index);

 private:
  db::Connection& conn_;
  std::int64_t workspace_id_;
  std::int64_t transcript_id_;
  std::vector<workspace::VadWire> vads_;
  std::optional<std::string> language_;
  std::int64_t now_;
  std::int64_t next_word_id_;
  std::unordered_map<std::string, std::int64_t> speaker_ids_;
};

// Times that would be written as null, named like "segments[2].words[0].end"; empty when all are finite.
std::string first_non_finite_time(const Transcript& transcript);

}  // namespace tamrix::transcript
