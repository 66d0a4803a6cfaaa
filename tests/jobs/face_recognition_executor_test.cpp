// The face recognition executor on a real queue and a real workspace: a generated video of two people,
// indexed with its shots and keyframes as scene vectorisation leaves them. Faces stored in two
// clusters with thumbnails, the result and events, an assignment that survives a re-run, the
// face-analysis setting, and the failures that end a run before the work.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "jobs/face_recognition_executor.hpp"
#include "jobs/task_parameters.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "support/image.hpp"
#include "testing/face_video.hpp"
#include "testing/workspace_executor_fixture.hpp"
#include "workspace/face_cluster_commands.hpp"
#include "workspace/speaker_commands.hpp"

namespace tamrix::jobs {
namespace {

// Builds on a workspace folder with its own databases and adds the face models, the executor and
// an indexed two-person video.
class FaceRecognitionExecutorTest : public testing::WorkspaceExecutorTest {
 protected:
  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    face_test::use_built_face_models();
    register_face_recognition_executor(*queue_, events_);
  }
  // two.mp4 indexed: its media row, and its two shots with three keyframes each.
  std::int64_t indexed_video() {
    // The checks in this helper are EXPECT, not ASSERT, because GoogleTest's ASSERT macros return
    // without a value and can't be used in a function that returns one.
    EXPECT_TRUE(face_test::make_two_person_video(folder_ / "two.mp4"));
    auto main = workspace::testing::open_or_die(db::workspace_database_path(folder_));
    workspace::testing::exec_or_fail(
        main, "INSERT INTO media_files (project_space_id, file_path, file_name, media_type) VALUES (" +
                  std::to_string(workspace_.id) + ", 'two.mp4', 'two.mp4', 'video')");
    // Has to be read on the connection that did the insert, before another insert on it. The id
    // then links the shots and keyframes, which live in the separate vector database, to this
    // media row.
    const std::int64_t video = main.last_insert_rowid();
    auto vec = db::connect_database(db::vector_database_path(folder_), db::DatabaseKind::Vector);
    EXPECT_TRUE(vec) << vec.error();
    const std::string v = std::to_string(video);
    // Both shots get the same 0 to 1 span; they are told apart by shot_index, and the keyframes
    // bring their own times.
    for (int shot = 0; shot < 2; ++shot)
      workspace::testing::exec_or_fail(
          *vec, "INSERT INTO shots (video_id, shot_index, start_pts, end_pts, start_ms, end_ms) VALUES (" + v + ", " +
                    std::to_string(shot) + ", 0, 1, 0, 1)");
    const char* positions[] = {"start", "middle", "end"};
    // Counts keyframes across both shots, so n % 3 yields start, middle, end for the first three
    // and start again for the fourth. This relies on the keyframes coming grouped by shot, three
    // for each.
    int n = 0;
    // The SELECT looks up the shot's row id from its index, so the shots must be inserted first.
    // If no shot matched, the statement would insert nothing and raise no SQL error.
    for (const auto& k : face_test::two_person_keyframes())
      workspace::testing::exec_or_fail(
          *vec,
          "INSERT INTO keyframes (video_id, shot_id, sample_position, pts, timestamp_ms, thumbnail_path) SELECT " + v +
              ", id, '" + positions[n++ % 3] + "', " + std::to_string(k.pts) + ", " + std::to_string(k.timestamp_ms) +
              ", 'k.jpg' FROM shots WHERE video_id = " + v + " AND shot_index = " + std::to_string(k.shot_index));
    return video;
  }
  // The path goes into the parameters unchanged, which lets a test send one that leaves the
  // workspace folder.
  std::int64_t enqueue_for(const std::string& relative_path) {
    return enqueue(
        std::string(FACE_RECOGNITION_TASK_TYPE),
        records::write_text(FaceRecognitionTaskParameters{static_cast<std::int32_t>(workspace_.id), relative_path}));
  }
  std::int32_t ws() const { return static_cast<std::int32_t>(workspace_.id); }
};

TEST_F(FaceRecognitionExecutorTest, StoresTwoPeopleAndKeepsTheirSpeakerAcrossARerun) {
  const std::int64_t video = indexed_video();
  const std::int64_t id = enqueue_for("two.mp4");
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  // Six faces are one for each of the three keyframes in the two shots, and they agree with the
  // two clusters of three occurrences checked below. The comparison is on exact text, so key order
  // and spacing count.
  EXPECT_EQ(row(id).result_json, R"({"clusterCount":2,"faceCount":6,"relativePath":"two.mp4","workspaceId":)" +
                                     std::to_string(workspace_.id) + "}");
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].dump(), nlohmann::json({{"taskId", std::to_string(id)},
                                                 {"taskType", "face_recognition"},
                                                 {"workspaceId", workspace_.id},
                                                 {"mediaFilePath", nullptr},
                                                 {"relativePath", "two.mp4"},
                                                 {"outcome", nullptr}})
                                     .dump());
  // Only the last update is pinned to 1.0; the values before it are not checked.
  EXPECT_EQ(events_->named("task-execution-updated").back().at("progress"), 1.0);

  auto clusters = workspace::list_workspace_face_clusters(ws());
  ASSERT_TRUE(clusters) << clusters.error();
  ASSERT_EQ(clusters->size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    const auto& cluster = (*clusters)[c];
    // Clusters are expected in id order starting at 0, so the loop index doubles as the cluster
    // id.
    EXPECT_EQ((std::tuple{cluster.video_id, cluster.cluster_id, cluster.occurrence_count}),
              (std::tuple{static_cast<std::int32_t>(video), static_cast<std::int32_t>(c), 3}));
    // The literal zeros and the one-digit index together make a four-digit number: video 1,
    // cluster 0 gives "1-cluster-0000.png".
    EXPECT_EQ(cluster.thumbnail_path,
              (folder_ / ".tamrix" / "face" / (std::to_string(video) + "-cluster-000" + std::to_string(c) + ".png"))
                  .string());
    // Decoding the file shows that the stored path leads to a real image, not just to a
    // well-formed name.
    auto thumbnail = image::decode_image_file(cluster.thumbnail_path);
    ASSERT_TRUE(thumbnail) << thumbnail.error();
    EXPECT_EQ(thumbnail->width, 224u);
  }

  // The astronaut's cluster goes to a speaker; a second run of the task keeps her there.
  auto ann = workspace::create_workspace_speaker(ws(), "Ann");
  ASSERT_TRUE(ann) << ann.error();
  ASSERT_TRUE(workspace::assign_face_cluster_speaker(ws(), static_cast<std::int32_t>(video), 0, ann->id));
  const std::int64_t again = enqueue_for("two.mp4");
  ASSERT_EQ(final_status(again), "completed") << row(again).error_message.value_or("");
  // The list fetched earlier predates the assignment and the second run, so it is read again.
  // Still finding two clusters shows that the rerun didn't add duplicates, and the empty person_id
  // on cluster 1 shows that the speaker stayed with cluster 0 alone.
  clusters = workspace::list_workspace_face_clusters(ws());
  ASSERT_TRUE(clusters && clusters->size() == 2u);
  EXPECT_EQ((*clusters)[0].person_id, ann->id);
  EXPECT_EQ((*clusters)[1].person_id, std::nullopt);
}

