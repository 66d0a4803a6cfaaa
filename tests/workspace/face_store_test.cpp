// The face store and the face-cluster commands on a registered workspace's real vector database, with
// rows the store itself writes: replacement, the vector rules, the dimension rebuild, person vectors,
// cluster listing and assignment, assignments kept across a re-index and released with their speaker.
#include "workspace/face_store.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "testing/workspace_fixtures.hpp"
#include "workspace/face_cluster_commands.hpp"
#include "workspace/speaker_commands.hpp"

namespace tamrix::workspace {
namespace {

const std::string FAILED = "Face vector database operation failed: ";

VideoFaceOccurrence face(std::optional<std::int64_t> cluster, std::vector<float> embedding,
                         std::int64_t shot_index = 0) {
  VideoFaceOccurrence f;
  f.cluster_id = cluster;
  f.thumbnail_path = cluster ? "v-cluster-" + std::to_string(*cluster) + ".png" : "v-none.png";
  f.embedding = std::move(embedding);
  f.shot_index = shot_index;
  f.pts = 40'000;
  f.timestamp_ms = 40;
  f.bbox_x = 0.1;
  f.bbox_y = 0.2;
  f.bbox_w = 0.3;
  f.bbox_h = 0.4;
  f.detection_score = 0.9;
  return f;
}

class FaceStore : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    workspace_ = testing::registered_workspace(make_folder("ws"));
    auto conn = db::connect_database(db::vector_database_path(workspace_.local_path), db::DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    conn_.emplace(std::move(*conn));
    for (std::int64_t video : {3, 9})
      for (std::int64_t shot : {0, 1})
        testing::exec_or_fail(
            *conn_, "INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (" +
                        std::to_string(video) + ", " + std::to_string(shot) + ", 0, 1, 0, 1)");
  }
  std::int64_t count(const std::string& sql) { return testing::count(*conn_, sql); }
  std::int32_t speaker(const std::string& name) {
    auto made = create_workspace_speaker(static_cast<std::int32_t>(workspace_.id), name);
    EXPECT_TRUE(made) << made.error();
    return made ? made->id : 0;
  }
  std::vector<float> person_vector(std::int64_t person) {
    auto text = conn_->query_optional<std::string>(
        "SELECT vec_to_json(embedding) FROM person_embeddings WHERE person_id = ?", person);
    EXPECT_TRUE(text) << text.error();
    if (!text || !*text) return {};
    std::vector<float> out;
    for (const auto& x : nlohmann::json::parse(**text)) out.push_back(x.get<float>());
    return out;
  }
  std::int32_t ws() const { return static_cast<std::int32_t>(workspace_.id); }

  WorkspaceRecord workspace_;
  std::optional<db::Connection> conn_;
};

TEST_F(FaceStore, ReplacesAVideosFacesAndRebuildsTheEmptyVectorTablesForANewWidth) {
  // Faces of 4 values: the schema's 512-wide tables are rebuilt while the store is empty.
  const std::vector<VideoFaceOccurrence> faces = {face(0, {1, 0, 0, 0}), face(0, {0.9F, 0.1F, 0, 0}, 1),
                                                  face(std::nullopt, {0, 1, 0, 0})};
  auto stored = replace_video_faces(*conn_, 3, faces);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, 3u);
  EXPECT_EQ(testing::text_of(*conn_, "SELECT model_name || ':' || dimension FROM face_embedding_config"),
            "auraface-v1-f16:4");
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences WHERE video_id = 3 AND person_id IS NULL"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_clusters"), 2);  // the unclustered face has no cluster row
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_embeddings"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences fo JOIN shots s ON s.id = fo.shot_id WHERE s.shot_index = 1"),
            1);
  EXPECT_EQ(
      testing::text_of(*conn_, "SELECT vec_to_json(embedding) FROM face_embeddings ORDER BY occurrence_id LIMIT 1"),
      "[1.000000,0.000000,0.000000,0.000000]");

  // A failing replacement leaves the previous faces in place.
  auto missing_shot = replace_video_faces(*conn_, 3, {face(0, {1, 0, 0, 0}, 7)});
  EXPECT_EQ(missing_shot.error(), FAILED + "shot 7 does not belong to video 3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences WHERE video_id = 3"), 3);

  // Another width needs a re-index while faces are stored; the configuration row says what is stored.
  auto wider = replace_video_faces(*conn_, 9, {face(0, {1, 0, 0})});
  EXPECT_EQ(wider.error(),
            "Stored face vectors use 4 dimensions but the current AuraFace model outputs 3; rebuild the face "
            "index before changing dimensions");
  // A width stored as text is named, not read as 0 and taken for another width.
  testing::exec_or_fail(*conn_, "UPDATE face_embedding_config SET dimension = 'four'");
  EXPECT_EQ(replace_video_faces(*conn_, 9, {face(0, {1, 0, 0, 0})}).error(),
            FAILED + "face_embedding_config.dimension is not an integer");
  testing::exec_or_fail(*conn_, "DELETE FROM face_embedding_config");
  EXPECT_NE(replace_video_faces(*conn_, 9, {face(0, {1, 0, 0})}).error().find("use unknown dimensions"),
            std::string::npos);

  // An empty list removes the video's faces and leaves the configuration alone.
  auto emptied = replace_video_faces(*conn_, 3, {});
  ASSERT_TRUE(emptied) << emptied.error();
  EXPECT_EQ(*emptied, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences") + count("SELECT COUNT(*) FROM face_clusters") +
                count("SELECT COUNT(*) FROM face_embeddings"),
            0);
}

