// Normalising and cutting real audio with the real ffmpeg, inside the private folder of a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "asr/audio_files.hpp"
#include "media/ffmpeg.hpp"
#include "support/wav.hpp"
#include "testing/recording_sink.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

// Gives each test a fresh folder with one generated recording of known length, so durations can be
// checked by number. Needs an ffmpeg command with the lavfi input on the machine running the
// tests.
class AudioFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    source_dir_.emplace(*fs::PrivateTempDir::create("tamrix-audio-src-"));
    // 44.1 kHz stereo, 6 s: the normaliser must bring it to 16 kHz mono.
    source_ = source_dir_->path() / "interview take 1.wav";
    // The path is one list element, so the spaces in the file name need no quoting.
    speechkit_test::run_tool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                              "sine=frequency=440:duration=6:sample_rate=44100", "-ac", "2", source_.string()});
  }
  // Optional because the folder is created in SetUp, not when the fixture is constructed.
  std::optional<fs::PrivateTempDir> source_dir_;
  stdfs::path source_;
};

TEST_F(AudioFiles, NormalisedAudioIsPrivateToItsRun) {
  // Declared outside the inner block so that the path can still be checked after the run object is
  // destroyed.
  stdfs::path kept_folder;
  {
    auto run = *create_transcription_run_dir();
    auto other = *create_transcription_run_dir();
    struct stat st {};
    ASSERT_EQ(::stat(run.path().c_str(), &st), 0);
    // The mask drops the file type bits; what remains must be access for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    const auto wav = normalize_audio_for_transcription(source_, run.path());
    ASSERT_TRUE(wav.has_value()) << wav.error();
    EXPECT_EQ(wav->parent_path(), run.path());
    // The name depends only on the source path, so it is the run folder that keeps two runs over
    // the same media apart.
    EXPECT_EQ(wav->filename(), "tamrix_normalize_cli_" + path_hash_hex(source_.string()) + ".wav");
    const auto data = wav::read_wav(*wav);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->channels, 1);
    EXPECT_EQ(data->sample_rate, 16000U);
    // 6 s at 16 kHz is 96000 samples; the tolerance allows 800 either way.
    EXPECT_NEAR(static_cast<double>(data->samples.size()) / 16000.0, 6.0, 0.05);
    // The same media in another run is another file.
    EXPECT_NE(normalize_audio_for_transcription(source_, other.path()).value(), *wav);
    kept_folder = run.path();
  }
  EXPECT_FALSE(stdfs::exists(kept_folder)) << "removed with the run";
}

TEST_F(AudioFiles, DurationIsProbedAndAFileWithoutOneFails) {
  const auto seconds = audio_duration_seconds(source_);
  ASSERT_TRUE(seconds.has_value()) << seconds.error();
  EXPECT_NEAR(*seconds, 6.0, 0.05);
  // The extension promises audio but the content is text, so a probe that went by the name would
  // wrongly succeed.
  const auto junk = source_dir_->path() / "notes.mp3";
  std::ofstream(junk) << "not media";
  EXPECT_FALSE(audio_duration_seconds(junk).has_value());
  EXPECT_FALSE(audio_duration_seconds(source_dir_->path() / "gone.wav").has_value());
}

TEST_F(AudioFiles, FfmpegFailuresAreReported) {
  auto run = *create_transcription_run_dir();
  const auto junk = source_dir_->path() / "junk.mp4";
  std::ofstream(junk) << "not media";
  const auto out = normalize_audio_for_transcription(junk, run.path());
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().starts_with("FFmpeg 标准化失败: ")) << out.error();
  // Set before the call and used with a good source, so the error can only come from the stop
  // flag.
  std::atomic<bool> stop{true};
  EXPECT_EQ(normalize_audio_for_transcription(source_, run.path(), &stop).error(), "Task paused");
}

