// The speaker-emotion and sound-event executor, run by the real task queue on a registered
// workspace, against the scripted fake sidecar.
#include "jobs/audio_analysis.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "analysis/sound_event_recognition.hpp"
#include "db/database.hpp"
#include "speakers/emotion_sidecar.hpp"
#include "tasks/task_queue.hpp"
#include "testing/files_fixtures.hpp"
#include "workspace/media_files.hpp"
#include "workspace/vads.hpp"

namespace tamrix::workspace::testing {
namespace {

// The script is found through the source directory compiled into the test, so the test does not
// depend on where it is started.
const std::filesystem::path FAKE = std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests/sidecar/fake_sidecar.py";

// Two databases are involved: the queue keeps its executions in the application database, while
// media files, voice ranges and sound events live in the workspace's own, which conn() reads. The
// models are never loaded, as both clients start the fake script.
class SpeakerEmotionTask : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    folder_ = make_folder("ws");
    workspace_ = registered_workspace(folder_);
    conn_.emplace(open_or_die(db::workspace_database_path(folder_)));
    // The derived WAV indexing leaves inside the workspace, with the events the fake will report.
    audio_ = folder_ / ".tamrix" / "indexes" / "audio" / "1-clip.wav";
    std::filesystem::create_directories(audio_.parent_path());
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=25 -ar 16000 '" + audio_.string() + "'";
    // The test needs ffmpeg on the path. A failure here ends the set-up, since the recognitions
    // would have no audio to work on.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The script's answer lies beside the WAV under the same name with a suffix. Both events are
    // returned, but the laughter's confidence of 0.2 is too low for it to be stored, which the
    // first test relies on.
    std::ofstream(audio_.string() + ".events.json")
        << R"([{"startTime":1,"endTime":2,"eventId":"/m/028ght","eventIndex":67,"label":"Applause","confidence":0.9},
              {"startTime":3,"endTime":4,"eventId":"/m/01j3sz","eventIndex":16,"label":"Laughter","confidence":0.2}])";
    workspace::MediaFileUpsert file;
    file.project_space_id = workspace_.id;
    file.file_path = (folder_ / "clip.mp4").string();
    file.file_name = "clip.mp4";
    file.media_type = "video";
    file.import_source = "workspace_scan";
    auto id = workspace::upsert_media_file(conn(), file);
    ASSERT_TRUE(id) << id.error();
    video_id_ = *id;
    // These entries are what indexing would have left: the relative path that parameters() names
    // by default, and the way from the media file to the WAV made above.
    ASSERT_TRUE(workspace::replace_media_metadata(
        conn(), video_id_, {{"relative_path", "clip.mp4"}, {"derived_audio_path", audio_.string()}}, 1));
    // Any content will do, since the fake never reads a real model; the files just have to be
    // there for the paths set below.
    for (const char* name : {"ced-base.onnx", "er.onnx"}) std::ofstream(root() / name) << "model";
    ::setenv("TAMRIX_SOUNDEVENTS_MODEL", (root() / "ced-base.onnx").c_str(), 1);
    ::setenv("TAMRIX_WAV2VEC2_SUPERB_ER_MODEL", (root() / "er.onnx").c_str(), 1);

    tasks::TaskQueueConfig config;
    config.database_path = db::app_database_path();
    auto queue = tasks::init_task_queue(config);
    ASSERT_TRUE(queue) << queue.error();
    queue_ = std::move(*queue);
    // The handler is given the addresses of both clients, so they must stay alive for as long as
    // the queue can run a task.
    jobs::register_speaker_emotion_recognition_handler(*queue_, sink_, {&sound_, &emotion_});
  }
  void TearDown() override {
    // The queue goes first, so no task is left that could still look for a model when the
    // variables are removed. The variables belong to the whole process and would otherwise leak
    // into later tests.
    queue_.reset();
    ::unsetenv("TAMRIX_SOUNDEVENTS_MODEL");
    ::unsetenv("TAMRIX_WAV2VEC2_SUPERB_ER_MODEL");
  }
  // Valid once SetUp has opened the connection.
  db::Connection& conn() { return *conn_; }

  // Runs one execution with these parameters to its end and returns its row.
  tasks::TaskExecution run(const nlohmann::json& parameters) {
    // Clearing the sink first means that progress() and completed_event() speak of this execution
    // alone.
    sink_->clear();
    auto id = queue_->enqueue_task_execution(
        {workspace_.id, std::nullopt, std::string(jobs::SPEAKER_EMOTION_TASK_TYPE), "vek-onnx", parameters.dump()});
    EXPECT_TRUE(id) << id.error();
    queue_->wait_idle();
    auto listed = queue_->list_executions();
    EXPECT_TRUE(listed) << listed.error();
    // The queue lists its other executions as well, so the row is picked by the id that was just
    // returned.
    for (const auto& e : *listed)
      if (e.id == *id) return e;
    ADD_FAILURE() << "execution " << *id << " not listed";
    return {};
  }
  // The relative path sets both path fields, so they agree unless a test changes one of them
  // afterwards. Note the order of the flags: sound events first, then emotions.
  nlohmann::json parameters(bool events, bool emotions, std::string relative = "clip.mp4") {
    return {{"workspaceId", workspace_.id},
            {"mediaFilePath", (folder_ / relative).string()},
            {"relativePath", relative},
            {"recognizeEmotions", emotions},
            {"recognizeAudioEvents", events}};
  }
  std::vector<double> progress() {
    std::vector<double> out;
    for (const auto& e : sink_->events())
      if (e.event == "task-execution-updated") out.push_back(e.payload()["progress"].get<double>());
    return out;
  }
  // True when the first completion event names this task type and clip and has no outcome. Failed
  // runs are expected to give false because they emit no such event.
  bool completed_event() {
    for (const auto& e : sink_->events())
      if (e.event == "task-execution-completed") {
        return e.payload()["taskType"] == "speaker_emotion_recognition" && e.payload()["relativePath"] == "clip.mp4" &&
               e.payload()["outcome"].is_null();
      }
    return false;
  }

  std::filesystem::path folder_;
  std::filesystem::path audio_;
  WorkspaceRecord workspace_;
  std::int64_t video_id_ = 0;
  std::shared_ptr<tamrix::testing::RecordingSink> sink_ = std::make_shared<tamrix::testing::RecordingSink>();
  analysis::SoundEventSidecarClient sound_{FAKE, std::chrono::seconds(20)};
  speakers::EmotionSidecarClient emotion_{FAKE, std::chrono::seconds(20)};
  // Declared after the two clients and so destroyed before them, which keeps the handler's
  // pointers valid even if TearDown did not run.
  std::shared_ptr<tasks::TaskQueue> queue_;

 private:
  std::optional<db::Connection> conn_;
};

