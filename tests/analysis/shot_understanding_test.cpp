// Shot and video understanding through the embedding kit's describer with a scripted back-end of our
// own, and the shot understanding run on real workspace and vector databases.
#include "analysis/shot_understanding.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>

#include "analysis/shot_understanding_run.hpp"
#include "db/database.hpp"
#include "db/database_files.hpp"
#include "platform/embedkit/image_vision_language.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "testing/temp_folder.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::analysis {
namespace {

namespace stdfs = std::filesystem;

// Replies in order (the last one repeats); `before_reply` runs first on every request.
class ScriptedDescriber final : public embedkit::VisionLanguageBackend {
 public:
  explicit ScriptedDescriber(std::vector<std::string> replies) : replies_(std::move(replies)) {}
  // The lock covers the request log, the hook and the reply index, so concurrent calls each take
  // their own place in the script. The hook runs with the lock held and must not call describe on
  // the same object, since std::mutex is not recursive.
  std::optional<std::string> describe(const embedkit::DescribeRequest& request, std::string& error) override {
    const std::lock_guard lock(mutex_);
    requests.push_back({request.frames.size(), request.grammar.has_value(), request.max_tokens});
    // The request is logged first, so the hook receives a number that starts at 1.
    if (before_reply) before_reply(requests.size());
    // An empty script stands for a failing back-end. Returning here also keeps replies_.size() - 1
    // below from wrapping round.
    if (replies_.empty()) {
      error = "scripted failure";
      return std::nullopt;
    }
    // With four replies, calls one to four use indexes 0 to 3 and a fifth uses 3 again. With a
    // single reply the index is always 0.
    const std::size_t i = std::min(next_++, replies_.size() - 1);
    return replies_[i];
  }
  struct Seen {
    std::size_t frames;
    bool grammar;
    std::int32_t max_tokens;
  };
  // Read by the tests without the lock, so look at it once the call under test has returned.
  std::vector<Seen> requests;
  std::function<void(std::size_t)> before_reply;

