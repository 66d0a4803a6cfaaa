// WAV reading: the one RIFF reader of the program, and the form every speech model takes (one channel of
// 32-bit floats at 16000 samples per second).
//
// The reader accepts RIFF WAVE with integer PCM (8 to 32 bits), 32-bit IEEE float, or the extensible
// header naming either. Several channels are mixed by averaging each complete frame; another sample rate
// is resampled linearly without filtering, so results match what the speech pipeline always produced.
// Pure functions of the file; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tamrix::wav {

inline constexpr int SPEECH_SAMPLE_RATE = 16000;

struct WavData {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<float> samples;  // interleaved, scaled to [-1, 1)
};

// Failure texts name what is wrong ("not a RIFF WAVE file", "truncated data chunk", ...). `open_error`
// tells a header refused (or the file not opened) apart from a failure while reading the samples.
struct WavError {
  std::string text;
  bool open_error = true;
};
std::expected<WavData, WavError> read_wav(const std::filesystem::path& path);

// What the header says: channels, sample rate and the number of samples of all channels together.
// Only the chunk headers and the format chunk are read, so an hour of audio costs no more than a
// second. Failures as for read_wav, always with open_error set.
struct WavHeader {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint64_t total_samples = 0;
};
std::expected<WavHeader, WavError> read_wav_header(const std::filesystem::path& path);

// Linear interpolation from `rate` to 16 kHz; positions past the end repeat the last sample.
std::vector<float> resample_to_16k(const std::vector<float>& mono, std::uint32_t rate);

// The file as 16 kHz mono floats. Failures: "WAV 打开失败: " + the reader's text, "WAV 通道数为零", or the
// reader's text alone for a failure while reading samples.
Result<std::vector<float>> load_wav_mono_16k(const std::filesystem::path& path);
// The same samples for the speech pipeline, whose failures are the reader's own text or
// "wav has zero channels".
Result<std::vector<float>> read_wav_mono_16k(const std::filesystem::path& path);

// The same samples handed to `take` a piece at a time, in order, so a long 16 kHz file is never whole in
// memory (a file at another rate is read whole and resampled first, then handed on as one piece). The
// failures of load_wav_mono_16k, or the first failure of `take`, which ends the reading.
Status for_each_mono_16k_piece(const std::filesystem::path& path,
                               const std::function<Status(std::span<const float>)>& take);

// The WAV form of one channel of 32-bit IEEE float samples at `rate` (a 44-byte header, then the data).
std::string mono_float_wav_bytes(std::span<const float> samples, std::uint32_t rate);

}  // namespace tamrix::wav
