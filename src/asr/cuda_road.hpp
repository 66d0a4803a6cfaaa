// The GPU engine road of local transcription, taken when the setting enableCuda is on: the normalised
// audio cut into chunks at voice activity, each chunk's text recognised by the engine server, word times
// found by CTC alignment (beside the recognition in an alignment worker when the GPU has room for both,
// else afterwards in this process), and the transcript assembled here. There is no fall-back to the
// worker road: every failure fails the call. The server is stopped on every way out once the chunk
// loop has begun, so it never outlives one call.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "asr/speech_utils.hpp"
#include "records/event_sink.hpp"
#include "records/transcript_document.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

struct CudaRoadInput {
  records::EventSink* app = nullptr;
  const settings::AppPaths* paths = nullptr;
  std::filesystem::path audio;  // normalised 16 kHz mono WAV
  std::filesystem::path model;  // resolved model file
  std::string language = "auto";
  std::vector<std::string> hot_words;
  std::optional<std::vector<Span>> vad_ranges;
  std::filesystem::path run_dir;  // the run's private folder, for the chunk files
  const std::atomic<bool>* stop = nullptr;
};

// Progress of 4 chunks: 32, 45, 57, 70, then 95.
std::int32_t cuda_chunk_progress(std::size_t done, std::size_t total);
// Recognition and alignment overlap only when the GPU keeps 20 % of its memory plus 800 MiB beyond the
// model's need free.
bool cuda_pipelining(std::uint64_t total, std::uint64_t free, std::optional<std::uint64_t> need);

Result<transcript::Transcript> transcribe_chunks_with_cuda_engine(const CudaRoadInput& input);

}  // namespace tamrix::asr
