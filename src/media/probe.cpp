#include "media/probe.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "media/container_readers.hpp"
#include "media/ffmpeg.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace tamrix::media {
namespace {

// Shorter than the header of any container or frame that ffprobe reads (ADTS audio's 7 bytes and
// one byte of payload).
constexpr std::uintmax_t MIN_MEDIA_FILE_BYTES = 8;

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

struct NamePair {
  std::string_view from;
  std::string_view to;
};

// ffprobe's names in the parser's vocabulary, where the two differ.
constexpr std::array<NamePair, 14> CONTAINER_NAMES = {{
    {"asf", "Windows Media"},
    {"mov,mp4,m4a,3gp,3g2,mj2", "MPEG-4"},
    {"matroska,webm", "Matroska"},
    {"avi", "AVI"},
    {"mp3", "MPEG Audio"},
    {"wav", "Wave"},
    {"flac", "FLAC"},
    {"ogg", "Ogg"},
    {"aac", "ADTS"},
    {"flv", "Flash Video"},
    {"mpeg", "MPEG-PS"},
    {"mpegts", "MPEG-TS"},
    {"aiff", "AIFF"},
    {"webm", "WebM"},
}};
constexpr std::array<NamePair, 16> VIDEO_FORMATS = {{
    {"h264", "AVC"},
    {"hevc", "HEVC"},
    {"vp9", "VP9"},
    {"vp8", "VP8"},
    {"av1", "AV1"},
    {"mpeg1video", "MPEG Video"},
    {"mpeg2video", "MPEG Video"},
    {"mpeg4", "MPEG-4 Visual"},
    {"wmv1", "WMV1"},
    {"wmv2", "WMV2"},
    {"wmv3", "VC-1"},
    {"vc1", "VC-1"},
    {"prores", "ProRes"},
    {"mjpeg", "JPEG"},
    {"flv1", "Sorenson Spark"},
    {"theora", "Theora"},
}};
constexpr std::array<NamePair, 13> AUDIO_FORMATS = {{
    {"aac", "AAC"},
    {"mp3", "MPEG Audio"},
    {"mp2", "MPEG Audio"},
    {"wmav1", "WMA"},
    {"wmav2", "WMA"},
    {"flac", "FLAC"},
    {"opus", "Opus"},
    {"vorbis", "Vorbis"},
    {"ac3", "AC-3"},
    {"eac3", "E-AC-3"},
    {"alac", "ALAC"},
    {"amr_nb", "AMR"},
    {"dts", "DTS"},
}};
constexpr std::array<NamePair, 3> CHANNEL_LAYOUTS = {{
    {"mono", "C"},
    {"stereo", "L R"},
    {"5.1", "L R C LFE Ls Rs"},
}};

template <std::size_t N>
std::string rename(const std::array<NamePair, N>& table, std::string_view name) {
  for (const NamePair& p : table) {
    if (p.from == name) return std::string(p.to);
  }
  return std::string(name);
}

std::optional<std::string> member_text(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return json::dump(*it);
  return std::nullopt;
}

std::optional<std::string> tag_text(const Json& object, std::string_view key) {
  if (!object.is_object() || !object.contains("tags")) return std::nullopt;
  return member_text(object["tags"], key);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> fraction(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parse_fraction(*text);
}

// Seconds as ffprobe writes them ("2.000000") to milliseconds as the parser writes them.
std::optional<std::string> seconds_to_ms_text(const std::optional<std::string>& seconds) {
  if (!seconds) return std::nullopt;
  const auto s = text::parse_decimal(*seconds);
  if (!s || !std::isfinite(*s)) return std::nullopt;
  return text::format_fixed(media_time::seconds_to_ms(*s), 3);
}

void put(ParsedStream& stream, std::string_view field, const std::optional<std::string>& value) {
  if (value) stream.emplace(std::string(field), *value);
}

ParsedStream general_stream(const Json& format) {
  ParsedStream s;
  put(s, "Duration", seconds_to_ms_text(member_text(format, "duration")));
  put(s, "OverallBitRate", member_text(format, "bit_rate"));
  if (auto name = member_text(format, "format_name")) put(s, "Format", rename(CONTAINER_NAMES, *name));
  put(s, "CodecID", tag_text(format, "major_brand"));
  put(s, "Encoded_Date", tag_text(format, "creation_time"));
  return s;
}

ParsedStream video_stream(const Json& st) {
  ParsedStream s;
  if (auto codec = member_text(st, "codec_name")) put(s, "Format", rename(VIDEO_FORMATS, *codec));
  put(s, "Width", member_text(st, "width"));
  put(s, "Height", member_text(st, "height"));
  const auto avg = fraction(member_text(st, "avg_frame_rate"));
  const auto real = fraction(member_text(st, "r_frame_rate"));
  if (const auto rate = avg ? avg : real) {
    put(s, "FrameRate", text::format_fixed(static_cast<double>(rate->first) / static_cast<double>(rate->second), 3));
    put(s, "FrameRate_Num", std::to_string(rate->first));
    put(s, "FrameRate_Den", std::to_string(rate->second));
    if (avg && real) put(s, "FrameRate_Mode", *avg == *real ? "CFR" : "VFR");
  }
  // The parser's rotation counts the other way round from ffprobe's display matrix.
  if (auto rotate = tag_text(st, "rotate")) {
    put(s, "Rotation", rotate);
  } else if (st.contains("side_data_list") && st["side_data_list"].is_array()) {
    for (const Json& side : st["side_data_list"]) {
      if (side.is_object() && side.contains("rotation") && side["rotation"].is_number()) {
        put(s, "Rotation", text::format_fixed(-side["rotation"].get<double>(), 3));
        break;
      }
    }
  }
  put(s, "colour_primaries", member_text(st, "color_primaries"));
  put(s, "transfer_characteristics", member_text(st, "color_transfer"));
  put(s, "matrix_coefficients", member_text(st, "color_space"));
  put(s, "Encoded_Date", tag_text(st, "creation_time"));
  put(s, "Duration", seconds_to_ms_text(member_text(st, "duration")));
  return s;
}

ParsedStream audio_stream(const Json& st) {
  ParsedStream s;
  if (auto codec = member_text(st, "codec_name")) {
    put(s, "Format", codec->starts_with("pcm_") ? std::string("PCM") : rename(AUDIO_FORMATS, *codec));
  }
  put(s, "SamplingRate", member_text(st, "sample_rate"));
  put(s, "Channels", member_text(st, "channels"));
  if (auto layout = member_text(st, "channel_layout")) put(s, "ChannelLayout", rename(CHANNEL_LAYOUTS, *layout));
  put(s, "Duration", seconds_to_ms_text(member_text(st, "duration")));
  return s;
}

std::optional<std::int64_t> duration_from(const ParsedStream& stream) {
  const auto v = read_stream_float(stream, "Duration");
  if (!v) return std::nullopt;
  return media_time::round_saturating(*v);
}

std::optional<std::int64_t> max_stream_duration_ms(const std::vector<ParsedStream>& streams) {
  std::optional<std::int64_t> best;
  for (const ParsedStream& s : streams) {
    const auto d = duration_from(s);
    if (d && *d >= 0 && (!best || *d > *best)) best = d;
  }
  return best;
}

VideoTrackInfo video_track_from_stream(const ParsedStream& s) {
  VideoTrackInfo t;
  const auto format = read_stream_text(s, "Format");
  t.codec = normalize_codec_name(format ? std::optional<std::string_view>(*format) : std::nullopt, CodecTable::Video);
  t.width = read_stream_u32(s, "Width");
  t.height = read_stream_u32(s, "Height");
  if (const auto fps = read_stream_float(s, "FrameRate"); fps && std::isfinite(*fps) && *fps > 0) {
    FrameRateInfo f;
    f.fps = *fps;
    const auto num = read_stream_u32(s, "FrameRate_Num");
    const auto den = read_stream_u32(s, "FrameRate_Den");
    if (num && *num != 0) {
      f.numerator = *num;
    } else {
      const double r = std::round(1000.0 * *fps);
      f.numerator = r >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(r);
    }
    f.denominator = den && *den != 0 ? *den : 1000;
    const auto it = s.find("FrameRate_Mode");
    const std::string_view mode = it == s.end() ? std::string_view() : std::string_view(it->second);
    f.mode = mode == "CFR" ? FrameRateMode::Constant : mode == "VFR" ? FrameRateMode::Variable : FrameRateMode::Unknown;
    t.frame_rate = f;
  }
  t.rotation = rotation_from_degrees(read_stream_float(s, "Rotation"));
  return t;
}

AudioTrackInfo audio_track_from_stream(const ParsedStream& s) {
  AudioTrackInfo t;
  const auto format = read_stream_text(s, "Format");
  t.codec = normalize_codec_name(format ? std::optional<std::string_view>(*format) : std::nullopt, CodecTable::Audio);
  t.sample_rate = read_stream_u32(s, "SamplingRate");
  t.channels = read_stream_u16(s, "Channels");
  t.channel_layout = read_stream_text(s, "ChannelLayout");
  if (!t.channel_layout) t.channel_layout = read_stream_text(s, "ChannelPositions");
  return t;
}

bool extension_is(const stdfs::path& path, std::initializer_list<std::string_view> names) {
  const std::string ext = path.extension().native();
  if (ext.size() < 2) return false;
  const std::string lower = text::ascii_lower(std::string_view(ext).substr(1));
  for (std::string_view n : names) {
    if (lower == n) return true;
  }
  return false;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(c - '0')) / 10) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

}  // namespace

