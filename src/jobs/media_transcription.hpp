// Local transcription of one media file into the workspace's transcript store, on both of its
// roads: the command road (`transcribe_media_file`, the interface waits for the stored transcript)
// and the task road (the local transcription executor, which adds progress, a stop flag and the
// follow-up steps). Both go through `transcribe_and_store`, which:
//
//   1. opens the workspace and checks that the media file lies inside it (both paths canonical);
//   2. requires the file to be indexed (a media_files row) and takes its stored voice activity;
//   3. reads the local transcription settings and turns them into the driver's inputs;
//   4. opens the vector database, so that a failure there is known before the long recognition and
//      never throws a finished transcription away;
//   5. runs the local transcription driver, saves the result and reads the stored record back.
//
// One media file is transcribed by one run at a time in this process: a second run on the same
// file waits for the first to end (a task road run still honours its stop flag while it waits), so
// two saves of one file never interleave. Each run has its own temporary audio folder.
//
// Thread-safety: every call opens what it needs; calls for different files run side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "settings/settings_records.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::jobs {

inline constexpr std::string_view DEFAULT_TRANSCRIPTION_MODEL = "qwen3-asr-0.6b-q8_0";

// The model text when there is one, else the default model.
std::string transcription_model_or_default(const std::optional<std::string>& model);
// The language unless it is absent, blank or exactly "auto" (so "Auto" is kept).
std::optional<std::string> language_unless_auto(const std::optional<std::string>& language);
// None when hotwordsEnabled is false; else the list, empty when absent.
std::optional<std::vector<std::string>> effective_hotwords(const settings::LocalTranscriptionSettings& settings);
// True for the worker's "no speech" failures: "无转录结果", "未返回转录结果" or, ASCII letters
// compared without case, "no transcription result".
bool is_no_transcript_error(std::string_view error);

// What the driver is given for one run, derived from the stored settings.
struct TranscriptionDriverInputs {
  std::string model;
  std::optional<std::string> language;
  std::vector<std::string> hot_words;
  bool enable_cuda = false;
  bool operator==(const TranscriptionDriverInputs&) const = default;
};
TranscriptionDriverInputs transcription_driver_inputs(const settings::LocalTranscriptionSettings& settings);

// The stored result of a task that wrote the media file's transcript: {"mediaFilePath",
// "workspaceId"}, and "note" (rust.transcript.saved_search_rebuilding) while the file's search part
// or a segment's subtitle vector still waits for its repair. The repair is tried once more first
// (without waiting for a held vector database); what cannot be read leaves the note out (the
// transcript is saved either way).
tasks::TaskOutcome transcript_task_outcome(std::int32_t workspace_id, const std::string& media_file_path);

struct MediaTranscriptionRun {
  records::EventSink* app = nullptr;          // "transcription-progress" and "transcription-log"
  const settings::AppPaths* paths = nullptr;  // settings and model lookup
  std::int32_t workspace_id = 0;
  std::string media_file_path;                 // as received; every reader canonicalises it itself
  std::function<void(std::int32_t)> progress;  // the driver's 0 at its start and 100 on success
  const std::atomic<bool>* stop = nullptr;     // "Task paused" once raised
};

// Steps 1 to 5 above; the transcript is stored when this succeeds.
Result<transcript::StoredTranscriptRecord> transcribe_and_store(const MediaTranscriptionRun& run);

// Holds one media file for one run; a second run on the same file (by its canonical path) waits in
// `acquire` until the first releases it. Released when destroyed.
class MediaTranscriptionLock {
 public:
  // "Task paused" when `stop` is raised while waiting.
  static Result<MediaTranscriptionLock> acquire(const std::string& media_file_path, const std::atomic<bool>* stop);
  MediaTranscriptionLock(MediaTranscriptionLock&& other) noexcept : key_(std::exchange(other.key_, {})) {}
  MediaTranscriptionLock& operator=(MediaTranscriptionLock&&) = delete;
  ~MediaTranscriptionLock();

 private:
  explicit MediaTranscriptionLock(std::string key) : key_(std::move(key)) {}
  std::string key_;
};

// The command: transcription, then speaker recognition over the stored segments (which saves
// again), then the subtitle vectors of the new segments; the answer is the record speaker
// recognition read back. The transcript stays stored when a later step fails.
Result<transcript::StoredTranscriptRecord> transcribe_media_file(records::EventSink& app,
                                                                 const settings::AppPaths& paths,
                                                                 std::int32_t workspace_id,
                                                                 std::string media_file_path);

}  // namespace tamrix::jobs