TEST_F(AudioFiles, BlocksAreCutInOrderAndTheFirstBadOneStops) {
  auto run = *create_transcription_run_dir();
  const auto blocks = cut_vad_blocks(source_, {{0.0, 1.5}, {2.0, 3.25}, {4.0, 6.0}}, run.path());
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  ASSERT_EQ(blocks->size(), 3U);
  // End minus start of each span, for example 3.25 - 2.0 = 1.25.
  const std::vector<double> lengths = {1.5, 1.25, 2.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*blocks)[i].path.filename(), segment_file_name(i));
    // Blocks lie one folder below the run folder, not directly in it.
    EXPECT_EQ((*blocks)[i].path.parent_path().parent_path(), run.path());
    const auto samples = wav::load_wav_mono_16k((*blocks)[i].path);
    ASSERT_TRUE(samples.has_value());
    EXPECT_NEAR(static_cast<double>(samples->size()) / 16000.0, lengths[i], 0.03);
  }
  // The start stays on the time line of the source, although the cut file itself begins at zero.
  EXPECT_DOUBLE_EQ((*blocks)[1].start, 2.0);
  // The same input again reuses the folder of the run and overwrites its files.
  EXPECT_EQ(cut_vad_blocks(source_, {{0.0, 1.0}, {1.0, 2.0}, {2.0, 3.0}}, run.path())->front().path,
            blocks->front().path);

  // An empty span is an error even when a valid one follows, and the message gives its bounds with
  // three decimals. An empty list, checked next, is no error and gives no blocks.
  const auto bad = cut_vad_blocks(source_, {{12.0, 12.0}, {0.0, 1.0}}, run.path());
  EXPECT_EQ(bad.error(), "无效音频切段范围：12.000-12.000");
  EXPECT_TRUE(cut_vad_blocks(source_, {}, run.path())->empty());
  // The index is padded to at least four digits and longer ones are not cut.
  EXPECT_EQ(segment_file_name(7), "segment_0007.wav");
  EXPECT_EQ(segment_file_name(12345), "segment_12345.wav");
}

// Reads without translation, so headers are compared as well as samples. A path that cannot be
// opened gives an empty string.
std::string file_bytes(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Several blocks go through one ffmpeg run; each file must still be the one a run of its own writes, also
// for a block that runs past the end of the audio, and a run that fails must give the failure of the first
// block as a run of its own reports it.
TEST_F(AudioFiles, BlocksCutTogetherAreTheFilesOfOneCutEach) {
  auto run = *create_transcription_run_dir();
  std::vector<std::pair<double, double>> spans;
  // Nine spans with gaps between them, each 13 ms longer than the last, so files written in the
  // wrong order would differ: the first is 0 to 0.4, the last 4.88 to 5.384.
  for (int i = 0; i < 9; ++i) spans.emplace_back(0.61 * i, 0.61 * i + 0.4 + 0.013 * i);
  // Asks for 1.3 s where only 0.3 s of audio is left.
  spans.emplace_back(5.7, 7.0);
  const auto blocks = cut_vad_blocks(source_, spans, run.path());
  ASSERT_TRUE(blocks.has_value()) << blocks.error();
  ASSERT_EQ(blocks->size(), spans.size());
  const auto ffmpeg = *media::resolve_ffmpeg_path();
  // A separate folder keeps the single cuts from overwriting the blocks they are compared with.
  const stdfs::path alone = run.path() / "alone";
  stdfs::create_directories(alone);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto one = cut_vad_segment_audio(spans[i], i, alone, ffmpeg, source_);
    ASSERT_TRUE(one.has_value()) << one.error();
    EXPECT_DOUBLE_EQ((*blocks)[i].start, spans[i].first);
    EXPECT_EQ(file_bytes((*blocks)[i].path), file_bytes(one->path)) << "block " << i;
  }

  const auto junk = source_dir_->path() / "junk.wav";
  std::ofstream(junk) << "not media";
  const auto bad = cut_vad_blocks(junk, spans, run.path());
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("FFmpeg 音频切段失败：")) << bad.error();
  // The two calls write to different folders, so the messages can only be equal if they leave out
  // the output path.
  EXPECT_EQ(bad.error(), cut_vad_segment_audio(spans[0], 0, alone, ffmpeg, junk).error());
  std::atomic<bool> stop{true};
  EXPECT_EQ(cut_vad_blocks(source_, spans, run.path(), &stop).error(), "Task paused");
}

TEST(TranscriptionLog, EmitsTheLogLineEvent) {
  tamrix::testing::RecordingSink sink;
  emit_transcription_log(&sink, "warn", "块 3 为空");
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].event, "transcription-log");
  // The time varies, so only the text around it is compared. This fixes the order of the fields,
  // keeps Chinese text unescaped and requires a UTC offset at the end.
  EXPECT_TRUE(events[0].text.starts_with(R"({"level":"warn","message":"块 3 为空","timestamp":")")) << events[0].text;
  EXPECT_TRUE(events[0].text.ends_with(R"(+00:00"})"));
  emit_transcription_log(nullptr, "info", "no sink");  // standard error only
}

}  // namespace
}  // namespace tamrix::asr
