/*
 * Pins the wording of pipeline failures and the rule that a successful input comes through the
 * wrapping functions unchanged. The scene detection and frame geometry texts are fixed, while the
 * other functions turn a failed result into a user-facing text, some from the catalogue in the
 * current message language and some with constant wording. Finalizing a preview also touches the
 * disk, since a failure there deletes the temporary file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "i18n/pipeline_failure_texts.hpp"
#include "locale_guard.hpp"
#include "support/fs.hpp"

using namespace tamrix;
using namespace tamrix::i18n;
using tamrix::i18n::testing::LocaleGuard;
using E = SceneDetectionError;

// Numbers are spelled in a set way: "NaN" with capitals, "inf" in lower case, and -1e21 as full
// digits without an exponent. The timestamps are given as previous, then current, but the sentence
// names the later one first: {80, 40} reads "40 followed 80".
TEST(SceneDetectionError, TextsOfEachVariant) {
  struct Case {
    SceneDetectionError error;
    const char* text;
  };
  const Case cases[] = {
      {{E::InvalidThreshold{-1.5}}, "scene detection threshold must be finite and non-negative: -1.5"},
      {{E::InvalidThreshold{std::numeric_limits<double>::infinity()}},
       "scene detection threshold must be finite and non-negative: inf"},
      {{E::InvalidThreshold{std::nan("")}}, "scene detection threshold must be finite and non-negative: NaN"},
      {{E::InvalidThreshold{-1e21}},
       "scene detection threshold must be finite and non-negative: -1000000000000000000000"},
      {{E::VideoDecode{"ffmpeg exited with 1"}}, "video decode failed: ffmpeg exited with 1"},
      {{E::InvalidFrame{"width (7) * 3 overflows u32"}}, "invalid decoded frame: width (7) * 3 overflows u32"},
      {{E::NonMonotonicTimestamps{80, 40}}, "decoded frame timestamps are not monotonic: 40 followed 80"},
      {{E::SegmentRefinement{"empty speech spans"}}, "segment refinement failed: empty speech spans"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene_detection_error_text(c.error), c.text);
  }
  // The formatter appends to the sink, so a caller can put its own prefix in front.
  std::string sink = "frame reader: ";
  fmt_scene_detection_error({E::VideoDecode{"x"}}, sink);
  EXPECT_EQ(sink, "frame reader: video decode failed: x");
}

// Each failing row shows the first check that refuses. 1431655766 * 3 is 4294967298, just past the
// u32 maximum of 4294967295, and this is reported although stride and length are 0 as well. Stride
// 11 is below 4 * 3 = 12 although 100 bytes would be plenty. At stride 12, two rows need 24 bytes,
// so 23 is one short. Padding is allowed: stride 16 with 40 bytes passes.
TEST(SceneDetectionError, FrameGeometryChecksInOrder) {
  struct Case {
    std::uint32_t width, height;
    std::size_t stride, length;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {4, 2, 12, 24, std::nullopt},
      {4, 2, 16, 40, std::nullopt},
      {1431655766, 1, 0, 0, "width (1431655766) * 3 overflows u32"},
      {4, 2, 11, 100, "stride (11) is smaller than width*3 (12)"},
      {4, 2, 12, 23, "data length 23 is less than required 24 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_geometry_error(c.width, c.height, c.stride, c.length), c.text) << c.width << "x" << c.height;
  }
}

TEST(PipelineFailureTexts, SuccessPassesThrough) {
  EXPECT_EQ(remote_transcription_failed_error(std::string("{}")), "{}");
  EXPECT_EQ(export_timeline_serialize_error(std::string("{\n  \"a\": 1\n}")), "{\n  \"a\": 1\n}");
  EXPECT_EQ(llm_invalid_json_error(nlohmann::json{{"a", 1}}), (nlohmann::json{{"a", 1}}));
  EXPECT_EQ(export_frame_ffmpeg_start_error(Result<int>(42), "/v.mp4"), 42);
  // A default error_code means success, as does a default Status in the next line. Neither path
  // exists, so the success case does not depend on the files.
  EXPECT_TRUE(compatible_preview_finalize_error(std::error_code{}, "/nonexistent/tmp.mp4", "/nonexistent/final.mp4"));
  EXPECT_TRUE(compatible_preview_finalize_error(Status{}, "/nonexistent/tmp.mp4", "/nonexistent/final.mp4"));
}

TEST(PipelineFailureTexts, KeyedTextsFollowTheLanguageFixedTextsDoNot) {
  LocaleGuard guard;
  for (const char* language : {"en", "zh"}) {
    LocaleGuard::set_language(language);
    const bool zh = std::string(language) == "zh";
    EXPECT_EQ(remote_transcription_failed_error(failure("bad utf-8")).error(),
              zh ? "远程转录失败：bad utf-8" : "Remote transcription failed: bad utf-8");
    // The expected text comes from tr in the same language. As tr gives back an unknown key
    // unchanged, the two lookups after the loop pin the English wording, so a missing entry cannot
    // match itself unnoticed.
    EXPECT_EQ(export_timeline_serialize_error(failure("nan")).error(),
              tr("rust.export_timeline.error.serialize_failed", {{"error", "nan"}}));
    EXPECT_EQ(export_frame_ffmpeg_start_error(Result<int>(failure("No such file")), "/media/a.mp4").error(),
              tr("rust.export_frame.error.ffmpeg_start_failed", {{"path", "/media/a.mp4"}, {"error", "No such file"}}));
    // This wording is constant: Chinese under both message languages.
    EXPECT_EQ(llm_invalid_json_error(failure("syntax error at 1")).error(),
              "AI返回的不是有效的JSON格式: syntax error at 1");
  }
  EXPECT_EQ(lookup_message("rust.export_timeline.error.serialize_failed", "en"),
            "Failed to serialize the OTIO timeline: {{error}}");
  EXPECT_EQ(lookup_message("rust.export_frame.error.ffmpeg_start_failed", "en"),
            "Failed to start frame export for {{path}}: {{error}}");
}

// Runs both overloads, one with a real error_code from a failed rename and one with a failure
// text. Each must name the final path, not the temporary one, and leave no temporary file behind.
TEST(PipelineFailureTexts, FailedPreviewMoveRemovesTheTemporaryFile) {
  auto dir = fs::PrivateTempDir::create("tamrix-test-");
  ASSERT_TRUE(dir);
  const auto temporary = dir->path() / "preview.tmp.mp4";
  // The parent folder is never created, which makes the rename below fail and leaves the temporary
  // file in place.
  const auto final_path = dir->path() / "missing-folder" / "preview.mp4";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // rename is tried.
  std::ofstream(temporary) << "video";
  std::error_code ec;
  std::filesystem::rename(temporary, final_path, ec);
  ASSERT_TRUE(ec);

  auto result = compatible_preview_finalize_error(ec, temporary, final_path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Failed to finalize compatible preview " + final_path.string() + ": " + ec.message());
  EXPECT_FALSE(std::filesystem::exists(temporary));

  // The first call deleted the file, so it is written again; otherwise the last check would hold
  // without the second call doing anything.
  std::ofstream(temporary) << "video";
  auto from_text = compatible_preview_finalize_error(Status(failure("disk full")), temporary, final_path);
  EXPECT_EQ(from_text.error(), "Failed to finalize compatible preview " + final_path.string() + ": disk full");
  EXPECT_FALSE(std::filesystem::exists(temporary));
}
