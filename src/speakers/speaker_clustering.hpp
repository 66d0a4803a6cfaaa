// Clustering the speaker embeddings of one recording into speakers.
//
// Two modes. With a fixed number of speakers: k-means with farthest-point seeding, at most 30 rounds;
// the labels are centroid numbers and may skip values. Without one: agglomerative clustering that
// always merges the most similar pair of clusters (centroid cosine; the first pair in (i, j) order wins
// ties, NaN never wins), whose merge history is searched for the largest drop in similarity; when no
// drop stands out, merging stops at the similarity threshold. The labels then number the clusters in
// order of their first member, so embedding 0 always has label 0.
//
// How it stays fast. The similarity of every pair of clusters is kept in one matrix, and each row
// remembers its best later partner. A merge recomputes only the merged cluster's row and the rows whose
// best partner was one of the two merged clusters, so the best pair costs O(n) to find instead of
// O(n^2). Merging is deterministic, so the merge sequence is computed once and the history, the
// threshold stop and the final grouping are all read from it; this gives exactly the clusters that
// starting again from single embeddings would give.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace tamrix::speakers {

// `matrix` holds count rows of dim floats. max_speakers <= 0 means no limit; fixed_count absent
// chooses the number itself (a negative fixed count counts as larger than any count).
Result<std::vector<std::uint32_t>> cluster_speaker_embeddings(std::span<const float> matrix, std::size_t count,
                                                              std::size_t dim, float threshold,
                                                              std::int32_t max_speakers,
                                                              std::optional<std::int32_t> fixed_count);

// One step of the agglomeration: the clusters left after it and the similarity of the pair it merged.
struct MergeHistoryEntry {
  std::size_t clusters = 0;
  float similarity = 0;
};

// The number of speakers the merge history points at, or nothing when no drop qualifies: the largest
// drop of at least `gap` between an entry and its successor whose cluster count lies in 2..upper_bound,
// with small counts and two speakers penalised a little.
std::optional<std::size_t> choose_speaker_count_from_history(std::span<const MergeHistoryEntry> history,
                                                             std::size_t upper_bound, float gap);

}  // namespace tamrix::speakers
