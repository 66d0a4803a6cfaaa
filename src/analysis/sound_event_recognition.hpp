// Sound-event recognition of one media file's audio through the vek-onnx sidecar in "serve" mode,
// and the whole pass that the indexing pipeline and the task executors run: model, options, audio
// measure, one request (at most two attempts), progress and the store.
//
// An inference error ends a request at once; any other failure is tried once more (a new process
// when the old one is gone; a timed-out process is always gone). Failures are translated
// "rust.soundevents.error.*" texts, except the catalogue seeding's plain English texts.
//
// Thread-safety: the client may be used from any thread at once; one process serves all requests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "platform/sidecar/sidecar.hpp"
#include "speakers/vek_onnx.hpp"
#include "support/result.hpp"
#include "workspace/sound_events.hpp"

namespace tamrix::analysis {

inline constexpr std::string_view SOUND_EVENT_MODEL_FILE = "ced-base.onnx";

struct SoundEventOptions {
  std::uint64_t window_seconds = 10;
  std::uint64_t top_k = 5;
  float confidence_threshold = 0.55F;
};

struct SoundEventAudioMeasure {
  double duration_seconds = 0;
  std::uint64_t window_count = 0;
};

// A percentage and its translated text.
using SoundEventProgress = std::function<void(std::uint32_t percent, const std::string& message)>;

class SoundEventSidecarClient {
 public:
  explicit SoundEventSidecarClient(std::filesystem::path program = speakers::vek_onnx_program(),
                                   std::chrono::milliseconds timeout = speakers::SIDECAR_TIMEOUT);
  sidecar::Client& channel() { return *client_; }

 private:
  std::unique_ptr<sidecar::Client> client_;
};

// The one client of the process, made on first use and never destroyed.
SoundEventSidecarClient& sound_event_sidecar_client();

Result<std::filesystem::path> resolve_soundevents_model_path();
Status check_sound_event_options(const SoundEventOptions& options);
// From the WAV header alone: duration and ceil(duration / window), at least 1.
Result<SoundEventAudioMeasure> measure_sound_event_audio(const std::filesystem::path& audio_path,
                                                         double window_seconds);
// The request line: id, audioPath, windowSeconds, topK, confidenceThreshold.
std::string write_sound_event_request(const std::string& id, const std::string& audio_path,
                                      const SoundEventOptions& options);
Result<std::vector<workspace::SoundEvent>> recognize_sound_events(SoundEventSidecarClient& client,
                                                                  const std::filesystem::path& audio_path,
                                                                  const std::filesystem::path& model_path,
                                                                  const SoundEventOptions& options);

// What one pass over a file found: the events the sidecar returned, and those kept once speech and
// silence are left out. The store then applies the catalogue's switches and thresholds, so the rows
// it writes are not a count of either.
struct SoundEventPass {
  std::size_t recognized = 0;
  std::size_t kept = 0;
};

// The pass over one file: recognises, leaves out speech and silence, and stores the rest.
Result<SoundEventPass> analyze_video_sound_events(std::int64_t video_id, const std::filesystem::path& audio_path,
                                                  db::Connection& store, const SoundEventProgress& progress,
                                                  SoundEventSidecarClient& client = sound_event_sidecar_client());

}  // namespace tamrix::analysis
