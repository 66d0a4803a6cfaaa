// Clustering: the documented cases, and the fast agglomeration checked against a plain transcription of
// the rules (start again from single embeddings, scan every pair after every merge) on random voices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "speakers/speaker_clustering.hpp"
#include "speakers/speaker_embedding.hpp"

namespace tamrix::speakers {
namespace {

// Unit vectors in the plane whose pairwise cosines are cos(angle difference).
std::vector<float> at_angles(const std::vector<double>& degrees) {
  // Rows lie end to end, two floats each, so callers pass a dimension of 2. The angles {0, 90}
  // give 1, 0, 0, 1 up to rounding.
  std::vector<float> m;
  for (const double d : degrees) {
    m.push_back(static_cast<float>(std::cos(d * M_PI / 180)));
    m.push_back(static_cast<float>(std::sin(d * M_PI / 180)));
  }
  return m;
}

// The row count is worked out from the buffer, so dim must not be zero and must divide its size. A
// refusal becomes a recorded failure and an empty list; the streamed error() is evaluated only
// when the check fails, when there is an error to read.
std::vector<std::uint32_t> labels(const std::vector<float>& m, std::size_t dim, float threshold = 0.5F,
                                  std::int32_t max_speakers = 8, std::optional<std::int32_t> fixed = std::nullopt) {
  auto out = cluster_speaker_embeddings(m, m.size() / dim, dim, threshold, max_speakers, fixed);
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or(std::vector<std::uint32_t>{});
}

TEST(SpeakerClustering, DocumentedCases) {
  // At the default threshold of 0.5, a cosine of 0.3 keeps two rows apart. A cosine of 0.6 is over
  // the threshold but under 0.5 + 0.18, the limit at which everything counts as one speaker.
  const double angle_03 = std::acos(0.3) * 180 / M_PI, angle_06 = std::acos(0.6) * 180 / M_PI;
  struct Case {
    const char* name;
    std::vector<float> matrix;
    std::optional<std::int32_t> fixed;
    std::vector<std::uint32_t> expected;
  };
  // For angles 0, 10, 20 and 30 the six cosines average about 0.95, well over 0.68, so one speaker
  // results at once. "two groups" numbers speakers by first appearance, while the cases expecting
  // {0, 2, 1} show that labels under a fixed count need not follow that order.
  const std::vector<Case> cases = {
      {"nothing", {}, std::nullopt, {}},
      {"one", {0.1F, 0.2F}, std::nullopt, {0}},
      {"two apart", at_angles({0, angle_03}), std::nullopt, {0, 1}},
      {"two alike", at_angles({0, angle_06}), std::nullopt, {0, 0}},
      {"mean above threshold + 0.18", at_angles({0, 10, 20, 30}), std::nullopt, {0, 0, 0, 0}},
      {"two groups", at_angles({0, 3, 90, 93, 6, 96}), std::nullopt, {0, 0, 1, 1, 0, 1}},
      {"fixed 0 is one speaker", at_angles({0, 90, 180}), 0, {0, 0, 0}},
      {"fixed 5 of 3 gives at most 3", at_angles({0, 90, 180}), 5, {0, 2, 1}},
      {"negative fixed is the count", at_angles({0, 90, 180}), -1, {0, 2, 1}},
      {"fixed 2", at_angles({0, 5, 120, 125}), 2, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(labels(c.matrix, 2, 0.5F, 8, c.fixed), c.expected) << c.name;

  // Three rows of four need 12 floats and the buffer has 10.
  auto refused = cluster_speaker_embeddings(std::vector<float>(10, 0.1F), 3, 4, 0.5F, 8, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Invalid speaker embedding buffer");
  // An empty buffer does match 2 * 0 floats, so a zero dimension has to be refused in its own
  // right.
  EXPECT_FALSE(cluster_speaker_embeddings({}, 2, 0, 0.5F, 8, std::nullopt).has_value());
}

TEST(SpeakerClustering, GapAnalysisOfTheMergeHistory) {
  // 3 clusters drop only 0.02; 2 clusters drop 0.30 and score 0.30 - 0.025 - 0.006.
  const std::vector<MergeHistoryEntry> history = {{3, 0.92F}, {2, 0.90F}, {1, 0.60F}};
  // Each entry holds the number of clusters left after a merge and the similarity of the pair
  // merged. The drop of a count is its similarity minus that of the next entry, here 0.92 - 0.90
  // for 3.
  EXPECT_EQ(choose_speaker_count_from_history(history, 4, 0.05F), 2u);
  // Bounded above by P: with P = 1 nothing qualifies.
  EXPECT_EQ(choose_speaker_count_from_history(history, 1, 0.05F), std::nullopt);
  // A smaller drop that still clears the gap loses to a clearly larger one; a near tie keeps the
  // count found first.
  const std::vector<MergeHistoryEntry> two_drops = {{4, 0.95F}, {3, 0.80F}, {2, 0.78F}, {1, 0.40F}};
  // The drops are 0.15 at 4 clusters, 0.02 at 3 and 0.38 at 2.
  EXPECT_EQ(choose_speaker_count_from_history(two_drops, 8, 0.05F), 2u);
  const std::vector<MergeHistoryEntry> near_tie = {{4, 0.95F}, {3, 0.60F}, {2, 0.59F}, {1, 0.25F}};
  // Here 4 clusters drop 0.35 and 2 drop 0.34.
  EXPECT_EQ(choose_speaker_count_from_history(near_tie, 8, 0.05F), 4u);
  // The gap itself: 0.04 qualifies only under the larger recordings' 0.035.
  const std::vector<MergeHistoryEntry> small_drop = {{3, 0.70F}, {2, 0.66F}, {1, 0.65F}};
  EXPECT_EQ(choose_speaker_count_from_history(small_drop, 8, 0.05F), std::nullopt);
  EXPECT_EQ(choose_speaker_count_from_history(small_drop, 8, 0.035F), 3u);
}

// ---- the rules as written, one full scan per merge ----

struct Cluster {
  // Row numbers in ascending order. merge() restores the order, and the final numbering relies on
  // members[0] being the smallest.
  std::vector<std::size_t> members;
  // The mean of the member rows, scaled to unit length.
  std::vector<float> centroid;
};

// Every pass starts from here, because merging uses up the list. The rows in m stay as they were,
// and merge() goes back to them.
std::vector<Cluster> singletons(const std::vector<float>& m, std::size_t n, std::size_t dim) {
  std::vector<Cluster> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<float> c(m.begin() + static_cast<std::ptrdiff_t>(i * dim),
                         m.begin() + static_cast<std::ptrdiff_t>((i + 1) * dim));
    l2_normalize(c);
    out.push_back({{i}, c});
  }
  return out;
}

// Returns i < j, which merge() relies on. Needs at least two clusters: the initial pair {0, 1} is
// handed back when nothing beats the starting value.
std::pair<std::size_t, std::size_t> best_pair(const std::vector<Cluster>& cs, float& sim) {
  std::pair<std::size_t, std::size_t> best{0, 1};
  sim = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < cs.size(); ++i) {
    for (std::size_t j = i + 1; j < cs.size(); ++j) {
      const float s = cosine_similarity(cs[i].centroid, cs[j].centroid);
      // Strictly greater, so the first pair in scan order wins a tie: if (0, 1) and (2, 3) both
      // score 1, the answer is (0, 1). With >= the labels would differ on repeated rows.
      if (s > sim) {
        sim = s;
        best = {i, j};
      }
    }
  }
  return best;
}

// Folds cluster j into i. As i < j, erasing j leaves i in place, and the other clusters keep their
// relative order, on which the tie rule depends.
void merge(std::vector<Cluster>& cs, std::size_t i, std::size_t j, const std::vector<float>& m, std::size_t dim) {
  cs[i].members.insert(cs[i].members.end(), cs[j].members.begin(), cs[j].members.end());
  // Sorting also fixes the order of the sum below, so the centroid of a set of rows does not
  // depend on the order in which they were merged.
  std::sort(cs[i].members.begin(), cs[i].members.end());
  std::vector<double> sum(dim, 0);
  // The mean is taken over the original rows, not over the two old centroids, which would give a
  // single row as much weight as a large cluster.
  for (const auto k : cs[i].members) {
    for (std::size_t d = 0; d < dim; ++d) sum[d] += m[k * dim + d];
  }
  for (std::size_t d = 0; d < dim; ++d)
    cs[i].centroid[d] = static_cast<float>(sum[d] / static_cast<double>(cs[i].members.size()));
  l2_normalize(cs[i].centroid);
  cs.erase(cs.begin() + static_cast<std::ptrdiff_t>(j));
}

std::vector<std::uint32_t> reference_labels(const std::vector<float>& m, std::size_t dim, float threshold,
                                            std::int32_t max_speakers) {
  const std::size_t n = m.size() / dim;
  // A limit of 0 or less stands for 8, and there can never be more speakers than rows: 3 rows with
  // limit 0 give 3.
  const std::size_t upper = std::min<std::size_t>(max_speakers > 0 ? max_speakers : 8, n);
  float sum = 0;
  std::size_t pairs = 0;
  // Averages the similarity over every pair of rows. The test passes at least 3 rows, so the pair
  // count it divides by is not zero.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j, ++pairs) {
      sum += cosine_similarity(std::span(m).subspan(i * dim, dim), std::span(m).subspan(j * dim, dim));
    }
  }
  // With threshold 0.8 the limit is 0.98, so this shortcut then needs almost identical rows.
  if (sum / static_cast<float>(pairs) >= 0.18F + threshold) return std::vector<std::uint32_t>(n, 0);
  auto cs = singletons(m, n, dim);
  std::vector<MergeHistoryEntry> history;
  // Merges down to a single cluster only to record the history; the clusters themselves are thrown
  // away. n rows give n - 1 entries, with counts from n - 1 down to 1.
  while (cs.size() >= 2) {
    float s = 0;
    auto [i, j] = best_pair(cs, s);
    merge(cs, i, j, m, dim);
    history.push_back({cs.size(), s});
  }
  std::size_t target = 0;
  // The test's row counts run 3, 5, 7 and so on, so the smaller gap applies from 21 rows.
  if (auto chosen = choose_speaker_count_from_history(history, upper, n < 20 ? 0.05F : 0.035F)) {
    target = std::min(*chosen, n);
  } else {
    // The pass above left one cluster, so the fallback has to begin again from single rows.
    cs = singletons(m, n, dim);
    while (cs.size() >= 2) {
      float s = 0;
      auto [i, j] = best_pair(cs, s);
      // A similarity equal to the threshold still merges. Once the best pair is below it, so are
      // all the others.
      if (!(s >= threshold)) break;
      merge(cs, i, j, m, dim);
    }
    // Goes on merging below the threshold until the limit holds. A limit of 0 skips this loop, but
    // upper still caps the target at 8.
    while (max_speakers > 0 && cs.size() > static_cast<std::size_t>(max_speakers)) {
      float s = 0;
      auto [i, j] = best_pair(cs, s);
      merge(cs, i, j, m, dim);
    }
    target = std::min(cs.size(), upper);
  }
  // The choice of pair depends only on the clusters, so this pass repeats the earlier merges in
  // the same order and stops at the wanted count.
  cs = singletons(m, n, dim);
  while (cs.size() > target) {
    float s = 0;
    auto [i, j] = best_pair(cs, s);
    merge(cs, i, j, m, dim);
  }
  // Speakers are numbered by their earliest row, so row 0 always gets label 0.
  std::sort(cs.begin(), cs.end(), [](const Cluster& a, const Cluster& b) { return a.members[0] < b.members[0]; });
  std::vector<std::uint32_t> out(n);
  for (std::size_t c = 0; c < cs.size(); ++c) {
    for (const auto k : cs[c].members) out[k] = static_cast<std::uint32_t>(c);
  }
  return out;
}

TEST(SpeakerClustering, FastAgglomerationGivesTheRulesLabels) {
  // A fixed seed, so a failing trial can be repeated.
  std::mt19937 rng(20260101);
  std::normal_distribution<float> noise(0.0F, 1.0F);
  const std::size_t dim = 16;
  int compared = 0;
  for (int trial = 0; trial < 24; ++trial) {
    // The trials cycle through 1 to 5 voices, 3 to 49 rows and a spread of 0.3 to 0.6, in steps of
    // different length, so the combinations vary.
    const std::size_t voices = 1 + trial % 5;
    const std::size_t n = 3 + static_cast<std::size_t>(trial) * 2;
    const float spread = 0.3F + 0.1F * static_cast<float>(trial % 4);
    std::vector<std::vector<float>> centres(voices, std::vector<float>(dim));
    for (auto& c : centres) {
      for (auto& v : c) v = noise(rng);
    }
    std::vector<float> m;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& c = centres[rng() % voices];
      for (std::size_t d = 0; d < dim; ++d) m.push_back(c[d] + spread * noise(rng));
    }
    // Repeated rows make exact ties, which the first pair in order must win.
    if (trial % 3 == 0) std::copy(m.begin(), m.begin() + dim, m.begin() + static_cast<std::ptrdiff_t>(dim));
    // Each matrix is clustered under 9 settings; the limit 0 takes the branch in which no maximum
    // is given.
    for (const float threshold : {0.3F, 0.5F, 0.8F}) {
      for (const std::int32_t max_speakers : {0, 2, 8}) {
        EXPECT_EQ(labels(m, dim, threshold, max_speakers), reference_labels(m, dim, threshold, max_speakers))
            << "trial " << trial << " threshold " << threshold << " max " << max_speakers;
        ++compared;
      }
    }
  }
  // Guards against loops that quietly compare nothing: 24 trials with 3 thresholds and 3 limits
  // each make 216.
  EXPECT_EQ(compared, 24 * 9);
}

}  // namespace
}  // namespace tamrix::speakers
