#include "analysis/keyframe_selection.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <future>
#include <limits>
#include <numbers>
#include <thread>
#include <unordered_map>

#include "support/image.hpp"

namespace tamrix::analysis {

namespace {

constexpr int HASH_GRID = 32;
constexpr int HASH_FREQUENCIES = 8;
constexpr std::size_t SCORE_SAMPLE_BUDGET = 65'536;
// 128-bit products: slot bounds multiply a duration by a count, which may exceed 64 bits.
__extension__ typedef __int128 Wide;

double luma_at(const std::uint8_t* px) { return 0.299 * px[2] + 0.587 * px[1] + 0.114 * px[0]; }

// The weighted channels of luma_at, per 8-bit value.
struct LumaTables {
  std::array<double, 256> red{}, green{}, blue{};
  LumaTables() {
    for (int v = 0; v < 256; ++v) {
      red[v] = 0.299 * v;
      green[v] = 0.587 * v;
      blue[v] = 0.114 * v;
    }
  }
};

const LumaTables& luma_tables() {
  static const LumaTables tables;
  return tables;
}

const std::array<double, HASH_FREQUENCIES * HASH_GRID>& cosine_table() {
  static const auto table = [] {
    std::array<double, HASH_FREQUENCIES * HASH_GRID> t{};
    for (int u = 0; u < HASH_FREQUENCIES; ++u)
      for (int y = 0; y < HASH_GRID; ++y) t[u * HASH_GRID + y] = std::cos(u * (2 * y + 1) * std::numbers::pi / 64.0);
    return t;
  }();
  return table;
}

// Into the place's buffer, or a spare one, so that the frames kept cost no allocation.
void copy_frame(const media::DecodedFrame& f, float score, std::optional<BgrFrame>& place,
                std::vector<std::vector<std::uint8_t>>& spare) {
  if (!place) {
    place.emplace();
    if (!spare.empty()) {
      place->pixels = std::move(spare.back());
      spare.pop_back();
    }
  }
  BgrFrame& out = *place;
  out.pts = f.pts;
  out.width = f.width;
  out.height = f.height;
  out.score = score;
  const std::size_t row = std::size_t{f.width} * 3;
  out.pixels.clear();
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const std::uint8_t* from = f.pixels.data() + y * f.stride;
    out.pixels.insert(out.pixels.end(), from, from + row);
  }
}

Result<FrameCandidate> encode_candidate(const BgrFrame& f, bool usable) {
  const image::RgbImage rgb = image::from_bgr(f.pixels.data(), f.width, f.height, std::size_t{f.width} * 3);
  auto jpeg = image::encode_jpeg(rgb, CANDIDATE_JPEG_QUALITY);
  if (!jpeg) return failure("failed to compress a sparse frame candidate: " + jpeg.error());
  return FrameCandidate{std::move(*jpeg), f.pts, f.width, f.height, f.score, usable};
}

std::uint64_t hash_of(const BgrFrame& f) {
  return frame_perceptual_hash(f.pixels.data(), f.pixels.size(), f.width, f.height, std::size_t{f.width} * 3);
}

struct Hashed {
  BgrFrame frame;
  std::uint64_t hash = 0;
};

}  // namespace

QualityScore frame_quality_score(const std::uint8_t* bgr, std::size_t length, std::uint32_t w, std::uint32_t h,
                                 std::size_t stride) {
  constexpr float NOT_USABLE = -std::numeric_limits<float>::infinity();
  if (w == 0 || h == 0 || stride < std::size_t{w} * 3 || length < std::size_t{h} * stride) return {NOT_USABLE, false};
  const std::size_t step = std::max<std::size_t>(1, std::size_t{w} * h / SCORE_SAMPLE_BUDGET);
  // Each sampled luma is computed once: the row above is kept, and the three weighted channels are
  // looked up (the same products, added in the same order, so the score is unchanged to the bit).
  const LumaTables& t = luma_tables();
  std::vector<double> above((w + step - 1) / step);
  double sum = 0, gradient = 0;
  std::size_t n = 0, dark = 0, bright = 0;
  for (std::size_t y = 0; y < h; y += step) {
    double previous = 0;
    const std::uint8_t* row = bgr + y * stride;
    for (std::size_t x = 0, i = 0; x < w; x += step, ++i) {
      const std::uint8_t* px = row + x * 3;
      const double l = t.red[px[2]] + t.green[px[1]] + t.blue[px[0]];
      if (x > 0) gradient += std::abs(l - previous);
      if (y >= step) gradient += std::abs(l - above[i]);
      above[i] = l;
      previous = l;
      sum += l;
      ++n;
      if (l < 12) ++dark;
      if (l > 248) ++bright;
    }
  }
  if (n == 0) return {NOT_USABLE, false};
  const double mean = sum / n;
  const double grad = gradient / n;
  const double dark_share = static_cast<double>(dark) / n;
  const double bright_share = static_cast<double>(bright) / n;
  const bool usable = grad >= 0.25 && mean < 251 && bright_share < 0.97 && dark_share < 0.97 && mean > 4;
  const double score = grad - 10.0 * std::abs(mean - 127.5) / 127.5 - 40.0 * (bright_share + dark_share);
  return {static_cast<float>(score), usable};
}

