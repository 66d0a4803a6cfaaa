/*
 * Recognises the sound events in one audio file through a sidecar process and stores the
 * reportable ones. A pass finds the model, checks the options, measures the audio from its WAV
 * header, sends one request for the whole file, filters the events and replaces the video's stored
 * ones. A failure at any earlier step returns before the store is touched. The measurement feeds
 * the progress text and catches empty audio early; the request does not contain it.
 */
#include "analysis/sound_event_recognition.hpp"

#include <cmath>
#include <limits>

#include "analysis/sound_event_labels.hpp"
#include "analysis/sound_event_records.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "settings/model_paths.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::analysis {
namespace {

constexpr std::string_view SOUND_EVENTS_LOG_TARGET = "tamrix_lib::soundevents_to_vec";
// Prefix of the message keys, handed on so that the shared sidecar code can report failures with
// this module's texts.
constexpr std::string_view ERRORS = "rust.soundevents.error.";

struct SoundEventRequest {
  std::string id;
  std::string audio_path;
  std::uint64_t window_seconds = 0;
  std::uint64_t top_k = 0;
  float confidence_threshold = 0;
};

}  // namespace
}  // namespace tamrix::analysis

// A specialisation has to stand in a namespace that encloses records, hence the closing and
// reopening of the analysis namespace around it. The quoted names are the keys of the request, so
// a member can be renamed freely while a changed string changes what the sidecar receives.
template <>
struct tamrix::records::Fields<tamrix::analysis::SoundEventRequest> {
  using T = tamrix::analysis::SoundEventRequest;
  static constexpr std::string_view name = "SoundEventRequest";
  static constexpr auto list =
      std::tuple{field("id", &T::id), field("audioPath", &T::audio_path), field("windowSeconds", &T::window_seconds),
                 field("topK", &T::top_k), field("confidenceThreshold", &T::confidence_threshold)};
};

namespace tamrix::analysis {

SoundEventSidecarClient::SoundEventSidecarClient(std::filesystem::path program, std::chrono::milliseconds timeout)
    : client_(std::make_unique<sidecar::Client>(speakers::vek_onnx_config("serve", "vek-onnx", "model path changed",
                                                                          std::string(SOUND_EVENTS_LOG_TARGET),
                                                                          std::move(program), timeout))) {}

// Created on first use and never deleted, so its destructor does not run at exit and no other
// static object's destruction can find it gone.
SoundEventSidecarClient& sound_event_sidecar_client() {
  static SoundEventSidecarClient* client = new SoundEventSidecarClient();
  return *client;
}

Result<std::filesystem::path> resolve_soundevents_model_path() {
  settings::ModelLookupRequest request;
  request.file_name = std::string(SOUND_EVENT_MODEL_FILE);
  request.log_tag = "[soundevents]";
  request.env_vars = {"TAMRIX_SOUNDEVENTS_MODEL", "SOUNDEVENTS_MODEL_PATH"};
  request.not_found_message =
      i18n::tr("rust.soundevents.error.model_not_found", {{"model_filename", std::string(SOUND_EVENT_MODEL_FILE)}});
  return settings::find_model_file(request);
}

Status check_sound_event_options(const SoundEventOptions& options) {
  const float t = options.confidence_threshold;
  // The finiteness test matters for NaN, which compares false with both bounds and would otherwise
  // pass. Thresholds of exactly 0 and 1 are accepted.
  if (options.window_seconds == 0 || options.top_k == 0 || !std::isfinite(t) || t < 0.0F || t > 1.0F) {
    return failure(i18n::lookup_message("rust.soundevents.error.invalid_options"));
  }
  return {};
}

// Reads the header, not the samples. Stereo audio at 16000 Hz with 800000 samples has 400000
// frames and lasts 25 s; windows of 10 s give ceil(2.5) = 3, the last one partly filled.
Result<SoundEventAudioMeasure> measure_sound_event_audio(const std::filesystem::path& audio_path,
                                                         double window_seconds) {
  auto header = wav::read_wav_header(audio_path);
  if (!header) {
    return failure(i18n::tr("rust.soundevents.error.load_audio_failed",
                            {{"audio_path", fs::path_text(audio_path)}, {"error", header.error().text}}));
  }
  // Fewer samples than channels is less than one frame and counts as empty. The zero checks also
  // protect the two divisions below.
  if (header->channels == 0 || header->sample_rate == 0 || header->total_samples < header->channels) {
    return failure(i18n::tr("rust.soundevents.error.empty_audio", {{"audio_path", fs::path_text(audio_path)}}));
  }
  const std::uint64_t frames = header->total_samples / header->channels;
  SoundEventAudioMeasure measure;
  measure.duration_seconds = static_cast<double>(frames) / static_cast<double>(header->sample_rate);
  const double windows = std::ceil(measure.duration_seconds / window_seconds);
  // The largest 64-bit value becomes 2^64 as a double, so the >= comparison catches every count
  // too big for the cast, whose result would be undefined. An infinite count, as from a window of
  // zero seconds, ends up here as well.
  constexpr double LIMIT = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  if (std::isnan(windows) || windows <= 0.0) measure.window_count = 0;
  else if (windows >= LIMIT) measure.window_count = std::numeric_limits<std::uint64_t>::max();
  else measure.window_count = static_cast<std::uint64_t>(windows);
  // Very short audio, or a window length that gives no usable count, is still reported as one
  // window.
  if (measure.window_count == 0) measure.window_count = 1;
  return measure;
}

std::string write_sound_event_request(const std::string& id, const std::string& audio_path,
                                      const SoundEventOptions& options) {
  return records::write_text(
      SoundEventRequest{id, audio_path, options.window_seconds, options.top_k, options.confidence_threshold});
}

// Makes at most two attempts. A failed exchange, an unreadable reply and a reply with neither
// result nor error are tried again; an error reported by the sidecar itself is returned at once.
// An empty event list is a success.
Result<std::vector<workspace::SoundEvent>> recognize_sound_events(SoundEventSidecarClient& client,
                                                                  const std::filesystem::path& audio_path,
                                                                  const std::filesystem::path& model_path,
                                                                  const SoundEventOptions& options) {
  // Called with the id for the request, so the line is built anew for each one. The path check
  // comes first because the request is text and cannot carry arbitrary path bytes.
  const auto make_line = [&](const std::string& id) -> Result<std::string> {
    if (!text::is_valid_utf8(audio_path.native())) return failure("audio path is not valid Unicode");
    return write_sound_event_request(id, audio_path.native(), options);
  };
  // Holds the text of the latest attempt. If both fail, the second one's is returned and the first
  // one's appears in the log alone.
  std::string failed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto outcome = client.channel().request(model_path, make_line);
    if (!outcome) {
      failed = speakers::sidecar_failure_text(ERRORS, outcome.error());
    } else if (auto reply = records::read_text<SidecarResponse>(*outcome); !reply) {
      failed = speakers::sidecar_error("rust.soundevents.error.sidecar_protocol_failed",
                                       "invalid response: " + reply.error());
    } else if (reply->error) {
      // An error is looked at before a result, so a reply with both counts as failed. Current and
      // total are both 1 because the whole file goes out as a single request.
      return failure(i18n::tr("rust.soundevents.error.inference_failed",
                              {{"current", "1"}, {"total", "1"}, {"error", *reply->error}}));
    } else if (reply->result) {
      return std::move(reply->result->events);
    } else {
      failed = speakers::sidecar_error("rust.soundevents.error.sidecar_protocol_failed",
                                       "response has neither result nor error");
    }
    if (attempt == 0)
      log::warn(SOUND_EVENTS_LOG_TARGET, "vek-onnx request failed; restarting the sidecar once: " + failed);
  }
  return failure(std::move(failed));
}

