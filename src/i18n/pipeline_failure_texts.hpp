// Failure texts shared by feature pipelines: each conversion takes the outcome of one pipeline
// step, passes a success through unchanged and turns a failure into the one text the pipeline
// reports. Texts built from message keys come out in the message language; the others are fixed
// wording that is never translated. None of the conversions can fail. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "support/result.hpp"

namespace tamrix::i18n {

// Why scene detection stopped. Each variant's text is a fixed lead-in followed by what it carries.
struct SceneDetectionError {
  struct InvalidThreshold {
    double threshold;  // not finite, or below zero
  };
  struct VideoDecode {
    std::string error;  // the frame reader's own failure text
  };
  struct InvalidFrame {
    std::string description;  // see frame_geometry_error
  };
  struct NonMonotonicTimestamps {
    std::int64_t previous;
    std::int64_t current;
  };
  struct SegmentRefinement {
    std::string error;  // from the segment builder
  };
  std::variant<InvalidThreshold, VideoDecode, InvalidFrame, NonMonotonicTimestamps, SegmentRefinement> kind;
};

// Appends the text of `error` to `sink`.
void fmt_scene_detection_error(const SceneDetectionError& error, std::string& sink);
std::string scene_detection_error_text(const SceneDetectionError& error);

// The scene-cut detector's description of a decoded RGB frame (three bytes per pixel) whose
// geometry is unusable, or nothing when the frame is sound. The checks run in order: three times
// the width fits 32 bits, the row stride holds a row, the buffer holds stride times height bytes.
std::optional<std::string> frame_geometry_error(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                std::size_t data_length);

// Writing the remote transcript as JSON failed: "rust.remote_transcription.failed" with the error.
Result<std::string> remote_transcription_failed_error(Result<std::string> written);

// The LLM's reply, asked for as JSON, did not parse: a fixed Chinese lead-in and the reader's error.
Result<nlohmann::json> llm_invalid_json_error(Result<nlohmann::json> parsed);

// Moving the finished compatible preview from `temporary` onto `final_path` failed (`move_error`
// set): the temporary file is deleted (its own failure ignored) and the text names the final path.
Status compatible_preview_finalize_error(const std::error_code& move_error, const std::filesystem::path& temporary,
                                         const std::filesystem::path& final_path);
// The same for a move whose failure is already a text.
Status compatible_preview_finalize_error(Status moved, const std::filesystem::path& temporary,
                                         const std::filesystem::path& final_path);

// Writing the OpenTimelineIO-style timeline as JSON failed: "rust.export_timeline.error.serialize_failed".
Result<std::string> export_timeline_serialize_error(Result<std::string> written);

// ffmpeg could not be started for a single-frame export of `source` (the resolved source path):
// "rust.export_frame.error.ffmpeg_start_failed" with the path and the system's error.
template <class Child>
Result<Child> export_frame_ffmpeg_start_error(Result<Child> started, const std::filesystem::path& source) {
  if (started) return started;
  return failure(tr("rust.export_frame.error.ffmpeg_start_failed",
                    {{"path", source.string()}, {"error", std::move(started.error())}}));
}

}  // namespace tamrix::i18n