 private:
  std::mutex mutex_;
  std::vector<std::string> replies_;
  std::size_t next_ = 0;
};

// Each field triggers a different clean-up: padding is trimmed, "Meeting Room" becomes
// meeting_room, the empty action becomes unknown, the Chinese shot size maps to medium, and the
// fenced OCR text is emptied.
const std::string GOOD_REPLY =
    R"({"summary":"  两个人在会议室里讨论  ","scene":"Meeting Room","primary_action":"","shot_size":"中景","ocr_text":"```json {}"})";

class Understanding : public tamrix::testing::TempFolderTest {
 protected:
  Understanding() : TempFolderTest("tamrix-understanding-") {}
  void SetUp() override {
    // The files below are written under root(), so a failure in the base set-up has to stop this
    // one as well.
    ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp());
    model_ = root() / "LFM2.5-VL-3B-Q4_K_M.gguf";
    // The model and projector hold placeholder words. They satisfy the file lookup, while the
    // answers come from the scripted back-end.
    std::ofstream(model_) << "weights";
    std::ofstream(root() / "mmproj-LFM2.5-VL-3B-Q8_0.gguf") << "projector";
    ::setenv("LFM25VL_MODEL", model_.c_str(), 1);
    for (int i = 0; i < 3; ++i) frames_.push_back(picture("frame" + std::to_string(i) + ".png", i));
  }
  void TearDown() override {
    ::unsetenv("LFM25VL_MODEL");
    // The back-end is set for the whole process, so it is cleared here to keep one test's script
    // out of the next.
    embedkit::set_vision_language_backend(nullptr);
  }
  stdfs::path picture(const std::string& name, int shade) {
    // A flat 32 by 18 RGB picture of 1728 bytes. Shades 0, 1 and 2 give byte values 40, 90 and
    // 140, so the three frames differ.
    image::RgbImage p{32, 18, std::vector<std::uint8_t>(32 * 18 * 3, static_cast<std::uint8_t>(40 + shade * 50))};
    const stdfs::path path = root() / name;
    EXPECT_TRUE(image::write_png_file(path, p));
    return path;
  }
  // Installs a new script in place of the previous one. The returned pointer shares ownership with
  // the kit, so a test can read the logged requests or set the hook afterwards.
  std::shared_ptr<ScriptedDescriber> script(std::vector<std::string> replies) {
    auto backend = std::make_shared<ScriptedDescriber>(std::move(replies));
    embedkit::set_vision_language_backend(backend);
    return backend;
  }
  stdfs::path model_;
  std::vector<stdfs::path> frames_;
};

TEST(UnderstandingRules, RequestsAndNormalisation) {
  const auto shot = shot_understanding_prompt();
  // The exact sizes pin the schema and the grammar, so any edit to either text that changes its
  // length fails here and has to be deliberate.
  EXPECT_EQ(shot.fields_yaml.size(), 1188U);
  ASSERT_TRUE(shot.json_grammar);
  EXPECT_EQ(shot.json_grammar->size(), 1082U);
  EXPECT_EQ(shot.threads, 0);
  EXPECT_EQ(shot.max_tokens, 512);
  // File requests carry no grammar, so their replies may arrive wrapped in fences or prose; the
  // file_reply_json checks below cover that.
  EXPECT_FALSE(file_understanding_options().json_grammar);

  const auto n = normalize_video_understanding({"  两个人在会议室里讨论  ", "Meeting Room", "", "中景", "```json"});
  EXPECT_EQ(n, (VideoUnderstanding{"两个人在会议室里讨论", "meeting_room", "unknown", "medium", ""}));
  // Text is first brought to code form, then matched against the codes and the aliases. "Close-Up"
  // becomes close_up directly, "medium shot" becomes medium_shot and reaches medium through its
  // alias, and "full body" matches neither, so it ends as unknown.
  const std::vector<std::pair<std::string, std::string>> sizes = {{"Close-Up", "close_up"},
                                                                  {"medium shot", "medium"},
                                                                  {"full body", "unknown"},
                                                                  {"中景", "medium"},
                                                                  {"closeup", "close_up"}};
  for (const auto& [text, code] : sizes)
    EXPECT_EQ(normalize_understanding_code(
                  text, shot_size_codes(),
                  {{"medium_shot", "medium"}, {"mediumshot", "medium"}, {"中景", "medium"}, {"closeup", "close_up"}}),
              code)
        << text;
  // "Travel" and "travel" collapse into one entry and "art", the fourth distinct category, is
  // absent from the result. The placeholder scene "unknown" is dropped instead of stored.
  const auto file =
      normalize_file_understanding({"", "vlog", {"Travel", "travel", "food", "nature", "art"}, {"unknown", "Beach"}});
  EXPECT_EQ(file, (FileVideoUnderstanding{"", "vlog", {"travel", "food", "nature"}, {"beach"}}));
  EXPECT_EQ(normalize_file_understanding({"", "sitcom", {}, {}}).content_type, "unknown");

  // The word summary alone does not condemn a text. Quoted JSON keys or the phrase "this json
  // object", in any case, empty it, and 60 letters are cut to 50.
  EXPECT_EQ(clean_understanding_text("the summary is short"), "the summary is short");
  EXPECT_EQ(clean_understanding_text("{\"summary\": 1, \"scene\": 2}"), "");
  EXPECT_EQ(clean_understanding_text("see THIS JSON OBJECT"), "");
  EXPECT_EQ(clean_understanding_text(std::string(60, 'a')), std::string(50, 'a'));
  EXPECT_FALSE(clean_optional_understanding_text(std::string("```")));
  EXPECT_FALSE(clean_optional_understanding_text(std::nullopt));

  // A fenced block gives its content and drops what follows the fence; prose around an object is
  // cut away to the braces. When the braces are in the wrong order there is no object to cut out,
  // and the trimmed text comes back unchanged.
  EXPECT_EQ(file_reply_json("```json\n{\"summary\":\"a\"}\n```\nmore"), "{\"summary\":\"a\"}");
  EXPECT_EQ(file_reply_json("Here: {\"a\":1} thanks"), "{\"a\":1}");
  EXPECT_EQ(file_reply_json(" } {"), "} {");
}

