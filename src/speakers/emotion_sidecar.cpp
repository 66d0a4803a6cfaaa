/*
 * Turns a list of time ranges in one audio file into the same kind of list with emotions, by
 * exchanging one text line with a sidecar process. The model lookup and the two checks stand apart
 * from the request: recognize_vad_emotions calls none of them, so a caller runs them first. The
 * request function then builds the line, sends it over the client's channel, sorts the outcome
 * into final and repeatable failures, and goes round at most twice.
 */
#include "speakers/emotion_sidecar.hpp"

#include <cmath>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "settings/model_paths.hpp"
#include "speakers/emotion_records.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::speakers {
namespace {

constexpr std::string_view TARGET = "tamrix_lib::emotion";
constexpr std::string_view ERRORS = "rust.emotion.error.";

// JSON has no notation for NaN or infinity, so these are spelled out here; check_vad_range needs
// them because it reports the very values it refused.
std::string decimal(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return records::write_text(v);
}

}  // namespace

EmotionSidecarClient::EmotionSidecarClient(std::filesystem::path program, std::chrono::milliseconds timeout)
    : client_(std::make_unique<sidecar::Client>(vek_onnx_config("serve-emotion", "vek-onnx emotion",
                                                                "model or head path changed", std::string(TARGET),
                                                                std::move(program), timeout))) {}

// A function-local static is initialised once even when several threads arrive together, and as
// only the pointer is static, no destructor runs at exit.
EmotionSidecarClient& emotion_sidecar_client() {
  static EmotionSidecarClient* client = new EmotionSidecarClient();
  return *client;
}

Result<std::filesystem::path> resolve_emotion_model_path() {
  settings::ModelLookupRequest request;
  request.file_name = std::string(EMOTION_MODEL_FILE);
  request.log_tag = "[wav2vec2-superb-er]";
  request.env_vars = {"TAMRIX_WAV2VEC2_SUPERB_ER_MODEL", "WAV2VEC2_SUPERB_ER_MODEL_PATH"};
  request.not_found_message =
      i18n::tr("rust.emotion.error.model_not_found", {{"model_filename", std::string(EMOTION_MODEL_FILE)}});
  return settings::find_model_file(request);
}

Status check_emotion_audio(const std::filesystem::path& audio_path) {
  auto header = wav::read_wav_header(audio_path);
  if (!header) {
    return failure(i18n::tr("rust.emotion.error.load_audio_failed",
                            {{"audio_path", fs::path_text(audio_path)}, {"error", header.error().text}}));
  }
  // total_samples counts all channels together, so one frame takes as many samples as there are
  // channels: a stereo file with 1 sample is refused, one with 2 passes. Zero channels needs its
  // own test, since 0 < 0 is false.
  if (header->total_samples < header->channels || header->channels == 0) {
    return failure(i18n::tr("rust.emotion.error.empty_audio", {{"audio_path", fs::path_text(audio_path)}}));
  }
  return {};
}

Status check_vad_range(const workspace::VadWire& range) {
  // Comparisons alone would let an infinite end through, hence the isfinite tests. The last
  // comparison is strict, so a range from 1.5 to 1.5 is refused as empty.
  const bool ok = std::isfinite(range.start_time) && range.start_time >= 0.0 && std::isfinite(range.end_time) &&
                  range.start_time < range.end_time;
  if (ok) return {};
  return failure(i18n::tr(
      "rust.emotion.error.invalid_vad_range",
      {{"vad_id", std::to_string(range.id)}, {"start", decimal(range.start_time)}, {"end", decimal(range.end_time)}}));
}

Result<std::vector<workspace::VadWire>> recognize_vad_emotions(EmotionSidecarClient& client,
                                                               const std::vector<workspace::VadWire>& ranges,
                                                               const std::filesystem::path& audio_path,
                                                               const std::filesystem::path& model_path) {
  // The channel supplies the id, so the line is built in a callback. A path may hold arbitrary
  // bytes, but JSON text must be valid Unicode.
  const auto make_line = [&](const std::string& id) -> Result<std::string> {
    if (!text::is_valid_utf8(audio_path.native())) return failure("audio path is not valid Unicode");
    return records::write_text(EmotionRequest{id, audio_path.native(), ranges});
  };
  std::string failed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto outcome = client.channel().request(model_path, make_line);
    if (!outcome) {
      failed = sidecar_failure_text(ERRORS, outcome.error());
      // A repeat after a time-out could make the caller wait the whole time again.
      if (outcome.error().kind == sidecar::FailureKind::Timeout) return failure(std::move(failed));
    } else if (auto reply = records::read_text<EmotionResponse>(*outcome); !reply) {
      failed = sidecar_error("rust.emotion.error.sidecar_protocol_failed", "invalid response: " + reply.error());
    } else if (reply->error) {
      // The error text belongs to the whole request, so a range can be named only when exactly one
      // was sent; otherwise "*" stands in.
      const std::string vad_id = ranges.size() == 1 ? std::to_string(ranges.front().id) : std::string("*");
      return failure(i18n::tr("rust.emotion.error.inference_failed", {{"vad_id", vad_id}, {"error", *reply->error}}));
    } else if (reply->result) {
      return std::move(*reply->result);
    } else {
      failed = sidecar_error("rust.emotion.error.sidecar_protocol_failed", "response has neither result nor error");
    }
    if (attempt == 0) log::warn(TARGET, "vek-onnx emotion request failed; restarting the sidecar once: " + failed);
  }
  // Reached after two repeatable failures; the text is that of the second, the first having gone
  // to the log.
  return failure(std::move(failed));
}

}  // namespace tamrix::speakers
