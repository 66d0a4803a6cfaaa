// Proxy encoding with the real ffmpeg on lavfi clips, and the playback-path choice against a
// registered workspace whose database says which videos are heavy.
#include "files/proxy_video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "db/database_files.hpp"
#include "files/playback_path.hpp"
#include "media/derived_video.hpp"
#include "media/ffmpeg.hpp"
#include "media/probe.hpp"
#include "records/events.hpp"
#include "testing/files_fixtures.hpp"

namespace tamrix::files {
namespace {

namespace stdfs = std::filesystem;
using workspace::testing::exec_or_fail;
using workspace::testing::open_or_die;
using workspace::testing::registered_workspace;
using workspace::testing::text_of;

// A clip from lavfi: `video` is the testsrc size, `with_audio` adds a sine track.
void make_clip(const stdfs::path& to, const std::string& video, bool with_audio, double seconds = 1) {
  // The output folder may not exist yet, as with day1 in the playback tests, and ffmpeg does not
  // create it.
  stdfs::create_directories(to.parent_path());
  const std::string d = std::to_string(seconds);
  // -y lets a second call overwrite the same clip, which the changed-source test relies on; with
  // -nostdin ffmpeg cannot ask and would stop at an existing file.
  std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel",
                                "error",  "-y",       "-f",
                                "lavfi",  "-i",       "testsrc=size=" + video + ":rate=25:duration=" + d};
  // The sine track is a second input, so it has to come after the testsrc input and before the
  // output options. Without it the clip has no audio stream at all.
  if (with_audio) argv.insert(argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + d});
  // The source is encoded as mpeg4, so an h264 track found later in a proxy must come from the
  // proxy encode and not from a copied stream. The container follows from the extension of `to`.
  argv.insert(argv.end(), {"-c:v", "mpeg4", "-shortest", to.string()});
  auto out = process::run(argv);
  // A fatal assertion returns from this helper alone. It marks the test as failed, but the caller
  // still goes on to its next line.
  ASSERT_TRUE(out && out->exit.success()) << (out ? out->stderr_text : out.error());
}

