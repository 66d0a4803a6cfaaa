// Remote transcription of a media file, whole or one time range of it, and the queued task around it.
//
// `transcribe_range_remotely`: the workspace and the media file are checked, the media is probed for
// its duration and the options are checked against it; the audio (the range, or all of it) is cut to
// a 16 kHz mono MP3 in a private temporary folder, sent through the service's four exchanges, parsed
// and post-processed into a document in media time. Without a range, or when the media has no stored
// transcript yet, the document is saved as the media's whole transcript (the save keeps the user's
// marks where their text and time survive); with a range and a stored transcript only the range is
// replaced. The stored transcript is read back and answered.
//
// `run_remote_transcription_task`: the remote transcription, then (when asked) speaker recognition
// over the stored transcript, then always the subtitle vectors. Each step leaves its result stored:
// a failing later step fails the task with the earlier results kept.
//
// Stopping: the stop flag is passed into ffmpeg and every exchange, so a raised flag ends the run
// within about 100 ms wherever it is ("Task paused"); nothing is written after it was seen. The
// temporary audio is removed on every way out.
//
// Progress: whole percents 1, 5, 15, 80, 85 for the remote part; the task maps speaker recognition
// into 85..90 and the subtitle vectors into 90..95.
//
// Thread-safety: no state; a call runs on its caller's thread.
#pragma once

#include <cstdint>
#include <string>

#include "editing/speaker_recognition_for_transcript.hpp"
#include "records/event_sink.hpp"
#include "remote/remote_options.hpp"
#include "remote/remote_service.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::remote {

using editing::ProgressCallback;
using editing::StopFlag;

struct RemoteTranscriptionRequest {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  RemoteTranscriptionOptions options;
  std::string auth_token;
};

Result<transcript::StoredTranscriptRecord> transcribe_range_remotely(const settings::AppPaths& app,
                                                                     const RemoteTranscriptionRequest& request,
                                                                     const ProgressCallback& progress,
                                                                     const StopFlag& stop,
                                                                     const RemoteServiceLimits& limits = {});

// `sink`, when given, hears the subtitle vectors' "subtitle-vectorization-progress".
Result<transcript::StoredTranscriptRecord> run_remote_transcription_task(
    const settings::AppPaths& app, const RemoteTranscriptionRequest& request, const ProgressCallback& progress,
    const StopFlag& stop, const RemoteServiceLimits& limits = {}, records::EventSink* sink = nullptr);

// The ffmpeg arguments that cut the audio: the whole media without a range.
std::vector<std::string> remote_audio_arguments(const std::string& media_file_path, const std::string& output,
                                                const RemoteTranscriptionOptions& options);

}  // namespace tamrix::remote
