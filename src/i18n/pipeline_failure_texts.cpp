/*
 * Turns the failed outcome of a pipeline step into the text a user or log will see, and hands a
 * successful outcome back as it came. Scene detection errors are rendered by visiting their
 * variant, and frame_geometry_error supplies the kind of description its invalid-frame case
 * carries. The Result and Status conversions wrap the step's own error in a catalogue text through
 * tr or in a fixed sentence. Finalizing a preview is the one conversion that also touches the
 * disk.
 */
#include "i18n/pipeline_failure_texts.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tamrix::i18n {
namespace {

// Plain decimal form: the shortest digits that read back as the same number, never an exponent.
std::string plain_decimal(double value) {
  // Handled before to_chars so that the spellings of the non-finite values are fixed here.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation needs room for the extremes of a double: over 300 digits before the point for
  // the largest, over 320 places after it for the smallest. For example, 1e21 is written as 1
  // followed by 21 zeros.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc{}) return std::to_string(value);
  return std::string(buffer, end);
}

// Merges several lambdas into one callable whose overloads std::visit picks by alternative type.
// Adding an alternative to the variant without a lambda for it stops the build.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Text already in the sink is kept, so a caller can put its own lead-in first.
void fmt_scene_detection_error(const SceneDetectionError& error, std::string& sink) {
  using E = SceneDetectionError;
  std::visit(Overloaded{
                 [&](const E::InvalidThreshold& e) {
                   sink.append("scene detection threshold must be finite and non-negative: ")
                       .append(plain_decimal(e.threshold));
                 },
                 [&](const E::VideoDecode& e) { sink.append("video decode failed: ").append(e.error); },
                 [&](const E::InvalidFrame& e) { sink.append("invalid decoded frame: ").append(e.description); },
                 [&](const E::NonMonotonicTimestamps& e) {
                   sink.append("decoded frame timestamps are not monotonic: ")
                       .append(std::to_string(e.current))
                       .append(" followed ")
                       .append(std::to_string(e.previous));
                 },
                 [&](const E::SegmentRefinement& e) { sink.append("segment refinement failed: ").append(e.error); },
             },
             error.kind);
}

std::string scene_detection_error_text(const SceneDetectionError& error) {
  std::string text;
  fmt_scene_detection_error(error, text);
  return text;
}

std::optional<std::string> frame_geometry_error(std::uint32_t width, std::uint32_t height, std::size_t stride,
                                                std::size_t data_length) {
  std::uint32_t row_bytes = 0;
  // The largest width that passes is 1431655765, whose triple is exactly 4294967295. On success
  // row_bytes holds the product that the stride check needs.
  if (__builtin_mul_overflow(width, std::uint32_t{3}, &row_bytes)) {
    return "width (" + std::to_string(width) + ") * 3 overflows u32";
  }
  if (stride < row_bytes) {
    return "stride (" + std::to_string(stride) + ") is smaller than width*3 (" + std::to_string(row_bytes) + ")";
  }
  std::size_t required = 0;
  // An overflowing product is pinned to the largest size instead of wrapping to a small one that a
  // short buffer could satisfy. Normally, stride 5760 and height 1080 require 6220800 bytes, the
  // last row counted at full stride.
  if (__builtin_mul_overflow(stride, std::size_t{height}, &required))
    required = std::numeric_limits<std::size_t>::max();
  if (data_length < required) {
    return "data length " + std::to_string(data_length) + " is less than required " + std::to_string(required) +
           " bytes";
  }
  return std::nullopt;
}

Result<std::string> remote_transcription_failed_error(Result<std::string> written) {
  if (written) return written;
  return failure(tr("rust.remote_transcription.failed", {{"error", std::move(written.error())}}));
}

// The lead-in is a literal, not a catalogue key, so it stays Chinese when the message language is
// English.
Result<nlohmann::json> llm_invalid_json_error(Result<nlohmann::json> parsed) {
  if (parsed) return parsed;
  return failure("AI返回的不是有效的JSON格式: " + parsed.error());
}

// Converts the system error to text and delegates, so that the cleanup exists only in the overload
// below.
Status compatible_preview_finalize_error(const std::error_code& move_error, const std::filesystem::path& temporary,
                                         const std::filesystem::path& final_path) {
  if (!move_error) return {};
  return compatible_preview_finalize_error(failure(move_error.message()), temporary, final_path);
}

Status compatible_preview_finalize_error(Status moved, const std::filesystem::path& temporary,
                                         const std::filesystem::path& final_path) {
  if (moved) return moved;
  // A half-finished preview left under its temporary name would only take disk space.
  std::error_code ignored;
  // The overload taking an error code reports a failed removal there instead of throwing, so the
  // move's own error is still the one returned.
  std::filesystem::remove(temporary, ignored);
  return failure("Failed to finalize compatible preview " + final_path.string() + ": " + moved.error());
}

Result<std::string> export_timeline_serialize_error(Result<std::string> written) {
  if (written) return written;
  return failure(tr("rust.export_timeline.error.serialize_failed", {{"error", std::move(written.error())}}));
}

}  // namespace tamrix::i18n
