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
// Thread-safety: no state; each call uses its caller's connection (or opens its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::transcript {

// Nothing when the media file has no transcription; the file must exist (its path is resolved).
Result<std::optional<StoredTranscriptRecord>> load_stored_transcript(db::Connection& conn,
                                                                     const std::string& media_file_path);
// The same from a workspace id, after the media path passed the workspace's containment check.
Result<std::optional<StoredTranscriptRecord>> load_workspace_media_transcript(std::int32_t workspace_id,
                                                                              const std::string& media_file_path);
// The segment's word texts re-cut along its text (nothing changes when they already spell it).
void realign_word_texts(StoredTranscriptSegment& segment);

}  // namespace tamrix::transcript
