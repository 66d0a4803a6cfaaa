/*
 * Finds the sample data of a RIFF WAVE file by walking its chunks, decodes it to floats and brings
 * it to mono at SPEECH_SAMPLE_RATE. find_data_chunk leaves the stream at the first sample, and
 * read_pieces must follow it on that same stream. read_wav gathers the pieces into one vector for
 * the loaders, while for_each_mono_16k_piece hands them on one by one when the rate already fits.
 * read_wav_header walks the chunks by itself and decodes nothing. mono_float_wav_bytes goes the
 * other way and builds a file image from samples.
 */
#include "support/wav.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

namespace tamrix::wav {
namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_FLOAT = 3;
constexpr std::uint16_t FORMAT_EXTENSIBLE = 0xFFFE;

// Copied byte by byte because a field may stand at any alignment. The value is taken in the
// machine's byte order, which has to be little-endian as in the file, and the caller makes sure
// that four bytes exist at `at`.
std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Marks the error as an open error, so load_error puts the wording's lead in front of it. Errors
// about a truncated data chunk are built without the mark and keep their bare text.
std::unexpected<WavError> refused(std::string text) { return std::unexpected(WavError{std::move(text), true}); }

struct Format {
  std::uint16_t format = 0;  // FORMAT_PCM or FORMAT_FLOAT, the extensible header resolved
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits = 0;
};

// The body of a "fmt " chunk.
std::expected<Format, WavError> parse_format(std::string_view body) {
  const std::string b(body);
  if (b.size() < 16) return refused("truncated format chunk");
  // Offsets 8 to 13, the byte rate and block alignment, are skipped: sizes are worked out from
  // `bits` and `channels` instead.
  Format f{u16(b, 0), u16(b, 2), u32(b, 4), u16(b, 14)};
  if (f.format == FORMAT_EXTENSIBLE) {
    if (b.size() < 26) return refused("truncated extensible format chunk");
    f.format = u16(b, 24);  // the first two bytes of the sub-format GUID
  }
  if (f.format != FORMAT_PCM && f.format != FORMAT_FLOAT)
    return refused("unsupported sample format " + std::to_string(f.format));
  if (f.format == FORMAT_FLOAT && f.bits != 32) return refused("unsupported float width " + std::to_string(f.bits));
  // Leaves widths of 1 to 4 whole bytes. Later divisions by bits / 8 and the shifts in read_pieces
  // depend on it. A channel count of zero passes here and is left to the callers.
  if (f.format == FORMAT_PCM && (f.bits == 0 || f.bits > 32 || f.bits % 8 != 0)) {
    return refused("unsupported sample width " + std::to_string(f.bits));
  }
  return f;
}

// The data chunk of a file: its format and sample count, the stream standing at its first byte.
struct DataChunk {
  Format format;
  std::size_t samples = 0;  // of all channels together
  bool present = false;     // false: a header without a data chunk, or without channels
};

// The chunks are found by seeking, so nothing before the samples is read but the chunk headers and the
// format chunk.
std::expected<DataChunk, WavError> find_data_chunk(std::ifstream& in, const std::filesystem::path& path) {
  // Comes first so that errno still holds the reason the caller's open failed.
  if (!in) return refused("cannot open " + path.string() + ": " + std::strerror(errno));
  std::error_code ec;
  const std::uintmax_t file_size = std::filesystem::file_size(path, ec);
  std::string head(12, '\0');
  if (ec || file_size < 12 || !in.read(head.data(), 12) || head.compare(0, 4, "RIFF") != 0 ||
      head.compare(8, 4, "WAVE") != 0) {
    return refused("not a RIFF WAVE file");
  }
  DataChunk out;
  bool have_format = false;
  std::uintmax_t pos = 12;
  std::string chunk(8, '\0');
  // Guarantees that `body` never lies beyond the end of the file, so `file_size - body` below
  // cannot wrap around.
  while (pos + 8 <= file_size) {
    in.seekg(static_cast<std::streamoff>(pos));
    if (!in.read(chunk.data(), 8)) return refused("cannot read " + path.string());
    const std::string_view id(chunk.data(), 4);
    const std::uint32_t size = u32(chunk, 4);
    const std::uintmax_t body = pos + 8;
    if (id == "fmt ") {
      if (body + size > file_size) return refused("truncated format chunk");
      std::string fmt(size, '\0');
      if (!in.read(fmt.data(), size)) return refused("truncated format chunk");
      auto parsed = parse_format(fmt);
      if (!parsed) return std::unexpected(parsed.error());
      out.format = *parsed;
      have_format = true;
    } else if (id == "data") {
      if (!have_format) return refused("data chunk before the format chunk");
      // Returned with `present` false and before the size check, so a file without channels is
      // reported as such even if its data is cut short. read_pieces would divide by the channel
      // count.
      if (out.format.channels == 0) return out;
      if (size > file_size - body) return std::unexpected(WavError{"truncated data chunk", false});
      out.samples = size / (out.format.bits / 8U);
      out.present = true;
      return out;
    }
    // Chunks are padded to an even length, and the pad byte is not part of `size`: a body of 5
    // bytes at 20 puts the next header at 26.
    pos = body + size + (size & 1U);
  }
  if (!have_format) return refused("no format chunk");
  return out;
}

// The data chunk's samples as floats in pieces of at most PIECE_SAMPLES (whole frames), in order.
constexpr std::size_t PIECE_SAMPLES = 1 << 16;

template <class Take>
std::expected<void, WavError> read_pieces(std::ifstream& in, const DataChunk& data, Take&& take) {
  const Format& f = data.format;
  const std::size_t width = f.bits / 8U;
  // Rounded down to whole frames so that no frame is split between two pieces: six channels give
  // 65532 samples, not 65536. The channel count must not be zero, which `present` vouches for.
  const std::size_t per_piece = PIECE_SAMPLES / f.channels * f.channels;
  std::string piece(per_piece * width, '\0');
  std::vector<float> out(per_piece);
  for (std::size_t first = 0; first < data.samples; first += per_piece) {
    const std::size_t count = std::min(per_piece, data.samples - first);
    if (!in.read(piece.data(), static_cast<std::streamsize>(count * width))) {
      return std::unexpected(WavError{"truncated data chunk", false});
    }
    const char* p = piece.data();
    for (std::size_t i = 0; i < count; ++i, p += width) {
      if (f.format == FORMAT_FLOAT) {
        std::memcpy(&out[i], p, 4);
      } else if (f.bits == 8) {
        // Eight-bit samples are unsigned with silence at 128: 0 becomes -1.0 and 255 becomes
        // 127/128.
        out[i] = static_cast<float>(static_cast<int>(static_cast<unsigned char>(*p)) - 128) / 128.0F;
      } else if (f.bits == 16) {
        std::int16_t v = 0;
        std::memcpy(&v, p, 2);
        out[i] = static_cast<float>(v) / 32768.0F;
      } else {
        // Wider samples are read as 32-bit values: the bytes go to the top, the sign comes with them.
        std::uint32_t raw = 0;
        // For 24 bits the three bytes land at offset 1, leaving the lowest byte zero, and the
        // shift by 8 brings the value back down with its sign. The bytes 00 00 80 give -8388608,
        // which divided by 2^23 is -1.0.
        std::memcpy(reinterpret_cast<char*>(&raw) + (4 - width), p, width);
        const auto v = static_cast<std::int32_t>(raw) >> (32 - f.bits);
        out[i] = static_cast<float>(v) / static_cast<float>(std::int64_t{1} << (f.bits - 1));
      }
    }
    // The span points into a buffer that the next piece overwrites, so `take` must copy whatever
    // it wants to keep. An error from it stops the reading and is passed on unchanged.
    if (auto taken = take(std::span<const float>(out.data(), count)); !taken) return taken;
  }
  return {};
}

// Interleaved samples to one channel, averaging each complete frame (a trailing part-frame is left out).
std::size_t mix_to_mono(std::span<const float> interleaved, std::size_t channels, float* mono) {
  const std::size_t frames = interleaved.size() / channels;
  for (std::size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (std::size_t k = 0; k < channels; ++k) sum += interleaved[f * channels + k];
    mono[f] = sum / static_cast<float>(channels);
  }
  return frames;
}

// How a reading of a whole file words its refusals: the speaker analyses keep the speech kit's
// fixed Chinese texts, the speech pipeline the reader's own text.
struct LoadWording {
  std::string_view open_lead;
  std::string_view no_channels;
};
constexpr LoadWording SPEAKER_WORDING{"WAV 打开失败: ", "WAV 通道数为零"};
constexpr LoadWording SPEECH_WORDING{"", "wav has zero channels"};

std::string load_error(const WavError& e, const LoadWording& wording) {
  return e.open_error ? std::string(wording.open_lead) + e.text : e.text;
}

Result<std::vector<float>> mono_16k(const std::filesystem::path& path, const LoadWording& wording) {
  auto data = read_wav(path);
  if (!data) return failure(load_error(data.error(), wording));
  // Tested before the division by the channel count below. read_wav itself lets such a file
  // through with no samples.
  if (data->channels == 0) return failure(std::string(wording.no_channels));
  std::vector<float> mono;
  if (data->channels == 1) {
    mono = std::move(data->samples);
  } else {
    mono.resize(data->samples.size() / data->channels);
    mix_to_mono(data->samples, data->channels, mono.data());
  }
  // Mixing comes before resampling, so only one channel has to be interpolated. A sample rate of 0
  // ends up in resample_to_16k, which answers with an empty result.
  if (data->sample_rate == SPEECH_SAMPLE_RATE) return mono;
  return resample_to_16k(mono, data->sample_rate);
}

}  // namespace

