// Subtitle vectors of a stored transcript: every segment with text gets the subtitle embedding of
// its text, stored under the segment's id in the workspace's vector database, so a subtitle search
// by meaning finds it. Run after a transcript was stored (the remote transcription task runs it
// every time; there is no setting for it).
//
// The embedding runs on the caller's thread (a task's own thread); the stop flag is looked at before
// and after it. The vectors of all segments are replaced in one transaction: either every segment
// gets its new vector or none does.
//
// Thread-safety: no state; each call opens what it needs.
#pragma once

#include <cstdint>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "records/event_sink.hpp"
#include "records/transcript.hpp"
#include "support/result.hpp"

namespace tamrix::editing {

// Segments whose text is blank are left out; with none left nothing is reported or written. Reports
// the embedding's percents, then 100, and announces each step as "subtitle-vectorization-progress"
// through `sink` when one is given. Failures: "Task paused", the embedder's text, the stores' texts.
Status vectorize_transcript_subtitles(std::int32_t workspace_id, const transcript::StoredTranscriptRecord& record,
                                      const ProgressCallback& progress, const StopFlag& stop,
                                      records::EventSink* sink = nullptr);

}  // namespace tamrix::editing
