// Speech emotions per voice-activity range through the vek-onnx sidecar in "serve-emotion" mode:
// the model lookup, the checks callers make before a request, and one request with at most two
// attempts for all ranges of one audio file.
//
// A time-out and an inference error end a request at once; any other failure (the process went
// away, the reply was unreadable or held neither result nor error) is tried once more, on a new
// process when the old one is gone. Failures are translated "rust.emotion.error.*" texts.
//
// Thread-safety: the client may be used from any thread at once; one process serves all requests.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/sidecar/sidecar.hpp"
#include "speakers/vek_onnx.hpp"
#include "support/result.hpp"
#include "workspace/vads.hpp"

namespace tamrix::speakers {

inline constexpr std::string_view EMOTION_MODEL_FILE = "wav2vec2-base-superb-er_q4.onnx";

class EmotionSidecarClient {
 public:
  explicit EmotionSidecarClient(std::filesystem::path program = vek_onnx_program(),
                                std::chrono::milliseconds timeout = SIDECAR_TIMEOUT);
  sidecar::Client& channel() { return *client_; }

 private:
  std::unique_ptr<sidecar::Client> client_;
};

// The one client of the process, made on first use and never destroyed.
EmotionSidecarClient& emotion_sidecar_client();

Result<std::filesystem::path> resolve_emotion_model_path();
// The file opens as WAV and holds at least one complete sample frame.
Status check_emotion_audio(const std::filesystem::path& audio_path);
// A finite start of at least 0 before a finite end.
Status check_vad_range(const workspace::VadWire& range);
// The ranges as the sidecar returns them (emotion fields filled in), unchecked against the request.
Result<std::vector<workspace::VadWire>> recognize_vad_emotions(EmotionSidecarClient& client,
                                                               const std::vector<workspace::VadWire>& ranges,
                                                               const std::filesystem::path& audio_path,
                                                               const std::filesystem::path& model_path);

}  // namespace tamrix::speakers
