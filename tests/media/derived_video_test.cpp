// Proxy and preview decisions, their file names, freshness by source stamp, the compatible preview
// made by real ffmpeg, and the reading of ffmpeg's progress lines.
#include "media/derived_video.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "media/probe.hpp"
#include "media/source_stamp.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;
using testing::make_media;

// The two decisions are independent: "AVC 4:2:2" asks for both files, "4:4:4" for a preview only
// and a width of 3840 for a proxy only.
TEST(DerivedVideoRules, ProxyAndPreviewDecisionsReadTheIndexMetadata) {
  struct Case {
    workspace::MediaMetadata metadata;
    bool proxy;
    bool preview;
  };
  // The limits differ at the edge: a width of 3840 already counts, but a bitrate must exceed
  // 50000. A number that does not parse completely, such as "3840.0", " 3840" or one too large for
  // its type, counts as no value and not as an error. HEVC needs a proxy only with a 10-bit mark.
  const std::vector<Case> cases = {
      {{{"width", "3840"}}, true, false},
      {{{"width", "3839"}, {"bitrate_kbps", "50000"}}, false, false},
      {{{"bitrate_kbps", "50001"}}, true, false},
      {{{"width", "+3840"}}, true, false},
      {{{"width", "3840.0"}}, false, false},
      {{{"width", " 3840"}}, false, false},
      {{{"width", "99999999999999999999"}}, false, false},
      {{{"video_codec", "ProRes 422 HQ"}}, true, false},
      {{{"video_codec", "HEVC Main 10"}}, true, false},
      {{{"video_codec", "10-bit hevc"}}, true, false},
      {{{"video_codec", "HEVC Main"}}, false, false},
      {{{"video_codec", "AVC 4:2:2"}}, true, true},
      {{{"video_codec", "4:4:4"}}, false, true},
      {{{"video_codec", "H264"}, {"file_extension", "mov"}}, false, true},
      {{{"video_codec", "h264"}, {"container_brand", "QuickTime"}}, false, true},
      {{{"video_codec", "h264"}, {"container_brand", "isom"}, {"file_extension", "mp4"}}, false, false},
      {{}, false, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.metadata) shown += k + "=" + v + " ";
    EXPECT_EQ(needs_proxy_video(&c.metadata), c.proxy) << shown;
    EXPECT_EQ(needs_compatible_preview(&c.metadata), c.preview) << shown;
  }
  // Without metadata neither file is asked for.
  EXPECT_FALSE(needs_proxy_video(nullptr));
  EXPECT_FALSE(needs_compatible_preview(nullptr));
}

