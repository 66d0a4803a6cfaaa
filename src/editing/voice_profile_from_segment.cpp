/*
 * Enrols a voice profile from the time span of one transcript segment and records it under a
 * speaker name. The work runs in three stages: lookups that write no profile (audio, segment
 * times, model), the enrolment that writes files, and the database save that makes them known. The
 * order matters for cleaning up: a failure in the first stage has no profile files to remove,
 * while one between enrolment and save must discard them.
 */
#include "editing/voice_profile_from_segment.hpp"

#include <limits>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "settings/logging.hpp"
#include "speakers/voice_profile_enrolment.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/speaker_commands.hpp"
#include "workspace/speakers.hpp"
#include "workspace/transcript_access.hpp"
#include "workspace/transcripts.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::editing {
namespace {

// Narrows a stored 64-bit time and fails instead of wrapping. Both limits are accepted: 2147483647
// passes, while 2147483648 as start gives "segment.start_ms is out of i32 range: 2147483648".
Result<std::int32_t> checked_i32(std::int64_t value, std::string_view label) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return failure(std::string(label) + " is out of i32 range: " + std::to_string(value));
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

Result<transcript::StoredTranscriptRecord> create_workspace_speaker_from_segment(const settings::AppPaths& app,
                                                                                 std::int32_t workspace_id,
                                                                                 std::string media_file_path,
                                                                                 std::int32_t segment_id,
                                                                                 std::string display_name) {
  auto databases = workspace::open_workspace_media(workspace_id, media_file_path);
  if (!databases) return failure(std::move(databases.error()));
  auto audio = resolve_speaker_audio_path(workspace_id, media_file_path);
  if (!audio) return failure(std::move(audio.error()));
  auto transcript_id = workspace::find_latest_transcript_id(databases->main(), media_file_path);
  // Two levels are tested here and for the timing: the outer result is a failed query, the inner
  // optional a query that found nothing, which gets its own message.
  if (!transcript_id) return failure(std::move(transcript_id.error()));
  if (!*transcript_id) return failure("Transcript was not found for this media file");
  // Looked up with the newest transcript's id, so the segment id has to belong to that transcript.
  auto timing = workspace::load_segment_timing(databases->main(), segment_id, **transcript_id);
  if (!timing) return failure(std::move(timing.error()));
  if (!*timing) return failure("Transcript segment " + std::to_string(segment_id) + " was not found");
  auto start_ms = checked_i32((*timing)->first, "segment.start_ms");
  if (!start_ms) return failure(std::move(start_ms.error()));
  auto end_ms = checked_i32((*timing)->second, "segment.end_ms");
  if (!end_ms) return failure(std::move(end_ms.error()));

  auto settings = settings::load_speaker_recognition_settings(app);
  if (!settings) return failure(std::move(settings.error()));
  auto model = resolve_speaker_model_path(app, settings->speaker_model);
  if (!model) return failure(std::move(model.error()));
  log::info("tamrix_lib::commands::transcription",
            "Create workspace speaker from segment: model=" + *model + " segment_id=" + std::to_string(segment_id) +
                " start_ms=" + std::to_string(*start_ms) + " end_ms=" + std::to_string(*end_ms));

  // From here until the save succeeds, files exist that no row refers to; a new step that can fail
  // in between must discard them too.
  auto enrolled = speakers::enroll_speaker_voice_profile(databases->root(), display_name, *model, *audio, segment_id,
                                                         *start_ms, *end_ms);
  if (!enrolled) return failure(std::move(enrolled.error()));
  if (auto row = workspace::ensure_speaker_workspace_row(*databases); !row) {
    speakers::discard_enrolled_files(*enrolled);
    return failure(std::move(row.error()));
  }
  // Stores the code and profile that the enrolment produced, under the same display name it was
  // given.
  auto saved = workspace::save_speaker_voice_profile(databases->main(), workspace_id, display_name,
                                                     enrolled->speaker_code, enrolled->profile_json);
  if (!saved) {
    speakers::discard_enrolled_files(*enrolled);
    return failure(std::move(saved.error()));
  }
  auto record = transcript::load_stored_transcript(databases->main(), media_file_path);
  // The profile is saved by now, so a failed read-back reports its error but leaves the files,
  // which the saved profile belongs to.
  if (!record) return failure(std::move(record.error()));
  if (!*record) return failure("Transcript row was not found after speaker registration");
  return std::move(**record);
}

}  // namespace tamrix::editing
