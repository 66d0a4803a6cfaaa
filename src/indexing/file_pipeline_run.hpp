// What the stages of one per-file indexing run share: the request, the driver's sink, and the values
// each step hands on to the next. Internal to the pipeline (file_pipeline.cpp, audio_stage.cpp,
// video_stage.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "indexing/file_pipeline.hpp"
#include "media/classification.hpp"
#include "media/metadata.hpp"
#include "records/transcript_document.hpp"

namespace tamrix::indexing {

struct FileRun {
  const MediaIndexRequest& request;
  const media::FileProgressSink& progress;
  std::filesystem::path canonical;
  std::string media_type;
  std::optional<std::uint64_t> estimated_frames;
  std::int64_t media_id = 0;
  std::int64_t now = 0;
  media::MediaIndexRecord record;
  std::filesystem::path derived_wav;
  std::vector<transcript::VadSegment> vad_ranges;
  std::vector<std::filesystem::path> representative_frames;  // at most ten, for the understanding
  // False for a video the probe found no sound track in: its audio steps do not apply.
  bool has_sound = true;

  std::int32_t weight() const { return media::index_step_weight(media_type, request.switches()); }
  bool is_video() const { return media_type == media::MEDIA_TYPE_VIDEO; }
};

// The steps of the audio analyses and of the video stage; each fails with the file's error text.
Status run_voice_activity(FileRun& run);
// In place of the audio chain for a video without a sound track: the file's earlier voice activity
// (of a source that had sound) is cleared and the audio steps are recorded as not applicable.
Status record_audio_not_applicable(FileRun& run);
Status run_sound_event_stage(FileRun& run);
Status run_speaker_emotion_stage(FileRun& run);
// The scene vectorisation with `audio_chain` (steps 3 to 5, which find the voice activity) run on
// a thread of its own while the frames are read. The file's steps stay in order: the vectorisation
// reports nothing until the audio chain has reported its last step; it takes the speech once the
// audio chain is done, and works on the finished scenes while later frames decode. A failure of the
// audio chain is the file's failure and stops the reading; the reading waits for the audio chain
// however it ends.
Status run_scene_stage(FileRun& run, const std::function<Status(FileRun&)>& audio_chain);
Status run_video_understanding(FileRun& run);

// A connection of one of the request's pools.
Result<db::PooledConnection> lease(db::Pool* pool);

}  // namespace tamrix::indexing
