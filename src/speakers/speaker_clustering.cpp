#include "speakers/speaker_clustering.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "speakers/speaker_embedding.hpp"

namespace tamrix::speakers {
namespace {

constexpr float NEG_INF = -std::numeric_limits<float>::infinity();
constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();
constexpr int MAX_KMEANS_ROUNDS = 30;
constexpr std::int32_t DEFAULT_MAX_SPEAKERS = 8;
constexpr float SINGLE_SPEAKER_MARGIN = 0.18F;

double squared_norm(std::span<const float> v) { return dot64(v, v); }

// cosine_similarity with both squared norms known: the same sums, so the same value.
float cosine_with_norms(std::span<const float> a, double aa, std::span<const float> b, double bb) {
  if (aa <= NORM_EPSILON || bb <= NORM_EPSILON) return 0.0F;
  return static_cast<float>(dot64(a, b) / (std::sqrt(aa) * std::sqrt(bb)));
}

// Agglomerative clustering over cluster ids. A cluster keeps the id of the embedding that started it;
// since a merge keeps the earlier position and removes the later one, the current clusters in position
// order are exactly the active ids in ascending order.
class Agglomeration {
 public:
  Agglomeration(std::span<const float> matrix, std::size_t count, std::size_t dim)
      : n_(count),
        dim_(dim),
        centroids_(matrix.begin(), matrix.end()),
        norms_(count),
        sums_(count * dim),
        members_(count, 1),
        similarity_(count * (count - 1) / 2),
        best_(count, NEG_INF),
        partner_(count, NONE) {
    for (std::size_t i = 0; i < n_; ++i) {
      for (std::size_t k = 0; k < dim_; ++k) sums_[i * dim_ + k] = matrix[i * dim_ + k];
      l2_normalize(centroid(i));
      norms_[i] = squared_norm(centroid(i));
      active_.push_back(i);
    }
    for (std::size_t a = 0; a < n_; ++a) {
      for (std::size_t b = a + 1; b < n_; ++b)
        at(a, b) = cosine_with_norms(centroid(a), norms_[a], centroid(b), norms_[b]);
    }
    for (std::size_t a = 0; a < n_; ++a) refresh_row(a);
  }

  // The mean similarity of all pairs of single embeddings, summed in pair order as 32-bit floats.
  float mean_pair_similarity() const {
    if (similarity_.empty()) return 1.0F;
    float sum = 0;
    for (const float s : similarity_) sum += s;
    return sum / static_cast<float>(similarity_.size());
  }

  // Merges until one cluster is left, recording (kept id, removed id) and the merged pair's similarity.
  void run(std::vector<std::pair<std::size_t, std::size_t>>& merges, std::vector<float>& similarities) {
    while (active_.size() >= 2) {
      std::size_t a = NONE;
      float best = NEG_INF;
      for (const std::size_t id : active_) {
        if (partner_[id] != NONE && best_[id] > best) {
          best = best_[id];
          a = id;
        }
      }
      std::size_t b = NONE;
      if (a == NONE) {  // every similarity is NaN: merge in position order
        a = active_[0];
        b = active_[1];
        best = at(a, b);
      } else {
        b = partner_[a];
      }
      merges.emplace_back(a, b);
      similarities.push_back(best);
      merge(a, b);
    }
  }

 private:
  std::span<float> centroid(std::size_t id) { return {centroids_.data() + id * dim_, dim_}; }
  std::span<const float> centroid(std::size_t id) const { return {centroids_.data() + id * dim_, dim_}; }
  float& at(std::size_t a, std::size_t b) { return similarity_[a * n_ - a * (a + 1) / 2 + (b - a - 1)]; }

  // The first later cluster with the strictly highest similarity to `a`.
  void refresh_row(std::size_t a) {
    best_[a] = NEG_INF;
    partner_[a] = NONE;
    auto it = std::upper_bound(active_.begin(), active_.end(), a);
    for (; it != active_.end(); ++it) {
      const float s = at(a, *it);
      if (s > best_[a]) {
        best_[a] = s;
        partner_[a] = *it;
      }
    }
  }

