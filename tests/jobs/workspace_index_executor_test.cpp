// The workspace index executor on a real queue and a real workspace of generated media: the whole
// workspace, a folder, one file in full and lightweight, the failures before and during the work,
// an abort in the middle of a batch, and the directory watcher's new video indexed through it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/shot_queries.hpp"
#include "db/database.hpp"
#include "files/directory_watcher.hpp"
#include "i18n/messages.hpp"
#include "indexing/index_queries.hpp"
#include "jobs/task_parameters.hpp"
#include "jobs/workspace_index_executor.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "settings/config_store.hpp"
#include "testing/index_workspace.hpp"
#include "testing/media_fixtures.hpp"
#include "testing/scoped_env.hpp"
#include "testing/workspace_executor_fixture.hpp"

namespace tamrix::jobs {
namespace {

namespace stdfs = std::filesystem;

// Fixture for runs that touch just the local disk: it writes the settings, registers the executor
// on the base's queue and adds a scratch directory. A test puts media into folder_, queues a run
// with enqueue_index and reads back the row, the recorded events and indexed().
class WorkspaceIndexExecutorTest : public testing::WorkspaceExecutorTest {
 protected:
  // The base SetUp has to come first, because the lines after it already use queue_, events_,
  // folder_ and root().
  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    // Built here rather than with the fixture object, and kept in a member so that the setting
    // holds while the test body and its queued runs are at work.
    vad_.emplace("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL);
    // Nothing on this machine answers the understanding or the analysis sidecars.
    ASSERT_TRUE(settings::write_config_value(settings::AppPaths::from_environment(), "settings.indexing",
                                             {{"autoVideoUnderstanding", false},
                                              {"autoAnalyzeSoundEvents", false},
                                              {"autoRecognizeSpeakerEmotions", false}}));
    register_workspace_index_executor(*queue_, events_);
    stdfs::create_directories(folder_ / "sub");
    // Scratch lies beside the workspace folder, not inside it, so files prepared there are not
    // picked up by a run over the workspace.
    scratch_ = root() / "scratch";
    stdfs::create_directories(scratch_);
  }
  // The arguments pick the mode: no path means the whole workspace, a folder path means that
  // folder and a file path means one file. Lightweight runs need a file path; without one the row
  // ends as failed.
  std::int64_t enqueue_index(std::optional<std::string> relative_path, bool lightweight) {
    return enqueue(std::string(WORKSPACE_INDEX_TASK_TYPE),
                   records::write_text(WorkspaceIndexTaskParameters{ws(), std::move(relative_path), lightweight}));
  }
  // EXPECT is used because ASSERT cannot return from a function with a result. A failed query
  // therefore gives an empty list, but the test is already marked as failed, so a check for
  // emptiness cannot pass by accident.
  std::vector<std::string> indexed() {
    auto listed = indexing::list_indexed_workspace_media_paths(ws());
    EXPECT_TRUE(listed) << listed.error();
    return listed ? *listed : std::vector<std::string>{};
  }
  // Narrows the stored id to the 32 bits that the task parameters and the index queries take.
  std::int32_t ws() const { return static_cast<std::int32_t>(workspace_.id); }