// directory_iterator gives entries in no particular order, so the names are sorted to compare
// equal to a sorted expectation.
std::vector<stdfs::path> names_in(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  for (const auto& e : stdfs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Every event of one request: their phases and percentages in order.
struct ProgressLog {
  std::vector<std::pair<std::string, int>> seen;
  std::set<std::string> relative_paths;
  // The callback writes into this object through `this`, so the log must outlive the encode it is
  // handed to and must not be moved in the meantime. It reports success for each event, so logging
  // never interrupts an encode.
  ProxyProgressSend send() {
    return [this](const events::ProxyVideoProgressEvent& e) -> Status {
      seen.emplace_back(e.phase, e.progress_percent);
      relative_paths.insert(e.relative_path);
      return {};
    };
  }
  // The "progress" percentages between the opening 0 and the closing 100 rise strictly within 1..99.
  void expect_rising() const {
    int last = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // Percentages 0, 40, 80, 100 compare 40 with 0 and 80 with 40, while 0 and 100 are passed
      // over. A repeated value such as 40, 40 fails, because the comparison is strict.
      if (seen[i].first != "progress" || seen[i].second == 0 || seen[i].second == 100) continue;
      EXPECT_GT(seen[i].second, last);
      EXPECT_LE(seen[i].second, 99);
      last = seen[i].second;
    }
  }
};

class ProxyEncode : public testing::TempFolder {};

// Runs real encodes and reads the results back with the probe, so the sizes checked are those of
// the written file and not those asked for.
TEST_F(ProxyEncode, ProxiesHaveTheirLongEdgeAt960InEveryOrientation) {
  struct Case {
    std::string name, size;
    bool audio;
    std::uint32_t width, height;
  };
  // The longer edge becomes 960 and the other follows the aspect ratio, rounded to an even number.
  // For 333x201 the height is 201 * 960 / 333 = 579.46, which becomes 580. A square counts as
  // landscape, and 100x100 shows that small sources are scaled up as well.
  const std::vector<Case> cases = {
      {"portrait", "1080x1920", true, 540, 960},
      {"landscape", "1280x720", true, 960, 540},
      {"odd", "333x201", false, 960, 580},
      {"small-square", "100x100", true, 960, 960},
  };
  const stdfs::path folder = make_folder("clips");
  for (const auto& c : cases) {
    const stdfs::path source = folder / (c.name + ".mov");
    make_clip(source, c.size, c.audio, 2);
    const stdfs::path proxy = folder / "proxy" / (c.name + ".mov.mp4");
    ProgressLog log;
    // 2000 matches the two seconds of the clip made above, in milliseconds. The proxy folder does
    // not exist before the first case, so the encode has to create it.
    auto encoder = encode_proxy_video(source, proxy, 2000, ProxyProgressTarget{log.send(), 1, c.name});
    ASSERT_TRUE(encoder) << c.name << ": " << encoder.error();
    // This machine's ffmpeg has no hardware encoder, so the software one made it.
    EXPECT_EQ(*encoder, PROXY_SOFTWARE_ENCODER) << c.name;
    log.expect_rising();
    auto probe = media::probe_media_file(proxy);
    ASSERT_TRUE(probe) << probe.error();
    // Fatal, because the checks below index the first track.
    ASSERT_EQ(probe->video_tracks.size(), 1u) << c.name;
    EXPECT_EQ(probe->video_tracks[0].width, c.width) << c.name;
    EXPECT_EQ(probe->video_tracks[0].height, c.height) << c.name;
    EXPECT_EQ(probe->video_tracks[0].codec, "h264") << c.name;
    // The "odd" clip is silent, so this also covers a source with nothing for the audio options to
    // encode.
    EXPECT_EQ(probe->audio_tracks.size(), c.audio ? 1u : 0u) << c.name;
    // Straight after the encode the stamp beside the proxy must agree with the source; otherwise
    // playback would encode the same video again on the next request.
    EXPECT_FALSE(proxy_video_is_stale(source, proxy).value()) << c.name;
  }
  // Only the proxies and their stamps remain: every temporary file is gone.
  std::vector<stdfs::path> expected;
  // Four cases give eight names, for example portrait.mov.mp4 and its stamp
  // portrait.mov.mp4.source.
  for (const auto& c : cases) {
    expected.push_back(c.name + ".mov.mp4");
    expected.push_back(c.name + ".mov.mp4.source");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder / "proxy"), expected);
}

// Covers two different failures: ffmpeg runs but cannot read the source, and ffmpeg cannot be
// started at all. The messages must tell them apart.
TEST_F(ProxyEncode, AFailedEncodeNamesTheLastEncoderAndKeepsTheOldProxy) {
  const stdfs::path folder = make_folder("clips");
  const stdfs::path source = folder / "broken.mov";
  testing::put_text(source, "not a video");
  const stdfs::path proxy = folder / "proxy" / "broken.mov.mp4";
  // An earlier proxy is put in place first, so that an encode writing straight to the final path
  // would be caught by the content check below.
  testing::put_text(proxy, "the previous proxy");
  auto failed = encode_proxy_video(source, proxy, 1000, {});
  ASSERT_FALSE(failed);
  // Just the start of the message is compared, since what follows is ffmpeg's own text and differs
  // between builds.
  EXPECT_TRUE(failed.error().starts_with("Failed to create proxy video for " + source.string() + ": libx264: "))
      << failed.error();
  EXPECT_EQ(fs::read_file(proxy).value(), "the previous proxy");
  // A failed encode leaves neither a temporary file nor a stamp behind. A stamp here could make
  // the old proxy pass for a current one.
  EXPECT_EQ(names_in(folder / "proxy"), std::vector<stdfs::path>{"broken.mov.mp4"});

  // The single attempt is called directly because it takes the program path as an argument, which
  // allows naming a program that does not exist.
  auto not_started =
      run_proxy_encode_attempt("/nonexistent/ffmpeg", source, folder / "t.mp4", PROXY_SOFTWARE_ENCODER, 1000, {});
  ASSERT_FALSE(not_started);
  EXPECT_TRUE(not_started.error().starts_with("Failed to start ffmpeg for proxy video " + source.string() + ": "))
      << not_started.error();
}

