/*
 * Exercises finding the ffmpeg and ffprobe programs, running ffmpeg as a child process, and the
 * two helpers built on it that write a WAV file and a PNG frame. The search cases work on empty
 * script files in numbered folders, while the rest start the real program on fixture clips and
 * write below root(). Results come back as values or as errors with a kind and a text, so a test
 * asserts success or failure before it reads either side. Callbacks and the cancel flag are handed
 * over by reference or pointer and have to outlive the run.
 */
#include "media/ffmpeg.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

using testing::MediaTest;
namespace stdfs = std::filesystem;

// No execute permission is set, yet the search cases expect these files to be found, so being a
// regular file is enough.
void touch(const stdfs::path& p) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n";
}

class ProgramSearchTest : public MediaTest {};

// The folder D is root()/app; candidates are given relative to root().
TEST_F(ProgramSearchTest, FollowsTheFolderAndNameOrder) {
  // The rows fix an order that is not simply folder by folder: Resources/ffmpeg beats
  // app/binaries/ffmpeg, which beats Resources/binaries/ffmpeg, yet the suffixed name in
  // Resources/binaries beats Resources/ffmpeg. A folder named ffmpeg is passed over, and a nested
  // folder such as app/inner is not searched.
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string expected;  // relative to root(), "" for nothing
  } cases[] = {
      {{"app/ffmpeg", "app/ffmpeg-x86_64-unknown-linux-gnu"}, {}, "app/ffmpeg"},
      {{"app/ffmpeg-x86_64-unknown-linux-gnu"}, {"app/ffmpeg"}, "app/ffmpeg-x86_64-unknown-linux-gnu"},
      {{"app/binaries/ffmpeg"}, {}, "app/binaries/ffmpeg"},
      {{"app/binaries/ffmpeg", "Resources/binaries/ffmpeg"}, {}, "app/../Resources/binaries/ffmpeg"},
      {{"Resources/ffmpeg", "app/binaries/ffmpeg"}, {}, "app/../Resources/ffmpeg"},
      {{"Resources/binaries/ffmpeg-x86_64-unknown-linux-gnu", "Resources/ffmpeg"},
       {},
       "app/../Resources/binaries/ffmpeg-x86_64-unknown-linux-gnu"},
      {{"system/ffmpeg", "app/binaries/ffmpeg"}, {}, "app/binaries/ffmpeg"},
      {{"system/ffmpeg"}, {}, "system/ffmpeg"},
      {{}, {"system/ffmpeg"}, ""},
      {{"app/inner/ffmpeg"}, {}, ""},
  };
  // A numbered base per row keeps one row's files out of the next row's search.
  int n = 0;
  for (const Case& c : cases) {
    const stdfs::path base = root() / std::to_string(n++);
    // Needed even when a row puts nothing in app: the system can't resolve app/../Resources unless
    // app exists.
    stdfs::create_directories(base / "app");
    for (const auto& f : c.files) touch(base / f);
    for (const auto& d : c.folders) stdfs::create_directories(base / d);
    // The third argument replaces the default system folder, so a program installed on the machine
    // can't satisfy a row that expects nothing.
    auto found = find_media_program(base / "app", "ffmpeg", base / "system");
    if (c.expected.empty()) {
      EXPECT_FALSE(found) << base << " found " << found->string();
    } else {
      ASSERT_TRUE(found) << base;
      // Paths compare element by element without normalizing, so the expected value has to keep
      // its ".." part.
      EXPECT_EQ(*found, base / c.expected);
    }
  }
}

TEST(FfmpegLocation, FallsBackToTheSystemProgramByAbsolutePath) {
  auto found = resolve_ffmpeg_path();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(found->is_absolute());
  EXPECT_EQ(found->filename(), "ffmpeg");
  // With an app folder that doesn't exist, only the default system folder can answer, so this
  // needs ffprobe installed in /usr/bin.
  EXPECT_EQ(find_media_program("/nonexistent-app-dir", "ffprobe"), stdfs::path("/usr/bin/ffprobe"));
}

class FfmpegRunnerTest : public MediaTest {};

TEST_F(FfmpegRunnerTest, StreamsBinaryOutputAndReportsProgressOutsideTheLog) {
  std::vector<FfmpegProgress> blocks;
  std::string pcm;
  FfmpegRun run;
  // The final "-" sends raw samples to standard output: 8000 mono samples a second at 2 bytes
  // each, so the 3 s clip gives 48000 bytes.
  run.args = {"-i", file_arg(testing::audio_wav()), "-ac", "1", "-ar", "8000", "-f", "s16le", "-"};
  run.on_stdout = [&](std::string_view bytes) { pcm.append(bytes); };
  run.on_progress = [&](const FfmpegProgress& p) { blocks.push_back(p); };
  auto out = run_ffmpeg(ffmpeg(), run);
  ASSERT_TRUE(out) << out.error().detail;
  EXPECT_EQ(pcm.size(), 3u * 8000 * 2);  // every byte, none dropped or added at the end
  // With on_stdout set, the bytes go to the callback alone and are not collected a second time in
  // the result.
  EXPECT_TRUE(out->stdout_bytes.empty());
  ASSERT_FALSE(blocks.empty());
  EXPECT_TRUE(blocks.back().finished);
  // ffmpeg's own progress key of this name counts microseconds, so a value passed on unscaled
  // would be near 3000000 and fail here.
  EXPECT_NEAR(static_cast<double>(blocks.back().out_time_ms), 3000.0, 50.0);
  EXPECT_EQ(out->stderr_text.find("progress="), std::string::npos) << out->stderr_text;
  EXPECT_EQ(out->stderr_text.find("out_time"), std::string::npos) << out->stderr_text;
}