TEST_F(FaceStore, RefusesBadFacesBeforeWritingAnything) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto with = [](auto change) {
    auto f = face(0, {1, 0, 0, 0});
    change(f);
    return f;
  };
  struct Case {
    std::vector<VideoFaceOccurrence> faces;
    std::int64_t video;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {{face(0, {1, 0})}, 0, "video_id must be greater than zero"},
      {{with([](auto& f) {
         f.bbox_w = 0.51;
         f.bbox_x = 0.5;
       })},
       3,
       "invalid face occurrence fields"},
      {{with([](auto& f) { f.bbox_w = 0; })}, 3, "invalid face occurrence fields"},
      {{with([](auto& f) { f.pts = -1; })}, 3, "invalid face occurrence fields"},
      {{with([](auto& f) { f.detection_score = 1.5; })}, 3, "invalid face occurrence fields"},
      {{with([](auto& f) { f.thumbnail_path = "  "; })}, 3, "invalid video face occurrence fields"},
      {{with([](auto& f) { f.cluster_id = -1; })}, 3, "invalid video face occurrence fields"},
      {{face(0, {0, 0, 0, 0})}, 3, "face embedding cannot be a zero vector"},
      {{face(0, {})}, 3, "invalid face embedding dimension: 0"},
      {{face(0, {1, nan})}, 3, "face embedding contains non-finite values"},
      {{face(0, {1, 0, 0, 0}), face(0, {1, 0})}, 3, "face embeddings use mixed dimensions"},
  };
  for (const auto& c : cases) {
    auto stored = replace_video_faces(*conn_, c.video, c.faces);
    ASSERT_FALSE(stored) << c.detail;
    EXPECT_EQ(stored.error(), FAILED + c.detail);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences"), 0);
  // A box reaching the edge within the rounding allowance passes.
  EXPECT_TRUE(validate_video_face_occurrence(with([](auto& f) {
    f.bbox_x = 0.5;
    f.bbox_w = 0.5000005;
  })));
  EXPECT_EQ(refresh_person_embedding(*conn_, 0).error(), FAILED + "person_id must be greater than zero");
  std::vector<float> zero(3, 0.0F);
  EXPECT_EQ(normalize_face_centroid(zero).error(), FAILED + "cannot normalize an empty face centroid");
}

