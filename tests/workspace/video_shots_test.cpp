// Shots, keyframes and keyframe vectors in a real vector database with sqlite-vec, and the stored
// understandings in a real workspace database.
#include "workspace/video_shots.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/shot_understandings.hpp"

namespace tamrix::workspace {
namespace {

// Every component but the first two is zero and cos² + sin² = 1, so this is a unit vector. The
// cosine distance between two of them depends only on their angles, 1 - cos(a - b), so a test
// picks a distance by picking an angle. Angle 0 is the first axis.
std::vector<float> shot_vector_at_angle(double angle) {
  std::vector<float> v(KEYFRAME_EMBEDDING_DIMENSION, 0.0F);
  v[0] = static_cast<float>(std::cos(angle));
  v[1] = static_cast<float>(std::sin(angle));
  return v;
}

// Takes whole seconds and fills both time scales from them, so the two always agree: shot(1, 10,
// 20) runs from 10'000'000 to 20'000'000 microseconds and from 10'000 to 20'000 milliseconds.
ShotRow shot(std::int64_t index, std::int64_t start_s, std::int64_t end_s, std::string source = "scene") {
  return {index, start_s * 1'000'000, end_s * 1'000'000, start_s * 1000, end_s * 1000, std::move(source)};
}

// Without a position the keyframe gets "segment-<slot>-frame-0", so several keyframes of one shot
// need different slots or explicit positions to be told apart. The thumbnail path is built from
// shot index and milliseconds: keyframe(1, 0, 12000, 0) gives "/frames/1-12000.png", the form the
// listing tests compare with.
KeyframeRow keyframe(std::int64_t index, std::int64_t slot, std::int64_t ms, double angle, std::string position = {}) {
  return {
      index, position.empty() ? "segment-" + std::to_string(slot) + "-frame-0" : position, ms * 1000,
      ms,    "/frames/" + std::to_string(index) + "-" + std::to_string(ms) + ".png",       shot_vector_at_angle(angle)};
}

class VideoShotsTest : public testing::TempFolder {
 protected:
  // The base set-up runs first because both database paths are built from root(). A failed ASSERT
  // here keeps GoogleTest from running the test body, so the bodies may dereference both
  // connections without checking.
  void SetUp() override {
    TempFolder::SetUp();
    auto conn = db::connect_database(db::vector_database_path(root()), db::DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    vec_.emplace(std::move(*conn));
    auto main = db::connect_database(db::workspace_database_path(root()), db::DatabaseKind::Workspace);
    ASSERT_TRUE(main) << main.error();
    main_.emplace(std::move(*main));
  }
  // The result is dereferenced unchecked, so this suits statements that must give a value, such as
  // COUNT(*).
  std::int64_t count(const std::string& sql) { return *vec_->query_one<std::int64_t>(sql); }
  // Keeps the order of list_video_shots. Tests rely on it being shot order when they take
  // ids(7)[1] as the second shot.
  std::vector<std::int64_t> ids(std::int64_t video) {
    std::vector<std::int64_t> out;
    const auto listed = list_video_shots(*vec_, video);
    for (const auto& s : *listed) out.push_back(s.id);
    return out;
  }
  // Optional because the connections exist only once SetUp has run, after the fixture object is
  // constructed.
  std::optional<db::Connection> vec_;
  std::optional<db::Connection> main_;
};

TEST_F(VideoShotsTest, ValidationRefusesBadSetsBeforeTouchingAnything) {
  // A valid set is stored first, so that a refused call which had already deleted or inserted rows
  // would change the counts taken at the end.
  ASSERT_TRUE(replace_video_embeddings(*vec_, 7, {shot(0, 0, 5)}, {keyframe(0, 0, 100, 0)}));
  const std::string prefix = "Failed to persist video shot vectors: ";
  struct Case {
    std::int64_t video;
    std::vector<ShotRow> shots;
    std::vector<KeyframeRow> keyframes;
    std::string error;
  };
  auto short_vector = keyframe(0, 0, 10, 0);
  // A wrong length is reported as it is: the expected message says 768, while the cases below with
  // full-length vectors say 2048.
  short_vector.embedding.resize(768);
  auto nan_vector = keyframe(0, 0, 10, 0);
  // One component that is not a number is enough for refusal. The length is right, so the message
  // still gives 2048 dimensions.
  nan_vector.embedding[5] = std::numeric_limits<float>::quiet_NaN();
  auto blank_path = keyframe(0, 0, 10, 0);
  blank_path.thumbnail_path = "  ";
  // Each entry breaks one rule: a zero video id, index 0 used twice, a shot that ends where it
  // starts (5 to 5), a source other than the "scene" and "forced" stored elsewhere, then three bad
  // keyframes, and last a keyframe for shot 3 when the set holds only shot 0.
  const std::vector<Case> cases = {
      {0, {}, {}, "video_id must be greater than zero"},
      {7, {shot(0, 0, 5), shot(0, 5, 9)}, {}, "invalid or duplicate shot 0 for video 7"},
      {7, {shot(0, 5, 5)}, {}, "invalid or duplicate shot 0 for video 7"},
      {7, {shot(1, 0, 5, "cut")}, {}, "invalid or duplicate shot 1 for video 7"},
      {7, {shot(0, 0, 5)}, {short_vector}, "invalid keyframe for shot 0 in video 7: embedding dimensions=768"},
      {7, {shot(0, 0, 5)}, {nan_vector}, "invalid keyframe for shot 0 in video 7: embedding dimensions=2048"},
      {7, {shot(0, 0, 5)}, {blank_path}, "invalid keyframe for shot 0 in video 7: embedding dimensions=2048"},
      {7,
       {shot(0, 0, 5)},
       {keyframe(3, 0, 10, 0)},
       "invalid keyframe for shot 3 in video 7: embedding dimensions=2048"},
  };
  for (const auto& c : cases) {
    auto r = replace_video_embeddings(*vec_, c.video, c.shots, c.keyframes);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), prefix + c.error);
  }
  // The counts cover the whole tables, so they catch a lost row of the first set as well as a
  // stray row of a refused one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shots"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM keyframe_embeddings"), 1);
}

TEST_F(VideoShotsTest, ReplacementSwapsTheWholeSetAndCarriesMarksAndUnderstandings) {
  // Video 9 is the control: its shot and vector must outlive both replacements of video 7.
  ASSERT_TRUE(replace_video_embeddings(*vec_, 9, {shot(0, 0, 1)}, {keyframe(0, 0, 500, 0)}));  // another video
  auto first =
      replace_video_embeddings(*vec_, 7, {shot(0, 0, 10), shot(1, 10, 20, "forced"), shot(2, 20, 30)},
                               {keyframe(0, 0, 1000, 0.1), keyframe(1, 0, 12000, 1.0), keyframe(2, 0, 25000, 2.0)});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->shots, 3U);
  EXPECT_EQ(first->keyframes, 3U);
  // Taken before the second replacement, because marks, faces and understandings are attached to
  // these ids and the result reports them as old ids.
  const auto old = ids(7);
  ASSERT_EQ(old.size(), 3U);
  // A face on the second shot, with its cluster and vector, for a person.
  ASSERT_TRUE(
      vec_->execute("INSERT INTO face_occurrences (video_id, shot_id, person_id, pts, timestamp_ms, bbox_x, bbox_y, "
                    "bbox_w, bbox_h, detection_score) VALUES (7, ?, 42, 0, 0, 0.1, 0.1, 0.2, 0.2, 0.9)",
                    old[1]));
  // last_insert_rowid() is the face inserted just before, so this statement must follow that one
  // on the same connection with no other insert between.
  ASSERT_TRUE(vec_->execute(
      "INSERT INTO face_clusters (occurrence_id, video_id, cluster_id) VALUES (last_insert_rowid(), 7, 4)"));
  // Only the first shot is highlighted, and it is the one that will have a successor, so the mark
  // can be followed to the new row.
  ASSERT_TRUE(set_shots_highlighted(*vec_, 7, {old[0]}, true));
  ASSERT_TRUE(
      update_shot_understanding_columns(*vec_, 7, {"a desk", "office", "typing", "medium", "", "4.0", "LFM", old[0]}));
  ASSERT_TRUE(
      update_shot_understanding_columns(*vec_, 7, {"a road", "road", "driving", "wide", "", "4.0", "LFM", old[2]}));
  // An understanding lives in two places: columns of the shot in the vector database, and JSON
  // under the shot id in the workspace database. The replacement is handed only the vector
  // connection, so the JSON needs a separate step afterwards.
  ASSERT_TRUE(store_shot_understanding(*main_, old[0], R"({"summary":"a desk"})"));
  ASSERT_TRUE(store_shot_understanding(*main_, old[2], R"({"summary":"a road"})"));

