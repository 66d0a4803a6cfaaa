// The metadata map of an indexed media file: flat text keys and text values (numbers in decimal),
// ordered by key, stored one row per key and handed to the interface and the search index as a
// JSON object of strings.
//
// Two maps are built. The probe map (`build_probe_metadata`) holds what the file system and the
// probe say about the file: name, folder, size, modification time, picture size, rotation, capture
// date, container brand and colour description. The record's own map (`build_media_metadata`)
// holds the indexing facts: status, duration, bit rate, codecs, frame rate, sample rate, channels
// and the derived files. The pipeline merges the probe map over the record's map, so a key both
// write keeps the probe map's value, and calls `apply_derived_asset_paths` before every store so
// that the derived-file keys and the JSON form follow the record's path fields.
//
// Readers rely on the exact keys and formats: playback decisions read "width", "bitrate_kbps",
// "video_codec", "container_brand" and "file_extension"; the search document reads the codecs, the
// picture size and the JSON form.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "media/probe.hpp"
#include "support/result.hpp"

namespace tamrix::media {

// Key -> value in ascending byte order of the keys.
using MetadataMap = std::map<std::string, std::string>;

// What indexing stores of a video without a sound track: "audio_index_status" (the pipeline also
// "vad_index_status") is "not_applicable", so the interface tells "no sound to analyse" from "not
// analysed yet" and offers neither a waveform nor a transcription.
inline constexpr std::string_view AUDIO_INDEX_STATUS_KEY = "audio_index_status";
inline constexpr std::string_view AUDIO_NOT_APPLICABLE = "not_applicable";

struct MediaIndexRecord {
  std::int64_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  std::string file_name;
  std::optional<std::string> file_extension;  // lower-cased
  std::optional<std::int64_t> duration_ms;
  std::optional<std::filesystem::path> derived_audio_path;
  std::optional<std::filesystem::path> peaks_json_path;
  MetadataMap metadata;
  nlohmann::json metadata_json = nlohmann::json::object();  // one string member per entry, in key order
};

// What the file system says about the media file.
struct MediaFileStatus {
  std::uint64_t size_bytes = 0;
  // Seconds since 1970-01-01 UTC; nothing for a time before then.
  std::optional<std::int64_t> modified_at;
  // False for a folder or anything else that is not a regular file (links followed).
  bool regular_file = true;
};

// What the file system says about `path`, links followed. Failure:
// rust.index.error.read_media_metadata_failed {path, error}.
Result<MediaFileStatus> read_media_file_status(const std::filesystem::path& path);

// The probe map. Fails with rust.media_probe.error.relative_path {path, error = "prefix not found"}
// when the root is not a component prefix of the media path.
Result<MetadataMap> build_probe_metadata(const MediaProbe& probe, const std::filesystem::path& media_path,
                                         const std::filesystem::path& workspace_root, const MediaFileStatus& status,
                                         std::string_view media_type, std::optional<std::string_view> mime_type);

struct MediaFacts {
  std::int64_t media_file_id = 0;
  std::string relative_path;
  std::string media_type;
  std::string file_name;
  std::optional<std::string> file_extension;
  std::optional<std::string> mime_type;
  std::uint64_t file_size_bytes = 0;
  std::optional<std::int64_t> modified_at;
  std::optional<std::filesystem::path> derived_audio_path;
  std::optional<std::filesystem::path> peaks_json_path;
};

// The record with its own map ("index_status" is "in_progress"); the probe is consumed.
MediaIndexRecord build_media_metadata(const MediaFacts& facts, MediaProbe probe);

// Brings "derived_audio_path" and "peaks_json_path" in line with the record's fields (removing a key
// whose path is absent) and rebuilds metadata_json from the map.
void apply_derived_asset_paths(MediaIndexRecord& record);

// Frames per second with exactly three decimals ("29.970").
std::string format_frame_rate(double fps);

}  // namespace tamrix::media