// The samples are decoded from the file in pieces, so a long recording costs its decoded samples and no
// copy of its bytes.
std::expected<WavData, WavError> read_wav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  auto data = find_data_chunk(in, path);
  if (!data) return std::unexpected(data.error());
  WavData out;
  out.channels = data->format.channels;
  out.sample_rate = data->format.sample_rate;
  // A file without a data chunk is not an error: the result carries its channels and rate with no
  // samples.
  if (!data->present) return out;
  out.samples.reserve(data->samples);
  // Appending in order rebuilds the whole interleaved recording, and the reserve above keeps the
  // vector from growing on the way.
  auto read = read_pieces(in, *data, [&](std::span<const float> piece) -> std::expected<void, WavError> {
    out.samples.insert(out.samples.end(), piece.begin(), piece.end());
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<WavHeader, WavError> read_wav_header(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return refused("cannot open " + path.string() + ": " + std::strerror(errno));
  std::error_code ec;
  const std::uintmax_t file_size = std::filesystem::file_size(path, ec);
  if (ec) return refused("cannot open " + path.string() + ": " + ec.message());
  std::string head(12, '\0');
  if (!in.read(head.data(), 12) || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) {
    return refused("not a RIFF WAVE file");
  }
  std::optional<Format> format;
  std::uintmax_t pos = 12;
  std::string chunk(8, '\0');
  // A failed seek or read ends the walk instead of being an error of its own; what was found up to
  // then decides the result.
  while (pos + 8 <= file_size && in.seekg(static_cast<std::streamoff>(pos)) && in.read(chunk.data(), 8)) {
    const std::string_view id(chunk.data(), 4);
    const std::uint32_t size = u32(chunk, 4);
    const std::uintmax_t body = pos + 8;
    if (id == "fmt ") {
      // The size comes from the file, so it is bounded before a buffer of that length is
      // allocated.
      if (size > 4096 || body + size > file_size) return refused("truncated format chunk");
      std::string fmt(size, '\0');
      if (!in.read(fmt.data(), size)) return refused("truncated format chunk");
      auto parsed = parse_format(fmt);
      if (!parsed) return std::unexpected(parsed.error());
      format = *parsed;
    } else if (id == "data") {
      if (!format) return refused("data chunk before the format chunk");
      // A size beyond the end of the file (a stream that never went back to fix it) counts what is there.
      const std::uintmax_t bytes = std::min<std::uintmax_t>(size, file_size - body);
      // Counts samples of all channels together. With 1000 bytes left after the chunk header and a
      // stated size of FFFFFFFF, a 16-bit file reports 500.
      return WavHeader{format->channels, format->sample_rate, bytes / (format->bits / 8U)};
    }
    pos = body + size + (size & 1U);
  }
  if (!format) return refused("no format chunk");
  return WavHeader{format->channels, format->sample_rate, 0};
}

std::vector<float> resample_to_16k(const std::vector<float>& mono, std::uint32_t rate) {
  const std::size_t n = mono.size();
  if (n == 0 || rate == 0) return {};
  // Keeps the duration to the nearest output sample. A very short input at a high rate can round
  // to 0 and give an empty result.
  const auto m = static_cast<std::size_t>(std::llround(static_cast<double>(n) * SPEECH_SAMPLE_RATE / rate));
  const double step = static_cast<double>(rate) / SPEECH_SAMPLE_RATE;
  std::vector<float> out(m);
  for (std::size_t i = 0; i < m; ++i) {
    // `p` is the output sample's place in the input. At half of SPEECH_SAMPLE_RATE the step is
    // 0.5, so output 3 falls at 1.5 and is the mean of inputs 1 and 2.
    const double p = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(std::floor(p));
    const float a = mono[std::min(k, n - 1)];
    // Past the last input both neighbours are clamped to it, so the tail repeats that sample
    // instead of reading outside the vector.
    const float b = mono[std::min(k + 1, n - 1)];
    const auto f = static_cast<float>(p - static_cast<double>(k));
    out[i] = (b - a) * f + a;
  }
  return out;
}

Result<std::vector<float>> load_wav_mono_16k(const std::filesystem::path& path) {
  return mono_16k(path, SPEAKER_WORDING);
}

Result<std::vector<float>> read_wav_mono_16k(const std::filesystem::path& path) {
  return mono_16k(path, SPEECH_WORDING);
}

Status for_each_mono_16k_piece(const std::filesystem::path& path,
                               const std::function<Status(std::span<const float>)>& take) {
  std::ifstream in(path, std::ios::binary);
  auto data = find_data_chunk(in, path);
  if (!data) return failure(load_error(data.error(), SPEAKER_WORDING));
  if (data->format.channels == 0) return failure(std::string(SPEAKER_WORDING.no_channels));
  // Any other rate needs the whole recording for interpolation, so `take` is then called once with
  // everything, or not at all when nothing is left. The file is opened a second time for this.
  if (data->format.sample_rate != SPEECH_SAMPLE_RATE) {
    auto whole = load_wav_mono_16k(path);
    if (!whole) return failure(std::move(whole.error()));
    return whole->empty() ? Status{} : take(*whole);
  }
  if (!data->present) return {};
  const std::size_t channels = data->format.channels;
  // One channel needs no buffer, since its pieces are passed straight on. Otherwise this holds the
  // frames of the largest piece read_pieces can deliver.
  std::vector<float> mono(channels == 1 ? 0 : PIECE_SAMPLES / channels);
  // Keeps the taker's own error apart from reading errors, so its text is returned as given and
  // never gets the wording's lead.
  std::optional<std::string> refused_by_taker;
  auto read = read_pieces(in, *data, [&](std::span<const float> piece) -> std::expected<void, WavError> {
    const std::span<const float> one =
        channels == 1 ? piece : std::span<const float>(mono.data(), mix_to_mono(piece, channels, mono.data()));
    // A last piece shorter than one frame mixes down to nothing, and `take` is spared the empty
    // call.
    if (one.empty()) return {};
    if (auto st = take(one); !st) {
      refused_by_taker = std::move(st.error());
      return std::unexpected(WavError{*refused_by_taker, false});
    }
    return {};
  });
  if (refused_by_taker) return failure(std::move(*refused_by_taker));
  if (!read) return failure(load_error(read.error(), SPEAKER_WORDING));
  return {};
}

std::string mono_float_wav_bytes(std::span<const float> samples, std::uint32_t rate) {
  std::string out;
  const auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  const auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  // Sizes in the header are 32-bit, so the samples must stay below 4 GiB together with the 36
  // bytes added next.
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
  out.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put32(36 + data_bytes);
  out.append("WAVEfmt ");
  put32(16);
  put16(FORMAT_FLOAT);
  put16(1);
  put32(rate);
  // Byte rate and then block alignment: one channel of four-byte floats makes a frame of 4 bytes.
  put32(rate * 4);
  put16(4);
  put16(32);
  out.append("data");
  put32(data_bytes);
  out.append(reinterpret_cast<const char*>(samples.data()), data_bytes);
  return out;
}

}  // namespace tamrix::wav
