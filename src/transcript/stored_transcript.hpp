// The stored transcript as the interface sees it: the newest transcription of one media file read
// from the workspace database with its speakers, segments, words and marked text ranges, in one
// StoredTranscriptRecord. Every command that changes a transcript answers with this record read
// again, so the interface replaces its copy in one step.
//
// Word texts are kept consistent with an edited segment text on the way out: when the words joined
// no longer spell the segment's text (it was corrected, or the recogniser's words lack the spaces
// and punctuation), each word gets its piece of the text along a character alignment, its times
// unchanged. Only the returned record changes; words_json stays as stored.
//
// The queries run one after another without a transaction: a writer that commits between two of
// them can show through, never a half-written edit (every edit commits as a whole).
//
// Kept copies. Parsing twenty thousand words is most of an edit's time, so the loader keeps the
// last few records it built (per database file and media file), each stamped with the transcript's
// generation, which the schema's triggers move forward on every write to what the record shows,
// from any connection or program. A load whose transcript row still carries the stamped id and
// generation answers with the copy. An edit reads the generation at both ends of its own
// transaction; when the copy was current before the edit, the answer after it re-reads only the
// transcript row, the speakers and the whole of the segments the edit names, renumbers the others
// as the edit says it did (or re-reads every segment's index, times and speaker when it cannot
// say), and the copy is stamped with the generation the edit left. Any other write in between
// leaves the copy's stamp behind the transcript's, so the next load reads every row again; a
// segment whose text and stored words are what the copy was read from keeps the copy's words
// rather than parsing them again. Stamps are read before the data they cover, so a copy is never
// older than its stamp; nothing is kept from inside an open transaction (it could still roll
// back).
//
// Thread-safety: the kept copies are shared by every thread under one lock; each call uses its
// caller's connection (or opens its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "records/fields.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"
#include "workspace/transcripts.hpp"

namespace tamrix::transcript {

struct StoredTranscriptRecord {
  std::int32_t transcript_id = 0;
  std::int32_t media_file_id = 0;
  std::optional<std::string> language;
  std::string status;
  std::string plain_text;
  std::vector<StoredSpeakerRecord> speakers;
  std::vector<StoredTranscriptSegment> segments;
  std::int32_t updated_at = 0;
};

// Nothing when the media file has no transcription; the file must exist (its path is resolved).
Result<std::optional<StoredTranscriptRecord>> load_stored_transcript(db::Connection& conn,
                                                                     const std::string& media_file_path);
// The same from a workspace id, after the media path passed the workspace's containment check.
Result<std::optional<StoredTranscriptRecord>> load_workspace_media_transcript(std::int32_t workspace_id,
                                                                              const std::string& media_file_path);

// How an edit renumbered the segments it does not name: every one whose index was above `above`
// moved by `by`.
struct IndexShift {
  std::int32_t above = 0;
  std::int32_t by = 0;
};

// What one committed edit of a transcript changed.
struct TranscriptChange {
  std::int64_t transcript_id = 0;
  // The transcript's generation read inside the edit's transaction before its first write and
  // after its last one (nothing for a transcript without a generation row).
  std::optional<std::int64_t> generation_before;
  std::optional<std::int64_t> generation_after;
  // Segments whose text, words, marks or speaker the edit changed, and segments it made or removed.
  std::vector<std::int32_t> segments;
  // Whether other segments moved too in ways the edit does not describe (their indexes, times or
  // speakers).
  bool others_moved = false;
  std::optional<IndexShift> shift;
  // Whether the set of speakers the segments name is as before: the edit gave no segment a speaker
  // and removed none.
  bool speakers_kept = false;
};
// The record after the edit committed, as load_stored_transcript would read it.
Result<std::optional<StoredTranscriptRecord>> load_stored_transcript_after_edit(db::Connection& conn,
                                                                                const std::string& media_file_path,
                                                                                const TranscriptChange& edit);

// Where the word with that id is in the kept copy of the media file's transcript, when the copy is
// the transcript as it stands at `generation`; nothing when it is not (or holds no such word).
std::optional<workspace::WordPlace> find_kept_word(const db::Connection& conn, const std::string& media_file_path,
                                                   std::int64_t transcript_id, std::int64_t generation,
                                                   std::int32_t word_id);

// The segment's word texts re-cut along its text (nothing changes when they already spell it).
void realign_word_texts(StoredTranscriptSegment& segment);

}  // namespace tamrix::transcript

template <>
struct tamrix::records::Fields<tamrix::transcript::StoredTranscriptRecord> {
  using T = tamrix::transcript::StoredTranscriptRecord;
  static constexpr std::string_view name = "StoredTranscriptRecord";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/transcript/stored_transcript.hpp");
  static constexpr auto list = std::tuple{
      field("transcriptId", &T::transcript_id), field("mediaFileId", &T::media_file_id),
      field("language", &T::language),          field("status", &T::status),
      field("plainText", &T::plain_text),       field("speakers", &T::speakers),
      field("segments", &T::segments),          field("updatedAt", &T::updated_at),
  };
};
