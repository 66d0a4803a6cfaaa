// The vectorisation's reports as file steps, and the stage tracker's warning when a run stops early.
#include "indexing/vectorization_progress.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "i18n/messages.hpp"

namespace tamrix::indexing {
namespace {

using Stage = VideoVectorizationStage;

// Collects the events that get through the sink. The callback built in sink() captures this object
// by pointer, so a Recorder has to outlive the sinks made from it.
struct Recorder {
  std::vector<events::WorkspaceIndexProgressEvent> events;
  media::FileProgressSink sink(std::int32_t weight, std::optional<std::string> refusal = std::nullopt) {
    return media::single_file_progress_sink(3, weight, "/ws/clip.mp4", "video",
                                            [this, refusal](const events::WorkspaceIndexProgressEvent& e) -> Status {
                                              // A refusal returns before the event is stored, so a
                                              // refusing recorder keeps its list empty and the
                                              // caller sees only the error text.
                                              if (refusal) return failure(*refusal);
                                              events.push_back(e);
                                              return {};
                                            });
  }
};

TEST(VectorizationProgress, ReportsStageStepsWithTheirLabels) {
  struct Case {
    std::int32_t weight;
    VideoVectorizationProgress report;
    std::int32_t step;
    std::string label_key;
  };
  // The expected step is the report's last number plus 5, capped at the weight: 41 gives 46 of
  // 107, while 100 gives 105 of 107 but only 50 when the weight is 50. Completed has no label of
  // its own here and reuses the one for embedding frames.
  const std::vector<Case> cases = {
      {107, {Stage::DetectingScenes, 0, std::nullopt, 0}, 5, "rust.index.progress.detecting_video_scene_cuts"},
      {107, {Stage::ExtractingFrames, 3, 9, 41}, 46, "rust.index.progress.extracting_video_scene_frames"},
      {107, {Stage::SavingFrames, 1, 2, 60}, 65, "rust.index.progress.saving_video_scene_frames"},
      {107, {Stage::LoadingImageModel, 0, 1, 70}, 75, "rust.index.progress.loading_clip_image_model"},
      {107, {Stage::EmbeddingFrames, 2, 4, 90}, 95, "rust.index.progress.embedding_video_scene_frames"},
      {107, {Stage::Completed, 1, 1, 100}, 105, "rust.index.progress.embedding_video_scene_frames"},
      {50, {Stage::Completed, 1, 1, 100}, 50, "rust.index.progress.embedding_video_scene_frames"},
  };
  for (const Case& c : cases) {
    Recorder seen;
    const auto sink = seen.sink(c.weight);
    VideoVectorizationStageTracker tracker("/ws/clip.mp4");
    const auto report = report_video_vectorization_progress(sink, tracker);
    ASSERT_TRUE(report(c.report));
    // Finishing before the tracker leaves scope keeps its early-stop warning out of the test
    // output.
    tracker.finish();
    ASSERT_EQ(seen.events.size(), 1U);
    EXPECT_EQ(seen.events[0].completed_steps, c.step) << c.label_key;
    EXPECT_EQ(seen.events[0].total_steps, c.weight);
    EXPECT_EQ(seen.events[0].current_step_label, i18n::lookup_message(c.label_key));
    EXPECT_EQ(seen.events[0].phase, "file_progress");
  }

  // When the sink refuses, its error comes back through the report unchanged, which is how an
  // abort reaches the running work. The tracker has moved to the reported stage all the same, so a
  // later warning can name the stage where the run was cut off.
  Recorder refused;
  const auto sink = refused.sink(107, "__task_execution_aborted__");
  VideoVectorizationStageTracker tracker("/ws/clip.mp4");
  const auto report = report_video_vectorization_progress(sink, tracker);
  const auto st = report({Stage::DetectingScenes, 0, std::nullopt, 0});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "__task_execution_aborted__");
  EXPECT_EQ(tracker.current_stage(), Stage::DetectingScenes);
  tracker.finish();
}

TEST(VectorizationProgress, WarnsOnlyForARunThatStoppedEarly) {
  // Runs one tracker's whole life under captured stdout. The inner block matters: the warning is
  // written when the tracker is destroyed, so that must happen before the captured text is
  // fetched.
  const auto released = [](const std::function<void(VideoVectorizationStageTracker&)>& use) {
    ::testing::internal::CaptureStdout();
    {
      VideoVectorizationStageTracker tracker("/ws/clip.mp4");
      use(tracker);
    }
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  };
  // Two stages are logged and the warning must name the later one. The match ends at
  // "stage_elapsed_ms=" because the time that follows differs from run to run.
  const auto stopped = released([](auto& t) {
    t.log_stage({Stage::DetectingScenes, 1, 1, 10});
    t.log_stage({Stage::ExtractingFrames, 0, 5, 20});
  });
  EXPECT_NE(stopped.find("Video vectorization stopped before completion: stage=Some(ExtractingFrames), "
                         "file=/ws/clip.mp4, stage_elapsed_ms="),
            std::string::npos)
      << stopped;
  // A tracker that never saw a stage still warns, with None in place of the stage.
  const auto never = released([](auto&) {});
  EXPECT_NE(never.find("stopped before completion: stage=None, file=/ws/clip.mp4"), std::string::npos) << never;
  const auto finished = released([](auto& t) {
    t.log_stage({Stage::Completed, 1, 1, 100});
    t.finish();
  });
  EXPECT_EQ(finished.find("stopped before completion"), std::string::npos) << finished;
}

}  // namespace
}  // namespace tamrix::indexing