// Checks plain text and argument lists and starts no ffmpeg, so the hardware arguments can be
// checked on a machine without that encoder.
TEST(ProxyRules, Mp4ExtensionCheckAndEncoderArguments) {
  // The extension is compared without regard to case, and just the last one counts, so a.mov.mp4
  // passes while a.mov does not.
  EXPECT_TRUE(ensure_mp4_proxy_path("/p/a.MP4"));
  EXPECT_TRUE(ensure_mp4_proxy_path("/p/a.mov.mp4"));
  for (const std::string bad : {"/p/a", "/p/a.mov"}) {
    EXPECT_EQ(ensure_mp4_proxy_path(bad).error(), "Proxy video path must use an .mp4 extension: " + bad);
  }
  // -2 lets ffmpeg work out that edge from the aspect ratio and round it to a multiple of two. The
  // rounding is needed because yuv420p stores colour at half the width and height, which libx264
  // refuses for odd sizes.
  EXPECT_EQ(proxy_scale_filter(), "scale='if(gte(iw,ih),960,-2)':'if(gte(iw,ih),-2,960)',format=yuv420p,setsar=1");
  // -hwaccel applies to the input that follows it, so it must stand before -i. Comparing the first
  // five arguments pins that order.
  const auto hw = proxy_encode_arguments("/s.mov", "/t.mp4", PROXY_HARDWARE_ENCODER);
  EXPECT_EQ(std::vector<std::string>(hw.begin(), hw.begin() + 5),
            (std::vector<std::string>{"-y", "-hwaccel", "videotoolbox", "-i", "file:/s.mov"}));
  // The whole list is compared because ffmpeg arguments depend on their position. The question
  // mark in 0:a:0? makes audio optional; without it a silent source would fail. -progress pipe:1
  // sends progress to standard output, +faststart puts the index at the front of the file, and the
  // file: prefix keeps a colon in a path from being read as a protocol.
  const auto sw = proxy_encode_arguments("/s.mov", "/t.mp4", PROXY_SOFTWARE_ENCODER);
  EXPECT_EQ(sw, (std::vector<std::string>{"-y",         "-i",        "file:/s.mov", "-progress", "pipe:1",
                                          "-nostats",   "-map",      "0:v:0",       "-map",      "0:a:0?",
                                          "-c:v",       "libx264",   "-preset",     "fast",      "-b:v",
                                          "2M",         "-r",        "30",          "-c:a",      "aac",
                                          "-b:a",       "128k",      "-bf",         "0",         "-pix_fmt",
                                          "yuv420p",    "-movflags", "+faststart",  "-vf",       proxy_scale_filter(),
                                          "file:/t.mp4"}));
}

// Gives each test a registered workspace on a real folder. The index rows are inserted by hand, so
// a small clip can be described to the database as a heavy video without encoding a large one.
class PlaybackPath : public testing::TempFolder {
 protected:
  void SetUp() override {
    // The base must run first, since make_folder builds below the temporary folder.
    TempFolder::SetUp();
    ws_ = make_folder("work");
    id_ = registered_workspace(ws_).id;
  }
  // An indexed row for `relative` with the given metadata; returns its id.
  std::int64_t index(const std::string& relative, const workspace::MediaMetadata& metadata,
                     const std::string& media_type = "video") {
    auto conn = open_or_die(db::workspace_database_path(ws_));
    exec_or_fail(conn,
                 "INSERT INTO media_files (project_space_id, file_path, file_name, media_type, duration_ms) "
                 "VALUES (" +
                     std::to_string(id_) + ", '" + relative + "', '" + relative + "', '" + media_type + "', 1000)");
    // The id has to be read here: last_insert_rowid() belongs to this connection, and the metadata
    // inserts below would change it.
    const std::string row = text_of(conn, "SELECT last_insert_rowid()");
    for (const auto& [k, v] : metadata) {
      exec_or_fail(conn, "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (" +
                             row + ", '" + k + "', '" + v + "')");
    }
    return std::stoll(row);
  }
  Result<std::string> play(const std::string& relative, ProgressLog& log) {
    return resolve_video_playback_path(id_, relative, log.send());
  }
  stdfs::path ws_;
  std::int32_t id_ = 0;
};

