/*
 * Finds scene cuts by scoring each frame against the one before it, then divides the scenes into
 * analysis segments. A detector obtained from `create` takes frames through `feed`, which turns
 * pixels into HSV planes, scores them and collects cut times; `finish` turns those times into
 * adjoining ranges. `refine_scene_segments` carries such ranges into seconds, lets
 * `build_scene_vad_segments` split them by speech or by length, and rounds the result back to
 * microseconds. The detector's state spans frames, so order matters, while the builder works on
 * its arguments alone.
 */
#include "analysis/scene_detection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/media_time.hpp"

namespace tamrix::analysis {

namespace {

// Seconds held as doubles carry rounding noise: 1.3 - 1.0 comes out slightly above 0.3, and
// without this tolerance a pause of exactly the minimum gap would be cut.
constexpr double CUT_GAP_EPSILON = 0.000001;

// Pixels converted at a time: their channels are spread into 32-bit lanes first, so the conversion
// itself runs in vector registers.
constexpr std::size_t HSV_BLOCK = 64;

// One row of BGR pixels as 8-bit hue (0..179, half degrees), saturation and value. Within a sector hue
// is the sector's offset plus round-half-up(30 * n / d), n the signed difference of the other two
// channels and d the spread, wrapped into 0..179; saturation is round-half-up(255 * d / v). Both
// quotients are taken in single precision and truncated, which is exact here: numerators and divisors
// are small integers, so a quotient that is not whole lies at least 1/510 from the next integer, far
// more than the division's rounding error. Cloned for AVX2, where the machine has it.
__attribute__((target_clones("avx2", "default"))) void hsv_row(const std::uint8_t* __restrict bgr, std::size_t width,
                                                               std::uint8_t* __restrict hue,
                                                               std::uint8_t* __restrict saturation,
                                                               std::uint8_t* __restrict value) {
  alignas(64) std::int32_t blue[HSV_BLOCK], green[HSV_BLOCK], red[HSV_BLOCK];
  for (std::size_t at = 0; at < width; at += HSV_BLOCK) {
    const std::size_t m = std::min(HSV_BLOCK, width - at);
    for (std::size_t x = 0; x < m; ++x) {
      blue[x] = bgr[(at + x) * 3];
      green[x] = bgr[(at + x) * 3 + 1];
      red[x] = bgr[(at + x) * 3 + 2];
    }
    for (std::size_t x = 0; x < m; ++x) {
      const std::int32_t b = blue[x], g = green[x], r = red[x];
      const std::int32_t v = std::max(r, std::max(g, b));
      const std::int32_t d = v - std::min(r, std::min(g, b));
      // Red leads (offset 0), then green (60), then blue (120); n in -d..d.
      const std::int32_t n = v == r ? g - b : v == g ? b - r : r - g;
      const std::int32_t offset = v == r ? 0 : v == g ? 60 : 120;
      // floor((60n + d) / 2d) + 30, kept positive so that truncation floors.
      const auto term =
          static_cast<std::int32_t>(static_cast<float>(60 * n + 61 * d) / static_cast<float>(2 * std::max(d, 1)));
      // `term` lies in 0..60, so the sum lies in 150..330 and one subtraction of 180 is enough to
      // wrap it. Pure blue (255, 0, 0) has n = 0 and d = 255: term 30, sum 30 + 150 + 120 = 300,
      // hue 120.
      std::int32_t h = term + 150 + offset;
      h = h >= 180 ? h - 180 : h;
      // Adding v / 2 before the division rounds to nearest: v = 200, d = 50 gives 12850 / 200 =
      // 64.25, stored as 64. The divisor of at least 1 keeps a black pixel from dividing by zero.
      const auto s =
          static_cast<std::int32_t>(static_cast<float>(255 * d + v / 2) / static_cast<float>(std::max(v, 1)));
      // A grey pixel has no leading channel; without this case the arithmetic above would give it
      // hue 150.
      hue[at + x] = static_cast<std::uint8_t>(d == 0 ? 0 : h);
      saturation[at + x] = static_cast<std::uint8_t>(s);
      value[at + x] = static_cast<std::uint8_t>(v);
    }
  }
}

// The sum of |a - b| over n bytes, in runs short enough for 32-bit sums (which compile to byte-wise
// absolute-difference sums).
std::uint64_t absolute_difference_sum(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                                      std::size_t n) {
  // A full run adds up to at most 65536 * 255 = 16711680, far below the 32-bit limit.
  constexpr std::size_t RUN = std::size_t{1} << 16;
  std::uint64_t total = 0;
  for (std::size_t at = 0; at < n; at += RUN) {
    const std::size_t end = std::min(n, at + RUN);
    std::uint32_t run = 0;
    for (std::size_t i = at; i < end; ++i) run += static_cast<std::uint32_t>(std::abs(a[i] - b[i]));
    total += run;
  }
  return total;
}

// Both buffers must have the same non-zero size, since the second is read by the first one's
// length and n is a divisor; `feed` checks this before calling. Plane means of 30, 60 and 0 score
// 30.
double content_score(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t n = a.size() / 3;
  double sum[3] = {0, 0, 0};
  for (std::size_t plane = 0; plane < 3; ++plane)
    sum[plane] = static_cast<double>(absolute_difference_sum(a.data() + plane * n, b.data() + plane * n, n)) /
                 static_cast<double>(n);
  return (sum[0] + sum[1] + sum[2]) / 3.0;
}

// The end must lie strictly after the start, so empty ranges are refused along with NaN and
// infinities.
bool valid_range(const SpeechSpan& r) {
  return std::isfinite(r.first) && r.first >= 0 && std::isfinite(r.second) && r.second > r.first;
}

// The index is the position in `out`, so numbering runs on across scenes.
void add(std::vector<AnalysisSegment>& out, double start, double end, SegmentBoundary boundary) {
  out.push_back({out.size(), start, end, end - start, boundary});
}

}  // namespace

// Rows are read at `stride` but written tightly packed, so padding never enters a score. The
// frame's geometry is not checked here; `feed` does that first.
void scene_hsv_planes(const media::DecodedFrame& frame, std::vector<std::uint8_t>& out) {
  const std::size_t n = std::size_t{frame.width} * frame.height;
  out.resize(n * 3);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    const std::size_t at = std::size_t{y} * frame.width;
    hsv_row(frame.pixels.data() + y * frame.stride, frame.width, out.data() + at, out.data() + n + at,
            out.data() + 2 * n + at);
  }
}

