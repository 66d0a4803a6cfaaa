// Checks of a remote transcription request before it is queued: the options the user chose and the
// time range against the media's duration. Pure functions; safe on any thread.
#pragma once

#include "records/remote.hpp"
#include "support/result.hpp"

namespace tamrix::remote {

// Refuses a blank language or a line length outside 5..100 ("invalid options"), and a range that is
// not 0 <= start < end <= duration with both ends finite, or an end without a start ("invalid range").
Status check_remote_transcription_options(const RemoteTranscriptionOptions& options, double duration_seconds);

}  // namespace tamrix::remote