TEST_F(PlaybackPath, AHeavyVideoGetsAProxyOnceAndAgainAfterItsSourceChanges) {
  make_clip(ws_ / "day1" / "clip.mov", "320x180", true);
  // The row claims a width of 3840 while the clip is 320 wide. The proxy is therefore made on the
  // word of the index, not on a look into the file.
  const auto row = index("day1/clip.mov", {{"width", "3840"}});
  ProgressLog log;
  auto path = play("day1/clip.mov", log);
  ASSERT_TRUE(path) << path.error();
  // The proxy keeps the source's folders and its full name, extension included, and adds .mp4.
  const stdfs::path proxy = ws_ / ".tamrix" / "proxy" / "v2" / "day1" / "clip.mov.mp4";
  EXPECT_EQ(*path, proxy.string());
  // Fatal, because the checks below read the second and the second-last entry. The shortest valid
  // log is started 0, progress 0, progress 100, completed 100.
  ASSERT_GE(log.seen.size(), 4u);
  EXPECT_EQ(log.seen.front(), (std::pair<std::string, int>{"started", 0}));
  EXPECT_EQ(log.seen[1], (std::pair<std::string, int>{"progress", 0}));
  EXPECT_EQ(log.seen[log.seen.size() - 2], (std::pair<std::string, int>{"progress", 100}));
  EXPECT_EQ(log.seen.back(), (std::pair<std::string, int>{"completed", 100}));
  log.expect_rising();
  // The events name the video exactly as the request did.
  EXPECT_EQ(log.relative_paths, std::set<std::string>{"day1/clip.mov"});
  auto conn = open_or_die(db::workspace_database_path(ws_));
  const std::string where = " FROM media_files WHERE id = " + std::to_string(row);
  EXPECT_EQ(text_of(conn, "SELECT proxy_video_path" + where), proxy.string());
  // updated_at is written in milliseconds.
  EXPECT_GT(std::stoll(text_of(conn, "SELECT updated_at" + where)), 1'000'000'000'000LL);

  // A current proxy is answered at once, without an encode or an event, also for the spelling with
  // slashes around it, which names the same proxy.
  ProgressLog again;
  EXPECT_EQ(play("day1/clip.mov", again).value(), proxy.string());
  EXPECT_EQ(play("/day1/clip.mov/", again).value(), proxy.string());
  EXPECT_TRUE(again.seen.empty());

  // A changed source makes the proxy stale: it is encoded again.
  make_clip(ws_ / "day1" / "clip.mov", "320x180", false);
  // Sets the source's time two seconds past the proxy's, so that the change shows even if both
  // files were written within one tick of the file system's clock.
  stdfs::last_write_time(ws_ / "day1" / "clip.mov", stdfs::last_write_time(proxy) + std::chrono::seconds(2));
  ProgressLog rebuilt;
  EXPECT_EQ(play("day1/clip.mov", rebuilt).value(), proxy.string());
  EXPECT_EQ(rebuilt.seen.back(), (std::pair<std::string, int>{"completed", 100}));
  // The second clip was made without sound, so a proxy without an audio track proves that the new
  // source was encoded.
  EXPECT_EQ(media::probe_media_file(proxy).value().audio_tracks.size(), 0u);
}

