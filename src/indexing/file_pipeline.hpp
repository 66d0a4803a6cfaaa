// The per-file indexing pipeline: one media file of a workspace turned into its index.
//
// `index_media_file` resolves and probes the file, upserts its media_files row (keyed by the
// canonical path's text, the same key transcription uses), stores the base metadata, derives the
// 16 kHz mono WAV and the waveform peaks, detects and stores voice activity, then, as the request's
// switches ask, runs the scene vectorisation of a video, the sound-event and speech-emotion
// analyses and the file-level understanding of a video, and finally writes the final metadata and
// the file's search document. A video in which the probe finds no sound track (B-roll, a screen
// recording) is indexed for its picture alone: its audio steps (WAV, peaks, voice activity, sound
// events, emotions) are skipped, produce no reports, and are recorded as not applicable. Every
// driver (the batch and single-file commands, the workspace_index task) calls this one function;
// they differ only in the progress sink they hand it.
//
// Progress is counted in steps of the file: 1 probe, 2 base metadata, 3 WAV, 4 peaks, 5 voice
// activity, 5 + percent during a video's vectorisation, 106 its vectors stored, then 100 steps per
// audio analysis and 24 for the understanding, the last report being the file's weight
// (media::index_step_weight of the media type and the same switches).
//
// Failure policy. The first failure ends the file with one text. Nothing is rolled back across
// steps, but nothing already indexed is lost either: a file that was indexed before keeps its
// previous metadata (and with it "index_status" "completed" and its analysis keys) until the run
// has succeeded, because the metadata of a re-run is written once, at the end; a file new to the
// index carries "index_status" "in_progress" from its first write until the last step makes it
// "completed", so a file that failed midway is never listed as indexed and the next batch retries
// it. The derived WAV and peaks stay on disk.
//
// Thread-safety: one call works on one file; it blocks on ffmpeg, voice-activity detection, the
// vectorisation and the understanding, and uses one connection of each pool at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "db/pool.hpp"
#include "media/index_progress.hpp"
#include "media/index_records.hpp"
#include "media/indexing_settings.hpp"
#include "media/probe.hpp"
#include "support/result.hpp"

namespace tamrix::analysis {
class SoundEventSidecarClient;
}
namespace tamrix::speakers {
class EmotionSidecarClient;
}

namespace tamrix::indexing {

// The literal every driver stores as the row's import source, the single-file runs included.
inline constexpr std::string_view INDEX_IMPORT_SOURCE = "workspace_batch_index";

// The analysis sidecars a run talks to; null means the process-wide client (made on first use).
struct AnalysisSidecars {
  analysis::SoundEventSidecarClient* sound_events = nullptr;
  speakers::EmotionSidecarClient* emotions = nullptr;
};

// The inputs of one run, built by the driver for each file.
struct MediaIndexRequest {
  std::filesystem::path media_path;      // absolute, as the driver found it
  std::int64_t workspace_id = 0;         // its project_spaces id
  std::string workspace_name;            // for the workspace record and the search document
  std::filesystem::path workspace_root;  // canonical (workspace_paths)
  db::Pool* workspace_db = nullptr;      // prepared and opened by the driver (workspace::WorkspaceDatabases::open_pool)
  db::Pool* vector_db = nullptr;
  std::filesystem::path ffmpeg_path;
  std::string image_model_file{media::INDEXING_IMAGE_MODEL_FILE};
  // Frames per second scenes are sampled at; nothing when sceneDetectionMode is "precise".
  std::optional<std::uint32_t> scene_detection_sample_fps = media::SCENE_DETECTION_SAMPLE_FPS;
  AnalysisSidecars sidecars;
  bool auto_video_understanding = true;
  bool auto_analyze_sound_events = false;
  bool auto_recognize_speaker_emotions = true;

  media::IndexSwitches switches() const {
    return {auto_video_understanding, auto_analyze_sound_events, auto_recognize_speaker_emotions};
  }
};

// On success: whether the file had a media row before (the drivers count created and updated files
// by it) and the file's entry for the BatchIndexResult.
struct MediaIndexOutcome {
  bool updated = false;
  media::IndexedMediaFile file;
};

// Runs the pipeline. `progress` is the driver's sink for this file; its weight must be
// media::index_step_weight of the file's media type and request.switches(). A failed report ends the
// file with the sink's text (the abort marker inside a task). Failure texts are the translated
// "rust.index.error.*" texts of each step or the called operation's own text.
Result<MediaIndexOutcome> index_media_file(const MediaIndexRequest& request, const media::FileProgressSink& progress);

// The number of frames scene detection will sample: ceil(duration s x rate), at least 1, where the
// rate is min(frame rate, cap) for a cap other than 0. Nothing without a positive duration or a
// positive finite frame rate.
std::optional<std::uint64_t> estimate_scene_sample_frames(std::optional<std::int64_t> duration_ms,
                                                          std::optional<double> frame_rate,
                                                          std::optional<std::uint32_t> cap);

}  // namespace tamrix::indexing
