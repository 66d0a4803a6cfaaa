/*
 * Builds the paths and names of derived index files and turns scene segments and keyframes into
 * records. The folder functions all start from the index root, and the names under it combine a
 * sanitised stem with the media id or a hash, so that files with equal stems stay apart. Both
 * hashes first assemble a byte stream and then run the same SipHash over it. Changing a byte of
 * either stream renames the files, and those already on disk are no longer found.
 */
#include "media/index_layout.hpp"

#include <cstdio>

#include "media/classification.hpp"
#include "support/file_names.hpp"
#include "support/media_time.hpp"
#include "support/sip_hash.hpp"
#include "support/text.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;

std::uint64_t sip_hash(const std::string& bytes) { return sip_hash_1_3(bytes); }

// Writes the low byte first by shifting, so the stream does not depend on the machine's byte
// order.
void append_u64_le(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The media stem lossily as text, sanitised; "media" for a path without one.
std::string media_stem(const stdfs::path& media_path) {
  const auto stem = file_stem(media_path);
  return sanitize_file_stem(stem ? text::to_valid_utf8(stem->native()) : std::string());
}

std::string hex(std::uint64_t v, bool padded) {
  // Room for the 16 digits of a full 64-bit value and the closing zero.
  char buf[17];
  std::snprintf(buf, sizeof buf, padded ? "%016llx" : "%llx", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

stdfs::path index_root_dir(const stdfs::path& workspace_root) { return workspace_root / ".tamrix" / "indexes"; }

stdfs::path index_peaks_dir(const stdfs::path& workspace_root) { return index_root_dir(workspace_root) / "peaks"; }

stdfs::path derived_audio_file_path(const stdfs::path& workspace_root, std::int64_t media_file_id,
                                    const stdfs::path& media_path) {
  return index_root_dir(workspace_root) / "audio" /
         fs::fitting_file_name(std::to_string(media_file_id) + "-" + media_stem(media_path), ".wav");
}

stdfs::path video_shots_dir(const stdfs::path& workspace_root, std::int64_t media_file_id,
                            const stdfs::path& media_path) {
  return index_root_dir(workspace_root) / "video-shots" /
         fs::fitting_file_name(std::to_string(media_file_id) + "-" + media_stem(media_path), "");
}

stdfs::path lightweight_audio_path(const stdfs::path& workspace_root, const stdfs::path& media_path) {
  return index_root_dir(workspace_root) / "audio" / "lightweight" / (hex(path_hash(media_path), false) + ".wav");
}

std::string peaks_file_name(const stdfs::path& audio_path) {
  const auto stem = file_stem(audio_path);
  // A stem that is not valid UTF-8 is replaced by "audio" here, whereas media_stem converts it
  // lossily. The hash covers the whole path, so equal stems in different folders still get
  // different names.
  const bool usable = stem && text::is_valid_utf8(stem->native());
  return fs::fitting_file_name(
      sanitize_file_stem(usable ? stem->native() : std::string("audio")),
      "_waveform_" + hex(text_hash(text::to_valid_utf8(audio_path.native())), true) + ".peaks.json");
}

std::uint64_t path_hash(const stdfs::path& path) {
  // Each run of bytes between separators is fed raw, without its length; a "." component right after a
  // separator is skipped; the count of fed bytes, folded in along the way, ends the stream.
  const std::string_view bytes = path.native();
  std::string stream;
  std::uint64_t count = 0;
  std::size_t start = 0;
  const auto feed = [&](std::size_t end) {
    if (end > start) {
      stream.append(bytes.substr(start, end - start));
      // Keeps component boundaries in the hash: "ab/c" and "a/bc" both feed the bytes "abc", but
      // their counts end as 2^62 + 2^61 and 2^63 + 2^60.
      count = std::rotr(count + (end - start), 2);
    }
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '/') continue;
    feed(i);
    start = i + 1;
    const std::string_view tail = bytes.substr(start);
    // Only a lone "." is skipped, so ".." is still fed, and so is a "." at the very start of the
    // path. In "a/./b" the start moves onto the next separator, where feed finds an empty run and
    // adds nothing.
    if (tail == "." || tail.starts_with("./")) start += 1;
  }
  if (start < bytes.size()) feed(bytes.size());
  append_u64_le(stream, count);
  return sip_hash(stream);
}

std::uint64_t text_hash(std::string_view text) {
  std::string stream(text);
  // 0xFF cannot occur in UTF-8, so it marks the end of the text unambiguously.
  stream.push_back(static_cast<char>(0xFF));
  return sip_hash(stream);
}

SceneIndexRecords to_scene_index_records(const std::vector<SceneSegment>& segments,
                                         const std::vector<SceneKeyframe>& keyframes) {
  SceneIndexRecords out;
  out.shots.reserve(segments.size());
  std::int32_t ordinal = 0;
  for (const SceneSegment& s : segments) {
    const char* source = s.source == SceneSegmentSource::Vad      ? "vad"
                         : s.source == SceneSegmentSource::Forced ? "forced"
                                                                  : "scene";
    // Floor, so a negative time never rounds towards zero.
    out.shots.push_back({source, ordinal++, s.start_ms, s.end_ms, media_time::ms_to_seconds_floor(s.start_ms),
                         media_time::ms_to_seconds_floor(s.end_ms)});
  }
  out.keyframes.reserve(keyframes.size());
  for (const SceneKeyframe& k : keyframes) {
    out.keyframes.push_back({"segment-" + std::to_string(k.segment_number) + "-frame-" + std::to_string(k.frame_number),
                             text::to_valid_utf8(k.image_path.native()), k});
  }
  return out;
}

}  // namespace tamrix::media