  void merge(std::size_t a, std::size_t b) {
    active_.erase(std::lower_bound(active_.begin(), active_.end(), b));
    members_[a] += members_[b];
    // The centroid is the normalised mean of the members' rows as given, not of the two centroids.
    for (std::size_t k = 0; k < dim_; ++k) {
      sums_[a * dim_ + k] += sums_[b * dim_ + k];
      centroids_[a * dim_ + k] = static_cast<float>(sums_[a * dim_ + k] / static_cast<double>(members_[a]));
    }
    l2_normalize(centroid(a));
    norms_[a] = squared_norm(centroid(a));
    for (const std::size_t c : active_) {
      if (c == a) continue;
      const std::size_t lo = std::min(a, c), hi = std::max(a, c);
      at(lo, hi) = cosine_with_norms(centroid(lo), norms_[lo], centroid(hi), norms_[hi]);
    }
    refresh_row(a);
    for (const std::size_t c : active_) {
      if (c >= b) break;
      if (c == a) continue;
      if (partner_[c] == a || partner_[c] == b) {
        refresh_row(c);
      } else if (c < a) {
        const float s = at(c, a);
        if (s > best_[c] || (s == best_[c] && a < partner_[c])) {
          best_[c] = s;
          partner_[c] = a;
        }
      }
    }
  }

  std::size_t n_, dim_;
  std::vector<float> centroids_;
  std::vector<double> norms_;
  std::vector<double> sums_;
  std::vector<std::size_t> members_;
  std::vector<float> similarity_;  // upper triangle, row by row
  std::vector<float> best_;
  std::vector<std::size_t> partner_;
  std::vector<std::size_t> active_;
};

// Labels after the first `merge_count` merges: clusters numbered in order of their smallest member.
std::vector<std::uint32_t> labels_after(std::size_t count, std::span<const std::pair<std::size_t, std::size_t>> merges,
                                        std::size_t merge_count) {
  std::vector<std::size_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  for (std::size_t m = 0; m < merge_count && m < merges.size(); ++m) parent[merges[m].second] = merges[m].first;
  const auto root = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  };
  std::vector<std::uint32_t> label_of_root(count, std::numeric_limits<std::uint32_t>::max());
  std::vector<std::uint32_t> labels(count);
  std::uint32_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t r = root(i);
    if (label_of_root[r] == std::numeric_limits<std::uint32_t>::max()) label_of_root[r] = next++;
    labels[i] = label_of_root[r];
  }
  return labels;
}

std::vector<std::uint32_t> kmeans_labels(std::span<const float> matrix, std::size_t count, std::size_t dim,
                                         std::int32_t fixed_count) {
  const std::size_t k = fixed_count == 0  ? 1
                        : fixed_count < 0 ? count
                                          : std::min(static_cast<std::size_t>(fixed_count), count);
  if (k <= 1) return std::vector<std::uint32_t>(count, 0);
  std::vector<float> normed(matrix.begin(), matrix.end());
  const auto row = [&](std::size_t i) { return std::span<float>(normed.data() + i * dim, dim); };
  for (std::size_t i = 0; i < count; ++i) l2_normalize(row(i));

  std::vector<std::vector<float>> centroids{std::vector<float>(row(0).begin(), row(0).end())};
  while (centroids.size() < k) {
    std::size_t farthest = 0;
    float largest = NEG_INF;
    for (std::size_t i = 0; i < count; ++i) {
      float nearest = NEG_INF;
      for (const auto& c : centroids) {
        const float s = cosine_similarity(row(i), c);
        if (std::isnan(nearest) || s > nearest) nearest = s;
      }
      const float distance = 1.0F - nearest;
      if (distance > largest) {
        largest = distance;
        farthest = i;
      }
    }
    centroids.emplace_back(row(farthest).begin(), row(farthest).end());
  }

  std::vector<std::uint32_t> assignment(count, 0);
  for (int round = 0; round < MAX_KMEANS_ROUNDS; ++round) {
    bool changed = false;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t best_c = 0;
      float best = NEG_INF;
      for (std::size_t c = 0; c < centroids.size(); ++c) {
        const float s = cosine_similarity(row(i), centroids[c]);
        if (s > best) {
          best = s;
          best_c = static_cast<std::uint32_t>(c);
        }
      }
      if (best_c != assignment[i]) changed = true;
      assignment[i] = best_c;
    }
    for (std::size_t c = 0; c < centroids.size(); ++c) {
      std::vector<float> sum(dim, 0.0F);
      std::size_t members = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (assignment[i] != c) continue;
        ++members;
        for (std::size_t d = 0; d < dim; ++d) sum[d] += normed[i * dim + d];
      }
      if (members == 0) continue;
      for (float& v : sum) v /= static_cast<float>(members);
      l2_normalize(sum);
      centroids[c] = std::move(sum);
    }
    if (!changed) break;
  }
  return assignment;
}

}  // namespace

