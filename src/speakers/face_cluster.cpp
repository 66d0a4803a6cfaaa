/*
 * Gives faces from different frames a common cluster id when their embeddings lie close together.
 * cluster_faces copies the embeddings of large enough faces into flat lists that share one index,
 * scales them to unit length, collects the pairs within the threshold and joins them from the
 * closest outwards. The origins list then leads from the flat index back to the face that receives
 * the id. Ids already in the frames are cleared before the checks that can fail, so after an error
 * no face keeps an old one.
 */
#include "speakers/face_cluster.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <set>

namespace tamrix::speakers {

namespace {

constexpr float FLOAT_EPSILON = 1.1920929e-07F;

std::unexpected<FaceClusterError> fail(std::string kind, std::vector<i18n::MessageArg> args) {
  return std::unexpected(FaceClusterError{std::move(kind), std::move(args)});
}

// The share of the frame that the face's box covers once clipped to the frame.
float area_share(const DetectedFace& face, std::uint32_t width, std::uint32_t height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // std::max returns its first argument when the second is NaN, so with 0 first a NaN edge becomes
  // 0 and the argument order matters. In a 1920 by 1080 frame an 80 by 80 face has a share of 6400
  // / 2073600, about 0.0031, and passes the minimum; a 78 by 78 face, about 0.0029, does not.
  const float left = std::min(w, std::max(0.0F, face.box[0]));
  const float right = std::min(w, std::max(0.0F, face.box[0] + face.box[2]));
  const float top = std::min(h, std::max(0.0F, face.box[1]));
  const float bottom = std::min(h, std::max(0.0F, face.box[1] + face.box[3]));
  return std::max(right - left, 0.0F) * std::max(bottom - top, 0.0F) / (w * h);
}

// An element is a root when it is its own parent. The set at a root holds the frames of all its
// members; the set of an element that has been joined to another is empty.
struct UnionFind {
  std::vector<std::size_t> parent;
  std::vector<std::set<std::size_t>> groups;

  // The first loop climbs to the root, the second points every element passed directly at it: with
  // parents 3 -> 2 -> 0, find(3) leaves both 3 and 2 under 0.
  std::size_t find(std::size_t i) {
    std::size_t root = i;
    while (parent[root] != root) root = parent[root];
    while (parent[i] != root) i = std::exchange(parent[i], root);
    return root;
  }
};

}  // namespace

std::string face_cluster_error_text(const FaceClusterError& e) {
  return i18n::translate_message("rust.face_cluster.error." + e.kind, std::nullopt, e.args);
}

std::expected<std::uint32_t, FaceClusterError> cluster_faces(std::vector<FrameFaces>& frames, float threshold) {
  std::vector<std::vector<float>> members;
  std::vector<std::size_t> groups;
  std::vector<std::pair<std::size_t, std::size_t>> origins;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const auto& frame = frames[f];
    if (frame.image_width == 0 || frame.image_height == 0) continue;
    for (std::size_t i = 0; i < frame.faces.size(); ++i) {
      const float share = area_share(frame.faces[i], frame.image_width, frame.image_height);
      if (!std::isfinite(share) || share < FACE_CLUSTER_MIN_AREA_SHARE) continue;
      // A copy, so the scaling below leaves the embedding in the frame as it was.
      members.push_back(frame.faces[i].embedding);
      groups.push_back(f);
      origins.emplace_back(f, i);
    }
  }
  for (auto& frame : frames)
    for (auto& face : frame.faces) face.cluster_id.reset();
  if (!std::isfinite(threshold) || threshold < 0.0F || threshold > 2.0F)
    return fail("invalid_distance_threshold", {{"value", float_text(threshold)}});
  if (members.size() != groups.size())
    return fail("invalid_group_count",
                {{"embeddings", std::to_string(members.size())}, {"groups", std::to_string(groups.size())}});
  if (members.empty()) return 0U;

