// The shot visual understanding executor on a real queue, real workspace and vector databases, and
// the embedding kit's describer with a scripted back-end: outcome, stored shots, events, refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "jobs/shot_understanding_executor.hpp"
#include "jobs/task_parameters.hpp"
#include "platform/embedkit/image_vision_language.hpp"
#include "records/record.hpp"
#include "support/image.hpp"
#include "testing/workspace_executor_fixture.hpp"
#include "workspace/media_files.hpp"
#include "workspace/video_shots.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::jobs {
namespace {

// Stands in for the model by giving the same well-formed answer to every request. It returns a
// value and leaves the error text alone, so a description cannot fail here and the outcome depends
// on the shots and their frames.
class ReplyEveryTime final : public embedkit::VisionLanguageBackend {
 public:
  std::optional<std::string> describe(const embedkit::DescribeRequest&, std::string&) override {
    return R"({"summary":"一张红色的桌子","scene":"office","primary_action":"静止","shot_size":"wide","ocr_text":""})";
  }
};

class ShotUnderstandingExecutorTest : public testing::WorkspaceExecutorTest {
 protected:
  void SetUp() override {
    WorkspaceExecutorTest::SetUp();
    // The two files hold only placeholder text. They need to exist beside each other for the model
    // lookup, while the describing itself goes to the scripted back-end set below.
    model_ = root() / "LFM2.5-VL-3B-Q4_K_M.gguf";
    std::ofstream(model_) << "weights";
    std::ofstream(root() / "mmproj-LFM2.5-VL-3B-Q8_0.gguf") << "projector";
    ::setenv("TAMRIX_LFM25VL_MODEL", model_.c_str(), 1);
    embedkit::set_vision_language_backend(std::make_shared<ReplyEveryTime>());
    register_shot_visual_understanding_executor(*queue_, events_);
  }
  void TearDown() override {
    // The base is taken down first, so the model path and the back-end stay in place until it has
    // finished. Both live outside the fixture and would otherwise carry over into the next test.
    WorkspaceExecutorTest::TearDown();
    ::unsetenv("TAMRIX_LFM25VL_MODEL");
    embedkit::set_vision_language_backend(nullptr);
  }
  // clip.mp4 indexed with three shots, the middle one without keyframes.
  std::int64_t indexed_clip() {
    auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
    EXPECT_TRUE(databases) << databases.error();
    // The shots are stored under the id this returns, and the file must be registered under the
    // same relative path that the task later names.
    workspace::MediaFileUpsert media{workspace_.id, "clip.mp4", "clip.mp4", "mp4",  "video",
                                     std::nullopt,  10,         3000,       "scan", 1};
    auto id = workspace::upsert_media_file(databases->main(), media);
    EXPECT_TRUE(id) << id.error();
    const std::filesystem::path frame = folder_ / "frame.png";
    // The picture is 8 by 8 pixels with 3 bytes each, 192 bytes of one value. All keyframes point
    // at this one file.
    EXPECT_TRUE(image::write_png_file(frame, {8, 8, std::vector<std::uint8_t>(8 * 8 * 3, 90)}));
    auto vector = databases->vector();
    EXPECT_TRUE(vector);
    std::vector<workspace::ShotRow> shots;
    std::vector<workspace::KeyframeRow> keyframes;
    for (int i = 0; i < 3; ++i) {
      // Shots follow one another without gaps, with their bounds given in two units a thousand
      // apart: shot 1 runs from 1,000,000 to 2,000,000 and from 1000 to 2000. The last one ends at
      // 3000, the length given for the file above.
      shots.push_back({i, i * 1'000'000LL, (i + 1) * 1'000'000LL, i * 1000LL, (i + 1) * 1000LL, "scene"});
      // Shot 1 gets no keyframe, so there is nothing to show the describer for it. This is where
      // the skipped count of 1 and the updated count of 2 come from.
      if (i != 1)
        keyframes.push_back(
            {i, "segment-0-frame-0", i * 1'000'000LL, i * 1000LL, frame.string(), std::vector<float>(2048, 0.1F)});
    }
    EXPECT_TRUE(workspace::replace_video_embeddings(**vector, *id, shots, keyframes));
    return *id;
  }
  std::int64_t enqueue_for(const std::string& relative_path, analysis::ShotVisualAnalysisMode mode) {
    return enqueue("shot_visual_understanding",
                   records::write_text(ShotVisualUnderstandingTaskParameters{workspace_.id, relative_path, mode}));
  }

