// The command that turns one transcript segment's audio into a voice profile of a named workspace
// speaker: it finds the segment's times in the newest transcription, enrols the profile with the
// configured speaker model (speakers/voice_profile_enrolment.hpp), records it on the speaker of that
// name (created when new) and answers with the media file's stored transcript read again. The
// segment's own speaker is not changed. Should recording the profile fail, the files just written
// are removed again, so a failed command leaves neither a row nor files.
#pragma once

#include <cstdint>
#include <string>

#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::editing {

Result<transcript::StoredTranscriptRecord> create_workspace_speaker_from_segment(const settings::AppPaths& app,
                                                                                 std::int32_t workspace_id,
                                                                                 std::string media_file_path,
                                                                                 std::int32_t segment_id,
                                                                                 std::string display_name);

}  // namespace tamrix::editing
