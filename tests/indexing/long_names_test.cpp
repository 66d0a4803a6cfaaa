// Tests indexing, files/proxy_video.cpp and the export/ writers together, on the longest names.
// Videos whose names use up to all 255 bytes a name may have, in ASCII and in three-byte
// characters: each is indexed with its derived audio, waveform peaks and scene frames, gets a
// proxy, and is exported as media, as a timeline and as a frame, every output beside the source
// under its default name.
#include <gtest/gtest.h>

#include "export/frame_export.hpp"
#include "export/media_export.hpp"
#include "export/timeline_export.hpp"
#include "files/proxy_video.hpp"
#include "media/derived_video.hpp"
#include "media/source_stamp.hpp"
#include "support/file_names.hpp"
#include "support/text.hpp"
#include "testing/index_workspace.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::indexing {
namespace {

using testing::IndexWorkspace;
using testing::RecordedProgress;
namespace stdfs = std::filesystem;

// A file name of exactly `bytes` bytes ending in ".mp4": `unit` repeated, then ASCII to fill.
std::string name_of(std::size_t bytes, std::string_view unit) {
  std::string stem;
  while (stem.size() + unit.size() + 4 <= bytes) stem += unit;
  stem.append(bytes - 4 - stem.size(), 'x');
  return stem + ".mp4";
}

void expect_fits(const stdfs::path& path, const std::string& what) {
  EXPECT_LE(path.filename().native().size(), fs::NAME_MAX_BYTES) << what;
  EXPECT_TRUE(text::is_valid_utf8(path.filename().native())) << what;
  EXPECT_TRUE(stdfs::exists(path)) << what << ": " << path;
}

class LongNames : public IndexWorkspace {
 protected:
  void SetUp() override {
    IndexWorkspace::SetUp();
    vad_.emplace("ZENTIK_VAD_MODEL_PATH", TAMRIX_TEST_VAD_MODEL);
  }
  std::optional<tamrix::testing::ScopedEnv> vad_;
};

TEST_F(LongNames, EveryDerivedFileAndExportOfAVideoWithALongNameFits) {
  const stdfs::path clip = scratch_ / "clip.mp4";
  testing::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                   clip.string()});
  for (const std::size_t bytes : {100u, 200u, 220u, 255u}) {
    for (const std::string_view unit : {"a", "会"}) {
      const std::string name = name_of(bytes, unit);
      SCOPED_TRACE(std::to_string(bytes) + " bytes of " + std::string(unit));
      ASSERT_EQ(name.size(), bytes);
      const stdfs::path source = root_ / name;
      stdfs::copy_file(clip, source);

      RecordedProgress seen;
      auto indexed = index(request(source), seen, "video");
      ASSERT_TRUE(indexed) << indexed.error();
      ASSERT_TRUE(indexed->file.derived_audio_path);
      const stdfs::path wav = *indexed->file.derived_audio_path;
      expect_fits(wav, "derived audio");
      bool peaks_found = false;
      for (const auto& entry : stdfs::directory_iterator(media::index_peaks_dir(root_))) {
        const std::string file = entry.path().filename().native();
        EXPECT_LE(file.size(), fs::NAME_MAX_BYTES);
        peaks_found = peaks_found || file.ends_with(".peaks.json.source");
      }
      EXPECT_TRUE(peaks_found);

      auto proxy = media::proxy_video_path(root_, name);
      ASSERT_TRUE(proxy) << proxy.error();
      auto encoded = files::encode_proxy_video(source, *proxy, 2000, {[](const auto&) -> Status { return {}; }});
      ASSERT_TRUE(encoded) << encoded.error();
      expect_fits(*proxy, "proxy");
      expect_fits(media::source_stamp_path(*proxy), "proxy stamp");

      const std::vector<exporting::ExportSegmentInput> cut = {{"0.5", "1.0"}};
      auto exported = exporting::export_media_job(
          {source.string(), std::nullopt, exporting::ExportMode::Delete, cut, std::nullopt, std::nullopt, "mp4"},
          [](const exporting::ExportProgress&) -> Status { return {}; });
      ASSERT_TRUE(exported) << exported.error();
      expect_fits(exported->output_file_path, "media export");
      EXPECT_EQ(stdfs::path(exported->output_file_path).parent_path(), root_);

      for (const std::string format : {"fcpxml", "jianying"}) {
        auto timeline = exporting::run_timeline_export(
            {source.string(), std::nullopt, "", exporting::ExportMode::Delete, cut, format});
        ASSERT_TRUE(timeline) << format << ": " << timeline.error();
        expect_fits(timeline->output_file_path, format);
      }

      auto frame = exporting::export_frame_image({source.string(), root_.string(), 1.0});
      ASSERT_TRUE(frame) << frame.error();
      expect_fits(*frame, "frame");
    }
  }
}

}  // namespace
}  // namespace tamrix::indexing
