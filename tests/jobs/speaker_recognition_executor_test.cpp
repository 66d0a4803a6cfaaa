// The speaker recognition executor on a real queue, a real workspace database with a saved
// transcript, and speech of two espeak-ng voices: outcome, stored speakers, events and abort.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "jobs/speaker_recognition_executor.hpp"
#include "jobs/task_parameters.hpp"
#include "records/record.hpp"
#include "testing/task_queue_fixture.hpp"
#include "testing/voices.hpp"
#include "testing/workspace_executor_fixture.hpp"
#include "testing/workspace_fixtures.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

// Points the executor at the speaker model and gives the tests a saved transcript to label.
// Recognition works on a transcript that already exists, so a test calls saved_conversation first
// and queues its task with the path that returns.
class SpeakerRecognitionExecutorTest : public testing::WorkspaceExecutorTest {
 protected:
  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    ::setenv("TAMRIX_SPEAKER_MODEL_PATH", speakers_test::wespeaker_model().c_str(), 1);
    register_speaker_recognition_executor(*queue_, events_);
  }
  void TearDown() override {
    // The base finishes first, while the model path is still set.
    WorkspaceExecutorTest::TearDown();
    ::unsetenv("TAMRIX_SPEAKER_MODEL_PATH");
  }
  // Two voices taking turns, saved as a finished transcription of talk.wav.
  std::string saved_conversation() {
    const auto talk = speakers_test::converse(folder_, {{"en-us+Annie", "Editors cut the interview into short clips."},
                                                        {"en-us+Andy", "The quick brown fox jumps over the lazy dog."},
                                                        {"en-us+Annie", "Please send the timeline to the colour room."},
                                                        {"en-us+Andy", "Every camera recorded the whole morning."}});
    transcript::Transcript t;
    // The segments come from the generated speech itself, so their times match the moments at
    // which each voice talks.
    t.segments = talk.segments;
    auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
    EXPECT_TRUE(databases) << databases.error();
    auto saved = transcript::save_transcription_result(*databases, talk.wav.string(), t, "en");
    EXPECT_TRUE(saved) << saved.error();
    // The transcript is stored under this exact path, so the same text has to be used for queuing
    // the task and for loading the result.
    return talk.wav.string();
  }
  std::int64_t enqueue_for(const std::string& media) {
    return enqueue("speaker_recognition", records::write_text(SpeakerRecognitionTaskParameters{workspace_.id, media}));
  }
};

TEST_F(SpeakerRecognitionExecutorTest, LabelsTheStoredTranscriptAndCompletes) {
  const std::string media = saved_conversation();
  const std::int64_t id = enqueue_for(media);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, nlohmann::json({{"mediaFilePath", media}, {"workspaceId", workspace_.id}}).dump());

  auto stored = transcript::load_workspace_media_transcript(workspace_.id, media);
  ASSERT_TRUE(stored && *stored);
  // Kept as an ordered list, unlike a set, so the turns must alternate just as the voices do. A
  // segment without a label would appear as an empty optional and fail the comparison.
  std::vector<std::optional<std::string>> speakers;
  for (const auto& s : (*stored)->segments) speakers.push_back(s.speaker_name);
  EXPECT_EQ(speakers, (std::vector<std::optional<std::string>>{"speaker-1", "speaker-2", "speaker-1", "speaker-2"}));
  // The relabelled segments carry their subtitle vectors again (the save gave them new ids).
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  // Builds a list such as 5,6,7,8 for the query. Looking up the current ids means that vectors
  // left under the ids from before the relabelling would not be counted.
  std::string ids;
  for (const auto& s : (*stored)->segments) ids += (ids.empty() ? "" : ",") + std::to_string(s.id);
  EXPECT_EQ(workspace::testing::count(vectors, "SELECT COUNT(*) FROM subtitle_embeddings WHERE rowid IN (" + ids + ")"),
            4);

  const auto updates = events_->named("task-execution-updated");
  ASSERT_FALSE(updates.empty());
  // The updates cover the whole range here, from 0 to 1, and all of them report the task as
  // running; the end of the task is told by a separate event.
  EXPECT_EQ(updates.front().at("progress"), 0.0);
  EXPECT_EQ(updates.back().at("progress"), 1.0);
  for (const auto& u : updates) EXPECT_EQ(u.at("status"), "running");
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  // Comparing the whole text also catches an extra or missing field. The task id is sent as text
  // while the workspace id stays a number, and fields that do not apply are present as null. The
  // JSON object sorts its keys, so the order written here does not matter.
  EXPECT_EQ(completed[0].dump(), nlohmann::json({{"taskId", std::to_string(id)},
                                                 {"taskType", "speaker_recognition"},
                                                 {"workspaceId", workspace_.id},
                                                 {"mediaFilePath", media},
                                                 {"relativePath", nullptr},
                                                 {"outcome", nullptr}})
                                     .dump());
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
}