  // Re-vectorised: the first shot survives as [0, 8), the other two are now one shot beyond 30 s.
  std::vector<std::int64_t> refreshed;
  auto second = replace_video_embeddings(*vec_, 7, {shot(0, 0, 8), shot(1, 31, 40)}, {keyframe(0, 0, 2000, 0.2)},
                                         [&](std::int64_t person) -> Status {
                                           refreshed.push_back(person);
                                           return {};
                                         });
  ASSERT_TRUE(second) << second.error();
  // Person 42 loses the only face they have here, since it sat on the old second shot, and is
  // reported exactly once.
  EXPECT_EQ(refreshed, std::vector<std::int64_t>{42});
  const auto now = ids(7);
  ASSERT_EQ(now.size(), 2U);
  // New [0, 8) lies within old [0, 10), so the two are paired. New [31, 40) overlaps neither [10,
  // 20) nor [20, 30), so it has no predecessor and both of those old ids are dropped.
  ASSERT_EQ(second->carried.size(), 1U);
  EXPECT_EQ(second->carried[0].old_id, old[0]);
  EXPECT_EQ(second->carried[0].new_id, now[0]);
  EXPECT_EQ(second->dropped, (std::vector<std::int64_t>{old[1], old[2]}));
  // Applies the replacement's pairs to the other database. Until this call the JSON rows still sit
  // under the old ids, so both lists must be passed on from the same replacement.
  ASSERT_TRUE(carry_shot_understandings(*main_, second->carried, second->dropped));
  EXPECT_EQ(*main_->query_one<std::string>("SELECT result_json FROM shot_understandings WHERE shot_id = ?", now[0]),
            R"({"summary":"a desk"})");
  // Two understandings were stored; the carried one moved to its new id and the dropped one was
  // deleted, which leaves one.
  EXPECT_EQ(*main_->query_one<std::int64_t>("SELECT COUNT(*) FROM shot_understandings"), 1);