std::optional<std::size_t> choose_speaker_count_from_history(std::span<const MergeHistoryEntry> history,
                                                             std::size_t upper_bound, float gap) {
  std::optional<std::size_t> chosen;
  float chosen_score = 0;
  for (std::size_t k = 0; k + 1 < history.size(); ++k) {
    const std::size_t h = history[k].clusters;
    const float drop = history[k].similarity - history[k + 1].similarity;
    if (h < 2 || h > upper_bound || !(drop >= gap)) continue;
    const float score = drop - (h == 2 ? 0.025F : 0.0F) - 0.003F * static_cast<float>(h);
    if (!chosen || score > chosen_score + 0.01F || (std::fabs(score - chosen_score) <= 0.01F && h < 7 && h > *chosen)) {
      chosen = h;
      chosen_score = score;
    }
  }
  return chosen;
}

Result<std::vector<std::uint32_t>> cluster_speaker_embeddings(std::span<const float> matrix, std::size_t count,
                                                              std::size_t dim, float threshold,
                                                              std::int32_t max_speakers,
                                                              std::optional<std::int32_t> fixed_count) {
  if (count == 0) return std::vector<std::uint32_t>{};
  if (count == 1) return std::vector<std::uint32_t>{0};
  if (dim == 0 || matrix.size() != count * dim) return failure("Invalid speaker embedding buffer");
  if (fixed_count) return kmeans_labels(matrix, count, dim, *fixed_count);

  if (count == 2) {
    const float s = cosine_similarity(matrix.subspan(0, dim), matrix.subspan(dim, dim));
    if (threshold > s) return std::vector<std::uint32_t>{0, 1};
    return std::vector<std::uint32_t>{0, 0};
  }

  const std::size_t limit = max_speakers > 0 ? static_cast<std::size_t>(max_speakers) : DEFAULT_MAX_SPEAKERS;
  const std::size_t upper_bound = std::min(limit, count);
  Agglomeration agglomeration(matrix, count, dim);
  if (agglomeration.mean_pair_similarity() >= SINGLE_SPEAKER_MARGIN + threshold) {
    return std::vector<std::uint32_t>(count, 0);
  }
  std::vector<std::pair<std::size_t, std::size_t>> merges;
  std::vector<float> similarities;
  agglomeration.run(merges, similarities);

  std::vector<MergeHistoryEntry> history;
  for (std::size_t m = 0; m < merges.size(); ++m) history.push_back({count - 1 - m, similarities[m]});
  const float gap = count < 20 ? 0.05F : 0.035F;
  std::size_t target = 0;
  if (auto chosen = choose_speaker_count_from_history(history, upper_bound, gap)) {
    target = std::min(*chosen, count);
  } else {
    std::size_t merged = 0;
    while (merged < similarities.size() && similarities[merged] >= threshold) ++merged;
    if (max_speakers > 0) {
      while (count - merged > static_cast<std::size_t>(max_speakers)) ++merged;
    }
    const std::size_t clusters = count - merged;
    target = clusters == 0 ? 1 : std::min(clusters, upper_bound);
  }
  return labels_after(count, merges, count - target);
}

}  // namespace tamrix::speakers