  std::filesystem::path model_;
};

TEST_F(ShotUnderstandingExecutorTest, UnderstandsEveryShotWithFramesAndCompletes) {
  const std::int64_t video = indexed_clip();
  const std::int64_t id = enqueue_for("clip.mp4", analysis::ShotVisualAnalysisMode::Light);
  ASSERT_EQ(final_status(id), "completed") << row(id).error_message.value_or("");
  // Compared as text, so the order of the keys and the absence of spaces matter as well as the
  // values.
  EXPECT_EQ(row(id).result_json,
            R"({"analysisMode":"light","relativePath":"clip.mp4","skippedCount":1,"updatedCount":2,"workspaceId":)" +
                std::to_string(workspace_.id) + "}");
  const auto completed = events_->named("task-execution-completed");
  ASSERT_EQ(completed.size(), 1U);
  EXPECT_EQ(completed[0]["taskType"], "shot_visual_understanding");
  EXPECT_EQ(completed[0]["relativePath"], "clip.mp4");
  EXPECT_FALSE(events_->named("task-execution-updated").empty());

  auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
  auto vector = databases->vector();
  // The shots are read back through the vector database, while the row count below looks at the
  // main one, so the result is checked in both places.
  const auto shots = *workspace::list_video_shots(**vector, video);
  EXPECT_EQ(shots[0].summary, "一张红色的桌子");
  EXPECT_EQ(shots[0].shot_size, "wide");
  // The shot without keyframes stays in the list but has no summary.
  EXPECT_FALSE(shots[1].summary);
  EXPECT_EQ(*databases->main().query_one<std::int64_t>("SELECT COUNT(*) FROM shot_understandings"), 2);
}

TEST_F(ShotUnderstandingExecutorTest, RefusesBadParametersAndFilesThatAreNotIndexed) {
  (void)indexed_clip();
  // clip.mp4 is indexed and this path is not, so the refusal concerns the file named and not an
  // empty workspace.
  const std::int64_t missing = enqueue_for("other.mp4", analysis::ShotVisualAnalysisMode::Deep);
  ASSERT_EQ(final_status(missing), "failed");
  EXPECT_EQ(row(missing).error_message, "Index this video before running visual understanding.")
      << row(missing).error_message.value_or("");
  // The JSON itself is readable; it fails because the workspace id is text where a number is
  // needed.
  const std::int64_t broken = enqueue("shot_visual_understanding", R"({"workspaceId":"x"})");
  ASSERT_EQ(final_status(broken), "failed");
  EXPECT_TRUE(row(broken).error_message->starts_with("Task parameters are invalid: ")) << *row(broken).error_message;

  ::unsetenv("TAMRIX_LFM25VL_MODEL");
  // With the variable cleared, an indexed file and valid parameters carry the run past the two
  // earlier refusals to the model lookup. The message names the expected file without a folder.
  const std::int64_t no_model = enqueue_for("clip.mp4", analysis::ShotVisualAnalysisMode::Deep);
  ASSERT_EQ(final_status(no_model), "failed");
  EXPECT_EQ(row(no_model).error_message, "LFM2.5-VL model not found: LFM2.5-VL-3B-Q4_K_M.gguf");
  ASSERT_EQ(events_->named("task-execution-failed").size(), 1U);  // only the run that got as far as the model
}

}  // namespace
}  // namespace tamrix::jobs