TEST_F(FaceStore, ClustersAreListedAndAssignedWithTheirPersonVectors) {
  // Video 3: cluster 0 of three faces, cluster 1 of one; video 9: cluster 0.
  ASSERT_TRUE(replace_video_faces(*conn_, 3, {face(0, {1, 0}), face(0, {1, 0}), face(1, {0, 1}), face(0, {1, 0})}));
  ASSERT_TRUE(replace_video_faces(*conn_, 9, {face(0, {0, 1})}));
  auto listed = list_workspace_face_clusters(ws());
  ASSERT_TRUE(listed) << listed.error();
  using Record = WorkspaceFaceClusterRecord;
  EXPECT_EQ(*listed, (std::vector<Record>{{9, 0, "v-cluster-0.png", 1, std::nullopt},
                                          {3, 0, "v-cluster-0.png", 3, std::nullopt},
                                          {3, 1, "v-cluster-1.png", 1, std::nullopt}}));

  const auto ann = speaker("Ann");
  const auto bea = speaker("Bea");
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 1, ann));
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 9, 0, ann));
  EXPECT_EQ(person_vector(ann), (std::vector<float>{0, 1}));
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 0, ann));
  // Five faces now: (1, 0) three times and (0, 1) twice, so the normalised (3, 2).
  const auto v = person_vector(ann);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_NEAR(v[0], 3 / std::sqrt(13.0F), 1e-6);
  EXPECT_EQ((*list_workspace_face_clusters(ws()))[1].person_id, ann);

  // One face of the cluster to another person: the cluster shows no single person.
  testing::exec_or_fail(
      *conn_, "UPDATE face_occurrences SET person_id = " + std::to_string(bea) +
                  " WHERE id = (SELECT MIN(occurrence_id) FROM face_clusters WHERE video_id = 3 AND cluster_id = 0)");
  EXPECT_EQ((*list_workspace_face_clusters(ws()))[1].person_id, std::nullopt);

  // Released, Ann keeps only the faces of the other clusters; with none left her vector goes.
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 0, std::nullopt));
  EXPECT_EQ(person_vector(ann), (std::vector<float>{0, 1}));
  EXPECT_TRUE(person_vector(bea).empty());
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 1, std::nullopt));
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 9, 0, std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM person_embeddings"), 0);

  EXPECT_EQ(assign_face_cluster_speaker(ws(), 3, 7, std::nullopt).error(), FAILED + "face cluster 3:7 was not found");
  EXPECT_EQ(assign_face_cluster_speaker(ws(), 3, -1, std::nullopt).error(), FAILED + "invalid face cluster assignment");
  EXPECT_EQ(assign_face_cluster_speaker(ws(), 3, -1, 0).error(), "Speaker 0 was not found in this workspace");
  EXPECT_FALSE(assign_face_cluster_speaker(ws() + 1000, 3, 0, std::nullopt));
}

TEST_F(FaceStore, APersonOfTwoOrthogonalFacesGetsTheirNormalisedSum) {
  ASSERT_TRUE(replace_video_faces(*conn_, 3, {face(0, {1, 0}), face(1, {0, 1})}));
  const auto ann = speaker("Ann");
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 0, ann));
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 1, ann));
  EXPECT_EQ(person_vector(ann), (std::vector<float>{0.707107F, 0.707107F}));
  auto refreshed = refresh_person_embedding(*conn_, ann);
  ASSERT_TRUE(refreshed && *refreshed);
  EXPECT_EQ(**refreshed, (std::vector<float>{0.70710677F, 0.70710677F}));
}

TEST_F(FaceStore, AssignmentsSurviveAReindexAndGoWithTheirSpeaker) {
  ASSERT_TRUE(replace_video_faces(*conn_, 3, {face(0, {1, 0, 0}), face(1, {0, 1, 0})}));
  const auto ann = speaker("Ann");
  ASSERT_TRUE(assign_face_cluster_speaker(ws(), 3, 1, ann));
  // Re-indexed: the clusters come back renumbered and slightly moved; Ann follows her face only.
  ASSERT_TRUE(replace_video_faces(*conn_, 3, {face(0, {0.1F, 1, 0}), face(1, {1, 0.1F, 0}), face(2, {0, 0, 1})}));
  auto listed = list_workspace_face_clusters(ws());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((std::vector{(*listed)[0].person_id, (*listed)[1].person_id, (*listed)[2].person_id}),
            (std::vector<std::optional<std::int32_t>>{ann, std::nullopt, std::nullopt}));
  EXPECT_EQ(person_vector(ann).size(), 3u);

  ASSERT_TRUE(delete_workspace_speaker(ws(), ann));
  EXPECT_EQ(count("SELECT COUNT(*) FROM face_occurrences WHERE person_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM person_embeddings"), 0);
}

}  // namespace
}  // namespace tamrix::workspace