std::uint64_t frame_perceptual_hash(const std::uint8_t* bgr, std::size_t length, std::uint32_t w, std::uint32_t h,
                                    std::size_t stride) {
  std::array<double, HASH_GRID * HASH_GRID> cells{};
  for (int y = 0; y < HASH_GRID; ++y)
    for (int x = 0; x < HASH_GRID; ++x) {
      const std::size_t row = std::size_t{h} * y / HASH_GRID;
      const std::size_t col = std::size_t{w} * x / HASH_GRID;
      const std::size_t at = row * stride + col * 3;
      if (at + 3 <= length) cells[y * HASH_GRID + x] = luma_at(bgr + at);
    }
  const auto& cosines = cosine_table();
  std::array<double, HASH_FREQUENCIES * HASH_FREQUENCIES> c{};
  for (int u = 0; u < HASH_FREQUENCIES; ++u)
    for (int v = 0; v < HASH_FREQUENCIES; ++v) {
      double acc = 0;
      for (int y = 0; y < HASH_GRID; ++y) {
        double row = 0;
        for (int x = 0; x < HASH_GRID; ++x) row += cosines[v * HASH_GRID + x] * cells[y * HASH_GRID + x];
        acc += cosines[u * HASH_GRID + y] * row;
      }
      c[u * HASH_FREQUENCIES + v] = acc;
    }
  std::array<double, 63> ac{};
  std::copy(c.begin() + 1, c.end(), ac.begin());
  std::nth_element(ac.begin(), ac.begin() + 31, ac.end());
  const double median = ac[31];
  std::uint64_t hash = 0;
  for (int i = 0; i < 64; ++i)
    if (c[i] > median) hash |= std::uint64_t{1} << i;
  return hash;
}

Status SparseFrameCollector::add(const media::DecodedFrame& frame) {
  const std::int64_t bucket = std::max<std::int64_t>(frame.pts, 0) / CANDIDATE_BUCKET_US;
  if (bucket_ && *bucket_ != bucket)
    if (auto flushed = flush(); !flushed) return flushed;
  bucket_ = bucket;
  const QualityScore q =
      frame_quality_score(frame.pixels.data(), frame.pixels.size(), frame.width, frame.height, frame.stride);
  if (!best_overall_ || q.score > best_overall_->score) copy_frame(frame, q.score, best_overall_, spare_pixels_);
  if (q.usable && (!best_usable_ || q.score > best_usable_->score))
    copy_frame(frame, q.score, best_usable_, spare_pixels_);
  return {};
}

Status SparseFrameCollector::flush() {
  std::optional<std::int64_t> usable_pts;
  const std::size_t first = candidates_.size();
  if (best_usable_) {
    auto c = encode_candidate(*best_usable_, true);
    if (!c) return failure(std::move(c.error()));
    usable_pts = best_usable_->pts;
    candidates_.push_back(std::move(*c));
  }
  if (best_overall_ && usable_pts != best_overall_->pts) {
    auto c = encode_candidate(*best_overall_, false);
    if (!c) return failure(std::move(c.error()));
    candidates_.push_back(std::move(*c));
  }
  // Buckets come in time order, so ordering the bucket's own two keeps the whole list in pts order.
  if (candidates_.size() == first + 2 && candidates_[first + 1].pts < candidates_[first].pts)
    std::swap(candidates_[first], candidates_[first + 1]);
  for (std::optional<BgrFrame>* slot : {&best_usable_, &best_overall_}) {
    if (!*slot) continue;
    spare_pixels_.push_back(std::move((*slot)->pixels));
    slot->reset();
  }
  return {};
}

Result<std::vector<FrameCandidate>> SparseFrameCollector::finish() && {
  if (auto flushed = flush(); !flushed) return failure(std::move(flushed.error()));
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const FrameCandidate& a, const FrameCandidate& b) { return a.pts < b.pts; });
  return std::move(candidates_);
}