// The size check returns from this helper on a mismatch, so the loop never reads past the shorter
// list. The values are results of scaling, hence the tolerance.
void expect_progress(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

TEST_F(SpeakerEmotionTask, BothAnalysesFillTheirHalvesOfTheBarAndStoreTheirResults) {
  // Two ranges are stored beforehand; they are what the emotion stage labels, giving an
  // updatedCount of 2.
  ASSERT_TRUE(workspace::replace_video_vads(conn(), video_id_, std::nullopt, {{0, 1}, {2, 3}}, 1));
  const auto row = run(parameters(true, true));
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  // The count is what the recognition returned: the store then keeps only the applause.
  EXPECT_EQ(row.result_json, R"({"mediaFilePath":")" + (folder_ / "clip.mp4").string() +
                                 R"(","relativePath":"clip.mp4","soundEventCount":2,"updatedCount":2,"workspaceId":)" +
                                 std::to_string(workspace_.id) + "}");
  // Each stage's own steps are squeezed into half of the bar. Sound events alone report 0.05,
  // 0.15, 0.95, 0.98 and 1.0, which halve to 0.025, 0.075, 0.475, 0.49 and 0.5. The emotion steps
  // start from the middle: 0.05 becomes 0.5 + 0.025 = 0.525, and 1.0 stays 1.0.
  expect_progress(progress(), {0.025, 0.075, 0.475, 0.49, 0.5, 0.525, 0.575, 0.975, 1.0});
  EXPECT_TRUE(completed_event());
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(label) FROM soundevents"), "Applause");
  EXPECT_EQ(text_of(conn(), "SELECT group_concat(emotion || ':' || emotion_confidence) FROM vads"),
            "hap:0.875,hap:0.875");
}

