// Three small container readers that fill what the metadata parser leaves out:
//
//   - the ASF header (Windows Media): stream properties (picture size, codec fourcc, audio format
//     tag, channels, sample rate), the file properties (play duration less preroll, maximum bit
//     rate) and the average frame time of extended stream properties;
//   - the ADTS frames of a raw AAC file: sample rate and channels of the first frame header, and the
//     duration from the number of raw data blocks;
//   - the ISO-BMFF box tree of MP4 and QuickTime files: the number of tracks whose handler is "soun".
//
// They read from a ByteSource, so the same code runs on files and, in the fuzz target, on memory.
// Every size and offset read from the bytes is checked against what is really there before it is
// used; a header that lies gives a Corrupt error (ASF) or ends the walk, never a read out of bounds.
// The ASF header is read whole but never more than 16 MiB; the ADTS scanner reads 7 bytes per
// frame and steps over the payload; the box walker reads only box headers and "hdlr" contents.
//
// Thread-safety: no state beyond the source handed in.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "media/probe.hpp"

namespace tamrix::media {

struct ReaderError {
  enum class Kind { Io, Corrupt };
  Kind kind = Kind::Io;
  std::string message;  // the system's error text for Io
};
using ReaderStatus = std::expected<void, ReaderError>;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the data.
  virtual std::expected<std::size_t, ReaderError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Nothing when the size cannot be known.
  virtual std::optional<std::uint64_t> size() = 0;
};

class FileSource final : public ByteSource {
 public:
  static std::expected<FileSource, ReaderError> open(const std::filesystem::path& path);
  FileSource(FileSource&& other) noexcept;
  FileSource& operator=(FileSource&&) = delete;
  ~FileSource() override;
  std::expected<std::size_t, ReaderError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  std::optional<std::uint64_t> size() override;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_ = -1;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<std::size_t, ReaderError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  std::optional<std::uint64_t> size() override { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

inline constexpr std::uint64_t ASF_HEADER_MAX_BYTES = 16u * 1024 * 1024;

// Appends the ASF streams to the probe and replaces its picture size, duration and bit rate as the
// header says.
ReaderStatus read_asf_header(ByteSource& source, MediaProbe& probe);
// Sets format "AAC", drops video tracks, and fills the first audio track from the first frame.
ReaderStatus scan_adts_frames(ByteSource& source, MediaProbe& probe);
// Sound tracks of the boxes between `start` and `end` at nesting `level` (0 for the whole file).
std::expected<std::uint32_t, ReaderError> count_sound_tracks(ByteSource& source, std::uint64_t start, std::uint64_t end,
                                                             int level = 0);

}  // namespace tamrix::media