TEST_F(FfmpegRunnerTest, PathsThatLookLikeOptionsOrProtocolsStayFiles) {
  // Unprotected, the first name would be read as the option -y, the second as standard output and
  // the third as a network address. file_arg has to keep each of them a plain file.
  for (const std::string name : {"-y.wav", "pipe:1.wav", "http:x.wav"}) {
    const stdfs::path output = root() / name;
    FfmpegRun run;
    run.args = {"-i", file_arg(testing::audio_wav()), "-t", "0.5", "-y", file_arg(output)};
    run.expected_output = output;
    auto out = run_ffmpeg(ffmpeg(), run);
    ASSERT_TRUE(out) << name << ": " << out.error().detail;
    // A plain WAV header takes 44 bytes, so a larger file shows that samples were written as well.
    EXPECT_GT(stdfs::file_size(output), 44u) << name;
  }
}

TEST_F(FfmpegRunnerTest, ExitZeroWithoutTheExpectedOutputFails) {
  const stdfs::path expected = root() / "expected.wav";
  const stdfs::path elsewhere = root() / "elsewhere.wav";
  FfmpegRun run;
  // ffmpeg succeeds here but writes to another name, so only the check on expected_output can make
  // the run fail.
  run.args = {"-i", file_arg(testing::audio_wav()), "-t", "0.2", "-y", file_arg(elsewhere)};
  run.expected_output = expected;
  auto missing = run_ffmpeg(ffmpeg(), run);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FfmpegFailure::Kind::OutputMissing);
  EXPECT_NE(missing.error().detail.find(expected.string()), std::string::npos) << missing.error().detail;

  // A file left over from an earlier run does not count as this run's output.
  std::ofstream(expected) << "stale bytes";
  // A check that the file merely exists would pass now. The run must still fail, and must leave
  // the old file's contents alone.
  auto stale = run_ffmpeg(ffmpeg(), run);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, FfmpegFailure::Kind::OutputMissing);
  EXPECT_EQ(testing::read_bytes(expected), "stale bytes");
}

TEST_F(FfmpegRunnerTest, FailuresCarryTheirKindAndTheReasonWithoutTheStreamDump) {
  FfmpegRun bad_input;
  bad_input.args = {"-i", file_arg(root() / "missing.wav"), "-f", "null", "-"};
  auto exit_code = run_ffmpeg(ffmpeg(), bad_input);
  ASSERT_FALSE(exit_code);
  EXPECT_EQ(exit_code.error().kind, FfmpegFailure::Kind::ExitCode);
  EXPECT_NE(exit_code.error().detail.find("missing.wav"), std::string::npos) << exit_code.error().detail;

  // The input is described at length before the output fails: only the reason is kept.
  FfmpegRun bad_output;
  // The name is 304 characters long, over the 255 bytes that common Linux file systems allow, so
  // the output can't be opened although the input is fine.
  bad_output.args = {"-i", file_arg(testing::video_with_audio()), "-c", "copy",
                     file_arg(root() / (std::string(300, 'n') + ".mkv"))};
  auto too_long = run_ffmpeg(ffmpeg(), bad_output);
  ASSERT_FALSE(too_long);
  const std::string& detail = too_long.error().detail;
  EXPECT_NE(detail.find("File name too long"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("Stream #"), std::string::npos) << detail;
  EXPECT_EQ(detail.find("Input #"), std::string::npos) << detail;
  // Two line breaks at most means three lines of reason at most.
  EXPECT_LE(std::count(detail.begin(), detail.end(), '\n'), 2) << detail;

  // When the text holds nothing but the stream dump, its last line is returned, trimmed, rather
  // than an empty reason.
  EXPECT_EQ(ffmpeg_failure_text("Input #0, wav, from 'a.wav':\n  Duration: 00:00:01.00\n  Stream #0:0: Audio\n"),
            "Stream #0:0: Audio");
  // The stream line, the carriage return and the trailing blank lines go, and "one" goes too,
  // leaving three lines.
  EXPECT_EQ(ffmpeg_failure_text("one\n  Stream #0:0\ntwo\r\nthree\nfour\n\n"), "two\nthree\nfour");

  auto not_started = run_ffmpeg(root() / "no-such-ffmpeg", bad_input);
  ASSERT_FALSE(not_started);
  EXPECT_EQ(not_started.error().kind, FfmpegFailure::Kind::Start);

  // A bare name is refused as a start failure, so callers resolve the program to a path first, as
  // resolve_ffmpeg_path does.
  auto relative = run_ffmpeg("ffmpeg", bad_input);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().kind, FfmpegFailure::Kind::Start);
}