std::optional<std::int64_t> SparseFrameCollector::complete_before() const {
  if (!bucket_) return std::nullopt;
  return *bucket_ * CANDIDATE_BUCKET_US;
}

std::vector<FrameCandidate> SparseFrameCollector::take_before(std::int64_t pts) {
  const auto end = std::partition_point(candidates_.begin(), candidates_.end(),
                                        [pts](const FrameCandidate& c) { return c.pts < pts; });
  std::vector<FrameCandidate> taken(std::make_move_iterator(candidates_.begin()), std::make_move_iterator(end));
  candidates_.erase(candidates_.begin(), end);
  return taken;
}

std::vector<SamplingSlot> plan_sampling_slots(std::int64_t start, std::int64_t end) {
  const std::int64_t d = end - start;
  const std::int64_t k = std::max<std::int64_t>(1, (d + SLOT_LENGTH_US - 1) / SLOT_LENGTH_US);
  std::vector<SamplingSlot> slots;
  for (std::int64_t i = 0; i < k; ++i) {
    const auto from = static_cast<std::int64_t>(static_cast<Wide>(i) * d / k);
    const auto to = static_cast<std::int64_t>(static_cast<Wide>(i + 1) * d / k);
    const std::int64_t length = to - from;
    const std::size_t wanted = length <= 2'000'000 ? 2 : length <= 5'000'000 ? 4 : length <= 10'000'000 ? 6 : 8;
    SamplingSlot slot{static_cast<std::size_t>(i), wanted, {}};
    for (std::size_t p = 0; p < 2 * wanted; ++p) {
      const auto offset =
          static_cast<std::int64_t>(static_cast<Wide>(2 * p + 1) * length / (4 * static_cast<std::int64_t>(wanted)));
      slot.points.push_back({start + from + offset, std::nullopt});
    }
    slots.push_back(std::move(slot));
  }
  return slots;
}

Status check_segment_ranges(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
  return check_segment_ranges(segments, 0, std::nullopt);
}

Status check_segment_ranges(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments, std::size_t first_index,
                            std::optional<std::int64_t> previous_end) {
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto [start, end] = segments[i];
    if (start < 0 || start >= end || (previous_end && start != *previous_end))
      return failure("scene " + std::to_string(first_index + i) + " has an invalid time range: " +
                     std::to_string(start) + ".." + std::to_string(end) + " microseconds");
    previous_end = end;
  }
  return {};
}

std::vector<SegmentPlan> plan_segments(const std::vector<std::pair<std::int64_t, std::int64_t>>& segments) {
  std::vector<SegmentPlan> plan;
  for (const auto& [start, end] : segments) plan.push_back({start, end, plan_sampling_slots(start, end), std::nullopt});
  return plan;
}

namespace {

using Place = std::optional<BgrFrame>;

// Offers a candidate by its time and score; `keep` puts it in a place (the segment's best or a
// sample point) where it wins. Who wins depends on times and scores only, never on the pixels.
template <class Keep>
void offer_candidate(std::vector<SegmentPlan>& plan, std::size_t& cursor, std::int64_t pts, float score, bool usable,
                     Keep&& keep) {
  while (cursor < plan.size() && plan[cursor].end <= pts) ++cursor;
  if (cursor >= plan.size() || pts < plan[cursor].start) return;
  SegmentPlan& segment = plan[cursor];
  if (!segment.best || score > segment.best->score) keep(segment.best);
  if (!usable) return;
  for (auto& slot : segment.slots)
    for (auto& point : slot.points) {
      const std::int64_t distance = std::abs(point.target - pts);
      if (distance > SAMPLE_REACH_US) continue;
      if (!point.frame || score > point.frame->score ||
          (score == point.frame->score && distance < std::abs(point.target - point.frame->pts)))
        keep(point.frame);
    }
}

Result<BgrFrame> decode_candidate(const FrameCandidate& c) {
  auto rgb = image::decode_image(c.jpeg);
  if (!rgb) return failure("failed to decode a sparse frame candidate: " + rgb.error());
  return BgrFrame{image::to_bgr(*rgb), c.pts, rgb->width, rgb->height, c.score};
}

}  // namespace

void assign_candidate(std::vector<SegmentPlan>& plan, std::size_t& cursor, const BgrFrame& candidate, bool usable) {
  offer_candidate(plan, cursor, candidate.pts, candidate.score, usable, [&](Place& place) { place = candidate; });
}