TEST_F(Understanding, ModelFilesAreFoundAndALoadWithoutARuntimeFails) {
  ::unsetenv("LFM25VL_MODEL");
  // Without the variable the model is looked up by its file name, which the temporary folder does
  // not satisfy.
  EXPECT_EQ(load_understanding_model(shot_understanding_prompt(), {}).error(),
            "LFM2.5-VL model not found: LFM2.5-VL-3B-Q4_K_M.gguf");
  ::setenv("LFM25VL_MODEL", model_.c_str(), 1);
  // Both files are found now, but no back-end is installed, so the failure moves on to loading.
  EXPECT_EQ(load_understanding_model(shot_understanding_prompt(), {}).error(),
            "Failed to load the LFM2.5-VL model at " + model_.string());
  // The blank schema is reported although loading would fail too, so the options are checked
  // before the load is tried.
  EXPECT_EQ(load_understanding_model({" ", std::nullopt, 0, 512}, {}).error(),
            "LFM2.5-VL requires a YAML field schema, non-negative threads, and positive max_tokens");
  // Removing the projector changes the error from a failed load to a missing file, so it is looked
  // up before loading.
  stdfs::remove(root() / "mmproj-LFM2.5-VL-3B-Q8_0.gguf");
  EXPECT_EQ(load_understanding_model(shot_understanding_prompt(), {}).error(),
            "LFM2.5-VL vision projector not found: mmproj-LFM2.5-VL-3B-Q8_0.gguf");
}

TEST_F(Understanding, ShotRepliesAreReadStrictlyAndNormalised) {
  // The replies are consumed in order by the four successful requests below: plain, fenced, null
  // summary, empty. Adding or moving a call that reaches the back-end shifts the ones after it.
  auto backend = script({GOOD_REPLY, "```json\n" + GOOD_REPLY + "\n```",
                         R"({"summary":null,"scene":"x","primary_action":"","shot_size":"","ocr_text":""})", ""});
  // Loading and understanding report into the same list, so the percentages below form one
  // continuous scale.
  std::vector<UnderstandingStep> steps;
  auto model =
      load_understanding_model(shot_understanding_prompt(), [&](const UnderstandingStep& s) { steps.push_back(s); });
  ASSERT_TRUE(model) << model.error();
  auto result = understand_shot(*model, frames_, [&](const UnderstandingStep& s) { steps.push_back(s); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      result->normalized_json,
      R"({"summary":"两个人在会议室里讨论","scene":"meeting_room","primary_action":"unknown","shot_size":"medium","ocr_text":""})");
  EXPECT_EQ(result->frame_count, 3U);
  EXPECT_EQ(backend->requests[0].frames, 3U);
  EXPECT_TRUE(backend->requests[0].grammar);
  std::vector<int> percents;
  for (const auto& s : steps) percents.push_back(s.percent);
  // The three frames share the stretch from 50 to 60: 50 + 10 × 1 / 3 gives 53, then 56, then 60
  // in whole numbers. The index 4 checked next is therefore the first frame.
  EXPECT_EQ(percents, (std::vector<int>{0, 10, 35, 50, 53, 56, 60, 60, 90, 94, 97, 100}));
  EXPECT_EQ(steps[4].message, "Loading key frame 1 / 3");

  // The JSON inside the fence is the same one accepted above, so it is the fence that is refused.
  // Shot replies are read as they stand, unlike file replies.
  const auto fenced = understand_shot(*model, frames_, {});
  EXPECT_TRUE(fenced.error().starts_with("LFM2.5-VL returned invalid structured JSON: ")) << fenced.error();
  // Null does not count as an empty string; a wrong type rejects the reply instead of being
  // normalised to unknown.
  const auto null_summary = understand_shot(*model, frames_, {});
  EXPECT_TRUE(null_summary.error().starts_with(
      "LFM2.5-VL returned invalid structured JSON: invalid type: null, expected a string"))
      << null_summary.error();
  EXPECT_TRUE(understand_shot(*model, frames_, {}).error().starts_with("LFM2.5-VL returned invalid structured JSON: "));
  // The frame count is checked at both ends: none is refused, and so is 65, one above the limit of
  // 64.
  EXPECT_EQ(understand_shot(*model, {}, {}).error(), "At least one key frame is required for video understanding");
  EXPECT_EQ(understand_shot(*model, std::vector<stdfs::path>(65, frames_[0]), {}).error(),
            "LFM2.5-VL 3B accepts at most 64 key frames per request");
  const auto missing = understand_shot(*model, {root() / "none.png"}, {});
  EXPECT_TRUE(missing.error().starts_with("Failed to load key frame " + (root() / "none.png").string() + ": "));
}

// Each script call replaces the back-end, so the three cases start from a fresh reply list.
TEST_F(Understanding, FileRepliesAndInferenceFailures) {
  script(
      {"```json\n{\"summary\":\" 城市街景 \",\"content_type\":\"vlog\",\"categories\":[\"Travel\",\"city\"],\"scenes\":[\"street\",\"unknown\"]}\n```"});
  auto file = understand_video_file(frames_, {});
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*file, (FileVideoUnderstanding{"城市街景", "vlog", {"travel", "city"}, {"street"}}));
  // The categories arrive as a string where a list is required, which rejects the result.
  script({R"({"categories":"travel"})"});
  EXPECT_TRUE(understand_video_file(frames_, {})
                  .error()
                  .starts_with("LFM2.5-VL returned an invalid file video understanding result: "));
  // An empty script makes describe fail, and its error text must survive at the end of the
  // reported message.
  script({});
  EXPECT_EQ(understand_video_file(frames_, {}).error(), "LFM2.5-VL video understanding failed: scripted failure");
  EXPECT_TRUE(understand_video_file(std::vector<stdfs::path>(11, frames_[0]), {}).error().find("11") !=
              std::string::npos);
}

