/*
 * Checks how probe results and file facts become an indexed record's string metadata, and how a
 * record becomes its search text. Two maps are involved: build_media_metadata fills the record
 * from the facts and the first tracks, and build_probe_metadata describes the file itself. The
 * caller lays the second over the first, then calls apply_derived_asset_paths to bring the derived
 * file keys in line with the record's fields. Values that are absent or blank leave their key out,
 * apart from the directory, which may be empty.
 */
#include "media/metadata.hpp"

#include <gtest/gtest.h>

#include "media/search_document.hpp"

namespace tamrix::media {
namespace {

MediaProbe camera_probe() {
  MediaProbe p;
  p.duration_ms = 12345;
  p.bitrate_kbps = 8000;
  p.width = 1280;  // the probe-level size differs from the first track's on purpose
  p.height = 720;
  p.rotation = 0;
  // Blank on purpose: text made of spaces has to count as absent, so no container_brand is
  // written.
  p.codec_id = "   ";
  p.encoded_date = "2024-05-01 10:00:00 UTC";
  p.colour_primaries = "bt709";
  VideoTrackInfo v;
  v.codec = "h264";
  v.width = 1920;
  v.height = 1080;
  v.frame_rate = FrameRateInfo{29.97002997, 30000, 1001, FrameRateMode::Constant};
  p.video_tracks.push_back(v);
  // Both a layout and a count are given, so the expected "L R" shows that the layout wins.
  p.audio_tracks.push_back({"aac", "L R", 48000u, 2});
  return p;
}

// The extension and MIME type are fixed and do not follow the path, so tests using other file
// types should not assert those two.
MediaFacts facts_of(const char* relative, const char* type) {
  MediaFacts f;
  f.media_file_id = 9;
  f.relative_path = relative;
  f.media_type = type;
  f.file_name = std::filesystem::path(relative).filename().string();
  f.file_extension = "mp4";
  f.mime_type = "video/mp4";
  f.file_size_bytes = 4096;
  f.modified_at = 1700000000;
  return f;
}

TEST(MediaMetadata, RecordMapOfAVideo) {
  const MediaIndexRecord r = build_media_metadata(facts_of("trips/clip.mp4", "video"), camera_probe());
  // Width and height are the first video track's 1920x1080, not the probe's 1280x720, and the
  // frame rate is cut to three decimals, 29.970. The map is compared whole, so an extra key fails
  // the test as well.
  const MetadataMap expected = {
      {"audio_channels", "L R"},
      {"audio_codec", "aac"},
      {"audio_sample_rate", "48000"},
      {"bitrate_kbps", "8000"},
      {"duration_ms", "12345"},
      {"file_extension", "mp4"},
      {"file_modified_at", "1700000000"},
      {"file_size_bytes", "4096"},
      {"frame_rate", "29.970"},
      {"height", "1080"},
      {"index_status", "in_progress"},
      {"media_type", "video"},
      {"mime_type", "video/mp4"},
      {"relative_path", "trips/clip.mp4"},
      {"video_codec", "h264"},
      {"width", "1920"},
  };
  EXPECT_EQ(r.metadata, expected);
  EXPECT_EQ(r.duration_ms, 12345);
  // The JSON form holds strings only, numbers included.
  EXPECT_EQ(r.metadata_json["duration_ms"], "12345");
  EXPECT_EQ(r.metadata_json.size(), expected.size());
}

TEST(MediaMetadata, ProbeMapAndTheMerge) {
  const MediaProbe probe = camera_probe();
  auto probe_map = build_probe_metadata(probe, "/ws/trips/clip.MP4", "/ws", {4096, 1700000000}, "video", "video/mp4");
  ASSERT_TRUE(probe_map) << probe_map.error();
  EXPECT_EQ(probe_map->at("directory"), "trips");
  EXPECT_EQ(probe_map->at("file_name"), "clip.MP4");
  // The extension is lower-cased while the file name keeps its case.
  EXPECT_EQ(probe_map->at("file_extension"), "mp4");
  // A rotation of 0 is a known value and is written; a probe without one leaves the key out, as
  // the root case below shows.
  EXPECT_EQ(probe_map->at("rotation"), "0");
  EXPECT_EQ(probe_map->at("color_primaries"), "bt709");
  EXPECT_EQ(probe_map->at("capture_created_at"), "2024-05-01 10:00:00 UTC");
  EXPECT_FALSE(probe_map->contains("container_brand")) << "a blank brand is left out";
  EXPECT_FALSE(probe_map->contains("color_matrix"));

  MediaIndexRecord r = build_media_metadata(facts_of("trips/clip.mp4", "video"), probe);
  // insert_or_assign lets the probe map win where both have a key, so width changes from the
  // track's 1920 to 1280. A plain insert would keep 1920.
  for (const auto& [k, v] : *probe_map) r.metadata.insert_or_assign(k, v);
  // Runs after the merge and must touch only the derived path keys, not rebuild the sizes from the
  // tracks.
  apply_derived_asset_paths(r);
  EXPECT_EQ(r.metadata.at("width"), "1280") << "the probe map's value stays";

  auto at_root = build_probe_metadata(MediaProbe{}, "/ws/a.wav", "/ws", {1, std::nullopt}, "audio", std::nullopt);
  ASSERT_TRUE(at_root);
  // A file directly in the workspace has an empty directory, and the key is still present.
  EXPECT_EQ(at_root->at("directory"), "");
  EXPECT_FALSE(at_root->contains("file_modified_at"));
  EXPECT_FALSE(at_root->contains("mime_type"));
  EXPECT_FALSE(at_root->contains("rotation"));

  // "/ws2" begins with the letters "/ws" but is another folder, so the prefix has to be compared
  // by path parts and not by characters.
  auto outside = build_probe_metadata(MediaProbe{}, "/ws2/a.wav", "/ws", {1, 0}, "audio", std::nullopt);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "Failed to derive the workspace-relative path for /ws2/a.wav: prefix not found");
}

TEST(MediaMetadata, SoundOnlyAndChannelCounts) {
  MediaProbe mp3;
  mp3.duration_ms = 2000;
  mp3.audio_tracks.push_back({"mp3", std::nullopt, 44100u, 2});
  const MediaIndexRecord r = build_media_metadata(facts_of("a.mp3", "audio"), mp3);
  // With no layout given, the channel count is written as text instead.
  EXPECT_EQ(r.metadata.at("audio_channels"), "2");
  for (const char* key : {"video_codec", "width", "height", "frame_rate", "derived_audio_path", "peaks_json_path"}) {
    EXPECT_FALSE(r.metadata.contains(key)) << key;
  }
}

TEST(MediaMetadata, DerivedPathsFollowTheRecord) {
  MediaFacts f = facts_of("a.mp4", "video");
  f.derived_audio_path = "/ws/.tamrix/indexes/audio/9-a.wav";
  f.peaks_json_path = "/ws/.tamrix/indexes/peaks/p.peaks.json";
  MediaIndexRecord r = build_media_metadata(f, MediaProbe{});
  EXPECT_EQ(r.metadata.at("peaks_json_path"), "/ws/.tamrix/indexes/peaks/p.peaks.json");
  // Clearing the field alone changes neither map. The call that follows removes the key from both,
  // and leaves the audio path, whose field is still set.
  r.peaks_json_path.reset();
  apply_derived_asset_paths(r);
  EXPECT_FALSE(r.metadata.contains("peaks_json_path"));
  EXPECT_FALSE(r.metadata_json.contains("peaks_json_path"));
  EXPECT_EQ(r.metadata_json["derived_audio_path"], "/ws/.tamrix/indexes/audio/9-a.wav");
}

TEST(MediaSearchText, Table) {
  // The summary is the metadata part of the text, joined with commas, while the fields before it
  // are joined with semicolons. Without metadata the text says so and the summary is empty rather
  // than blank. The resolution needs both sides, so the last row, which has a width only, leaves
  // it out. The duration comes from the record's field, not from the map.
  struct Case {
    const char* name;
    const char* relative;
    const char* type;
    std::optional<std::int64_t> duration;
    MetadataMap map;
    std::string text;
    std::optional<std::string> summary;
  } cases[] = {
      {"clip.mp4",
       "trips/clip.mp4",
       "video",
       61000,
       {{"video_codec", "h264"}, {"audio_codec", "aac"}, {"width", "1920"}, {"height", "1080"}},
       "workspace Demo; file clip.mp4; relative path trips/clip.mp4; media type video; duration 61000 ms, video codec "
       "h264, audio codec aac, resolution 1920x1080",
       "duration 61000 ms, video codec h264, audio codec aac, resolution 1920x1080"},
      {"talk.wav",
       "talk.wav",
       "audio",
       std::nullopt,
       {},
       "workspace Demo; file talk.wav; relative path talk.wav; media type audio; metadata unavailable",
       std::nullopt},
      {"a.mov",
       "x/a.mov",
       "video",
       std::nullopt,
       {{"video_codec", "h264"}, {"width", "1280"}},
       "workspace Demo; file a.mov; relative path x/a.mov; media type video; video codec h264",
       "video codec h264"},
  };
  for (const Case& c : cases) {
    MediaIndexRecord r;
    r.file_name = c.name;
    r.relative_path = c.relative;
    r.media_type = c.type;
    r.duration_ms = c.duration;
    r.metadata = c.map;
    auto [text, summary] = build_media_search_text("Demo", r);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(summary, c.summary);
  }
}

}  // namespace
}  // namespace tamrix::media