std::string_view segment_boundary_name(SegmentBoundary boundary) {
  switch (boundary) {
    case SegmentBoundary::Vad: return "vad";
    case SegmentBoundary::Forced: return "forced";
    case SegmentBoundary::Scene: break;
  }
  return "scene";
}

// A threshold of 0 is accepted: every compared pair then reaches it, and the minimum scene length
// alone spaces the cuts.
std::expected<SceneDetector, SceneDetectionError> SceneDetector::create(const SceneDetectorConfig& config) {
  if (!std::isfinite(config.threshold) || config.threshold < 0.0)
    // Made in place: GCC 12 at -O3 reports a moved error's other alternatives as maybe uninitialised.
    return std::expected<SceneDetector, SceneDetectionError>(std::unexpect,
                                                             SceneDetectionError::InvalidThreshold{config.threshold});
  return SceneDetector(config);
}

// Both checks come before any member changes, so a refused frame leaves the detector as it was.
// Equal timestamps are accepted; only a step backwards is an error.
std::optional<SceneDetectionError> SceneDetector::feed(const media::DecodedFrame& frame) {
  if (first_pts_ && frame.pts < previous_pts_)
    return SceneDetectionError{SceneDetectionError::NonMonotonicTimestamps{previous_pts_, frame.pts}};
  if (auto bad = i18n::frame_geometry_error(frame.width, frame.height, frame.stride, frame.pixels.size()))
    return SceneDetectionError{SceneDetectionError::InvalidFrame{std::move(*bad)}};
  if (!first_pts_) {
    first_pts_ = frame.pts;
    // Placing the reference one minimum length back lets the first cut come at any time: with a
    // first frame at 0 and a minimum of 1000000, a frame at 40000 already counts as 1040000 away.
    last_cut_reference_ = frame.pts - config_.min_scene_length_us;
  }
  std::vector<std::uint8_t>& hsv = current_hsv_;
  scene_hsv_planes(frame, hsv);
  // The first frame has no predecessor, and a frame with another pixel count cannot be compared;
  // either one just becomes the reference for the next.
  if (!previous_hsv_.empty() && previous_hsv_.size() == hsv.size()) {
    const double score = content_score(previous_hsv_, hsv);
    if (score >= config_.threshold && frame.pts - last_cut_reference_ >= config_.min_scene_length_us) {
      last_cut_reference_ = frame.pts;
      // Keeps `cuts_` strictly increasing and above the first timestamp, even with repeated
      // timestamps and a minimum length of 0, so `finish` gets no empty scene from it.
      if (frame.pts > *first_pts_ && (cuts_.empty() || cuts_.back() != frame.pts)) cuts_.push_back(frame.pts);
    }
  }
  // Swapped whether or not a cut was found, so the next frame meets its direct predecessor and the
  // older buffer is reused.
  previous_hsv_.swap(current_hsv_);
  previous_pts_ = frame.pts;
  return std::nullopt;
}

