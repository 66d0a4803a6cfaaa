/*
 * Covers the progress events sent while media files are indexed, from the percentage and JSON text
 * up to the sinks that send them, and how stored settings become the values for a run. A file sink
 * adds its own steps to a base and reads the run's shared counters through a pointer at each
 * report. The analysis sink feeds a file sink, and the emitting function passes events on to a
 * recording sink. The counters and sinks therefore have to outlive whatever reports through them.
 */
#include "media/index_progress.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "media/indexing_settings.hpp"
#include "records/record.hpp"
#include "testing/recording_sink.hpp"

namespace tamrix::media {
namespace {

TEST(IndexProgress, Percentages) {
  struct Case {
    std::int32_t completed, total, percent;
  } cases[] = {{5, 0, 0}, {0, -3, 0}, {1, 8, 13}, {1, 3, 33}, {2, 3, 67}, {9, 8, 100}, {-1, 8, 0}, {8, 8, 100}};
  for (const Case& c : cases) {
    // The counts list the total before the completed steps, the reverse of the order in Case. A
    // half rounds up, so 1 of 8 is 12.5 and gives 13. Results stay within 0 to 100, and a total of
    // zero or less gives 0 without dividing.
    const auto e = make_index_progress(1, PHASE_COMPLETED, {1, 1, 0, c.total, c.completed}, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt);
    EXPECT_EQ(e.progress_percent, c.percent) << c.completed << "/" << c.total;
  }
}

TEST(IndexProgress, EveryKeyIsWrittenNullsIncluded) {
  const auto e =
      make_index_progress(3, PHASE_STARTED, {2, 0, 0, 214, 0}, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  // The comparison is on exact text, so key order matters as well as the nulls written for empty
  // fields.
  EXPECT_EQ(records::write_text(e),
            R"({"workspaceId":3,"phase":"started","discoveredCount":2,"indexedCount":0,"failedCount":0,)"
            R"("totalSteps":214,"completedSteps":0,"progressPercent":0,"currentFilePath":null,)"
            R"("currentMediaType":null,"currentStepLabel":null,"message":null})");
}

TEST(IndexProgress, StepWeights) {
  // The switches are video understanding, sound events and speaker emotions, in that order. A
  // video starts at 107 and an audio file at 6; the first switch adds 24 for videos only, and each
  // of the others adds 100, so a full video is 107 + 24 + 200 = 331. The type is matched by exact
  // case, so "Video" weighs the same as audio.
  struct Case {
    const char* type;
    IndexSwitches switches;
    std::int32_t weight;
  } cases[] = {
      {"video", {false, false, false}, 107}, {"video", {true, false, false}, 131}, {"video", {true, true, true}, 331},
      {"audio", {true, false, false}, 6},    {"audio", {false, true, false}, 106}, {"audio", {false, true, true}, 206},
      {"Video", {true, false, false}, 6},    {"VIDEO", {true, true, false}, 106},
  };
  for (const Case& c : cases) EXPECT_EQ(index_step_weight(c.type, c.switches), c.weight) << c.type;
}

TEST(IndexProgress, BatchSinkReadsCountersAndCapsAtTheFileWeight) {
  std::vector<WorkspaceIndexProgressEvent> sent;
  IndexCounts run{3, 1, 1, 300, 0};
  // The file starts at step 200 and weighs 100: a report of 10 gives 210, and a report of 500 is
  // cut to 100 and gives 300.
  FileProgressSink sink({7, &run, 200, 100, "/ws/c.mp4", "video"}, [&](const WorkspaceIndexProgressEvent& e) -> Status {
    sent.push_back(e);
    return {};
  });
  ASSERT_TRUE(sink.report(10, "probed"));
  run.failed = 2;  // the driver's counts as they stand at the next report
  ASSERT_TRUE(sink.report(500, "done"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].phase, "file_progress");
  EXPECT_EQ(sent[0].completed_steps, 210);
  EXPECT_EQ(sent[0].current_step_label, "probed");
  EXPECT_EQ(sent[0].current_file_path, "/ws/c.mp4");
  EXPECT_EQ(sent[0].current_media_type, "video");
  EXPECT_EQ(sent[0].message, std::nullopt);
  EXPECT_EQ(sent[1].completed_steps, 300) << "never more than the file's own weight";
  EXPECT_EQ(sent[1].failed_count, 2);
  EXPECT_EQ(sent[1].progress_percent, 100);

  std::vector<WorkspaceIndexProgressEvent> single;
  // A single file has no batch around it, so its weight of 6 is also the total, and 3 steps make
  // 50 percent.
  auto one = single_file_progress_sink(7, 6, "a.wav", "audio", [&](const WorkspaceIndexProgressEvent& e) -> Status {
    single.push_back(e);
    return {};
  });
  ASSERT_TRUE(one.report(3, "x"));
  EXPECT_EQ(single.at(0).discovered_count, 1);
  EXPECT_EQ(single.at(0).total_steps, 6);
  EXPECT_EQ(single.at(0).progress_percent, 50);
}

TEST(IndexProgress, AnalysisSinkKeepsTheFirstFailure) {
  int sends = 0;
  IndexCounts run{1, 0, 0, 206, 0};
  FileProgressSink file({1, &run, 0, 206, "a.wav", "audio"}, [&](const WorkspaceIndexProgressEvent& e) -> Status {
    ++sends;
    // The first report stays under the limit and the second reaches it. The third must not be sent
    // at all, which is why sends ends at 2.
    if (e.completed_steps >= 60) return failure("__task_execution_aborted__");
    return {};
  });
  AnalysisProgressSink analysis(file, 6);
  analysis.report("10%", 10);
  analysis.report("60%", 60);
  analysis.report("90%", 90);
  EXPECT_EQ(sends, 2);
  // The error is kept in the sink, so the caller has to ask failure() once the analysis is over.
  EXPECT_EQ(analysis.failure(), "__task_execution_aborted__");
}

TEST(IndexProgress, EmittingSinkNamesTheEventAndWrapsFailures) {
  tamrix::testing::RecordingSink sink;
  auto send = emit_index_progress(sink);
  IndexCounts run{1, 0, 0, 4, 0};
  ASSERT_TRUE(report_lightweight_step(2, run, 4, "a.mp4", 2, LIGHTWEIGHT_STEPS[1], send));
  ASSERT_FALSE(sink.events().empty());
  const auto [event, payload] = sink.events().back();
  EXPECT_EQ(event, "workspace-index-progress");
  EXPECT_NE(payload.find(R"("phase":"lightweight_indexing")"), std::string::npos) << payload;
  // 4 steps before this file plus step 2 within it make 6.
  EXPECT_NE(payload.find(R"("completedSteps":6)"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("currentStepLabel":"prepare_audio","message":null)"), std::string::npos) << payload;

  // The sending function was made before this change and still sees it, so it refers to the sink
  // and does not hold a copy.
  sink.refuse = "loop ended";
  auto st = send(make_index_progress(1, PHASE_STARTED, {}, {}, {}, {}, {}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "Failed to emit workspace index progress event: loop ended");
}

TEST(IndexingSettings, ReadOnceIntoTheRunsValues) {
  // Only real JSON booleans change a switch: 1 and "false" leave the defaults, as does a stored
  // value that is not an object. The mode has to be exactly "precise" to clear the second value;
  // "Precise " keeps 10.
  struct Case {
    const char* stored;  // nullptr: no key
    IndexingRunSettings expected;
  } cases[] = {
      {nullptr, {{true, false, true}, 10}},
      {"[1,2]", {{true, false, true}, 10}},
      {R"({"autoVideoUnderstanding":false})", {{false, false, true}, 10}},
      {R"({"autoAnalyzeSoundEvents":1,"autoRecognizeSpeakerEmotions":"false"})", {{true, false, true}, 10}},
      {R"({"autoAnalyzeSoundEvents":true,"autoRecognizeSpeakerEmotions":false})", {{true, true, false}, 10}},
      {R"({"sceneDetectionMode":"precise"})", {{true, false, true}, std::nullopt}},
      {R"({"sceneDetectionMode":"Precise "})", {{true, false, true}, 10}},
  };
  for (const Case& c : cases) {
    // Left empty when the key is absent, which is a different case from a key that holds unusable
    // JSON.
    std::optional<nlohmann::json> stored;
    if (c.stored) stored = nlohmann::json::parse(c.stored);
    EXPECT_EQ(indexing_run_settings(settings::indexing_settings_from(stored)), c.expected)
        << (c.stored ? c.stored : "-");
  }
}

}  // namespace
}  // namespace tamrix::media