// The places are settled first with times and scores alone; then only each segment's winners are
// decoded, a few at a time on their own threads, and copied into their places.
Status assign_candidates(std::vector<SegmentPlan>& plan, const std::vector<FrameCandidate>& candidates) {
  std::unordered_map<Place*, std::size_t> winner_of;  // place -> candidate
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FrameCandidate& c = candidates[i];
    offer_candidate(plan, cursor, c.pts, c.score, c.usable, [&](Place& place) {
      place = BgrFrame{{}, c.pts, 0, 0, c.score};
      winner_of[&place] = i;
    });
  }
  std::vector<std::pair<std::size_t, Place*>> by_candidate;
  by_candidate.reserve(winner_of.size());
  for (auto& [place, candidate] : winner_of) by_candidate.emplace_back(candidate, place);
  std::sort(by_candidate.begin(), by_candidate.end());
  std::vector<std::size_t> order;  // the winning candidates, each once, in time order
  for (const auto& w : by_candidate)
    if (order.empty() || order.back() != w.first) order.push_back(w.first);
  const std::size_t threads = std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
  // Decoded in batches, so the pictures in flight stay few whatever the video's length.
  const std::size_t batch = 16 * threads;
  std::size_t filled = 0;
  for (std::size_t from = 0; from < order.size(); from += batch) {
    const std::size_t to = std::min(order.size(), from + batch);
    std::vector<std::optional<Result<BgrFrame>>> decoded(to - from);
    std::atomic<std::size_t> next{from};
    const auto work = [&] {
      for (std::size_t k = next.fetch_add(1); k < to; k = next.fetch_add(1))
        decoded[k - from] = decode_candidate(candidates[order[k]]);
    };
    std::vector<std::future<void>> workers;
    for (std::size_t t = 1; t < std::min(threads, to - from); ++t)
      workers.push_back(std::async(std::launch::async, work));
    work();
    for (auto& w : workers) w.get();
    for (std::size_t k = from; k < to; ++k) {
      Result<BgrFrame>& frame = *decoded[k - from];
      if (!frame) return failure(std::move(frame.error()));
      for (; filled < by_candidate.size() && by_candidate[filled].first == order[k]; ++filled)
        *by_candidate[filled].second = *frame;
    }
  }
  return {};
}

KeyframeChoice select_keyframes(std::vector<SegmentPlan> plan) {
  KeyframeChoice out;
  auto by_pts = [](const auto& a, const auto& b) { return a.frame.pts < b.frame.pts; };
  for (std::size_t s = 0; s < plan.size(); ++s) {
    SegmentPlan& segment = plan[s];
    std::optional<Hashed> best_sampled;
    const std::size_t keyframes_before = out.keyframes.size();
    for (auto& slot : segment.slots) {
      std::vector<Hashed> frames;
      for (auto& point : slot.points)
        if (point.frame) {
          Hashed h{std::move(*point.frame), 0};
          h.hash = hash_of(h.frame);
          if (!best_sampled || h.frame.score > best_sampled->frame.score) best_sampled = h;
          frames.push_back(std::move(h));
        }
      std::stable_sort(frames.begin(), frames.end(), by_pts);
      std::vector<Hashed> kept;
      for (auto& f : frames) {
        auto twin = std::find_if(kept.begin(), kept.end(),
                                 [&](const Hashed& k) { return std::popcount(k.hash ^ f.hash) < DUPLICATE_HASH_BITS; });
        if (twin == kept.end()) kept.push_back(std::move(f));
        else if (f.frame.score > twin->frame.score) *twin = std::move(f);
      }
      std::stable_sort(kept.begin(), kept.end(), by_pts);
      std::vector<std::size_t> positions;
      const std::size_t n = kept.size();
      const std::size_t e = slot.wanted;
      if (n > e) {
        for (std::size_t i = 0; i < e; ++i) positions.push_back(i * (n - 1) / (e - 1));
      } else {
        for (std::size_t i = 0; i < n; ++i) positions.push_back(i);
      }
      for (std::size_t p = 0; p < positions.size(); ++p)
        out.keyframes.push_back({kept[positions[p]].frame, kept[positions[p]].hash, s, slot.index, p});
    }
    std::optional<Hashed> representative = std::move(best_sampled);
    if (!representative && segment.best) {
      representative = Hashed{std::move(*segment.best), 0};
      representative->hash = hash_of(representative->frame);
    }
    if (!representative) continue;
    if (out.keyframes.size() == keyframes_before)
      out.keyframes.push_back({representative->frame, representative->hash, s, 0, 0});
    out.representatives.push_back({std::move(representative->frame), representative->hash, s});
  }
  std::stable_sort(out.keyframes.begin(), out.keyframes.end(), by_pts);
  return out;
}

}  // namespace tamrix::analysis
