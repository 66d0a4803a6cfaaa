// Reading the result value of the remote transcription service into transcript segments. The service
// answers either with timed "segments" or with SubRip text in "srt"; times count from the start of the
// uploaded audio. Pure; safe on any thread.
#pragma once

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::remote {

// `fallback_end` (the uploaded audio's length) closes a last segment that names no end. One segment
// with a broken time refuses the whole result ("invalid result"); unreadable SubRip blocks are skipped,
// and nothing left at all is "empty result".
Result<std::vector<transcript::Segment>> parse_remote_transcription_result(const nlohmann::json& result,
                                                                           double fallback_end);

}  // namespace tamrix::remote