std::optional<std::string> read_stream_text(const ParsedStream& stream, std::string_view field) {
  const auto it = stream.find(field);
  if (it == stream.end()) return std::nullopt;
  const std::string_view t = text::trim(it->second);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::uint32_t> read_stream_u32(const ParsedStream& stream, std::string_view field) {
  const auto t = read_stream_text(stream, field);
  if (!t) return std::nullopt;
  const auto v = parse_unsigned(*t);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::optional<std::uint16_t> read_stream_u16(const ParsedStream& stream, std::string_view field) {
  const auto t = read_stream_text(stream, field);
  if (!t) return std::nullopt;
  const auto v = parse_unsigned(*t);
  if (!v || *v > std::numeric_limits<std::uint16_t>::max()) return std::nullopt;
  return static_cast<std::uint16_t>(*v);
}

std::optional<double> read_stream_float(const ParsedStream& stream, std::string_view field) {
  const auto t = read_stream_text(stream, field);
  if (!t) return std::nullopt;
  return text::parse_decimal(*t);
}

std::optional<std::string> normalize_codec_name(std::optional<std::string_view> format, CodecTable table) {
  if (!format) return std::nullopt;
  const std::string lower = text::ascii_lower(text::trim(*format));
  static constexpr std::array<NamePair, 8> video = {{{"avc", "h264"},
                                                     {"h.264", "h264"},
                                                     {"hevc", "hevc"},
                                                     {"h.265", "hevc"},
                                                     {"vp9", "vp9"},
                                                     {"wmv2", "wmv2"},
                                                     {"windows media", "wmv2"},
                                                     {"mpeg video", "mpeg2video"}}};
  static constexpr std::array<NamePair, 9> audio = {{{"aac", "aac"},
                                                     {"advanced audio codec", "aac"},
                                                     {"mpeg audio", "mp3"},
                                                     {"wma", "wmav2"},
                                                     {"windows media audio", "wmav2"},
                                                     {"pcm", "pcm"},
                                                     {"flac", "flac"},
                                                     {"opus", "opus"},
                                                     {"vorbis", "vorbis"}}};
  if (table == CodecTable::Video) {
    if (lower == "mpeg-4 visual") return std::string("mpeg4");
    return rename(video, lower);
  }
  return rename(audio, lower);
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_fraction(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  char* end = nullptr;
  const std::string num_text(text.substr(0, slash));
  const std::string den_text(text.substr(slash + 1));
  const unsigned long long num = std::strtoull(num_text.c_str(), &end, 10);
  if (end == num_text.c_str() || *end != '\0') return std::nullopt;
  const unsigned long long den = std::strtoull(den_text.c_str(), &end, 10);
  if (end == den_text.c_str() || *end != '\0' || den == 0 || num == 0) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(num), static_cast<std::uint64_t>(den)};
}

std::optional<std::uint16_t> rotation_from_degrees(std::optional<double> degrees) {
  if (!degrees) return std::nullopt;
  const double r = std::round(*degrees);
  const int clamped = std::isnan(r) ? 0 : r <= -32768.0 ? -32768 : r >= 32767.0 ? 32767 : static_cast<int>(r);
  const int rem = ((clamped % 360) + 360) % 360;
  return static_cast<std::uint16_t>(rem == 0 ? 0 : 360 - rem);
}

std::optional<ParsedMedia> parsed_media_from_ffprobe(std::string_view json_text) {
  auto value = tamrix::json::parse(json_text);
  if (!value || !value->is_object() || !value->contains("format") || !(*value)["format"].is_object()) {
    return std::nullopt;
  }
  ParsedMedia parsed;
  parsed.general = general_stream((*value)["format"]);
  if (value->contains("streams") && (*value)["streams"].is_array()) {
    for (const nlohmann::json& st : (*value)["streams"]) {
      const auto type = member_text(st, "codec_type");
      // Cover art travels as a video stream in ffprobe's answer; the parser does not count it as video.
      const bool attached_picture = st.contains("disposition") && st["disposition"].is_object() &&
                                    st["disposition"].value("attached_pic", 0) == 1;
      if (type == "video" && !attached_picture) parsed.video.push_back(video_stream(st));
      if (type == "audio") parsed.audio.push_back(audio_stream(st));
    }
  }
  return parsed;
}

MediaProbe probe_from_parsed(const ParsedMedia& parsed) {
  MediaProbe p;
  for (const ParsedStream& s : parsed.video) p.video_tracks.push_back(video_track_from_stream(s));
  for (const ParsedStream& s : parsed.audio) p.audio_tracks.push_back(audio_track_from_stream(s));

  std::optional<std::int64_t> duration = parsed.general ? duration_from(*parsed.general) : std::nullopt;
  if (!duration || *duration < 0) {
    duration = max_stream_duration_ms(parsed.video);
    if (!duration) duration = max_stream_duration_ms(parsed.audio);
  }
  p.duration_ms = duration;

  if (parsed.general) {
    const ParsedStream& g = *parsed.general;
    if (const auto bits = read_stream_float(g, "OverallBitRate"); bits && std::isfinite(*bits) && *bits >= 0) {
      p.bitrate_kbps = media_time::round_saturating(*bits / 1000.0);
    }
    p.format = read_stream_text(g, "Format");
    p.codec_id = read_stream_text(g, "CodecID");
  }
  std::optional<std::string> encoded =
      parsed.video.empty() ? std::nullopt : read_stream_text(parsed.video.front(), "Encoded_Date");
  if (!encoded && parsed.general) encoded = read_stream_text(*parsed.general, "Encoded_Date");
  p.encoded_date = encoded;
  if (!parsed.video.empty()) {
    const ParsedStream& v = parsed.video.front();
    p.width = read_stream_u32(v, "Width");
    p.height = read_stream_u32(v, "Height");
    p.rotation = rotation_from_degrees(read_stream_float(v, "Rotation"));
    p.colour_primaries = read_stream_text(v, "colour_primaries");
    p.transfer_characteristics = read_stream_text(v, "transfer_characteristics");
    p.matrix_coefficients = read_stream_text(v, "matrix_coefficients");
  }
  return p;
}

std::optional<double> probed_duration_seconds(const MediaProbe& probe) {
  if (!probe.duration_ms || *probe.duration_ms < 0) return std::nullopt;
  return media_time::ms_to_seconds(*probe.duration_ms);
}

Result<MediaProbe> probe_media_file(const stdfs::path& path) {
  auto ffprobe = resolve_ffprobe_path();
  if (!ffprobe) return failure(std::move(ffprobe.error()));
  return probe_media_file_with(*ffprobe, path);
}

Result<MediaProbe> probe_media_file_with(const stdfs::path& ffprobe, const stdfs::path& path) {
  const std::string shown = text::to_valid_utf8(path.native());
  const auto fail = [&](std::string_view key) { return failure(i18n::tr(key, {{"path", shown}})); };
  // A file that went away while it was read (deleted or moved during its indexing) is said to be
  // gone, not to be unreadable media.
  const auto unreadable = [&] {
    std::error_code missing;
    const bool gone = !stdfs::exists(path, missing) && !missing;
    return fail(gone ? "rust.media_probe.error.missing" : "rust.media_probe.error.unsupported_or_corrupt");
  };
  const auto read_failed = [&](const ReaderError& e) -> Result<MediaProbe> {
    if (e.kind == ReaderError::Kind::Corrupt) return unreadable();
    return failure(i18n::tr("rust.media_probe.error.read_failed", {{"path", shown}, {"error", e.message}}));
  };
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return fail("rust.media_probe.error.not_file");
  if (!text::is_valid_utf8(path.native())) return fail("rust.media_probe.error.non_utf8_path");
  // No media fits in fewer bytes, and ffprobe need not be started to say so.
  if (const auto size = stdfs::file_size(path, ec); !ec && size < MIN_MEDIA_FILE_BYTES)
    return fail("rust.media_probe.error.unsupported_or_corrupt");

  auto out = process::run({ffprobe.native(), "-v", "error", "-hide_banner", "-of", "json", "-show_format",
                           "-show_streams", file_arg(path)});
  if (!out || !out->exit.success()) return unreadable();
  const auto parsed = parsed_media_from_ffprobe(out->stdout_text);
  if (!parsed) return unreadable();
  MediaProbe probe = probe_from_parsed(*parsed);

  if (probe.format == "Windows Media" || extension_is(path, {"aac"}) ||
      (probe.audio_tracks.empty() && extension_is(path, {"mov", "mp4", "m4v", "m4a"}))) {
    auto source = FileSource::open(path);
    if (!source) return read_failed(source.error());
    if (probe.format == "Windows Media") {
      if (auto st = read_asf_header(*source, probe); !st) return read_failed(st.error());
    }
    if (extension_is(path, {"aac"})) {
      if (auto st = scan_adts_frames(*source, probe); !st) return read_failed(st.error());
    }
    if (probe.audio_tracks.empty() && extension_is(path, {"mov", "mp4", "m4v", "m4a"})) {
      const auto size = source->size();
      if (!size) return read_failed(ReaderError{ReaderError::Kind::Io, "the file size cannot be read"});
      auto count = count_sound_tracks(*source, 0, *size);
      if (!count) {
        return failure(
            i18n::tr("rust.media_probe.error.read_failed", {{"path", shown}, {"error", count.error().message}}));
      }
      probe.audio_tracks.resize(*count);
    }
  }
  if (probe.video_tracks.empty() && !probe.duration_ms && probe.audio_tracks.empty()) return unreadable();
  return probe;
}

}  // namespace tamrix::media