TEST_F(SpeakerEmotionTask, EachAnalysisAloneUsesTheWholeBar) {
  auto row = run(parameters(true, false));
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  expect_progress(progress(), {0.05, 0.15, 0.95, 0.98, 1.0});
  // No ranges and no transcription: the emotion stage reports once and updates nothing.
  row = run(parameters(false, true));
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  expect_progress(progress(), {1.0});
  EXPECT_NE(row.result_json->find(R"("updatedCount":0)"), std::string::npos);
  // With both analyses switched off the task still completes: it reports no progress and returns
  // zero for both counts.
  row = run(parameters(false, false));
  ASSERT_EQ(row.status, tasks::TaskStatus::Completed) << row.error_message.value_or("");
  EXPECT_TRUE(progress().empty());
  EXPECT_NE(row.result_json->find(R"("soundEventCount":0,"updatedCount":0)"), std::string::npos);
}

TEST_F(SpeakerEmotionTask, FailuresEndTheTaskWithTheirTexts) {
  // The relative path still names the indexed clip, so just the disagreement between the two paths
  // can be the reason for refusing.
  nlohmann::json elsewhere = parameters(true, true);
  elsewhere["mediaFilePath"] = (root() / "other.mp4").string();
  // A record whose relative path leads out of the workspace, as only a hand-edited database holds.
  workspace::MediaFileUpsert stray;
  stray.project_space_id = workspace_.id;
  stray.file_path = (root() / "x.mp4").string();
  stray.file_name = "x.mp4";
  stray.media_type = "video";
  auto stray_id = workspace::upsert_media_file(conn(), stray);
  ASSERT_TRUE(stray_id) << stray_id.error();
  // With this entry the relative path has a record to match, so the refusal below is about leaving
  // the workspace and not about a file that was never indexed.
  ASSERT_TRUE(workspace::replace_media_metadata(conn(), *stray_id, {{"relative_path", "../x.mp4"}}, 1));
  nlohmann::json outside = parameters(true, true, "../x.mp4");
  nlohmann::json broken = parameters(true, true);
  broken.erase("workspaceId");
  const std::vector<std::pair<nlohmann::json, std::string>> cases{
      {parameters(true, true, "never-indexed.mp4"), "Index this media file before recognizing emotions."},
      {elsewhere, "Task parameters are invalid: mediaFilePath and relativePath name different files"},
      {outside, "Task parameters are invalid: relativePath must name a file inside the workspace"},
      {broken, "Task parameters are invalid: missing field `workspaceId`"},
  };
  for (const auto& [params, text] : cases) {
    const auto row = run(params);
    EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
    // Just the beginning is compared, so a message may go on with further detail.
    EXPECT_TRUE(row.error_message && row.error_message->starts_with(text)) << row.error_message.value_or("");
    EXPECT_FALSE(completed_event());
  }
  // A missing emotion model fails the task even without ranges, after the sound events are stored.
  ::unsetenv("TAMRIX_WAV2VEC2_SUPERB_ER_MODEL");
  // The handler was registered while the variable was still set, so this failure also shows that
  // the model path is looked up when the task runs.
  const auto row = run(parameters(true, true));
  EXPECT_EQ(row.status, tasks::TaskStatus::Failed);
  EXPECT_EQ(row.error_message,
            "Emotion recognition model was not found. Download wav2vec2-base-superb-er_q4.onnx first.");
  // The cases above stored nothing, so the single row is the applause from this run: the failing
  // emotion stage does not undo the sound events.
  EXPECT_EQ(count(conn(), "SELECT COUNT(*) FROM soundevents"), 1);
}

}  // namespace
}  // namespace tamrix::workspace::testing