// The vector database refuses the relabelled segments' vectors: the labels stand, the task completes
// with its note, and the segments wait marked for their vectors.
TEST_F(SpeakerRecognitionExecutorTest, VectorsTheDatabaseRefusesLeaveTheTaskCompletedWithItsNote) {
  const std::string media = saved_conversation();
  auto vectors = workspace::testing::open_or_die(db::vector_database_path(folder_));
  // Set after the conversation is saved, so the refusal meets the vectors of the recognition run
  // and not the first save.
  workspace::testing::refuse_subtitle_vectors(vectors);
  const std::int64_t id = enqueue_for(media);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  EXPECT_EQ(row(id).result_json, workspace::testing::saved_with_search_note(media, workspace_.id));
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  auto conn = workspace::testing::open_or_die(db::workspace_database_path(folder_));
  // All four segments have text, so each one waits for its vector. The next check shows that the
  // labels were kept all the same: no segment is without a speaker.
  EXPECT_EQ(workspace::testing::count(conn, "SELECT COUNT(*) FROM subtitle_vector_refresh"), 4);
  EXPECT_EQ(workspace::testing::count(conn, "SELECT COUNT(*) FROM transcript_segments WHERE speaker_id IS NULL"), 0);
}

TEST_F(SpeakerRecognitionExecutorTest, FailuresBeforeRecognitionSendNoEvent) {
  // A readable recording that was never transcribed, so the second case fails for want of a
  // transcript and not for want of a file.
  const auto untranscribed = folder_ / "silent.wav";
  speakers_test::write_wav(untranscribed, std::vector<float>(16000, 0.0F));
  struct Case {
    std::optional<std::string> parameters;
    std::string error;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Task parameters are missing"},
      {records::write_text(SpeakerRecognitionTaskParameters{workspace_.id, untranscribed.string()}),
       "Please run local transcription before speaker recognition"},
  };
  // The reason for the failure is found on the row alone. The checks after the loop cover both
  // cases together: neither a failed nor a completed event may have been sent.
  for (const auto& c : cases) {
    const std::int64_t id = enqueue("speaker_recognition", c.parameters);
    ASSERT_EQ(final_status(id), "failed");
    EXPECT_EQ(row(id).error_message, c.error);
  }
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  EXPECT_TRUE(events_->named("task-execution-completed").empty());
}

TEST_F(SpeakerRecognitionExecutorTest, AbortWhileRecognisingEndsAborted) {
  const std::string media = saved_conversation();
  std::int64_t id = 0;
  // Installed before the task is queued, since updates can begin as soon as the run does. It
  // captures id by reference and so reads the value current at each call. An update shows that the
  // run is under way, which places the abort inside the work; the answer is ignored because later
  // updates ask again.
  events_->on_update = [&](const nlohmann::json&) { (void)queue_->abort_execution(id); };
  id = enqueue_for(media);
  // The abort must end as its own status, not as a failure, and the checks below expect no closing
  // event of either kind.
  ASSERT_EQ(final_status(id), "aborted") << row(id).error_message.value_or("");
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  EXPECT_TRUE(events_->named("task-execution-completed").empty());
}

}  // namespace
}  // namespace tamrix::jobs
