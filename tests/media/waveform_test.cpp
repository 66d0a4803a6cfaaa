/*
 * Checks the waveform code from raw samples to stored file and back. The first tests need no
 * files: they cover the joining of PCM pieces, the number of peaks and the exact JSON text. The
 * build tests run ffmpeg on real audio, compare the peaks with a separately computed reference,
 * and check when an existing file is reused or replaced. The read tests write JSON by hand and
 * check which layouts are accepted, what is dropped quietly and what is refused.
 */
#include "media/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "media/index_layout.hpp"
#include "testing/media_fixtures.hpp"

namespace tamrix::media {
namespace {

using testing::MediaTest;
namespace stdfs = std::filesystem;

TEST(WaveformPeaks, FileTextOfThreeSamples) {
  const std::vector<std::int16_t> samples = {0, 16384, 32767};
  // Three samples at 8000 Hz last 3 / 8000 = 0.000375 s. They are fewer than the buckets, so each
  // sample becomes its own peak, divided by 32767. 16384 / 32767 is written as 0.5000152587890625,
  // which is the quotient at float precision.
  const auto peaks = compute_waveform_peaks(samples, 0.000375);
  EXPECT_EQ(waveform_peaks_json(peaks, 0.000375),
            R"({"channels":1,"data":[0.0,0.5000152587890625,1.0],"duration":0.000375,"sample_rate":8000,"version":1})");
  // The negative extreme has a larger magnitude than the divisor, so its peak is slightly above 1
  // and is not clamped. JSON has no NaN, so such a duration is written as null.
  const std::vector<std::int16_t> loud = {-32768};
  EXPECT_EQ(waveform_peaks_json(compute_waveform_peaks(loud, 1), std::nan("")),
            R"({"channels":1,"data":[1.000030517578125],"duration":null,"sample_rate":8000,"version":1})");
}

TEST(WaveformPeaks, SamplesSplitBetweenPiecesAreJoined) {
  // Four little-endian samples followed by one odd byte. The last byte counts towards pcm.bytes
  // but must not produce a sample.
  const std::string bytes = {'\x01', '\x00', '\xff', '\x7f', '\x00', '\x80', '\x34', '\x12', '\x55'};
  const std::vector<std::int16_t> expected = {1, 32767, -32768, 0x1234};
  // Tries every way to cut the bytes into three pieces, empty ones included. With first = 1 and
  // second = 2, for example, the two halves of the first sample arrive in separate calls and must
  // still join to 1.
  for (std::size_t first = 0; first <= bytes.size(); ++first) {
    for (std::size_t second = first; second <= bytes.size(); ++second) {
      PcmSamples pcm;
      pcm.append(std::string_view(bytes).substr(0, first));
      pcm.append(std::string_view(bytes).substr(first, second - first));
      pcm.append(std::string_view(bytes).substr(second));
      EXPECT_EQ(pcm.samples, expected) << first << " " << second;
      EXPECT_EQ(pcm.bytes, bytes.size());
    }
  }
}

TEST(WaveformPeaks, BucketsFollowTheDuration) {
  // The bucket count is 20 per second, held between 2000 and 200000. P is the number of samples
  // per peak, samples / buckets rounded up, and the number of peaks is samples / P rounded up. For
  // 80001 samples over 10 s: 200 is raised to 2000, P = 41, and 80001 / 41 gives 1952.
  struct Case {
    std::size_t samples;
    double duration;
    std::size_t peaks;
  } cases[] = {
      {80000, 10.0, 2000},   // 20 per second, raised to the floor of 2000
      {80000, 200.0, 4000},  // P = 20
      {80001, 10.0, 1952},   // P = 41, fewer peaks than buckets
      {80000, 0.0, 2000},    // a duration below 1 s counts as 1 s
      {80000, -5.0, 2000},
      {80000, std::nan(""), 2000},
      {1, 10.0, 1},
      {4'000'000, 20'000.0, 200000},  // capped
      {4'100'000, 20'000.0, 195239},  // P = 21
  };
  for (const Case& c : cases) {
    // The sample value does not matter, since only the number of peaks is compared.
    const std::vector<std::int16_t> samples(c.samples, 7);
    EXPECT_EQ(compute_waveform_peaks(samples, c.duration).size(), c.peaks) << c.samples << " " << c.duration;
  }
}

// The reference: ffmpeg's 8 kHz decode grouped by hand, in plain double arithmetic.
std::vector<double> reference_peaks(const stdfs::path& audio, const stdfs::path& scratch, std::size_t buckets) {
  const stdfs::path raw = scratch / "reference.s16le";
  testing::make_media({"-i", audio.string(), "-ac", "1", "-ar", "8000", "-f", "s16le", raw.string()});
  const std::string bytes = testing::read_bytes(raw);
  const std::size_t n = bytes.size() / 2;
  // Integer division rounded up: 24000 samples in 2000 buckets give 12 per bucket, and 24001 would
  // give 13. The lower bound of 1 keeps the modulo below from dividing by zero when nothing was
  // decoded.
  const std::size_t per = std::max<std::size_t>(1, (n + buckets - 1) / buckets);
  std::vector<double> peaks;
  double m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The low byte comes first. Without the casts to unsigned char, a byte of 0x80 or more could
    // be sign-extended where char is signed, and its upper bits would overwrite the high byte.
    const auto v = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                             (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    m = std::max(m, std::abs(static_cast<double>(v)) / 32767.0);
    if ((i + 1) % per == 0) {
      peaks.push_back(m);
      m = 0;
    }
  }
  // The last bucket may be only partly filled; its maximum still counts as a peak.
  if (n % per != 0) peaks.push_back(m);
  return peaks;
}

class WaveformBuildTest : public MediaTest {};

TEST_F(WaveformBuildTest, MatchesTheReferenceAndNamesTheFileByTheAudioPath) {
  // Neither of these two directories is made by the test, so the build has to create the whole
  // chain.
  const stdfs::path out_dir = root() / "peaks" / "nested";
  // With no duration given, it is worked out from the decoded samples: 24000 / 8000 = 3.0.
  auto built = build_waveform_peaks(ffmpeg(), testing::audio_wav(), out_dir, std::nullopt);
  ASSERT_TRUE(built) << built.error();
  EXPECT_EQ(*built, out_dir / peaks_file_name(testing::audio_wav()));
  auto read = read_waveform_peaks_file(root(), *built);
  ASSERT_TRUE(read) << read.error();
  EXPECT_DOUBLE_EQ(read->duration_seconds.value_or(0), 3.0);  // from the decoded length
  const std::vector<double> expected = reference_peaks(testing::audio_wav(), root(), 2000);
  ASSERT_EQ(read->peaks.size(), expected.size());
  // Peaks are stored at float precision while the reference uses double, so equality holds only
  // within a small tolerance.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(read->peaks[i], expected[i], 1e-6) << i;
  EXPECT_GT(*std::max_element(read->peaks.begin(), read->peaks.end()), 0.1);  // the tone's amplitude is 1/8
}

TEST_F(WaveformBuildTest, ReusesOnlyACurrentWholeFile) {
  const stdfs::path audio = root() / "take.wav";
  stdfs::copy_file(testing::audio_wav(), audio);
  auto first = build_waveform_peaks(ffmpeg(), audio, root() / "peaks", 3.0);
  ASSERT_TRUE(first) << first.error();
  // The inode number tells whether the path still names the same file on disk. Equal content would
  // prove nothing, as building again from the same source gives the same bytes.
  const auto ino = [](const stdfs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  };
  const auto written = ino(*first);

  // The duration differs on purpose: it plays no part in the decision to reuse, so the existing
  // file stays even though 99.0 was passed.
  auto again = build_waveform_peaks(ffmpeg(), audio, root() / "peaks", 99.0);
  ASSERT_TRUE(again);
  EXPECT_EQ(ino(*again), written) << "an unchanged source reuses its peaks";

  // A half-written file is built again.
  const std::string whole = testing::read_bytes(*first);
  // Cuts the JSON in the middle while the audio stays unchanged, so an unchanged source alone must
  // not be enough for reuse. The temporary stream closes here, before the next build looks at the
  // file.
  std::ofstream(*first, std::ios::trunc) << whole.substr(0, whole.size() / 2);
  auto repaired = build_waveform_peaks(ffmpeg(), audio, root() / "peaks", 3.0);
  ASSERT_TRUE(repaired);
  EXPECT_EQ(testing::read_bytes(*repaired), whole);

  // A changed source (new length) is built again.
  testing::make_media({"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1", audio.string()});
  auto rebuilt = build_waveform_peaks(ffmpeg(), audio, root() / "peaks", std::nullopt);
  ASSERT_TRUE(rebuilt);
  auto read = read_waveform_peaks_file(root(), *rebuilt);
  ASSERT_TRUE(read);
  // The duration of 1.0 comes from decoding the new audio; a reused file would still say 3.0.
  EXPECT_DOUBLE_EQ(read->duration_seconds.value_or(0), 1.0);
}

TEST_F(WaveformBuildTest, Failures) {
  auto missing = build_waveform_peaks(ffmpeg(), root() / "gone.wav", root() / "peaks", std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Audio file does not exist: " + (root() / "gone.wav").string());

  // This source exists, so it gets past the missing-file check and the error comes from the ffmpeg
  // run.
  auto no_audio = build_waveform_peaks(ffmpeg(), testing::silent_video(), root() / "peaks", std::nullopt);
  ASSERT_FALSE(no_audio);
  EXPECT_TRUE(no_audio.error().starts_with("ffmpeg failed to generate the waveform of ")) << no_audio.error();

  // A WAV header without samples decodes to nothing.
  const stdfs::path empty = root() / "empty.wav";
  testing::make_media({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0", empty.string()});
  auto nothing = build_waveform_peaks(ffmpeg(), empty, root() / "peaks", std::nullopt);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "No audio samples were decoded for the waveform of " + empty.string());
  // A failed build must leave no file under the final name, where a later call could take it for a
  // finished result.
  EXPECT_FALSE(stdfs::exists(root() / "peaks" / peaks_file_name(empty)));

  // A regular file stands where a parent directory is needed, so creating the output directory
  // fails whatever the user's permissions are.
  std::ofstream(root() / "blocker") << "x";
  auto blocked = build_waveform_peaks(ffmpeg(), testing::audio_wav(), root() / "blocker" / "peaks", std::nullopt);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with("Failed to create the waveform output directory")) << blocked.error();
}

class WaveformReadTest : public MediaTest {
 protected:
  // Writes the text to a file inside the root, so the location check passes and the outcome
  // depends on the content alone. Truncating lets one test call it repeatedly without leftovers
  // from a longer text.
  Result<WaveformPeaksPayload> read(const std::string& text) {
    const stdfs::path p = root() / "p.peaks.json";
    std::ofstream(p, std::ios::trunc) << text;
    return read_waveform_peaks_file(root(), p);
  }
};

TEST_F(WaveformReadTest, LayoutsAndDurations) {
  // Of nested arrays only the first is used, and entries that are not numbers are skipped, so
  // [1,"x",null,0.5] gives two peaks. Data that is not an array gives no peaks, and a duration of
  // zero or less counts as unknown; neither is an error.
  struct Case {
    const char* text;
    std::vector<double> peaks;
    std::optional<double> duration;
  } cases[] = {
      {R"({"version":1,"channels":1,"sample_rate":8000,"duration":12.5,"data":[0.1,0.2]})", {0.1, 0.2}, 12.5},
      {R"({"data":[[0.1,0.2],[0.3]],"duration":2})", {0.1, 0.2}, 2.0},
      {R"({"data":[1,"x",null,0.5]})", {1.0, 0.5}, std::nullopt},
      {R"({"data":{}})", {}, std::nullopt},
      {R"({"data":"none","duration":0})", {}, std::nullopt},
      {R"({"duration":-3})", {}, std::nullopt},
      {R"({})", {}, std::nullopt},
      {R"([[0.25], 4.5])", {0.25}, 4.5},  // the record's positional form: data, then duration
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->peaks, c.peaks) << c.text;
    EXPECT_EQ(r->duration_seconds, c.duration) << c.text;
  }
}

TEST_F(WaveformReadTest, Refusals) {
  // A mistyped duration, a repeated key and cut-off JSON are refused. The positional form needs
  // exactly two elements, so arrays of one and of three fail as well.
  for (const char* bad :
       {R"({"duration":"5"})", R"({"data":[1],"data":[2]})", R"([1])", R"({"data":[0.1)", "[1,2,3]"}) {
    auto r = read(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().starts_with("Failed to parse waveform peaks file: ")) << r.error();
  }
  // The byte 0xFF never occurs in UTF-8. The message speaks of reading rather than parsing, which
  // sets this failure apart from malformed JSON.
  auto not_utf8 = read("{\"data\":[],\"x\":\"\xFF\"}");
  ASSERT_FALSE(not_utf8);
  EXPECT_TRUE(not_utf8.error().starts_with("Failed to read waveform peaks file ")) << not_utf8.error();

  // A peaks path inside the workspace that links outside it is refused before it is read.
  auto outside = fs::PrivateTempDir::create("tamrix-media-outside-");
  ASSERT_TRUE(outside);
  std::ofstream(outside->path() / "x.peaks.json") << R"({"data":[0.5]})";
  // The link itself lies inside the root, so comparing the path as written would let it through;
  // the check has to follow the link first.
  stdfs::create_symlink(outside->path() / "x.peaks.json", root() / "link.peaks.json");
  auto escaped = read_waveform_peaks_file(root(), root() / "link.peaks.json");
  ASSERT_FALSE(escaped);
  // The message names the resolved target, not the link. The expected path is made canonical too,
  // because the temporary directory may itself be reached through a link.
  EXPECT_EQ(escaped.error(), "Waveform peaks file is outside the workspace root: " +
                                 stdfs::canonical(outside->path() / "x.peaks.json").string());
  // A missing file already fails when its path is resolved, so the error differs from the one for
  // a file outside the root.
  auto gone = read_waveform_peaks_file(root(), root() / "missing.peaks.json");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("Failed to resolve waveform peaks file: ")) << gone.error();
}

}  // namespace
}  // namespace tamrix::media