TEST_F(PlaybackPath, EachVideoPlaysFromTheFileItsFormatCallsFor) {
  // All these clips hold the same kind of mpeg4 video. What sets them apart is the rows below, or
  // for unindexed.mp4 the lack of one.
  for (const std::string name : {"plain.mp4", "camera.mov", "raw.mov", "unindexed.mp4", "voice.mp4"}) {
    make_clip(ws_ / name, "160x90", true);
  }
  // ffmpeg reads a file by its content, so a QuickTime file stands in for the MXF one.
  stdfs::copy_file(ws_ / "raw.mov", ws_ / "raw.mxf");
  index("plain.mp4", {{"video_codec", "mpeg4"}, {"file_extension", "mp4"}});
  index("camera.mov", {{"video_codec", "h264"}, {"file_extension", "mov"}});
  index("raw.mov", {{"video_codec", "ProRes 422 HQ"}});
  index("raw.mxf", {{"video_codec", "ProRes 422 HQ"}});
  // Wide enough to need a proxy but indexed as audio, for the refusal checked further down.
  index("voice.mp4", {{"width", "3840"}}, "audio");
  const stdfs::path r = ws_;
  const stdfs::path proxies = r / ".tamrix" / "proxy" / "v2";
  struct Case {
    std::string relative;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain.mp4", (r / "plain.mp4").string()},
      {"unindexed.mp4", (r / "unindexed.mp4").string()},
      {"camera.mov", media::preview_video_path(r, "camera.mov").string()},
      // Two sources that differ only in their extension get proxies of their own.
      {"raw.mov", (proxies / "raw.mov.mp4").string()},
      {"raw.mxf", (proxies / "raw.mxf.mp4").string()},
  };
  for (const auto& c : cases) {
    ProgressLog log;
    auto path = play(c.relative, log);
    ASSERT_TRUE(path) << c.relative << ": " << path.error();
    EXPECT_EQ(*path, c.expected) << c.relative;
    // The path must be playable on return, so a preview or proxy has to be finished by then and
    // not merely announced.
    EXPECT_TRUE(stdfs::is_regular_file(*path)) << c.relative;
    // Both sides must agree: for raw.mov find gives 0, so the right side is false and events are
    // required; for camera.mov it gives npos, so the log must be empty. Making a preview sends no
    // proxy events.
    EXPECT_EQ(log.seen.empty(), c.relative.find("raw") == std::string::npos) << c.relative;
  }
  EXPECT_NE(fs::read_file(proxies / "raw.mov.mp4").value(), "");

  // A current proxy is used even once the index no longer asks for one.
  auto conn = open_or_die(db::workspace_database_path(ws_));
  // Removes the codec rows that called for a proxy, while the finished proxy stays on disk.
  exec_or_fail(conn, "DELETE FROM media_file_metadata");
  ProgressLog log;
  EXPECT_EQ(play("raw.mov", log).value(), (proxies / "raw.mov.mp4").string());

  struct Refusal {
    std::string relative;
    std::string error;
  };
  const auto voice_id = text_of(conn, "SELECT id FROM media_files WHERE file_path = 'voice.mp4'");
  const std::vector<Refusal> refusals = {
      {"voice.mp4", "Media file " + voice_id + " is not a video and cannot generate a proxy"},
      {"../outside.mp4", "Workspace relative path contains invalid segments"},
      {"missing.mp4", "Failed to resolve workspace media file " + (r / "missing.mp4").string() + ": "},
  };
  // The DELETE above also took this file's width. It is put back so that the file asks for a proxy
  // again and is refused for its media type.
  exec_or_fail(conn, "INSERT INTO media_file_metadata (media_file_id, metadata_key, metadata_value) VALUES (" +
                         voice_id + ", 'width', '3840')");
  for (const auto& c : refusals) {
    ProgressLog refused_log;
    auto refused = play(c.relative, refused_log);
    ASSERT_FALSE(refused) << c.relative;
    EXPECT_TRUE(refused.error().starts_with(c.error)) << refused.error();
  }
}

}  // namespace
}  // namespace tamrix::files