// The video is indexed up front so that the last case, with face analysis off, can't fail for want
// of an index.
TEST_F(FaceRecognitionExecutorTest, RunsNothingWhenFaceAnalysisIsOffOrTheVideoIsNotIndexed) {
  (void)indexed_video();
  std::filesystem::create_directories(root() / "config");
  struct Case {
    std::string relative_path;
    std::string error;
  };
  // The second path ends in the name of an indexed file but steps out of the workspace folder, and
  // it must be refused just like an unknown one. Only the start of the message is compared.
  const std::vector<Case> not_run = {
      {"gone.mp4", "Index this video before running visual understanding."},
      {"../two.mp4", "Index this video before running visual understanding."},
  };
  for (const auto& c : not_run) {
    const std::int64_t id = enqueue_for(c.relative_path);
    ASSERT_EQ(final_status(id), "failed");
    EXPECT_EQ(row(id).error_message.value_or("").substr(0, c.error.size()), c.error) << c.relative_path;
  }
  const std::int64_t missing = enqueue(std::string(FACE_RECOGNITION_TASK_TYPE));
  ASSERT_EQ(final_status(missing), "failed");
  EXPECT_EQ(row(missing).error_message, "Task parameters are missing.");

  // Written after the other cases, so the setting can't be what made them fail. The executor was
  // registered back in SetUp, so this also shows that a change made after registration takes
  // effect.
  ASSERT_TRUE(settings::write_config_value(settings::AppPaths::from_environment(), "settings.indexing",
                                           nlohmann::json{{"faceAnalysis", false}}));
  const std::int64_t off = enqueue_for("two.mp4");
  ASSERT_EQ(final_status(off), "failed");
  EXPECT_EQ(row(off).error_message,
            "Face analysis is turned off in the indexing settings, so no faces were searched; "
            "turn it on to find faces");
  // Covers all four failed runs above: the failure is recorded in the task row, with no failed
  // event sent.
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  // None of the four runs got as far as creating the thumbnail folder.
  EXPECT_FALSE(std::filesystem::exists(folder_ / ".tamrix" / "face"));
}

}  // namespace
}  // namespace tamrix::jobs
