// Replacing one time range of a stored transcript with the remote transcription of that range.
//
// The stored segments that overlap the range are deleted (their deleted and highlighted text ranges
// go with them), the new segments are inserted, and every segment is numbered again by time; the
// transcript row gets the merged document (the kept segments and the new ones, sorted by start) and
// the new plain text. All of that is one transaction on the workspace database: a failure leaves the
// stored transcript as it was. The segments outside the range keep their rows, ids, speakers, words,
// voice-activity links and the user's marks.
//
// The new segments are linked as a whole save links them: the speakers they name become workspace
// speakers, and they point at the media's voice-activity rows (the range's spans are stored when the
// media has none yet). Their word ids continue after the largest id the kept segments hold.
// Afterwards, in the vector database, the replaced segments' subtitle vectors are removed and the
// media's transcript search documents are rebuilt from what was committed
// (transcript::refresh_transcript_search); should that fail, the transcript is replaced all the
// same and the file stays marked until a later refresh writes its search side.
//
// Thread-safety: no state; one call uses its caller's databases on its caller's thread.
#pragma once

#include <string>
#include <vector>

#include "records/transcript_document.hpp"
#include "support/media_time.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::remote {

inline constexpr std::string_view REMOTE_ENGINE_NAME = "qwen-audio-3.1-asr";

// Seconds of the media.
using TimeRange = media_time::SecondsSpan;

// `new_segments` and `document` are in media time; `document`'s segment list is replaced by the
// merged one for the stored copy. Failures of the workspace database are
// "rust.remote_transcription.failed" texts; the vector database's part fails nothing.
Status replace_transcript_range(workspace::WorkspaceDatabases& databases,
                                const transcript::StoredTranscriptRecord& stored, TimeRange range,
                                const std::vector<transcript::Segment>& new_segments,
                                const transcript::Transcript& document, const std::string& language);

// One more than the largest non-negative integer "id" in the word arrays of `words_json`; 0 when none.
std::int64_t next_word_id(const std::vector<std::optional<std::string>>& words_json);

}  // namespace tamrix::remote
