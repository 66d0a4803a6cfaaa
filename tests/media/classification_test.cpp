/*
 * Checks the pure naming rules that the media index rests on, mostly with tables of inputs and
 * expected values and without touching a file. Classification goes from path to lower-case
 * extension, from there to media type, and from both to MIME type. The layout tests then build on
 * sanitised stems and hashes to name audio, shot and peaks files under .tamrix/indexes, and the
 * last test turns scene segments and keyframes into records. The names locate stored files, so a
 * changed expectation means existing index files are no longer found.
 */
#include "media/classification.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "media/index_layout.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;

// No extension and an empty one are different results: ".mp4" is a hidden file's name and gives
// nothing, while "take." gives "". Neither has a media type.
TEST(MediaClassification, ExtensionTypeAndMime) {
  struct Case {
    const char* path;
    std::optional<std::string> extension;
    std::optional<std::string_view> type;
    std::optional<std::string_view> mime;
  } cases[] = {
      {"/w/Clip.MP4", "mp4", "video", "video/mp4"},
      {"/w/x.m4v", "m4v", "video", "video/mp4"},
      {"/w/a.b.mp3", "mp3", "audio", "audio/mpeg"},
      {"/w/Clip.M4A", "m4a", "audio", "audio/aac"},
      {"/w/x.opus", "opus", "audio", "audio/ogg"},
      {"/w/x.MPEG", "mpeg", "video", "video/mpeg"},
      {"/w/x.wma", "wma", "audio", "audio/x-ms-wma"},
      {"/w/.mp4", std::nullopt, std::nullopt, std::nullopt},
      {"/w/README", std::nullopt, std::nullopt, std::nullopt},
      {"/w/take.", "", std::nullopt, std::nullopt},
      {"/w/notes.txt", "txt", std::nullopt, std::nullopt},
      {"/w/\xC3\x89T\xC3\x89.\xC3\x89", "\xC3\xA9", std::nullopt, std::nullopt},  // full Unicode lower-casing
  };
  for (const Case& c : cases) {
    const auto ext = lowercase_extension(c.path);
    EXPECT_EQ(ext, c.extension) << c.path;
    // The view points into ext, which lives to the end of the loop body; an absent extension stays
    // absent instead of turning into an empty string.
    const auto as_view = ext ? std::optional<std::string_view>(*ext) : std::nullopt;
    const auto type = media_type_from_extension(as_view);
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(is_video_path(c.path), c.type == MEDIA_TYPE_VIDEO) << c.path;
    EXPECT_EQ(type ? mime_type_for(*type, as_view) : std::nullopt, c.mime) << c.path;
  }
  // The lookup expects lower case and does not fold it itself, so callers go through
  // lowercase_extension first.
  EXPECT_EQ(media_type_from_extension("MP4"), std::nullopt);
  // Type and extension must agree; a known extension under the wrong type gives no MIME type.
  EXPECT_EQ(mime_type_for("audio", "mp4"), std::nullopt);
  EXPECT_EQ(mime_type_for("video", "wav"), std::nullopt);
  EXPECT_EQ(mime_type_for("image", "mp4"), std::nullopt);
  EXPECT_EQ(mime_type_for("video", std::nullopt), std::nullopt);
}