  stdfs::path scratch_;
  std::optional<tamrix::testing::ScopedEnv> vad_;
};

// One file that fails does not fail the batch: the row still ends as completed and carries the
// count. Of the four entries one is indexed and one fails; the sound file and the symlink appear
// in neither number.
TEST_F(WorkspaceIndexExecutorTest, IndexesTheWholeWorkspaceWithProgressToTheEnd) {
  indexing::testing::speaking_video(folder_ / "speech.mp4", scratch_, "Good morning. This clip is indexed.", 3);
  stdfs::copy_file(media::testing::truncated_video(), folder_ / "broken.mp4");
  stdfs::copy_file(media::testing::audio_wav(), folder_ / "talk.wav");
  // Points at a video that is indexed anyway. If the scan followed it, indexedCount would be 2 and
  // link.mp4 would be listed.
  stdfs::create_symlink(folder_ / "speech.mp4", folder_ / "link.mp4");

  const auto id = enqueue_index(std::nullopt, false);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  // The row says what failed, not only how many.
  const auto result = nlohmann::json::parse(row(id).result_json.value_or("null"));
  EXPECT_EQ(result["failedCount"], 1);
  EXPECT_EQ(result["indexedCount"], 1);
  EXPECT_TRUE(result["relativePath"].is_null());
  EXPECT_EQ(result["workspaceId"], ws());
  // A missing note reads as an empty string, so the check below fails with a message instead of
  // throwing.
  const std::string note = result.value("note", "");
  // The expected text is built with an empty error, which makes it a true prefix only while the
  // message ends with its error parameter. The size check that follows then proves that some error
  // text was put there.
  EXPECT_TRUE(note.starts_with(i18n::tr("rust.index.note.files_failed",
                                        {{"count", "1"}, {"path", (folder_ / "broken.mp4").string()}, {"error", ""}})))
      << note;
  EXPECT_GT(note.size(), i18n::tr("rust.index.note.files_failed",
                                  {{"count", "1"}, {"path", (folder_ / "broken.mp4").string()}, {"error", ""}})
                             .size())
      << "with the file's own text";
  EXPECT_EQ(row(id).progress, 1.0);
  EXPECT_EQ(indexed(), std::vector<std::string>{"speech.mp4"});

  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]["taskType"], "workspace_index");
  EXPECT_TRUE(completed[0]["relativePath"].is_null());
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  // Progress may repeat a value but may not fall. Starting from 0 also catches a run without
  // updates, since the final comparison with 1.0 would then fail.
  double last = 0;
  for (const auto& u : events_->named("task-execution-updated")) {
    EXPECT_GE(u["progress"].get<double>(), last);
    last = u["progress"].get<double>();
  }
  EXPECT_EQ(last, 1.0);
  // These events count in percent up to 100, while the queue's own progress is a fraction up to
  // 1.0.
  const auto progress = events_->named("workspace-index-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["phase"], "started");
  EXPECT_EQ(progress.back()["phase"], "completed");
  EXPECT_EQ(progress.back()["progressPercent"], 100);
}

// B-roll and screen recordings have no sound track: the run indexes them for their picture beside
// the files with sound, and nothing counts as failed.
TEST_F(WorkspaceIndexExecutorTest, AVideoWithoutSoundIsIndexedBesideOneWithSound) {
  indexing::testing::speaking_video(folder_ / "talk.mp4", scratch_, "Good morning. This clip has a voice.", 3);
  // The single generated input is a picture source, so the file gets no sound track. It lasts 12
  // seconds, which the shot check below relies on.
  indexing::testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=12", "-c:v", "mpeg4",
                             (folder_ / "broll.mp4").string()});

  const auto id = enqueue_index(std::nullopt, false);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  // Compared as text, so the object may hold nothing beyond these four keys: with no failed file
  // there must be no note. An absent result fails too, because an empty optional does not equal a
  // string.
  EXPECT_EQ(row(id).result_json,
            R"({"failedCount":0,"indexedCount":2,"relativePath":null,"workspaceId":)" + std::to_string(ws()) + "}");
  EXPECT_EQ(indexed(), (std::vector<std::string>{"broll.mp4", "talk.mp4"}));
  for (const auto& p : events_->named("workspace-index-progress")) EXPECT_EQ(p["failedCount"], 0) << p.dump();

  auto silent = indexing::get_workspace_media_index_asset(ws(), "broll.mp4");
  // Two conditions in one: the query succeeded, and it found an asset. Both must hold before the
  // double dereference below.
  ASSERT_TRUE(silent && *silent);
  EXPECT_EQ((*silent)->metadata.at("index_status"), "completed");
  // A clip without sound is marked explicitly, whereas the voiced clip has no such key. Code that
  // reads this metadata must treat the absent key as the normal case.
  EXPECT_EQ((*silent)->metadata.at("audio_index_status"), "not_applicable");
  auto voiced = indexing::get_workspace_media_index_asset(ws(), "talk.mp4");
  ASSERT_TRUE(voiced && *voiced);
  EXPECT_FALSE((*voiced)->metadata.contains("audio_index_status"));
  EXPECT_TRUE((*voiced)->peaks_json_path.has_value());

  // The silent clip's picture is indexed: its shots and their keyframes.
  auto shots = analysis::list_workspace_video_shots(ws(), "broll.mp4");
  ASSERT_TRUE(shots) << shots.error();
  // Stops the test on an empty list, since calling back() on it would be undefined.
  ASSERT_FALSE(shots->empty());
  // Leaves one second of slack against the clip's 12000 ms, so the exact end of the last shot does
  // not matter.
  EXPECT_GE(shots->back().end_ms, 11000) << "the shots cover the whole clip";
  auto vectors = workspace::resolve_workspace_vector_database_path(folder_);
  ASSERT_TRUE(vectors) << vectors.error();
  auto vector_db = db::connect_database(*vectors, db::DatabaseKind::Vector);
  ASSERT_TRUE(vector_db) << vector_db.error();
  // Keyframes live in the vector database, apart from the index asset; the asset's media_file_id
  // is the key that joins the two.
  auto keyframes =
      vector_db->query_one<std::int64_t>("SELECT COUNT(*) FROM keyframes WHERE video_id = ?", (*silent)->media_file_id);
  ASSERT_TRUE(keyframes) << keyframes.error();
  EXPECT_GT(*keyframes, 0);
}