  const auto listed = *list_video_shots(*vec_, 7);
  EXPECT_TRUE(listed[0].is_highlighted);
  EXPECT_EQ(listed[0].summary, "a desk");
  EXPECT_FALSE(listed[1].is_highlighted);
  // The new second shot inherits nothing, although the old third shot had an understanding to
  // give.
  EXPECT_FALSE(listed[1].summary);
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_clusters"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM keyframes WHERE video_id = 7"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM keyframe_embeddings"), 2);  // video 9's and the new one

  // An empty set is valid for a positive video id and clears that video alone.
  auto empty = replace_video_embeddings(*vec_, 7, {}, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->shots, 0U);
  EXPECT_TRUE(ids(7).empty());
  EXPECT_EQ(ids(9).size(), 1U);
}

// sqlite-vec keeps 1024 vectors a chunk: a set past one chunk is stored whole, each vector at its own
// keyframe, and the connection's cache, widened for the writing, is as it was afterwards.
TEST_F(VideoShotsTest, ReplacementPastOneVectorChunkKeepsEveryVectorAndTheCache) {
  // A negative cache_size is a size in KiB. -3000 differs from SQLite's own default of -2000, so
  // going back to that default instead of the earlier value would fail the check.
  ASSERT_TRUE(vec_->exec("PRAGMA cache_size = -3000"));
  // 1100 is 1024 + 76: one full chunk and part of a second.
  constexpr int KEYFRAMES = 1100;
  std::vector<KeyframeRow> keyframes;
  // The counter sets both time and angle, so a stored timestamp is enough to rebuild its vector:
  // 500 ms means angle 0.5. Positions are given explicitly because shot 0 with slot 0 would
  // otherwise yield the same position 1100 times.
  for (int i = 0; i < KEYFRAMES; ++i) keyframes.push_back(keyframe(0, 0, i, i * 0.001, "frame-" + std::to_string(i)));
  auto replaced = replace_video_embeddings(*vec_, 7, {shot(0, 0, 10)}, keyframes);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(*vec_->query_one<std::int64_t>("PRAGMA cache_size"), -3000);
  // A vector belongs to the keyframe whose id equals its rowid; this join is the link being
  // tested.
  auto stored = vec_->prepare(
      "SELECT k.timestamp_ms, e.embedding FROM keyframes k JOIN keyframe_embeddings e ON e.rowid = k.id "
      "ORDER BY k.timestamp_ms");
  ASSERT_TRUE(stored);
  int matching = 0;
  ASSERT_TRUE(stored->for_each_row([&](const db::Statement& row) {
    const auto bytes = row.column_blob_view(1);
    // Repeats the arithmetic used when the keyframes were made, so the floats are equal bit for
    // bit and a byte comparison is exact. The size is compared first, which keeps memcmp within
    // the stored blob.
    const auto expected = keyframe(0, 0, 0, static_cast<double>(row.column_int64(0)) * 0.001).embedding;
    if (bytes.size() == expected.size() * sizeof(float) &&
        std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0)
      ++matching;
  }));
  // A missing row and a vector stored at the wrong keyframe both lower this number.
  EXPECT_EQ(matching, KEYFRAMES);
}

