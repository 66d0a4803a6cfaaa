// The media probe: the technical description of one media file (duration, bit rate, video and
// audio tracks with codec, picture size, frame rate, rotation, sample rate and channels, the
// container's format and brand, the encoding date and the colour description).
//
// How it works. A metadata parser reads the file and offers its streams by kind (General, Video,
// Audio), each a set of named text fields in the parser's vocabulary ("Duration" in milliseconds,
// "OverallBitRate" in bits per second, "SamplingRate", "FrameRate", "Rotation" in degrees, ...).
// Here that parser is ffprobe: its JSON answer is mapped onto those stream kinds and field names
// (`parsed_media_from_ffprobe`), so the rules below are written against the parser's vocabulary
// alone. The probe picks its fields, converts units, shortens format names to codec names, and
// fills known gaps with three container readers of its own (container_readers.hpp): the ASF
// header of Windows Media files, the ADTS frames of raw AAC files, and the sound tracks of MP4 and
// QuickTime files that the parser reported without an audio stream.
//
// Failures are translated texts: rust.media_probe.error.not_file, .non_utf8_path,
// .unsupported_or_corrupt (also for a header that is cut short or lies about its sizes) and
// .read_failed {path, error}. Nothing is cached or written.
//
// Thread-safety: no state; concurrent probes each start their own ffprobe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tamrix::media {

enum class FrameRateMode { Constant, Variable, Unknown };

struct FrameRateInfo {
  double fps = 0;
  std::uint32_t numerator = 0;
  std::uint32_t denominator = 0;
  FrameRateMode mode = FrameRateMode::Unknown;
  bool operator==(const FrameRateInfo&) const = default;
};

struct VideoTrackInfo {
  std::optional<std::string> codec;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<FrameRateInfo> frame_rate;
  std::optional<std::uint16_t> rotation;
  bool operator==(const VideoTrackInfo&) const = default;
};

struct AudioTrackInfo {
  std::optional<std::string> codec;
  std::optional<std::string> channel_layout;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint16_t> channels;
  bool operator==(const AudioTrackInfo&) const = default;
};

struct MediaProbe {
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> bitrate_kbps;
  std::vector<VideoTrackInfo> video_tracks;
  std::vector<AudioTrackInfo> audio_tracks;
  std::optional<std::string> format;
  std::optional<std::string> codec_id;
  std::optional<std::string> encoded_date;
  std::optional<std::string> colour_primaries;
  std::optional<std::string> transfer_characteristics;
  std::optional<std::string> matrix_coefficients;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint16_t> rotation;
  bool operator==(const MediaProbe&) const = default;
};

// One stream of the parser's answer: field name -> text.
using ParsedStream = std::map<std::string, std::string, std::less<>>;

struct ParsedMedia {
  std::optional<ParsedStream> general;
  std::vector<ParsedStream> video;
  std::vector<ParsedStream> audio;
};

// ffprobe's "-show_format -show_streams" JSON answer in the parser's vocabulary; nothing when the
// answer holds no format section (ffprobe did not recognise the file).
std::optional<ParsedMedia> parsed_media_from_ffprobe(std::string_view json_text);

// The parser-driven part of the probe (everything but the container readers and the final check).
MediaProbe probe_from_parsed(const ParsedMedia& parsed);

// Field reading rules. Text: trimmed of white space, absent when empty. Unsigned: an optional "+"
// and decimal digits only, absent on overflow. Float: the usual decimal forms, inf and NaN included.
std::optional<std::string> read_stream_text(const ParsedStream& stream, std::string_view field);
std::optional<std::uint32_t> read_stream_u32(const ParsedStream& stream, std::string_view field);
std::optional<std::uint16_t> read_stream_u16(const ParsedStream& stream, std::string_view field);
std::optional<double> read_stream_float(const ParsedStream& stream, std::string_view field);

// The parser's "Format" text as a short codec name ("AVC" -> "h264", "MPEG Audio" -> "mp3"); an
// unknown text comes back lower-cased.
enum class CodecTable { Video, Audio };
std::optional<std::string> normalize_codec_name(std::optional<std::string_view> format, CodecTable table);

// Degrees as the parser gives them (counter-clockwise) to the clockwise turn the picture needs, 0..359.
std::optional<std::uint16_t> rotation_from_degrees(std::optional<double> degrees);

// ffprobe's "30000/1001" (a rate or a time base) as numerator and denominator; nothing for 0/0 or
// text that is no fraction.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_fraction(std::string_view text);

// Probes with ffprobe found by resolve_ffprobe_path.
Result<MediaProbe> probe_media_file(const std::filesystem::path& path);
// The same with a given ffprobe program.
Result<MediaProbe> probe_media_file_with(const std::filesystem::path& ffprobe, const std::filesystem::path& path);

// The probed duration in seconds (milliseconds / 1000); nothing when none was found or it is negative.
std::optional<double> probed_duration_seconds(const MediaProbe& probe);

}  // namespace tamrix::media