Result<SoundEventPass> analyze_video_sound_events(std::int64_t video_id, const std::filesystem::path& audio_path,
                                                  db::Connection& store, const SoundEventProgress& progress,
                                                  SoundEventSidecarClient& client) {
  // The callback may be empty, in which case the pass runs without reporting.
  const auto report = [&](std::uint32_t percent, const std::string& message) {
    if (progress) progress(percent, message);
  };
  auto model = resolve_soundevents_model_path();
  if (!model) return failure(std::move(model.error()));
  const SoundEventOptions options;
  if (auto checked = check_sound_event_options(options); !checked) return failure(std::move(checked.error()));
  report(5, i18n::lookup_message("rust.soundevents.progress.loading_audio"));
  // Done before the sidecar is asked, so an unreadable or empty file fails without a recognition
  // request.
  auto measure = measure_sound_event_audio(audio_path, static_cast<double>(options.window_seconds));
  if (!measure) return failure(std::move(measure.error()));
  report(15, i18n::lookup_message("rust.soundevents.progress.loading_model"));
  auto events = recognize_sound_events(client, audio_path, *model, options);
  if (!events) return failure(std::move(events.error()));
  const std::string windows = std::to_string(measure->window_count);
  const std::string end = text::format_fixed(measure->duration_seconds, 2);
  // Recognition gives no intermediate progress, so the percentage goes from 15 straight to 95 and
  // the message names the last window as current, with the range covering the whole audio.
  report(95, i18n::tr("rust.soundevents.progress.analyzing_window",
                      {{"current", windows}, {"total", windows}, {"start", "0.00"}, {"end", end}}));
  SoundEventPass pass;
  // Taken before the filter, while kept is taken after it; their difference is the number of
  // events dropped here. The store applies the catalogue's own filter later, so kept can exceed
  // the number of stored rows.
  pass.recognized = events->size();
  std::erase_if(*events, [](const workspace::SoundEvent& e) {
    return !workspace::is_reportable_sound_event(e.event_id, e.event_index);
  });
  pass.kept = events->size();
  report(98, i18n::lookup_message("rust.soundevents.progress.saving"));
  // Also called when no event is left, so that a repeated pass that finds nothing still replaces
  // the earlier events.
  if (auto stored = replace_video_sound_events(store, video_id, *events); !stored)
    return failure(std::move(stored.error()));
  report(100, i18n::lookup_message("rust.soundevents.progress.completed"));
  return pass;
}

}  // namespace tamrix::analysis