TEST_F(VideoShotsTest, ListingPicksThumbnailsAndFaceClusters) {
  // Shot 0 has a "start" and a "middle" keyframe, shot 1 has two without a "middle" and passed
  // latest first, and shot 2 has none.
  ASSERT_TRUE(replace_video_embeddings(*vec_, 7, {shot(0, 0, 10), shot(1, 10, 20), shot(2, 20, 30)},
                                       {keyframe(0, 0, 4000, 0, "start"), keyframe(0, 0, 6000, 0, "middle"),
                                        keyframe(1, 1, 15000, 0), keyframe(1, 0, 12000, 0)}));
  const auto shots = *list_video_shots(*vec_, 7);
  ASSERT_TRUE(vec_->execute(
      "INSERT INTO face_occurrences (video_id, shot_id, pts, timestamp_ms, bbox_x, bbox_y, bbox_w, bbox_h, "
      "detection_score) VALUES (7, ?1, 0, 0, .1, .1, .2, .2, .9), (7, ?1, 0, 0, .1, .1, .2, .2, .9), "
      "(7, ?1, 0, 0, .1, .1, .2, .2, .9)",
      shots[1].id));
  // The newest of the three faces goes to cluster 9 and the other two to cluster 4, so the shot
  // must list two clusters for three faces.
  ASSERT_TRUE(
      vec_->exec("INSERT INTO face_clusters (occurrence_id, video_id, cluster_id) SELECT id, 7, "
                 "CASE WHEN id = (SELECT MAX(id) FROM face_occurrences) THEN 9 ELSE 4 END FROM face_occurrences"));
  const auto listed = *list_video_shots(*vec_, 7);
  ASSERT_EQ(listed.size(), 3U);
  // The "middle" keyframe wins over the earlier one at 4000 ms.
  EXPECT_EQ(listed[0].thumbnail_path, "/frames/0-6000.png");
  // With no "middle" keyframe the one at 12000 ms is taken, although it was passed after the one
  // at 15000 ms.
  EXPECT_EQ(listed[1].thumbnail_path, "/frames/1-12000.png");
  EXPECT_FALSE(listed[2].thumbnail_path);
  auto clusters = listed[1].face_cluster_ids;
  // Sorted here so that the test does not depend on the order in which clusters are listed.
  std::sort(clusters.begin(), clusters.end());
  EXPECT_EQ(clusters, (std::vector<std::int32_t>{4, 9}));
  EXPECT_TRUE(listed[0].face_cluster_ids.empty());
  EXPECT_EQ(listed[1].segment_source, "scene");

  const auto thumbs = *list_shot_thumbnails(*vec_, 7);
  ASSERT_EQ(thumbs.size(), 3U);
  EXPECT_EQ(thumbs[0].thumbnail_paths, (std::vector<std::string>{"/frames/0-4000.png", "/frames/0-6000.png"}));
  EXPECT_EQ(thumbs[1].thumbnail_paths, (std::vector<std::string>{"/frames/1-12000.png", "/frames/1-15000.png"}));
  EXPECT_TRUE(thumbs[2].thumbnail_paths.empty());
  const auto middle = *list_middle_thumbnails(*vec_, 7);
  // Only shot 0 has a keyframe positioned "middle"; shot 1 is left out of the map rather than
  // given a substitute.
  EXPECT_EQ(middle.size(), 1U);
  EXPECT_EQ(middle.at(listed[0].id), "/frames/0-6000.png");
  // Reads say that they read: nothing was being stored.
  EXPECT_EQ(list_video_shots(*vec_, 0).error(), "Failed to read video shots: video_id must be greater than zero");
  EXPECT_EQ(list_shot_thumbnails(*vec_, 0).error(), "Failed to read video shots: video_id must be greater than zero");
  EXPECT_EQ(list_middle_thumbnails(*vec_, 0).error(), "Failed to read video shots: video_id must be greater than zero");
  // A time beyond the interface's 32 bits is a failure, not a wrapped number.
  ASSERT_TRUE(vec_->execute("UPDATE shots SET end_ms = 2147483648 WHERE id = ?", listed[2].id));
  EXPECT_EQ(list_video_shots(*vec_, 7).error(),
            "Failed to read video shots: shots.end_ms is out of i32 range: 2147483648");
}