// The runs share one workspace and build on each other, so each expected list holds the earlier
// results plus the new file, and the event counts are running totals. Moving a block changes the
// numbers after it.
TEST_F(WorkspaceIndexExecutorTest, ChoosesItsModeFromTheParameters) {
  stdfs::copy_file(media::testing::video_with_audio(), folder_ / "sub" / "inner.mp4");
  stdfs::copy_file(media::testing::video_with_audio(), folder_ / "top.mp4");
  stdfs::copy_file(media::testing::audio_wav(), folder_ / "talk.wav");
  stdfs::copy_file(media::testing::truncated_video(), folder_ / "broken.mp4");

  // A folder: only its own videos.
  const auto folder = enqueue_index("sub", false);
  ASSERT_EQ(final_status(folder), "completed") << row(folder).error_message.value_or("");
  // top.mp4 and broken.mp4 lie outside the folder. A run that strayed there would list the first
  // and try the second.
  EXPECT_EQ(indexed(), std::vector<std::string>{"sub/inner.mp4"});
  // One sound file in full, one video lightweight.
  const auto file = enqueue_index("talk.wav", false);
  // A sound file named directly is indexed, although a run over the whole workspace passes it by.
  ASSERT_EQ(final_status(file), "completed") << row(file).error_message.value_or("");
  const auto light = enqueue_index("top.mp4", true);
  ASSERT_EQ(final_status(light), "completed") << row(light).error_message.value_or("");
  EXPECT_EQ(indexed(), (std::vector<std::string>{"sub/inner.mp4", "talk.wav", "top.mp4"}));
  auto asset = indexing::get_workspace_media_index_asset(ws(), "top.mp4");
  ASSERT_TRUE(asset && *asset);
  // The lightweight mode leaves its own status, so such an asset can be told from one with a full
  // index, which reads "completed".
  EXPECT_EQ((*asset)->metadata.at("index_status"), "lightweight_completed");
  EXPECT_EQ(events_->named("task-execution-completed").size(), 3u);
  // The watcher's file removed or renamed away before its run: nothing of the user's failed.
  const auto gone = enqueue_index("sub/gone.mp4", true);
  ASSERT_EQ(final_status(gone), "completed") << row(gone).error_message.value_or("");
  EXPECT_EQ(events_->named("task-execution-completed").size(), 4u);

  // A one-file run whose file fails is a failed execution, in both modes, with the file's text.
  const auto full_broken = enqueue_index("broken.mp4", false);
  // Both runs are queued before either result is read. The check of failed[1] below expects the
  // events in queue order, full run first and lightweight run second.
  const auto light_broken = enqueue_index("broken.mp4", true);
  EXPECT_EQ(final_status(full_broken), "failed");
  EXPECT_EQ(final_status(light_broken), "failed");
  EXPECT_FALSE(row(light_broken).error_message.value_or("").empty());
  const auto failed = events_->named("task-execution-failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[1]["errorMessage"], row(light_broken).error_message.value_or(""));

  // Failures before the work starts end the run without an event.
  struct Refusal {
    // No value here means a row stored without parameters, which is a different case from
    // parameters that lack a field.
    std::optional<std::string> parameters;
    std::string error;
  };
  const std::vector<Refusal> refusals{
      {std::nullopt, i18n::lookup_message("rust.task.error.parameters_missing")},
      {R"({"workspaceId":)" + std::to_string(ws()) + R"(,"lightweight":true})",
       i18n::lookup_message("rust.index.error.lightweight_file_path_required")},
  };
  for (const auto& refusal : refusals) {
    const auto refused = enqueue(std::string(WORKSPACE_INDEX_TASK_TYPE), refusal.parameters);
    EXPECT_EQ(final_status(refused), "failed");
    EXPECT_EQ(row(refused).error_message, refusal.error);
  }
  // A folder that leads out of the workspace.
  stdfs::create_directories(root() / "elsewhere");
  // The folder was created just before, so the refusal comes from its place outside the workspace
  // and not from its absence. The message shows the resolved path, without the "..".
  const auto outside = enqueue_index("../elsewhere", false);
  EXPECT_EQ(final_status(outside), "failed");
  EXPECT_EQ(row(outside).error_message,
            i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", (root() / "elsewhere").string()}}));
  // Two from broken.mp4 and one from the outside folder make three; the two refusals in the loop
  // added none.
  EXPECT_EQ(events_->named("task-execution-failed").size(), 3u);
}

// Stopping is cooperative: the abort is requested from inside a progress update and the run ends
// at a later report. With two videos in the batch there is still work left when the request
// arrives.
TEST_F(WorkspaceIndexExecutorTest, AnAbortDuringABatchEndsItAtTheNextReport) {
  stdfs::copy_file(media::testing::video_with_audio(), folder_ / "a.mp4");
  stdfs::copy_file(media::testing::video_with_audio(), folder_ / "b.mp4");
  // Atomic because the update callback may read it on another thread than the one that stores it
  // here.
  std::atomic<std::int64_t> id{0};
  events_->on_update = [&](const nlohmann::json& update) {
    // An update at progress 0 is let through, so the abort falls into the batch and not before it.
    // Later updates may ask again, so the result is ignored.
    if (update["progress"].get<double>() > 0) (void)queue_->abort_execution(id.load());
  };
  id = enqueue_index(std::nullopt, false);
  ASSERT_EQ(final_status(id), "aborted");
  const auto failed = events_->named("task-execution-failed");
  // An abort is announced by the failed event with a fixed marker as its text, although the row's
  // status is "aborted" and not "failed".
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["errorMessage"], "__task_execution_aborted__");
  EXPECT_TRUE(events_->named("task-execution-completed").empty());
  // Neither video may stay listed, including the one being worked on when the abort came.
  EXPECT_TRUE(indexed().empty());
}

TEST_F(WorkspaceIndexExecutorTest, AVideoCopiedIntoAWatchedWorkspaceIsIndexed) {
  // The watcher's rows name their workspace, so they go to the queue of the application database
  // that registers it, as at start-up.
  tasks::TaskQueueConfig config;
  config.database_path = db::app_database_path();
  auto app_queue = tasks::init_task_queue(config);
  ASSERT_TRUE(app_queue) << app_queue.error();
  // Shared ownership lets the watcher's callback hold the queue as well, so it stays alive as long
  // as either side needs it.
  std::shared_ptr<tasks::TaskQueue> queue = std::move(*app_queue);
  // The fixture registered the executor on queue_ alone; this second queue needs its own
  // registration before a row arrives.
  register_workspace_index_executor(*queue, events_);
  files::DirectoryWatcherState watcher(
      events_,
      [queue](std::int32_t workspace_id, std::string_view task_type, std::string_view engine_name,
              const std::string& parameters_json) -> Status {
        // The views are copied into strings, because the stored request must not depend on the
        // caller's buffers.
        auto id = queue->enqueue_task_execution({.project_space_id = workspace_id,
                                                 .task_type = std::string(task_type),
                                                 .engine_name = std::string(engine_name),
                                                 .parameters_json = parameters_json});
        if (!id) return failure(id.error());
        return {};
      },
      std::chrono::milliseconds(100));
  // Watching starts before the file arrives, so the run is caused by the change and not by an
  // existing file.
  ASSERT_TRUE(watcher.start_workspace_watcher(ws(), folder_));
  // Written elsewhere and moved in whole, as a finished copy arrives.
  stdfs::copy_file(media::testing::video_with_audio(), scratch_ / "new.mp4");
  // Both directories lie under root(), so this is a plain rename: the file appears under its final
  // name with its full content.
  stdfs::rename(scratch_ / "new.mp4", folder_ / "sub" / "new.mp4");

  // Queued once the copy has been quiet, then run to its end.
  const auto until = std::chrono::steady_clock::now() + tasks::testing::PATIENCE;
  std::optional<tasks::TaskExecution> done;
  // Polls against a steady clock, which a change of the system time cannot move. The loop ends at
  // the first index row that is neither pending nor running, whatever its outcome.
  while (!done && std::chrono::steady_clock::now() < until) {
    auto rows = queue->list_executions();
    ASSERT_TRUE(rows) << rows.error();
    for (const auto& r : *rows)
      if (r.task_type == "workspace_index" && r.status != tasks::TaskStatus::Pending &&
          r.status != tasks::TaskStatus::Running)
        done = r;
    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopped before the checks, so the watcher is also shut down when the wait ran out and the next
  // line ends the test.
  watcher.stop_all();
  ASSERT_TRUE(done) << "no execution ended";
  EXPECT_EQ(done->status, tasks::TaskStatus::Completed) << done->error_message.value_or("");
  EXPECT_EQ(done->engine_name, "workspace-indexer");
  // Compared as text, which fixes the key order, the forward slash in the path and the lightweight
  // mode that the watcher asks for.
  EXPECT_EQ(done->parameters_json.value_or(""),
            R"({"workspaceId":)" + std::to_string(ws()) + R"(,"relativePath":"sub/new.mp4","lightweight":true})");
  EXPECT_EQ(indexed(), std::vector<std::string>{"sub/new.mp4"});
}

}  // namespace
}  // namespace tamrix::jobs
