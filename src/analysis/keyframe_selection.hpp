// Keyframe selection: which decoded frames become a shot's keyframes, and which one represents it.
//
// Three passes. While frames are decoded, the collector keeps for every 0.2-second bucket the best
// frame that passes a quality gate and the best frame overall, compressed as JPEG (quality 85), so a
// long video costs at most two small pictures per 0.2 s. Once the analysis segments are known, a
// grid of target times is laid over each segment (slots of at most 12 s, 2 to 8 wanted frames each,
// two targets per wanted frame) and every target takes the best usable candidate within 0.2 s.
// Finally each slot keeps up to its wanted count, spread evenly over time and free of
// near-duplicates (64-bit DCT perceptual hashes less than 5 bits apart); the segment's best frame
// becomes its representative.
//
// Thread-safety: every object belongs to one vectorisation run; the hash's cosine table is built
// once per process and then only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media/frame_reader.hpp"
#include "support/result.hpp"

namespace tamrix::analysis {

inline constexpr std::int64_t CANDIDATE_BUCKET_US = 200'000;
inline constexpr std::int64_t SAMPLE_REACH_US = 200'000;
inline constexpr std::int64_t SLOT_LENGTH_US = 12'000'000;
inline constexpr int CANDIDATE_JPEG_QUALITY = 85;
inline constexpr int DUPLICATE_HASH_BITS = 5;

struct BgrFrame {
  std::vector<std::uint8_t> pixels;  // packed rows, width * 3 bytes each
  std::int64_t pts = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float score = 0;
};

struct FrameCandidate {
  std::string jpeg;  // RGB, quality 85
  std::int64_t pts = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float score = 0;
  bool usable = false;
};

struct QualityScore {
  float score = 0;
  bool usable = false;
};

QualityScore frame_quality_score(const std::uint8_t* bgr, std::size_t length, std::uint32_t width, std::uint32_t height,
                                 std::size_t stride);
std::uint64_t frame_perceptual_hash(const std::uint8_t* bgr, std::size_t length, std::uint32_t width,
                                    std::uint32_t height, std::size_t stride);

class SparseFrameCollector {
 public:
  // Failure: "failed to compress a sparse frame candidate: {error}".
  Status add(const media::DecodedFrame& frame);
  // Flushes the open bucket; the candidates sorted by pts.
  Result<std::vector<FrameCandidate>> finish() &&;
  // Every candidate earlier than this time has been made (the start of the open bucket); none before
  // the first frame.
  std::optional<std::int64_t> complete_before() const;
  // Hands over the candidates made so far that lie before `pts`, in pts order.
  std::vector<FrameCandidate> take_before(std::int64_t pts);

 private:
  Status flush();
  std::optional<std::int64_t> bucket_;
  std::optional<BgrFrame> best_usable_;
  std::optional<BgrFrame> best_overall_;
  std::vector<std::vector<std::uint8_t>> spare_pixels_;  // the two slots' buffers between buckets
  std::vector<FrameCandidate> candidates_;
};

struct SamplePoint {
  std::int64_t target = 0;
  std::optional<BgrFrame> frame;
};

struct SamplingSlot {
  std::size_t index = 0;
  std::size_t wanted = 0;  // 2, 4, 6 or 8
  std::vector<SamplePoint> points;
};

struct SegmentPlan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::vector<SamplingSlot> slots;
  std::optional<BgrFrame> best;
};

std::vector<SamplingSlot> plan_sampling_slots(std::int64_t start, std::int64_t end);
// Each segment must have 0 <= start < end and start at the previous end; else
// "scene {index} has an invalid time range: {start}..{end} microseconds". The second form checks a
// run's later segments: the first is numbered `first_index` and follows a segment ending at
// `previous_end` (none for the first of the run).
Status check_segment_ranges(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments);
Status check_segment_ranges(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments, std::size_t first_index,
                            std::optional<std::int64_t> previous_end);
std::vector<SegmentPlan> plan_segments(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments);
// Offers one decoded candidate; candidates must come in pts order, `cursor` starting at 0.
void assign_candidate(std::vector<SegmentPlan>& plan, std::size_t& cursor, const BgrFrame& candidate, bool usable);
// Assigns the candidates as assign_candidate does, decoding only those that end up kept (a few
// threads at a time). Failure: "failed to decode a sparse frame candidate: {error}".
Status assign_candidates(std::vector<SegmentPlan>& plan, const std::vector<FrameCandidate>& candidates);

struct SelectedKeyframe {
  BgrFrame frame;
  std::uint64_t hash = 0;
  std::size_t segment_index = 0;
  std::size_t slot_index = 0;
  std::size_t position = 0;
};

struct RepresentativeFrame {
  BgrFrame frame;
  std::uint64_t hash = 0;
  std::size_t segment_index = 0;
};

struct KeyframeChoice {
  std::vector<SelectedKeyframe> keyframes;           // by pts
  std::vector<RepresentativeFrame> representatives;  // by segment
};

KeyframeChoice select_keyframes(std::vector<SegmentPlan> plan);

}  // namespace tamrix::analysis
