// Speaker recognition for a stored transcript: the transcript side around the speaker pipeline. It
// finds the media file's newest transcription, hands the pipeline a document built from the caller's
// segments with the file's voice-activity spans, resolves the speaker model and the user's speaker
// settings, stores the labelled transcript again and answers with the stored record.
//
// The audio analysed is the indexed derived audio of the file or the file itself, and in every case a
// file inside the workspace folder: a path given by the interface is checked before it is decoded.
// The recognition runs on the caller's thread: a command body's thread of the blocking pool that
// runs every command, or a task's own thread; the stop flag is looked at before and after it.
// The re-save keeps the user's marks and the transcript's language (the transcript store's rules).
//
// Each call opens what it needs and keeps nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editing/task_checkpoints.hpp"
#include "records/fields.hpp"
#include "records/transcript.hpp"
#include "records/transcript_document.hpp"
#include "settings/app_paths.hpp"
#include "settings/settings_records.hpp"
#include "speakers/speaker_recognition.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::records {
class EventSink;
}

namespace tamrix::editing {

inline constexpr std::string_view TRANSCRIPTION_REQUIRED = "请先完成本地转录，再执行说话人识别";

struct SpeakerRecognitionContext {
  std::string audio_path;
  bool operator==(const SpeakerRecognitionContext&) const = default;
};

// The audio of all speaker work on a media file: its indexed derived audio when that file exists,
// else the media file itself.
Result<std::string> resolve_speaker_audio_path(std::int32_t workspace_id, const std::string& media_file_path);
Result<SpeakerRecognitionContext> get_transcript_speaker_recognition_context(std::int32_t workspace_id,
                                                                             std::string media_file_path);

// Labels the segments with speakers, saves the transcript and answers with it read back.
Result<transcript::StoredTranscriptRecord> recognize_speakers_for_transcript(
    const settings::AppPaths& app, std::int32_t workspace_id, const std::string& media_file_path,
    const std::string& audio_path, const std::vector<transcript::StoredTranscriptSegment>& segments,
    const ProgressCallback& progress, const StopFlag& stop);
// The command: recognition with the interface's segments and audio, without progress or stop flag,
// then the subtitle vectors of the new segments (the save removed the old ones). It answers with the
// record only when both succeed; when the vectors fail, the relabelled transcript is already saved.
Result<transcript::StoredTranscriptRecord> recognize_transcript_speakers(
    records::EventSink& events, const settings::AppPaths& app, std::int32_t workspace_id, std::string media_file_path,
    std::string audio_path, std::vector<transcript::StoredTranscriptSegment> segments);

// The pipeline's input: one segment per stored segment (milliseconds to seconds, the speaker name as
// the segment's speaker, words only when the segment has a list), the given voice-activity spans,
// no speakers, an empty SRT and `last_updated` as given.
transcript::Transcript transcript_from_stored_segments(const std::vector<transcript::StoredTranscriptSegment>& segments,
                                                       std::vector<transcript::VadSegment> vad_spans,
                                                       std::string last_updated);

// "settings.local_model_directory" when it is a text that is not blank after trimming.
std::optional<std::filesystem::path> configured_local_model_dir(const settings::AppPaths& app);
// The speaker model file for a model name or path, looked up with the configured model folder.
Result<std::string> resolve_speaker_model_path(const settings::AppPaths& app, std::optional<std::string> model);

// The pipeline's defaults with the model file, the library folder and the user's three switches.
speakers::SpeakerRecognitionOptions speaker_recognition_options(const settings::SpeakerRecognitionSettings& settings,
                                                                std::string model_path,
                                                                std::filesystem::path library_dir);
// "Speaker recognition settings: model=… auto_speaker_count=… speaker_count=… enable_voiceprint=…".
std::string speaker_settings_log_line(const speakers::SpeakerRecognitionOptions& options);

// Runs of consecutive segments with one speaker name ("unassigned" without one), as the diagnostics
// lines show them: "#1 0.00-4.20s speaker-1 segments=2 | #2 …".
std::string speaker_groups_of(const transcript::Transcript& transcript, std::size_t& group_count);
std::string speaker_groups_of(const transcript::StoredTranscriptRecord& record, std::size_t& group_count);

}  // namespace tamrix::editing

template <>
struct tamrix::records::Fields<tamrix::editing::SpeakerRecognitionContext> {
  using T = tamrix::editing::SpeakerRecognitionContext;
  static constexpr std::string_view name = "SpeakerRecognitionContext";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/editing/speaker_recognition_for_transcript.hpp");
  static constexpr auto list = std::tuple{
      field("audioPath", &T::audio_path),
  };
};
