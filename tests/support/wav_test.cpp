// The WAV reader and the 16 kHz mono form, on files written byte for byte by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "support/fs.hpp"
#include "support/wav.hpp"

namespace tamrix::wav {
namespace {

// Builds WAV files in memory field by field, saves them in a temporary folder and checks what the
// whole load, the piecewise read and the speech pipeline's load make of them. `put` appends a
// value's raw bytes, so T must be trivially copyable and exactly as wide as the field, and the
// host little-endian like RIFF. Header fields and 16-bit samples go through it, and the fixture
// then turns the finished string into a file whose path the readers take.
template <class T>
void put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A RIFF WAVE file; `declared_data` overrides the data chunk's size to fake a truncated file.
std::string wav_bytes(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                      const std::string& data, std::optional<std::uint32_t> declared_data = std::nullopt) {
  // Built apart from the body because its size has to be written ahead of it: 2+2+4+4+2+2 = 16
  // bytes.
  std::string fmt;
  put(fmt, format);
  put(fmt, channels);
  put(fmt, rate);
  put<std::uint32_t>(fmt, rate * channels * bits / 8);
  // The product is an int after promotion; the explicit type keeps the field at two bytes, so
  // `bits` stays in its place. 16-bit stereo gives 2 * 16 / 8 = 4 bytes a frame.
  put<std::uint16_t>(fmt, static_cast<std::uint16_t>(channels * bits / 8));
  put(fmt, bits);
  std::string body = "WAVE";
  body += "fmt ";
  put<std::uint32_t>(body, static_cast<std::uint32_t>(fmt.size()));
  body += fmt;
  body += "data";
  put<std::uint32_t>(body, declared_data.value_or(static_cast<std::uint32_t>(data.size())));
  body += data;
  std::string out = "RIFF";
  // Counts from "WAVE" on, without the eight bytes of "RIFF" and the size itself: four data bytes
  // give 4+8+16+8+4 = 40. It stays true to the real length even when `declared_data` is given.
  put<std::uint32_t>(out, static_cast<std::uint32_t>(body.size()));
  return out + body;
}

std::string pcm16(std::initializer_list<std::int16_t> v) {
  std::string s;
  for (const auto x : v) put(s, x);
  return s;
}

class Wav : public ::testing::Test {
 protected:
  // The counter gives each file of a test its own name. The stream is a temporary, closed at the
  // end of its statement, so the bytes are written out before a reader gets the path.
  std::filesystem::path file(const std::string& bytes) {
    const auto p = dir_.path() / ("f" + std::to_string(n_++) + ".wav");
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::PrivateTempDir dir_ = *fs::PrivateTempDir::create("tamrix-wav-test-");
  int n_ = 0;
};

TEST_F(Wav, SamplesAreScaledMixedAndResampled) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<float> expected;
  };
  std::string f32;
  for (const float v : {0.25F, -1.0F}) put(f32, v);
  // The explicit lengths matter: built from the bare literal, the string would end at the first
  // zero byte. 0x400000 / 2^23 = 0.5, and 0xC00000 is negative by its top bit.
  const std::string pcm24 = std::string("\x00\x00\x40", 3) + std::string("\x00\x00\xC0", 3);  // 0.5, -0.5
  std::vector<std::int16_t> ramp(48000);
  // The modulus keeps the values within 16 bits while neighbours still differ, so a sample taken
  // from the wrong position shows.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i % 3000);
  std::string ramp_bytes;
  for (const auto v : ramp) put(ramp_bytes, v);
  // Output length is the frame count times 16000 / rate, rounded down: 3 * 16000 / 22050 = 2.18
  // gives 2. At 8 kHz the four outputs sit at input positions 0, 0.5, 1 and 1.5, and the last one
  // repeats the final sample because nothing follows it. Unsigned 8-bit is centred on 128: (0xC0 -
  // 128) / 128 = 0.5.
  const std::vector<Case> cases = {
      {"16 kHz mono, sample for sample", wav_bytes(1, 1, 16000, 16, pcm16({16384, -32768, 0})), {0.5F, -1.0F, 0.0F}},
      {"stereo frames averaged",
       wav_bytes(1, 2, 16000, 16, pcm16({16384, -16384, 32767, 16384})),
       {0.0F, (32767.0F / 32768 + 0.5F) / 2}},
      {"odd sample count drops the last half frame", wav_bytes(1, 2, 16000, 16, pcm16({16384, 16384, 100})), {0.5F}},
      {"8 kHz upsampled linearly",
       wav_bytes(1, 1, 8000, 16, pcm16({0, 32767})),
       {0.0F, 32767.0F / 65536, 32767.0F / 32768, 32767.0F / 32768}},
      {"22050 Hz, 3 samples give 2", wav_bytes(1, 1, 22050, 16, pcm16({0, 0, 0})), {0.0F, 0.0F}},
      {"8-bit unsigned", wav_bytes(1, 1, 16000, 8, "\xC0\x80"), {0.5F, 0.0F}},
      {"24-bit", wav_bytes(1, 1, 16000, 24, pcm24), {0.5F, -0.5F}},
      {"32-bit float", wav_bytes(3, 1, 16000, 32, f32), {0.25F, -1.0F}},
      {"header without samples", wav_bytes(1, 1, 44100, 16, ""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = load_wav_mono_16k(file(c.bytes));
    ASSERT_TRUE(got.has_value()) << got.error();
    // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
    // expected size.
    ASSERT_EQ(got->size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ((*got)[i], c.expected[i]) << i;
  }
  const auto down = load_wav_mono_16k(file(wav_bytes(1, 1, 48000, 16, ramp_bytes)));
  ASSERT_EQ(down->size(), 16000U);
  // 48 kHz is three times 16 kHz, so output i falls exactly on input 3 * i and needs no
  // interpolation: i = 997 reads ramp[2991], which is 2991. The stride spreads the checks over the
  // whole second.
  for (std::size_t i = 0; i < down->size(); i += 997)
    EXPECT_FLOAT_EQ((*down)[i], static_cast<float>(ramp[3 * i]) / 32768.0F);
}

// Read a piece at a time, a file gives the samples of the whole load, in pieces that together are it.
TEST_F(Wav, PiecesAddUpToTheWholeFile) {
  std::string long_mono, long_stereo;
  for (int i = 0; i < 150001; ++i) put(long_mono, static_cast<std::int16_t>((i * 37) % 20000 - 10000));
  for (int i = 0; i < 70001; ++i) put(long_stereo, static_cast<std::int16_t>((i * 11) % 30000 - 15000));
  // A file at another rate is resampled whole and handed on as one piece.
  const struct {
    const char* name;
    std::string bytes;
    bool several_pieces;
  } cases[] = {
      {"16 kHz mono", wav_bytes(1, 1, 16000, 16, long_mono), true},
      {"16 kHz stereo, odd sample count", wav_bytes(1, 2, 16000, 16, long_stereo + pcm16({7})), true},
      {"8 kHz resampled", wav_bytes(1, 1, 8000, 16, long_mono), false},
      {"header without samples", wav_bytes(1, 1, 16000, 16, ""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = file(c.bytes);
    std::vector<float> pieced;
    std::size_t pieces = 0;
    ASSERT_TRUE(for_each_mono_16k_piece(path, [&](std::span<const float> piece) -> Status {
      // An empty piece is never handed on, so for the file without samples the taker must not be
      // called at all.
      EXPECT_FALSE(piece.empty());
      pieced.insert(pieced.end(), piece.begin(), piece.end());
      ++pieces;
      return {};
    }));
    // Compared exactly, not within a tolerance: cutting a file into pieces must not change a
    // single sample.
    EXPECT_EQ(pieced, *load_wav_mono_16k(path));
    EXPECT_EQ(pieces > 1, c.several_pieces);
  }
  // The taker's failure ends the reading and is the outcome; the file's own faults read as for the load.
  std::size_t calls = 0;
  // Uses a file known from the loop above to come in several pieces; otherwise one call would not
  // show that the reading stopped.
  const auto refused = for_each_mono_16k_piece(file(cases[0].bytes), [&](std::span<const float>) -> Status {
    ++calls;
    return failure(std::string("enough"));
  });
  EXPECT_EQ(refused.error(), "enough");
  EXPECT_EQ(calls, 1U);
  for (const std::string& bytes :
       {wav_bytes(1, 0, 16000, 16, pcm16({1})), wav_bytes(1, 1, 16000, 16, pcm16({1, 2}), 400),
        std::string("hello world, this is text")}) {
    const auto path = file(bytes);
    EXPECT_EQ(for_each_mono_16k_piece(path, [](std::span<const float>) -> Status { return {}; }).error(),
              load_wav_mono_16k(path).error());
  }
}

TEST_F(Wav, RefusedFilesNameTheirFault) {
  // The speaker analyses' wording, then the speech pipeline's: the reader's own text.
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
    std::string speech_error;
  };
  const std::vector<Case> cases = {
      {"zero channels", wav_bytes(1, 0, 16000, 16, pcm16({1})), "WAV 通道数为零", "wav has zero channels"},
      {"64-bit float", wav_bytes(3, 1, 16000, 64, std::string(16, '\0')), "WAV 打开失败: unsupported float width 64",
       "unsupported float width 64"},
      {"not RIFF", "hello world, this is text", "WAV 打开失败: not a RIFF WAVE file", "not a RIFF WAVE file"},
      {"truncated data", wav_bytes(1, 1, 16000, 16, pcm16({1, 2}), 400), "truncated data chunk",
       "truncated data chunk"},
  };
  for (const Case& c : cases) {
    const auto path = file(c.bytes);
    // The same file goes through both loads. Faults found on opening get a prefix in the first
    // wording, zero channels has a text of its own there, and the truncated chunk reads the same
    // in both.
    EXPECT_EQ(load_wav_mono_16k(path).error(), c.error) << c.name;
    EXPECT_EQ(read_wav_mono_16k(path).error(), c.speech_error) << c.name;
  }
  // Only the start is compared, as what follows "cannot open " is not fixed here.
  EXPECT_TRUE(load_wav_mono_16k(dir_.path() / "missing.wav").error().starts_with("WAV 打开失败: cannot open "));
  EXPECT_TRUE(read_wav_mono_16k(dir_.path() / "missing.wav").error().starts_with("cannot open "));
}

}  // namespace
}  // namespace tamrix::wav