// The match goes by whole path components and is case-sensitive, so /ws2 is not below /ws. A
// doubled slash or "." right after the root disappears, but later parts keep their spelling:
// /ws/./x/./b.mp3 gives x/./b.mp3.
TEST(MediaClassification, RelativePathNeedsTheWholeRootAsPrefix) {
  struct Case {
    const char* root;
    const char* media;
    std::optional<std::string> relative;
  } cases[] = {
      {"/ws", "/ws/Day 1/a.mov", "Day 1/a.mov"}, {"/ws/", "/ws//b.mp3", "b.mp3"},
      {"/ws", "/ws/./x/./b.mp3", "x/./b.mp3"},   {"/ws", "/ws", ""},
      {"/ws", "/ws2/b.mp3", std::nullopt},       {"/ws", "/WS/b.mp3", std::nullopt},
      {"/ws/deep", "/ws/b.mp3", std::nullopt},   {"/", "/b.mp3", "b.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_path_below(c.root, c.media), c.relative) << c.root << " " << c.media;
  auto refused = derive_relative_path("/ws", "/ws2/b.mp3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Failed to derive workspace-relative path for /ws2/b.mp3: prefix not found");
}

// Replacement goes by character, not by byte: the two Chinese characters, the blank and the
// bracket give four underscores. An invalid byte gives one, and an empty stem falls back to
// "media".
TEST(MediaClassification, SanitisedStems) {
  EXPECT_EQ(sanitize_file_stem("会议 (1)"), "____1_");
  EXPECT_EQ(sanitize_file_stem("a_b-c"), "a_b-c");
  EXPECT_EQ(sanitize_file_stem(""), "media");
  EXPECT_EQ(sanitize_file_stem("Interview 01"), "Interview_01");
  EXPECT_EQ(sanitize_file_stem("bad\xFF"), "bad_");
}

// The media id leads the name, so two files with equal stems stay apart. A leading dot belongs to
// the stem, which turns .hidden into _hidden, and "/" has no stem and becomes "media".
TEST(IndexLayout, DerivedFilePaths) {
  const stdfs::path root = "/ws";
  EXPECT_EQ(derived_audio_file_path(root, 42, "/ws/Interview 01.MOV"), "/ws/.tamrix/indexes/audio/42-Interview_01.wav");
  EXPECT_EQ(derived_audio_file_path(root, -3, "/ws/x/.hidden"), "/ws/.tamrix/indexes/audio/-3-_hidden.wav");
  EXPECT_EQ(video_shots_dir(root, 42, "/ws/Interview 01.MOV"), "/ws/.tamrix/indexes/video-shots/42-Interview_01");
  EXPECT_EQ(video_shots_dir(root, 7, "/"), "/ws/.tamrix/indexes/video-shots/7-media");
  EXPECT_EQ(index_peaks_dir(root), "/ws/.tamrix/indexes/peaks");

  const stdfs::path light = lightweight_audio_path(root, "/ws/a/b.mp4");
  EXPECT_EQ(light.parent_path(), "/ws/.tamrix/indexes/audio/lightweight");
  char expected[32];
  // Printed without leading zeros, unlike the hash in a peaks file name, so the length of this
  // name can vary.
  std::snprintf(expected, sizeof expected, "%llx.wav", static_cast<unsigned long long>(path_hash("/ws/a/b.mp4")));
  EXPECT_EQ(light.filename(), expected);
}

// Spellings that split into the same components must share a hash, or one file would get several
// lightweight audio files. Moving a separator, as in /ws/ab.mp4, must change it.
TEST(IndexLayout, PathHashFollowsComponentsNotSpelling) {
  const std::uint64_t h = path_hash("/ws/a/b.mp4");
  for (const char* same : {"/ws//a/b.mp4", "/ws/./a/b.mp4", "/ws/a/b.mp4/", "/ws/a/./b.mp4"}) {
    EXPECT_EQ(path_hash(same), h) << same;
  }
  for (const char* other : {"/ws/A/b.mp4", "/ws/ab.mp4", "/ws/a/b.mp", "/ws/a.b.mp4"}) {
    EXPECT_NE(path_hash(other), h) << other;
  }
}

TEST(IndexLayout, PeaksFileNameCarriesSixteenHexDigits) {
  const std::string name = peaks_file_name("/ws/.tamrix/indexes/audio/42-Interview_01.wav");
  ASSERT_EQ(name.size(), std::string("42-Interview_01_waveform_").size() + 16 + std::string(".peaks.json").size());
  EXPECT_TRUE(name.starts_with("42-Interview_01_waveform_"));
  EXPECT_TRUE(name.ends_with(".peaks.json"));
  // Sixteen hex digits and the terminating null.
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016llx",
                static_cast<unsigned long long>(text_hash("/ws/.tamrix/indexes/audio/42-Interview_01.wav")));
  // The hash starts at 25, the length of "42-Interview_01_waveform_": 15 for the stem and 10 for
  // the rest.
  EXPECT_EQ(name.substr(25, 16), expected);
  EXPECT_TRUE(peaks_file_name("/ws/\xFF\xFE.wav").starts_with("audio_waveform_"));
  // The hash covers the full path, so equal file names in different directories do not collide.
  EXPECT_NE(peaks_file_name("/a/x.wav"), peaks_file_name("/b/x.wav"));
}

// Shots are numbered by position, and segments with equal times are kept apart. The last two
// numbers of a shot are its bounds in whole seconds, rounded down: 1999 ms gives 1 and 4001 ms
// gives 4.
TEST(IndexLayout, SceneRecords) {
  const std::vector<SceneSegment> segments = {{0, 1999, SceneSegmentSource::Scene},
                                              {1999, 4001, SceneSegmentSource::Vad},
                                              {1999, 4001, SceneSegmentSource::Forced}};
  const std::vector<SceneKeyframe> keyframes = {{3, 12, "/ws/f/segment-3.jpg", 2500, 75, 9}};
  const SceneIndexRecords r = to_scene_index_records(segments, keyframes);
  ASSERT_EQ(r.shots.size(), 3u);
  EXPECT_EQ(r.shots[0], (SceneShotRecord{"scene", 0, 0, 1999, 0, 1}));
  EXPECT_EQ(r.shots[1].source, "vad");
  EXPECT_EQ(r.shots[2], (SceneShotRecord{"forced", 2, 1999, 4001, 1, 4}));
  ASSERT_EQ(r.keyframes.size(), 1u);
  // Built from the keyframe's first two numbers, 3 and 12. The 3 matches none of the three shots
  // here, and the keyframe is kept all the same.
  EXPECT_EQ(r.keyframes[0].identifier, "segment-3-frame-12");
  EXPECT_EQ(r.keyframes[0].image_path, "/ws/f/segment-3.jpg");
  EXPECT_EQ(r.keyframes[0].keyframe.pts, 75);
}

}  // namespace
}  // namespace tamrix::media