  const std::size_t expected = members.front().size();
  for (std::size_t m = 0; m < members.size(); ++m) {
    auto& v = members[m];
    // The index in these errors counts the faces that take part, across all frames, not the faces
    // of one frame.
    const std::string index = std::to_string(m);
    if (v.empty()) return fail("empty_embedding", {{"index", index}});
    if (v.size() != expected)
      return fail("mixed_dimensions",
                  {{"index", index}, {"expected", std::to_string(expected)}, {"actual", std::to_string(v.size())}});
    if (!std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); }))
      return fail("non_finite_embedding", {{"index", index}});
    float sum = 0.0F;
    for (float x : v) sum += x * x;
    // Scaling to unit length makes a plain dot product the cosine: (3, 4) has length 5 and becomes
    // (0.6, 0.8).
    const float norm = std::sqrt(sum);
    if (!std::isfinite(norm) || norm <= FLOAT_EPSILON) return fail("zero_embedding", {{"index", index}});
    for (float& x : v) x /= norm;
  }

  struct Pair {
    float distance;
    std::size_t i, j;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < members.size(); ++i)
    for (std::size_t j = i + 1; j < members.size(); ++j) {
      if (groups[i] == groups[j]) continue;
      float dot = 0.0F;
      for (std::size_t k = 0; k < std::min(members[i].size(), members[j].size()); ++k)
        dot += members[i][k] * members[j][k];
      // Rounding can push the dot product slightly past 1; the clamp keeps the distance within
      // 0..2, the range accepted for the threshold. A dot product of 0.75 gives 0.25.
      const float distance = 1.0F - std::clamp(dot, -1.0F, 1.0F);
      if (distance <= threshold) pairs.push_back({distance, i, j});
    }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    // Joining depends on the order of the pairs, so equal distances fall back to the indices and
    // the same input gives the same clusters.
    if (const auto o = std::strong_order(a.distance, b.distance); o != 0) return o < 0;
    return std::tie(a.i, a.j) < std::tie(b.i, b.j);
  });

  UnionFind uf;
  uf.parent.resize(members.size());
  uf.groups.resize(members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    uf.parent[m] = m;
    uf.groups[m] = {groups[m]};
  }
  for (const auto& p : pairs) {
    std::size_t a = uf.find(p.i), b = uf.find(p.j);
    if (a == b) continue;
    const auto& ga = uf.groups[a];
    // Leaving out pairs of one frame above is not enough, as groups can meet through a third face.
    // With faces 0 and 2 in one frame and 1 in another, joining 0 and 1 makes the pair 1 and 2
    // fail here.
    if (std::any_of(uf.groups[b].begin(), uf.groups[b].end(), [&](std::size_t g) { return ga.contains(g); })) continue;
    // The lower index stays root, so a root is the first face of its group; the numbering below
    // relies on this.
    if (a > b) std::swap(a, b);
    uf.parent[b] = a;
    uf.groups[a].merge(uf.groups[b]);
    uf.groups[b].clear();
  }

  std::vector<std::size_t> root(members.size());
  std::map<std::size_t, std::size_t> sizes;
  for (std::size_t m = 0; m < members.size(); ++m) ++sizes[root[m] = uf.find(m)];
  std::map<std::size_t, std::uint32_t> ids;
  std::uint32_t next = 0;
  // The map runs through roots in ascending order. Groups with roots 0, 2 and 5 and sizes 4, 2 and
  // 3 give id 0 to root 0, id 1 to root 5 and none to root 2.
  for (const auto& [r, count] : sizes)
    if (count >= FACE_CLUSTER_MIN_MEMBERS) ids[r] = next++;
  for (std::size_t m = 0; m < members.size(); ++m)
    if (const auto id = ids.find(root[m]); id != ids.end())
      frames[origins[m].first].faces[origins[m].second].cluster_id = id->second;
  return next;
}

}  // namespace tamrix::speakers
