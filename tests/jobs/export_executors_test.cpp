// The export executors on a real queue, a real database and real ffmpeg: outcomes, events, abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jobs/export_executors.hpp"
#include "jobs/task_parameters.hpp"
#include "records/record.hpp"
#include "testing/export_fixtures.hpp"
#include "testing/job_events.hpp"
#include "testing/task_queue_fixture.hpp"

namespace tamrix::jobs {
namespace {

namespace stdfs = std::filesystem;

using Events = testing::JobEvents;

// The event recorder is shared between the executors and the tests, so one test can check both the
// stored task row and the events sent for it.
class ExportExecutorsTest : public tasks::testing::QueueTest {
 protected:
  // The base set-up has to run first because registration dereferences queue_. Registering here
  // means the executors are in place before a test enqueues anything.
  void SetUp() override {
    QueueTest::SetUp();
    register_export_executors(*queue_, events_);
  }
  // The single range runs from second 1 to second 2.5 of the source clip, so an export of it
  // should last 1.5 seconds.
  exporting::ExportMediaRequest media_request(const std::string& output) {
    return {exporting::testing::ten_second_clip().string(),
            (root() / output).string(),
            exporting::ExportMode::Highlight,
            {{"1", "2.5"}},
            std::nullopt,
            std::nullopt,
            "mp4"};
  }
  // Two one-second shots with a one-second gap between them. With merge set they are expected to
  // end up in one file named after "reel".
  exporting::ExportShotsRequest shots_request(bool merge) {
    return {exporting::testing::ten_second_clip().string(),
            (root() / "shots").string(),
            "reel",
            merge,
            {{0, 0, 1000}, {1, 2000, 3000}}};
  }
  // Raises the abort flag of the execution at its first progress report.
  void abort_at_first_report() {
    // The payload carries taskId as a string, hence the conversion back to a number. The hook
    // stays installed once set, so it also applies to later tasks in the same test.
    events_->on_update = [this](const nlohmann::json& payload) {
      (void)queue_->abort_execution(std::stoll(payload.at("taskId").get<std::string>()));
    };
  }
  // Shared ownership lets a test set on_update after SetUp has already handed the recorder to the
  // executors.
  std::shared_ptr<Events> events_ = std::make_shared<Events>();
};

// The composition task uses the same parameter struct as the transcript selection export, so the
// event has to report the type that was enqueued.
TEST_F(ExportExecutorsTest, MediaExportCompletesWithItsOwnTaskType) {
  const auto request = media_request("composed.mp4");
  const std::int64_t id =
      enqueue("clip_composition", records::write_text(TranscriptSelectionExportTaskParameters{7, request}));
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  // Both sides are compared as text. nlohmann::json sorts object keys by default, so the order
  // written here doesn't matter, but an extra or missing key fails the test.
  const nlohmann::json expected = {{"format", "mp4"},
                                   {"mediaFilePath", request.media_file_path},
                                   {"outputFilePath", *request.output_file_path},
                                   {"workspaceId", 7}};
  EXPECT_EQ(row(id).result_json, expected.dump());
  EXPECT_NEAR(exporting::testing::duration_seconds(*request.output_file_path), 1.5, 0.1);
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1u);
  // The null fields are part of the contract: leaving relativePath or outcome out of the payload
  // would change the dumped text.
  EXPECT_EQ(completed[0].dump(), nlohmann::json({{"taskId", std::to_string(id)},
                                                 {"taskType", "clip_composition"},
                                                 {"workspaceId", 7},
                                                 {"mediaFilePath", request.media_file_path},
                                                 {"relativePath", nullptr},
                                                 {"outcome", nullptr}})
                                     .dump());
  EXPECT_FALSE(events_->named("task-execution-updated").empty());
}

TEST_F(ExportExecutorsTest, AbortedMediaExportFailsWithTheMarkerAndWritesNothing) {
  // The hook must be in place before the task is enqueued, otherwise the first report could pass
  // without an abort.
  abort_at_first_report();
  const auto request = media_request("aborted.mp4");
  const std::int64_t id =
      enqueue("transcript_selection_export", records::write_text(TranscriptSelectionExportTaskParameters{7, request}));
  EXPECT_EQ(final_status(id), "aborted");
  // An aborted media export ends with row status "aborted" yet still sends one failed event, whose
  // message is the abort marker.
  const auto failed = events_->named("task-execution-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].at("errorMessage"), "__task_execution_aborted__");
  EXPECT_FALSE(stdfs::exists(*request.output_file_path));
}

TEST_F(ExportExecutorsTest, MultipleClipExportMergedAndAborted) {
  const std::int64_t merged =
      enqueue("clip_multiple_export", records::write_text(MultipleClipExportTaskParameters{3, shots_request(true)}));
  ASSERT_EQ(final_status(merged), "completed") << row(merged).error_message.value_or("");
  const auto result = nlohmann::json::parse(*row(merged).result_json);
  EXPECT_EQ(result.at("outputFilePaths"), nlohmann::json::array({(root() / "shots" / "reel.mp4").string()}));
  EXPECT_EQ(result.at("workspaceId"), 3);
  ASSERT_EQ(events_->named("task-execution-completed").size(), 1u);

  // Installed only after the merged run has finished, so that run can't be aborted by it.
  abort_at_first_report();
  const std::int64_t aborted =
      enqueue("clip_multiple_export", records::write_text(MultipleClipExportTaskParameters{3, shots_request(false)}));
  EXPECT_EQ(final_status(aborted), "aborted");
  // Unlike the media export, an aborted multiple clip export sends no failed event. The recorder
  // still holds the first run's events, so the completed count stays at 1.
  EXPECT_TRUE(events_->named("task-execution-failed").empty());
  EXPECT_EQ(events_->named("task-execution-completed").size(), 1u);
}

TEST_F(ExportExecutorsTest, UnreadableParametersFailTheExecution) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"transcript_selection_export", std::nullopt},
      {"clip_multiple_export", std::nullopt},
      {"clip_composition", R"({"workspaceId":1})"},
  };
  for (const auto& [type, parameters] : cases) {
    const std::int64_t id = enqueue(type, parameters);
    ASSERT_EQ(final_status(id), "failed") << type;
    const std::string error = row(id).error_message.value_or("");
    // Whether parameters were given selects the check: missing ones must match the whole message,
    // invalid ones only its prefix, since the rest depends on the parsing error.
    EXPECT_TRUE(parameters ? error.starts_with("Task parameters are invalid: ")
                           : error == "Task parameters are missing.")
        << type << ": " << error;
  }
}

}  // namespace
}  // namespace tamrix::jobs
