// The speech worker's pipeline: one normalised 16 kHz mono WAV in, one transcript out.
//
// Speech spans (the request's, or detected) are merged into blocks of at most 25 s and cut into files;
// every block is recognised with one shared session, retried once and then recovered span by span when
// it comes back empty; the session is released; the text of every block is force-aligned against its
// audio on an alignment thread; finally the segments are re-split at sentence ends, at Japanese
// punctuation and at CTC pauses and their numbers normalised. The Japanese parakeet model instead
// recognises every span on its own with its native word times. Progress and log lines go out through the
// reporters as worker events; diagnostics go to standard error.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asr/worker_messages.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

inline constexpr std::string_view DEFAULT_MODEL_FILE = "qwen3-asr-0.6b-q8_0.gguf";

struct WorkerPipelineInput {
  std::filesystem::path audio_path;
  std::string language;
  std::string backend;
  bool use_gpu = false;
  std::optional<std::vector<transcript::VadSegment>> vad_ranges;
  std::string model_path;
  std::string model_name;
  std::vector<std::string> hot_words;
  std::optional<std::string> alignment_model_path;
  std::chrono::steady_clock::time_point started;
};

Result<transcript::Transcript> transcribe_in_crispasr_worker(const WorkerPipelineInput& input);

// Checks the request, chooses the model, the back-end and the device environment, runs the pipeline and
// empties the model caches whatever its outcome.
Result<transcript::Transcript> run_crispasr_worker_request(const CrispAsrWorkerRequest& request);

}  // namespace tamrix::asr
