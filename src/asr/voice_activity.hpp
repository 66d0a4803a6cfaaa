// Voice activity over 16 kHz samples through the speech kit's detector, and the voice-activity step of
// media indexing over a file's derived WAV.
//
// The detector's model file, "firered-vad.gguf", is found from the environment (ZENTIK_FIRERED_VAD_MODEL_PATH,
// ZENTIK_VAD_MODEL_PATH, VAD_MODEL_PATH), then the development tree's resources, then the resources beside
// the executable, where the build installs it. Each call opens its own detector and frees it, so calls share
// nothing and may run on any thread at once. The detector's parameters are fixed: speech probability 0.4,
// minimum speech 0.2 s, minimum silence 0.2 s.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "asr/speech_utils.hpp"
#include "records/transcript_document.hpp"
#include "support/result.hpp"

namespace tamrix::asr {

inline constexpr std::string_view VAD_MODEL_FILE = "firered-vad.gguf";

// The first candidate that is an existing file, or nothing (after "未找到 VAD 模型文件" on standard error).
std::optional<std::filesystem::path> find_vad_model_file();

// Spans with start < end in the detector's order; failures are the fixed texts of each step.
Result<std::vector<Span>> detect_speech_segments_firered(const std::vector<float>& samples);
// A failed detection is written to standard error and run once more; that outcome stands.
Result<std::vector<Span>> detect_speech_segments_with_retry(const std::vector<float>& samples);

// The derived WAV loaded as 16 kHz mono and its speech spans, in the detector's order.
Result<std::vector<transcript::VadSegment>> detect_wav_voice_activity(const std::filesystem::path& wav_path);

}  // namespace tamrix::asr