TEST_F(VideoShotsTest, HighlightingIsAllOrNothing) {
  ASSERT_TRUE(replace_video_embeddings(*vec_, 7, {shot(0, 0, 10), shot(1, 10, 20)}, {}));
  ASSERT_TRUE(replace_video_embeddings(*vec_, 8, {shot(0, 0, 10)}, {}));
  const auto mine = ids(7);
  const auto other = ids(8);
  // The second shot is named twice, yet the result is 2: it counts shots, not list entries.
  EXPECT_EQ(*set_shots_highlighted(*vec_, 7, {mine[1], mine[0], mine[1]}, true), 2U);
  EXPECT_EQ(*set_shots_highlighted(*vec_, 7, {}, false), 0U);
  // The valid shot stands first, so code that wrote while checking would have cleared its mark
  // before meeting the foreign one. The loop below finds both marks still set.
  auto refused = set_shots_highlighted(*vec_, 7, {mine[0], other[0]}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Shot " + std::to_string(other[0]) + " does not belong to video 7.");
  const auto listed = list_video_shots(*vec_, 7);
  for (const auto& s : *listed) EXPECT_TRUE(s.is_highlighted);
  EXPECT_EQ(set_shots_highlighted(*vec_, 0, {1}, true).error(),
            "The video ID for shot highlighting must be greater than zero.");
  EXPECT_EQ(set_shots_highlighted(*vec_, 7, {0, 5}, true).error(), "Every shot ID must be greater than zero.");
  // The shot exists, but in video 8: an id must match together with its video.
  EXPECT_EQ(update_shot_understanding_columns(*vec_, 7, {"", "", "", "", "", "4.0", "", other[0]}).error(),
            "Failed to persist video shot vectors: shot " + std::to_string(other[0]) + " does not belong to video 7");
}

TEST_F(VideoShotsTest, SearchRanksShotsByTheirNearestKeyframeWithinTheBound) {
  // Cosine distance to the first axis is 1 - cos(angle): 0.59 and 0.61 straddle the 0.6 bound.
  const double close = std::acos(1 - 0.59), far = std::acos(1 - 0.61);
  // By nearest keyframe, shot 3 is at about 0.001 (angle 0.05), shots 0 and 1 at about 0.045
  // (angle 0.3), and shot 2 at 0.61, outside the bound. Shot 0's far keyframe comes first, so
  // taking a shot's first keyframe instead of its nearest would lose it. Shot 3 has two keyframes
  // within the bound and must still appear once.
  ASSERT_TRUE(replace_video_embeddings(
      *vec_, 7, {shot(0, 0, 10), shot(1, 10, 20), shot(2, 20, 30), shot(3, 30, 40)},
      {keyframe(0, 0, 1000, far), keyframe(0, 1, 2000, 0.3), keyframe(1, 0, 11000, 0.3), keyframe(2, 0, 21000, far),
       keyframe(3, 0, 31000, 0.05), keyframe(3, 1, 32000, close)}));
  // This vector equals the query, so it would head the list if the search reached into other
  // videos.
  ASSERT_TRUE(replace_video_embeddings(*vec_, 8, {shot(0, 0, 10)}, {keyframe(0, 0, 1000, 0)}));
  auto hits = search_video_shots(*vec_, 7, shot_vector_at_angle(0), 0.6F, 50);
  ASSERT_TRUE(hits) << hits.error();
  std::vector<std::int64_t> order;
  for (const auto& h : *hits) order.push_back(h.shot_index);
  EXPECT_EQ(order, (std::vector<std::int64_t>{3, 0, 1}));  // shots 0 and 1 tie: smaller index first
  EXPECT_EQ(search_video_shots(*vec_, 7, shot_vector_at_angle(0), 0.6F, 1)->size(), 1U);
  const std::string prefix = "Failed to read video shots: ";
  EXPECT_EQ(search_video_shots(*vec_, 7, std::vector<float>(512, 0.1F), 0.6F, 5).error(),
            prefix + "invalid query embedding dimensions=512");
  // Cosine distance runs from 0 to 2, the latter for opposite vectors, so 2.5 cannot be a bound.
  EXPECT_EQ(search_video_shots(*vec_, 7, shot_vector_at_angle(0), 2.5F, 5).error(),
            prefix + "maximum cosine distance must be between zero and two");
  EXPECT_EQ(search_video_shots(*vec_, 7, shot_vector_at_angle(0), 0.6F, 0).error(),
            prefix + "search limit must be greater than zero");
  // Shot 3 is the best hit. Its unreadable time fails the whole search instead of dropping the
  // shot from the results.
  ASSERT_TRUE(vec_->exec("UPDATE shots SET end_ms = 2147483648 WHERE video_id = 7 AND shot_index = 3"));
  EXPECT_EQ(search_video_shots(*vec_, 7, shot_vector_at_angle(0), 0.6F, 50).error(),
            prefix + "shots.end_ms is out of i32 range: 2147483648");
}

}  // namespace
}  // namespace tamrix::workspace