class UnderstandingRun : public Understanding {
 protected:
  void SetUp() override {
    // Runs first because the keyframe rows below store the paths of the pictures it creates.
    Understanding::SetUp();
    auto vec = db::connect_database(root() / "vec.sqlite", db::DatabaseKind::Vector);
    ASSERT_TRUE(vec) << vec.error();
    // Connections are opened only during set-up, so they live in optionals and are moved in once
    // opening has succeeded.
    vec_.emplace(std::move(*vec));
    auto main = db::connect_database(root() / "db.sqlite", db::DatabaseKind::Workspace);
    ASSERT_TRUE(main) << main.error();
    main_.emplace(std::move(*main));
    // Five shots; the second and fourth have no keyframes.
    std::vector<workspace::ShotRow> shots;
    std::vector<workspace::KeyframeRow> keyframes;
    for (int i = 0; i < 5; ++i) {
      // Each shot's bounds are stored in two units a factor of 1000 apart: shot 2 runs from
      // 2,000,000 to 3,000,000 and from 2000 to 3000. Both pairs must describe the same span.
      shots.push_back({i, i * 1'000'000LL, (i + 1) * 1'000'000LL, i * 1000LL, (i + 1) * 1000LL, "scene"});
      if (i == 1 || i == 3) continue;
      // Four keyframes for each of three shots make twelve rows. There are three pictures, so k =
      // 3 wraps round and uses the first again.
      for (int k = 0; k < 4; ++k)
        keyframes.push_back({i, "segment-0-frame-" + std::to_string(k), i * 1'000'000LL + k * 1000, i * 1000LL + k,
                             frames_[static_cast<std::size_t>(k % 3)].string(), std::vector<float>(2048, 0.01F)});
    }
    ASSERT_TRUE(workspace::replace_video_embeddings(*vec_, 7, shots, keyframes));
  }
  std::optional<db::Connection> vec_, main_;
};

TEST_F(UnderstandingRun, StoresEveryShotWithFramesAndCountsTheRest) {
  auto backend = script({GOOD_REPLY});
  std::atomic<bool> abort{false};
  std::vector<double> fractions;
  // Understandings are written to both databases: the row count below is read from the workspace
  // connection, the listed shots from the vector one.
  auto counts = run_shot_understanding(*vec_, *main_, 7, ShotVisualAnalysisMode::Light, abort,
                                       [&](double f, const std::string&) { fractions.push_back(f); });
  ASSERT_TRUE(counts) << counts.error();
  // Updated and skipped together account for the five shots; those without keyframes are counted
  // and do not fail the run.
  EXPECT_EQ(counts->updated, 3U);
  EXPECT_EQ(counts->skipped, 2U);
  for (const auto& r : backend->requests) EXPECT_EQ(r.frames, 1U);  // light: one frame a shot
  // Progress may repeat a value but must not go back, and it has to finish at exactly 1.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
  EXPECT_EQ(*main_->query_one<std::int64_t>("SELECT COUNT(*) FROM shot_understandings"), 3);
  const auto listed = *workspace::list_video_shots(*vec_, 7);
  EXPECT_EQ(listed[0].scene_primary, "meeting_room");
  EXPECT_EQ(listed[0].schema_version, "4.0");
  EXPECT_EQ(listed[0].visual_model, "LFM2.5-VL-3B-Q4_K_M.gguf");
  // A skipped shot is still listed, with its summary left unset.
  EXPECT_FALSE(listed[1].summary);

  // Deep mode sends all four thumbnails and a second run upserts.
  auto deep =
      run_shot_understanding(*vec_, *main_, 7, ShotVisualAnalysisMode::Deep, abort, [](double, const std::string&) {});
  ASSERT_TRUE(deep);
  EXPECT_EQ(backend->requests.back().frames, 4U);
  // The count stays at 3 instead of rising to 6, so the deep run replaces the light run's rows.
  EXPECT_EQ(*main_->query_one<std::int64_t>("SELECT COUNT(*) FROM shot_understandings"), 3);
}

