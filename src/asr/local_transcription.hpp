// Local transcription of one media file in the application process: the audio normalised to a 16 kHz
// mono WAV, the model resolved, and then the worker road: the program's own executable started again as
// a speech worker, fed one request, its progress and log events forwarded to the interface, and the
// transcript taken from its result. The task executor and the transcribe-on-command road both call this
// one operation; the caller stores the result.
//
// Stopping. The stop flag is looked at every 100 ms beside the read of the worker's output, so a worker
// that prints nothing can still be stopped; a stopped run kills the worker and fails with "Task paused",
// never an empty transcript. The worker dies with the application. The run's audio lives in a private
// folder removed when the run ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "asr/speech_utils.hpp"
#include "asr/worker_messages.hpp"
#include "records/event_sink.hpp"
#include "records/transcript_document.hpp"
#include "settings/app_paths.hpp"
#include "support/process.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

struct LocalTranscriptionInput {
  records::EventSink* app = nullptr;          // interface events; none: standard error only
  const settings::AppPaths* paths = nullptr;  // model lookup; none: environment and resources only
  std::filesystem::path media_path;
  std::string model;                    // id or file name
  std::optional<std::string> language;  // none: "auto"
  std::vector<std::string> hot_words;
  std::optional<std::vector<Span>> vad_ranges;  // stored voice activity of the media
  std::function<void(std::int32_t)> progress;   // 0 at the start, 100 on success
  const std::atomic<bool>* stop = nullptr;
  bool enable_cuda = false;     // the GPU engine road
  std::optional<bool> use_gpu;  // none: true
};

Result<transcript::Transcript> transcribe_with_crispasr_worker(const LocalTranscriptionInput& input);

// The failure text of a worker whose run ended without a transcript, from what it left behind: its
// last result (if any), its exit, its standard error and the lines of its standard output that were no
// events.
std::string worker_failure_text(const std::optional<WorkerResult>& result, const process::Exit& exit,
                                std::string_view stderr_text, const std::vector<std::string>& stray_lines);

}  // namespace tamrix::asr
