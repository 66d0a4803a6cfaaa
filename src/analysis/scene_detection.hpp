// Scene detection and the segment builder: where a video's picture changes (scene cuts), found
// while the frame reader delivers frames, and the analysis segments (the future shots) cut from the
// scenes along the pauses of speech.
//
// The cut detector compares each frame with the one before it on hue, saturation and value planes
// (8-bit, mean absolute difference per plane, equal weights, edges off) and reports a cut when the
// score reaches the threshold and at least the minimum scene length has passed since the previous
// cut. Closing the scenes turns the cut times into contiguous ranges covering the whole reading.
// The builder splits each scene: a scene with speech at the midpoints of the pauses longer than the
// minimum gap, a long silent scene into pieces of the target length (a short tail merged back).
//
// Thread-safety: a detector belongs to one reading; the builder is a pure function.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n/pipeline_failure_texts.hpp"
#include "media/frame_reader.hpp"
#include "support/media_time.hpp"

namespace tamrix::analysis {

struct SceneDetectorConfig {
  double threshold = 27.0;
  std::int64_t min_scene_length_us = 1'000'000;
};

using SceneRange = media_time::MicrosecondsSpan;

// (start, end) in seconds.
using SpeechSpan = std::pair<double, double>;

struct SegmentBuilderConfig {
  double target_length = 10.0;
  double min_length = 5.0;
  double max_length = 20.0;
  double merge_limit = 25.0;
  double min_speech_gap = 0.3;
};

enum class SegmentBoundary { Scene, Vad, Forced };
// "scene", "vad" or "forced", as the shot rows store it.
std::string_view segment_boundary_name(SegmentBoundary boundary);

struct AnalysisSegment {
  std::size_t index = 0;
  double start = 0;
  double end = 0;
  double duration = 0;
  SegmentBoundary boundary = SegmentBoundary::Scene;
  bool operator==(const AnalysisSegment&) const = default;
};

// (start µs, end µs, boundary).
struct RefinedSegment {
  std::int64_t start = 0;
  std::int64_t end = 0;
  SegmentBoundary boundary = SegmentBoundary::Scene;
  bool operator==(const RefinedSegment&) const = default;
};

// Shown through i18n::scene_detection_error_text, the one wording of every scene-detection failure.
using SceneDetectionError = i18n::SceneDetectionError;

class SceneDetector {
 public:
  static std::expected<SceneDetector, SceneDetectionError> create(const SceneDetectorConfig& config);
  // Called once per frame, in order.
  std::optional<SceneDetectionError> feed(const media::DecodedFrame& frame);
  // The scenes covering [first pts, max(end pts, first pts + 1)); empty when no frame was fed.
  std::vector<SceneRange> finish(std::int64_t end_pts) &&;
  // While frames are fed: the first frame's time and the cuts found so far, each the start of a
  // scene; the scene before a cut is final once the cut is found.
  std::optional<std::int64_t> first_pts() const { return first_pts_; }
  const std::vector<std::int64_t>& cuts() const { return cuts_; }

 private:
  explicit SceneDetector(const SceneDetectorConfig& config) : config_(config) {}
  SceneDetectorConfig config_;
  std::optional<std::int64_t> first_pts_;
  std::int64_t previous_pts_ = 0;
  std::int64_t last_cut_reference_ = 0;
  std::vector<std::uint8_t> previous_hsv_;
  std::vector<std::uint8_t> current_hsv_;  // reused, so a frame costs no allocation
  std::vector<std::int64_t> cuts_;
};

// The planes the detector compares: 8-bit hue (0..179, half degrees), saturation and value of every
// pixel, one plane after the other. Value is the largest channel, saturation round(255 * spread / value),
// hue the leading channel's sector (red 0, green 60, blue 120) plus round(30 * n / spread) wrapped into
// 0..179, n the difference of the other two channels in the order green - blue, blue - red, red - green;
// halves are rounded up, and a grey pixel has hue and saturation 0.
void scene_hsv_planes(const media::DecodedFrame& frame, std::vector<std::uint8_t>& out);

std::expected<std::vector<RefinedSegment>, SceneDetectionError> refine_scene_segments(
    const std::vector<SceneRange>& scenes, const std::vector<SpeechSpan>& speech, const SegmentBuilderConfig& config);
std::expected<std::vector<AnalysisSegment>, std::string> build_scene_vad_segments(const std::vector<SpeechSpan>& scenes,
                                                                                  const std::vector<SpeechSpan>& speech,
                                                                                  const SegmentBuilderConfig& config);
// The midpoint of the pause between two consecutive ranges when it is longer than `min_gap`.
std::optional<double> segment_cut_point(const SpeechSpan& first, const SpeechSpan& second, double min_gap);

}  // namespace tamrix::analysis