TEST_F(UnderstandingRun, DeepModeSpreadsALongShotOverOneRequest) {
  std::vector<workspace::KeyframeRow> many;
  // 130 keyframes are more than one request may carry, which forces the selection to thin them out
  // to MAX_SHOT_FRAMES.
  for (int k = 0; k < 130; ++k)
    many.push_back({0, "segment-0-frame-" + std::to_string(k), k * 1000LL, k, frames_[0].string(),
                    std::vector<float>(2048, 0.01F)});
  ASSERT_TRUE(workspace::replace_video_embeddings(*vec_, 9, {{0, 0, 200'000, 0, 200, "scene"}}, many));
  const auto selection = select_shot_frames(*vec_, 9, ShotVisualAnalysisMode::Deep);
  ASSERT_TRUE(selection);
  ASSERT_EQ(selection->shots.size(), 1U);
  EXPECT_EQ(selection->shots[0].frames.size(), MAX_SHOT_FRAMES);
  auto backend = script({GOOD_REPLY});
  std::atomic<bool> abort{false};
  ASSERT_TRUE(
      run_shot_understanding(*vec_, *main_, 9, ShotVisualAnalysisMode::Deep, abort, [](double, const std::string&) {}));
  // The request must carry the same number as the selection, so nothing is dropped or split
  // between selecting and sending.
  EXPECT_EQ(backend->requests.back().frames, MAX_SHOT_FRAMES);
}

TEST_F(UnderstandingRun, AbortKeepsWhatWasStoredAndMissingFramesFailEarly) {
  auto backend = script({GOOD_REPLY});
  std::atomic<bool> abort{false};
  // The flag is raised while the second shot is being described, after the first has been
  // completed.
  backend->before_reply = [&](std::size_t request) {
    if (request == 2) abort = true;
  };
  auto aborted =
      run_shot_understanding(*vec_, *main_, 7, ShotVisualAnalysisMode::Deep, abort, [](double, const std::string&) {});
  EXPECT_EQ(aborted.error(), "__task_execution_aborted__");
  // One row remains: the first shot's result is kept, and the second reply is discarded although
  // the back-end did return it.
  EXPECT_EQ(*main_->query_one<std::int64_t>("SELECT COUNT(*) FROM shot_understandings"), 1);

  // Video 8 has a shot but no keyframes at all. That is an error, whereas video 7 with some shots
  // covered merely counts the bare ones as skipped.
  ASSERT_TRUE(workspace::replace_video_embeddings(*vec_, 8, {{0, 0, 1000, 0, 1, "scene"}}, {}));
  // A separate flag is needed because abort is still true from the run above.
  std::atomic<bool> calm{false};
  EXPECT_EQ(
      run_shot_understanding(*vec_, *main_, 8, ShotVisualAnalysisMode::Deep, calm, [](double, const std::string&) {})
          .error(),
      "One or more shots have no keyframes available for video understanding");
  // Nothing is stored under video 9 in this test, as each test opens databases in its own folder,
  // so it stands for a video without shots.
  EXPECT_EQ(
      run_shot_understanding(*vec_, *main_, 9, ShotVisualAnalysisMode::Deep, calm, [](double, const std::string&) {})
          .error(),
      "Video understanding requires a valid video and at least one shot");
}

}  // namespace
}  // namespace tamrix::analysis