// The proxy name appends .mp4 to the full source name, so a.mov and a.mxf in one folder get
// different proxies. Slashes at either end are dropped.
TEST(DerivedVideoRules, ProxyNamesKeepTheWholeSourceNameAndPreviewNamesHashTheTextAsSent) {
  const stdfs::path root = "/work/ws";
  const stdfs::path proxies = root / ".tamrix" / "proxy" / "v2";
  const std::vector<std::pair<std::string, stdfs::path>> named = {
      {"clips/A.MOV", proxies / "clips" / "A.MOV.mp4"},
      {"clips/a", proxies / "clips" / "a.mp4"},
      {"/clips/a.mov/", proxies / "clips" / "a.mov.mp4"},
      {"clips/a.mxf", proxies / "clips" / "a.mxf.mp4"},
      {"a.tar.gz", proxies / "a.tar.gz.mp4"},
  };
  for (const auto& [relative, expected] : named)
    EXPECT_EQ(proxy_video_path(root, relative).value(), expected) << relative;
  // Dot components and empty paths are refused rather than resolved, which keeps the proxy path
  // below its folder.
  for (const std::string bad : {"./a.mov", "a/../b.mov", "..", ""}) {
    auto refused = proxy_video_path(root, bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_TRUE(refused.error().starts_with("Workspace relative path")) << refused.error();
  }
  // A fixed value on purpose: a change to the hash would give existing previews new names, and
  // they would no longer be found.
  EXPECT_EQ(preview_video_path(root, "abc"), root / ".tamrix" / "previews" / "video-preview-ef09e0f4895a251d.mp4");
  // The preview hash takes the text unnormalised, so a leading slash leads to another file.
  // Callers have to send one spelling throughout.
  EXPECT_NE(preview_video_path(root, "clips/a.mov"), preview_video_path(root, "/clips/a.mov"));
}

// Both keys are read as microseconds, while the duration is in milliseconds: 5000000 is 5000 ms of
// 10000, so 50. 1250000 gives 12.5 and rounds to 13. Results stay between 0 and 99, even past the
// end, so 100 is never reported from a progress line.
TEST(DerivedVideoRules, ProgressLinesBecomePercentagesBelowOneHundred) {
  const std::vector<std::pair<std::string, std::optional<int>>> lines = {
      {"out_time_ms=5000000", 50},       {"out_time_us=9990000", 99},
      {"out_time_us=1250000", 13},       {"out_time_ms=-5", 0},
      {"out_time_us=20000000", 99},      {"out_time=00:00:05.000000", std::nullopt},
      {"out_time_ms=", std::nullopt},    {"out_time_ms=+", std::nullopt},
      {"out_time_ms=12a", std::nullopt}, {"out_time_ms=5000000 ", std::nullopt},
      {"frame=12", std::nullopt},
  };
  for (const auto& [line, percent] : lines) EXPECT_EQ(ffmpeg_progress_percent(line, 10000), percent) << line;
  EXPECT_EQ(ffmpeg_progress_percent("out_time_ms=+1000000", 2000), 50);
  // Without a positive duration there is nothing to divide by, so a valid line gives no percentage
  // either.
  for (std::optional<std::int64_t> none :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-1)}) {
    EXPECT_EQ(ffmpeg_progress_percent("out_time_ms=5000000", none), std::nullopt);
  }
}

class DerivedVideoFiles : public ::testing::Test {
 protected:
  stdfs::path at(const std::string& name) const { return dir_.path() / name; }
  // Creates missing parent folders and replaces existing content, so writing a path again changes
  // its size and its modification time.
  static void write(const stdfs::path& p, const std::string& bytes) {
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // GoogleTest builds a new fixture object for each test, so the tests do not see each other's
  // files.
  fs::PrivateTempDir dir_ = fs::PrivateTempDir::create("tamrix-derived-video-").value();
};

// A derived file is current when it exists, is not older than its source and carries a stamp that
// matches this source. The steps break one condition after another, and the order matters because
// they reuse the same files.
TEST_F(DerivedVideoFiles, ADerivedVideoIsCurrentOnlyForTheUnchangedSourceItWasMadeFrom) {
  const stdfs::path source = at("clip.mov");
  const stdfs::path derived = at("derived/clip.mov.mp4");
  write(source, "source bytes");
  EXPECT_TRUE(is_derived_video_stale(source, derived).value()) << "missing";
  EXPECT_EQ(current_derived_video_path(source, derived).value(), std::nullopt);

  write(at("derived/.tmp.mp4"), "proxy");
  // Moves the finished temporary file to its final name and leaves the source's stamp beside it.
  // Without that stamp the file would count as stale at once, as the later step shows.
  ASSERT_TRUE(finalize_derived_video(at("derived/.tmp.mp4"), derived, source, "Failed to finalize"));
  EXPECT_FALSE(stdfs::exists(at("derived/.tmp.mp4")));
  EXPECT_FALSE(is_derived_video_stale(source, derived).value());
  EXPECT_EQ(current_derived_video_path(source, derived).value(), derived);

  // Equal times are current; a derived file one second older than its source is stale.
  const auto source_time = stdfs::last_write_time(source);
  stdfs::last_write_time(derived, source_time);
  EXPECT_FALSE(is_derived_video_stale(source, derived).value());
  stdfs::last_write_time(derived, source_time - std::chrono::seconds(1));
  EXPECT_TRUE(is_derived_video_stale(source, derived).value());
  // Puts the derived file clearly ahead of the source, so that age no longer decides and the next
  // check depends on the stamp.
  stdfs::last_write_time(derived, source_time + std::chrono::seconds(5));

  // A source replaced by another file with the same (older) time is noticed by its size.
  write(source, "another, longer source");
  // Restores the old time after the write; what remains different is the size, 22 bytes against
  // the stamped 12.
  stdfs::last_write_time(source, source_time);
  EXPECT_TRUE(is_derived_video_stale(source, derived).value());

  // A derived file made for another source (same proxy name) is never taken for this one.
  write(at("other.mxf"), "source bytes");
  // This file has the same bytes as the stamped source, so equal size alone does not make the
  // derived file its own.
  EXPECT_TRUE(is_derived_video_stale(at("other.mxf"), derived).value());
  // Without a stamp nothing vouches for the file.
  remove_source_stamp(derived);
  // With the first content back and the derived file five seconds newer, neither size nor age
  // speaks against it; the missing stamp does.
  write(source, "source bytes");
  stdfs::last_write_time(derived, stdfs::last_write_time(source) + std::chrono::seconds(5));
  EXPECT_TRUE(is_derived_video_stale(source, derived).value());

  // A missing source is an error and not "stale", because a caller that took it for stale would
  // start an encode with nothing to read.
  stdfs::remove(source);
  auto gone = is_derived_video_stale(source, derived);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("Failed to inspect source video modification time " + source.string() + ": "))
      << gone.error();
}