TEST_F(FfmpegRunnerTest, CancelKillsARunningChild) {
  std::atomic<bool> cancel{false};
  FfmpegRun run;
  // -re paces the endless source in real time, so only the flag can end the run.
  run.args = {"-re", "-f", "lavfi", "-i", "sine=frequency=200:sample_rate=8000", "-f", "null", "-"};
  run.cancel = &cancel;
  // Setting the flag from the first progress report means the child is already running when the
  // cancel arrives, which a flag set beforehand would not show.
  run.on_progress = [&](const FfmpegProgress&) { cancel = true; };
  // The source never ends, so a run that returns at all was ended by the flag.
  auto out = run_ffmpeg(ffmpeg(), run);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, FfmpegFailure::Kind::Cancelled);
}

class DerivedAudioTest : public MediaTest {};

TEST_F(DerivedAudioTest, WritesSixteenKilohertzMonoPcmAndOverwrites) {
  // Neither parent folder exists before the first pass, so extract_audio_wav has to create both.
  const stdfs::path output = root() / "new" / "folders" / "clip.wav";
  for (int pass = 0; pass < 2; ++pass) {  // the second pass overwrites the first file
    auto st = extract_audio_wav(ffmpeg(), testing::video_with_audio(), output);
    ASSERT_TRUE(st) << st.error();
    const std::string wav = testing::read_bytes(output);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav[22], 1);                               // channels
    EXPECT_EQ(testing::le32(wav, 24), 16000u);           // sample rate
    EXPECT_EQ(static_cast<unsigned char>(wav[34]), 16);  // bits per sample
    // One second is 16000 samples of 2 bytes, or 32000 bytes, so the size after the header gives
    // the length in seconds.
    EXPECT_NEAR(static_cast<double>(wav.size() - 44) / 32000.0, 2.0, 0.1);
  }
}

TEST_F(DerivedAudioTest, FailuresNameTheInputAndCarryFfmpegsLog) {
  auto no_audio = extract_audio_wav(ffmpeg(), testing::silent_video(), root() / "x.wav");
  ASSERT_FALSE(no_audio);
  EXPECT_TRUE(no_audio.error().starts_with("ffmpeg failed to extract audio from " + testing::silent_video().string()))
      << no_audio.error();
  EXPECT_NE(no_audio.error().find("does not contain any stream"), std::string::npos) << no_audio.error();

  std::ofstream(root() / "file") << "x";
  // A regular file stands where the parent folder should be, so creating the folder fails and the
  // error is not one of ffmpeg's.
  auto blocked = extract_audio_wav(ffmpeg(), testing::audio_wav(), root() / "file" / "out.wav");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to create the derived audio directory")) << blocked.error();
}

class VideoFrameTest : public MediaTest {};

TEST_F(VideoFrameTest, LongerSideBecomes640) {
  // The other side keeps the aspect ratio: 1920x1080 gives 1080 * 640 / 1920 = 360. Small pictures
  // are enlarged, so 320x240 doubles to 640x480.
  struct Case {
    int w, h, out_w, out_h;
  } cases[] = {{1920, 1080, 640, 360}, {1080, 1920, 360, 640}, {320, 240, 640, 480}, {500, 500, 640, 640}};
  for (const Case& c : cases) {
    const stdfs::path out = root() / (std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    auto st = extract_video_frame(ffmpeg(), testing::picture_video(c.w, c.h), 0.0, out);
    ASSERT_TRUE(st) << st.error();
    const std::string png = testing::read_bytes(out);
    ASSERT_GE(png.size(), 24u);
    // A PNG file stores its width at byte 16 and its height at byte 20, both big-endian, hence the
    // 24 bytes asserted above.
    EXPECT_EQ(testing::be32(png, 16), static_cast<std::uint32_t>(c.out_w)) << c.w << "x" << c.h;
    EXPECT_EQ(testing::be32(png, 20), static_cast<std::uint32_t>(c.out_h)) << c.w << "x" << c.h;
  }
}

TEST_F(VideoFrameTest, MissingOutputFolderFailsWithFfmpegsTextAndTheTimestamp) {
  EXPECT_EQ(format_seek_seconds(12.5), "12.500000");
  EXPECT_EQ(format_seek_seconds(0), "0.000000");
  EXPECT_EQ(format_seek_seconds(-1), "-1.000000");
  // Unlike extract_audio_wav, extract_video_frame does not create the output's folder; the caller
  // has to.
  auto st = extract_video_frame(ffmpeg(), testing::video_with_audio(), 0.25, root() / "missing" / "f.png");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("ffmpeg failed to extract the frame at 0.250000 from ")) << st.error();
}

}  // namespace
}  // namespace tamrix::media
