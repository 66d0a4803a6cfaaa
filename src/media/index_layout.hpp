// Where the derived files of a media file live, and how the scenes of a video are labelled before
// they are stored.
//
//   <root>/.tamrix/indexes/audio/<id>-<stem>.wav             16 kHz mono WAV of full indexing
//   <root>/.tamrix/indexes/audio/lightweight/<hash>.wav      WAV of lightweight indexing
//   <root>/.tamrix/indexes/peaks/<stem>_waveform_<hash>.peaks.json
//   <root>/.tamrix/indexes/video-shots/<id>-<stem>/          scene frames of a video
//
// <stem> is the sanitised file stem (classification.hpp); a name that would not leave room for its
// stamp and temporary names is shortened with a hash (support/file_names.hpp), every other name is
// exactly as above. The lightweight WAV is named by the hash
// of the media path taken component by component (so "a//b" and "a/./b" name the same file), in
// lower-case hexadecimal without leading zeros; the peaks file by the hash of the audio path's text,
// always 16 digits. Both hashes are SipHash-1-3 with a zero key, so names stay the same across
// runs and versions.
//
// Pure functions; nothing here creates a folder. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tamrix::media {

std::filesystem::path index_root_dir(const std::filesystem::path& workspace_root);
std::filesystem::path index_peaks_dir(const std::filesystem::path& workspace_root);
std::filesystem::path derived_audio_file_path(const std::filesystem::path& workspace_root, std::int64_t media_file_id,
                                              const std::filesystem::path& media_path);
std::filesystem::path video_shots_dir(const std::filesystem::path& workspace_root, std::int64_t media_file_id,
                                      const std::filesystem::path& media_path);
std::filesystem::path lightweight_audio_path(const std::filesystem::path& workspace_root,
                                             const std::filesystem::path& media_path);
// "<stem>_waveform_<16 hex digits>.peaks.json" for the audio file the peaks are built from.
std::string peaks_file_name(const std::filesystem::path& audio_path);

// The hash behind the lightweight WAV name.
std::uint64_t path_hash(const std::filesystem::path& path);
// The hash behind the peaks file name: the text's UTF-8 bytes followed by the byte 0xFF.
std::uint64_t text_hash(std::string_view text);

// ---- scene records ----

// Why the segment builder cut a segment there.
enum class SceneSegmentSource { Scene = 0, Vad = 1, Forced = 2 };

struct SceneSegment {
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  SceneSegmentSource source = SceneSegmentSource::Scene;
};

struct SceneKeyframe {
  std::uint64_t segment_number = 0;
  std::uint64_t frame_number = 0;
  std::filesystem::path image_path;
  std::int64_t timestamp_ms = 0;
  std::int64_t pts = 0;
  std::int64_t sample_position = 0;
};

struct SceneShotRecord {
  std::string source;  // "scene", "vad" or "forced"
  std::int32_t ordinal = 0;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::int64_t start_seconds = 0;  // milliseconds / 1000, rounded down
  std::int64_t end_seconds = 0;
  bool operator==(const SceneShotRecord&) const = default;
};

struct SceneKeyframeRecord {
  std::string identifier;  // "segment-<segment>-frame-<frame>"
  std::string image_path;  // display text
  SceneKeyframe keyframe;
};

struct SceneIndexRecords {
  std::vector<SceneShotRecord> shots;
  std::vector<SceneKeyframeRecord> keyframes;
};

SceneIndexRecords to_scene_index_records(const std::vector<SceneSegment>& segments,
                                         const std::vector<SceneKeyframe>& keyframes);

}  // namespace tamrix::media
