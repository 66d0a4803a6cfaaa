#include "media/container_readers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::media {
namespace {

using Guid = std::array<std::uint8_t, 16>;

// GUIDs as stored: the first three groups little-endian, the rest as written.
constexpr Guid guid(std::uint32_t a, std::uint16_t b, std::uint16_t c, std::array<std::uint8_t, 8> d) {
  return {static_cast<std::uint8_t>(a),
          static_cast<std::uint8_t>(a >> 8),
          static_cast<std::uint8_t>(a >> 16),
          static_cast<std::uint8_t>(a >> 24),
          static_cast<std::uint8_t>(b),
          static_cast<std::uint8_t>(b >> 8),
          static_cast<std::uint8_t>(c),
          static_cast<std::uint8_t>(c >> 8),
          d[0],
          d[1],
          d[2],
          d[3],
          d[4],
          d[5],
          d[6],
          d[7]};
}

constexpr Guid EXTENDED_STREAM_PROPERTIES =
    guid(0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A});
constexpr Guid STREAM_PROPERTIES = guid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr Guid VIDEO_MEDIA = guid(0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr Guid AUDIO_MEDIA = guid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr Guid FILE_PROPERTIES = guid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});

constexpr std::array<std::uint32_t, 13> ADTS_SAMPLE_RATES = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                             22050, 16000, 12000, 11025, 8000,  7350};

std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

bool guid_at(std::span<const std::uint8_t> b, std::size_t at, const Guid& g) {
  return std::equal(g.begin(), g.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Rounds half away from zero into 0..UINT32_MAX.
std::uint32_t clamp_u32(double v) {
  const double r = std::round(v);
  if (!(r >= 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

ReaderError io_error(int err) { return {ReaderError::Kind::Io, std::strerror(err)}; }

// Fills `out` completely or fails as the system would on a short read.
ReaderStatus read_exact(ByteSource& source, std::uint64_t offset, std::span<std::uint8_t> out) {
  auto n = source.read_at(offset, out);
  if (!n) return std::unexpected(n.error());
  if (*n != out.size()) return std::unexpected(ReaderError{ReaderError::Kind::Io, "failed to fill whole buffer"});
  return {};
}

void on_stream_properties(std::span<const std::uint8_t> b, std::size_t o, std::uint64_t s, MediaProbe& probe) {
  if (guid_at(b, o + 24, VIDEO_MEDIA)) {
    VideoTrackInfo track;
    if (s >= 82) {
      if (auto w = static_cast<std::uint32_t>(le(b, o + 78, 4)); w != 0) track.width = w;
    }
    if (s >= 86) {
      if (auto h = static_cast<std::uint32_t>(le(b, o + 82, 4)); h != 0) track.height = h;
    }
    if (s >= 109) {
      std::string code(reinterpret_cast<const char*>(b.data() + o + 105), 4);
      const auto first = code.find_first_not_of('\0');
      const auto last = code.find_last_not_of('\0');
      code = first == std::string::npos ? std::string() : code.substr(first, last - first + 1);
      for (char& c : code) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      if (!code.empty() && text::is_valid_utf8(code)) track.codec = code;
    }
    probe.width = track.width;
    probe.height = track.height;
    probe.video_tracks.push_back(std::move(track));
  } else if (guid_at(b, o + 24, AUDIO_MEDIA)) {
    AudioTrackInfo track;
    if (s >= 80) {
      const auto tag = static_cast<std::uint16_t>(le(b, o + 78, 2));
      switch (tag) {
        case 0x0160: track.codec = "wma1"; break;
        case 0x0161: track.codec = "wmav2"; break;
        case 0x0162: track.codec = "wmapro"; break;
        case 0x0163: track.codec = "wmalossless"; break;
        default: {
          char buf[32];
          std::snprintf(buf, sizeof buf, "wave-format-0x%04x", tag);
          track.codec = buf;
        }
      }
    }
    if (s >= 82) {
      track.channels = static_cast<std::uint16_t>(le(b, o + 80, 2));
      track.channel_layout = std::to_string(*track.channels);
    }
    if (s >= 86) track.sample_rate = static_cast<std::uint32_t>(le(b, o + 82, 4));
    probe.audio_tracks.push_back(std::move(track));
  }
}

}  // namespace

std::expected<FileSource, ReaderError> FileSource::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno));
  return FileSource(fd);
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<std::size_t, ReaderError> FileSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::optional<std::uint64_t> FileSource::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::expected<std::size_t, ReaderError> MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset >= bytes_.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_.size() - offset);
  std::memcpy(out.data(), bytes_.data() + offset, n);
  return n;
}