std::vector<SceneRange> SceneDetector::finish(std::int64_t end_pts) && {
  if (!first_pts_) return {};
  const std::int64_t start = *first_pts_;
  // The last range needs at least one microsecond even if `end_pts` is not after the start; the
  // test avoids overflow at the largest timestamp.
  std::int64_t floor_end = start;
  if (floor_end < std::numeric_limits<std::int64_t>::max()) ++floor_end;
  const std::int64_t end = std::max(end_pts, floor_end);
  std::vector<std::int64_t> bounds{start};
  // Cuts at or past the end are dropped: start 0, cuts 4 and 9, end 9 give [0, 4) and [4, 9).
  for (std::int64_t c : cuts_)
    if (c > start && c < end) bounds.push_back(c);
  std::vector<SceneRange> out;
  for (std::size_t i = 0; i < bounds.size(); ++i)
    out.push_back({bounds[i], i + 1 < bounds.size() ? bounds[i + 1] : end});
  return out;
}

std::optional<double> segment_cut_point(const SpeechSpan& first, const SpeechSpan& second, double min_gap) {
  if ((second.first - first.second) - min_gap > CUT_GAP_EPSILON) return (first.second + second.first) * 0.5;
  return std::nullopt;
}

std::expected<std::vector<AnalysisSegment>, std::string> build_scene_vad_segments(const std::vector<SpeechSpan>& scenes,
                                                                                  const std::vector<SpeechSpan>& speech,
                                                                                  const SegmentBuilderConfig& c) {
  const double numbers[] = {c.target_length, c.min_length, c.max_length, c.merge_limit, c.min_speech_gap};
  const bool config_ok =
      std::all_of(std::begin(numbers), std::end(numbers), [](double v) { return std::isfinite(v) && v >= 0; }) &&
      c.min_length <= c.target_length && c.target_length <= c.max_length && c.max_length <= c.merge_limit;
  if (!config_ok) return std::unexpected(std::string("invalid SceneDetect + VAD segment configuration"));
  if (!std::all_of(scenes.begin(), scenes.end(), valid_range) ||
      !std::all_of(speech.begin(), speech.end(), valid_range))
    return std::unexpected(std::string("scene and VAD boundaries must be finite, non-negative, and increasing"));

  std::vector<AnalysisSegment> out;
  for (const auto& [S, E] : scenes) {
    std::vector<SpeechSpan> clipped;
    // Speech may arrive unsorted and cross scene borders; each scene takes the part inside it, and
    // spans that merely touch it are dropped.
    for (const auto& [a, b] : speech) {
      const double s = std::max(a, S), e = std::min(b, E);
      if (e > s) clipped.emplace_back(s, e);
    }
    std::sort(clipped.begin(), clipped.end(),
              [](const SpeechSpan& x, const SpeechSpan& y) { return x.first < y.first; });
    std::vector<SpeechSpan> merged;
    for (const auto& span : clipped) {
      // The larger end is kept because a span may lie inside the previous one: (0, 10) and (2, 3)
      // stay (0, 10).
      if (!merged.empty() && span.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, span.second);
      else merged.push_back(span);
    }
    if (!merged.empty()) {
      std::vector<double> cuts;
      for (std::size_t i = 0; i + 1 < merged.size(); ++i)
        if (auto cut = segment_cut_point(merged[i], merged[i + 1], c.min_speech_gap)) cuts.push_back(*cut);
      // With speech but no long enough pause the scene stays whole, whatever its length;
      // `max_length` governs silent scenes only.
      if (cuts.empty()) {
        add(out, S, E, SegmentBoundary::Scene);
        continue;
      }
      // Scene 0..12 with speech at 1..4 and 5..8 becomes 0..4.5 (Vad) and 4.5..12 (Scene).
      double m = S;
      for (double cut : cuts)
        if (m < cut && cut < E) {
          add(out, m, cut, SegmentBoundary::Vad);
          m = cut;
        }
      if (m < E) add(out, m, E, SegmentBoundary::Scene);
      continue;
    }
    const double D = E - S;
    if (D <= c.max_length) {
      add(out, S, E, SegmentBoundary::Scene);
      continue;
    }
    // Counting from here keeps the tail merge from reaching into the previous scene's segments.
    const std::size_t first_piece = out.size();
    double last_end = S;
    if (D > c.target_length) {
      double m = S;
      double v = std::min(S + c.target_length, E);
      // With the defaults a silent scene 0..23 gives 0..10 and 10..20, then a tail of 3 that is
      // merged back below, leaving 10..23. A target of 0 never enters the loop, and the scene
      // comes out whole.
      while (S < v) {
        add(out, m, v, SegmentBoundary::Forced);
        last_end = v;
        if (E - v <= c.target_length) break;
        m = v;
        const double next = std::min(v + c.target_length, E);
        // Ends the loop when the target is too small to move `v` at double precision.
        if (!(next > v)) break;
        v = next;
      }
    }
    if (last_end < E) add(out, last_end, E, SegmentBoundary::Scene);
    const std::size_t pieces = out.size() - first_piece;
    if (pieces >= 2 && out.back().duration < c.min_length) {
      AnalysisSegment& before = out[out.size() - 2];
      // With target 20, minimum 10 and limit 25, a scene of 48 keeps its tail of 8, since merging
      // would make 28.
      if (E - before.start <= c.merge_limit) {
        before.end = E;
        before.duration = E - before.start;
        before.boundary = SegmentBoundary::Scene;
        out.pop_back();
      }
    }
  }
  return out;
}

std::expected<std::vector<RefinedSegment>, SceneDetectionError> refine_scene_segments(
    const std::vector<SceneRange>& scenes, const std::vector<SpeechSpan>& speech, const SegmentBuilderConfig& config) {
  std::vector<SpeechSpan> seconds;
  seconds.reserve(scenes.size());
  for (const auto& s : scenes)
    seconds.emplace_back(media_time::us_to_seconds(s.start), media_time::us_to_seconds(s.end));
  auto built = build_scene_vad_segments(seconds, speech, config);
  if (!built)
    return std::unexpected(SceneDetectionError{SceneDetectionError::SegmentRefinement{std::move(built.error())}});
  std::vector<RefinedSegment> out;
  out.reserve(built->size());
  // Neighbouring segments of a scene share one border value, so both sides round to the same
  // microsecond and no gap opens.
  for (const auto& s : *built)
    out.push_back({media_time::whole_us_nearest(s.start), media_time::whole_us_nearest(s.end), s.boundary});
  return out;
}

}  // namespace tamrix::analysis