TEST_F(DerivedVideoFiles, CompatiblePreviewIsEncodedOnceAndAFailedEncodeLeavesNothing) {
  const stdfs::path source = at("clip.mov");
  // A tiny source with 4:4:4 colour, one second long, keeps the real encode short.
  make_media({"-f", "lavfi", "-i", "testsrc=size=64x36:rate=10:duration=1", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv444p", "-shortest", source.string()});
  const stdfs::path preview = preview_video_path(dir_.path(), "clip.mov");
  ASSERT_TRUE(create_preview_video(source, preview));
  auto probe = probe_media_file(preview);
  ASSERT_TRUE(probe) << probe.error();
  ASSERT_EQ(probe->video_tracks.size(), 1u);
  // The 64x36 picture comes out at 1920x1080, so the preview has a fixed frame size and small
  // sources are enlarged.
  EXPECT_EQ(probe->video_tracks[0].width, 1920u);
  EXPECT_EQ(probe->video_tracks[0].height, 1080u);
  EXPECT_EQ(probe->audio_tracks.size(), 1u);

  // A current preview is kept as it is: ffmpeg does not run again.
  const auto made = stdfs::last_write_time(preview);
  // Success is also the answer when nothing had to be done; the unchanged modification time is
  // what shows that the file was not rewritten.
  ASSERT_TRUE(create_preview_video(source, preview));
  EXPECT_EQ(stdfs::last_write_time(preview), made);

  // A failed encode reports ffmpeg's words, keeps the good preview and leaves no temporary file.
  const stdfs::path broken = at("broken.mov");
  write(broken, "not a video");
  // Placed in the good preview's folder, so one listing shows both what was kept and what a failed
  // encode might have left.
  const stdfs::path broken_preview = preview.parent_path() / "broken.mp4";
  auto failed = create_preview_video(broken, broken_preview);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Failed to create compatible video preview for " + broken.string() + ": "))
      << failed.error();
  std::vector<stdfs::path> left;
  for (const auto& e : stdfs::directory_iterator(preview.parent_path())) left.push_back(e.path().filename());
  // Directory iteration has no defined order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  // Exactly the good preview and its stamp: a partial output, a temporary file or a stamp for the
  // failed encode would each add an entry.
  EXPECT_EQ(left, (std::vector<stdfs::path>{preview.filename(), source_stamp_path(preview).filename()}));
}

}  // namespace
}  // namespace tamrix::media