ReaderStatus read_asf_header(ByteSource& source, MediaProbe& probe) {
  const std::uint64_t file_size = source.size().value_or(0);
  std::array<std::uint8_t, 24> head{};
  if (auto st = read_exact(source, 0, head); !st) return st;
  const std::uint64_t h = le(head, 16, 8);
  if (h < 30 || h > ASF_HEADER_MAX_BYTES || h > file_size) {
    return std::unexpected(ReaderError{ReaderError::Kind::Corrupt, "ASF header size out of range"});
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(h));
  std::copy(head.begin(), head.end(), bytes.begin());
  auto got = source.read_at(24, std::span(bytes).subspan(24));
  if (!got) return std::unexpected(got.error());
  const std::size_t l = 24 + *got;
  const std::span<const std::uint8_t> b(bytes.data(), l);

  std::uint64_t o = 30;
  while (o + 24 <= l) {
    const std::uint64_t s = le(b, static_cast<std::size_t>(o) + 16, 8);
    if (s < 24 || s > l - o) break;
    const auto at = static_cast<std::size_t>(o);
    if (guid_at(b, at, EXTENDED_STREAM_PROPERTIES)) {
      if (s >= 84) {
        const std::uint64_t per_frame = le(b, at + 76, 8);
        if (per_frame != 0 && !probe.video_tracks.empty()) {
          const double fps = 10'000'000.0 / static_cast<double>(per_frame);
          probe.video_tracks.front().frame_rate =
              FrameRateInfo{fps, clamp_u32(1000.0 * fps), 1000, FrameRateMode::Unknown};
        }
      }
    } else if (guid_at(b, at, STREAM_PROPERTIES)) {
      if (s >= 78) on_stream_properties(b, at, s, probe);
    } else if (guid_at(b, at, FILE_PROPERTIES)) {
      if (o + 88 <= l) {
        const std::uint64_t play_ms = le(b, at + 64, 8) / 10'000;
        const std::uint64_t preroll = le(b, at + 80, 8);
        probe.duration_ms =
            play_ms > preroll ? static_cast<std::int64_t>(std::min<std::uint64_t>(play_ms - preroll, INT64_MAX)) : 0;
        if (o + 104 <= l) {
          probe.bitrate_kbps = media_time::round_saturating(static_cast<double>(le(b, at + 100, 4)) / 1000.0);
        } else {
          probe.bitrate_kbps.reset();
        }
      }
    }
    o += s;
  }
  return {};
}

ReaderStatus scan_adts_frames(ByteSource& source, MediaProbe& probe) {
  const double size_bits = static_cast<double>(source.size().value_or(0)) * 8.0;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  std::uint64_t frames = 0;
  std::uint64_t pos = 0;
  for (;;) {
    std::array<std::uint8_t, 7> hdr{};
    auto n = source.read_at(pos, hdr);
    if (!n) return std::unexpected(n.error());
    if (*n < hdr.size()) break;
    const unsigned index = (hdr[2] >> 2) & 0x0F;
    const std::uint32_t frame_length =
        ((hdr[3] & 0x03u) << 11) | (static_cast<std::uint32_t>(hdr[4]) << 3) | (hdr[5] >> 5);
    if (hdr[0] != 0xFF || (hdr[1] & 0xF6) != 0xF0 || index > 12 || frame_length < 7) break;
    if (!sample_rate) {
      sample_rate = ADTS_SAMPLE_RATES[index];
      channels = static_cast<std::uint16_t>(((hdr[2] & 0x01) << 2) | (hdr[3] >> 6));
    }
    pos += frame_length;  // the 7 header bytes and the payload after them
    frames += (hdr[6] & 0x03u) + 1;
  }
  if (sample_rate && frames != 0) {
    const std::int64_t d = media_time::round_saturating(static_cast<double>(frames) * 1024.0 * 1000.0 / *sample_rate);
    if (d >= 1) {
      probe.duration_ms = d;
      probe.bitrate_kbps = media_time::round_saturating(size_bits / media_time::ms_to_seconds(d) / 1000.0);
    }
  }
  probe.format = "AAC";
  probe.video_tracks.clear();
  const std::optional<std::string> layout = channels ? std::optional(std::to_string(*channels)) : std::nullopt;
  if (probe.audio_tracks.empty()) {
    probe.audio_tracks.push_back({"aac", layout, sample_rate, channels});
  } else {
    AudioTrackInfo& first = probe.audio_tracks.front();
    if (!first.sample_rate) first.sample_rate = sample_rate;
    if (!first.channels) first.channels = channels;
    if (!first.channel_layout) first.channel_layout = layout;
  }
  return {};
}

std::expected<std::uint32_t, ReaderError> count_sound_tracks(ByteSource& source, std::uint64_t start, std::uint64_t end,
                                                             int level) {
  std::uint32_t count = 0;
  while (start < end && end - start >= 8) {
    std::array<std::uint8_t, 16> hdr{};
    if (auto st = read_exact(source, start, std::span(hdr).first(8)); !st) return std::unexpected(st.error());
    std::uint64_t size = be(hdr, 0, 4);
    std::uint64_t header = 8;
    const std::uint64_t remaining = end - start;
    if (size == 1) {
      if (remaining < 16) break;
      if (auto st = read_exact(source, start + 8, std::span(hdr).subspan(8, 8)); !st)
        return std::unexpected(st.error());
      size = be(hdr, 8, 8);
      header = 16;
    } else if (size == 0) {
      size = remaining;
    }
    if (size > remaining || size < header) break;
    const std::string_view type(reinterpret_cast<const char*>(hdr.data() + 4), 4);
    const bool descend =
        (level == 0 && type == "moov") || (level == 1 && type == "trak") || (level == 2 && type == "mdia");
    if (descend) {
      auto inner = count_sound_tracks(source, start + header, start + size, level + 1);
      if (!inner) return inner;
      count += *inner;
    } else if (level == 3 && type == "hdlr" && size - header >= 12) {
      std::array<std::uint8_t, 12> content{};
      if (auto st = read_exact(source, start + header, content); !st) return std::unexpected(st.error());
      if (std::memcmp(content.data() + 8, "soun", 4) == 0) ++count;
    }
    start += size;
  }
  return count;
}

}  // namespace tamrix::media
