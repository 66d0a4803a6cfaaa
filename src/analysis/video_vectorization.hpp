// The video vectorisation run: for one video, the scenes, the analysis segments cut from them (the
// future shots), keyframe and representative pictures saved as PNG files, and an image embedding of
// every keyframe. It touches no database: the indexer stores the result (workspace/video_shots).
//
// The run is one blocking call: frames at the sampling rate feed the cut detector and the candidate
// collector; the scenes become segments (speech pauses, length splits), keyframes are chosen and
// saved, and the image model is resolved, loaded and run over the saved keyframes. Progress goes to
// the caller's callback in that order of steps; a callback failure (the abort marker included) ends
// the run at its next report. Pictures written before a failure stay where they are.
//
// The frames are analysed on a thread of their own beside the decoding. A scene is final once the
// cut after it is found, so, with the speech known, its segments, keyframes, pictures and embeddings
// are made on other threads while later frames still decode; the model loads with the first. The
// reports follow once the reading ends, each when its work is done, and the run fails with the
// failure the steps taken one after another would have met first. Every thread a run starts has
// ended when it returns.
//
// Thread-safety: runs share nothing but a counter for temporary file names; each loads its own model.
// The progress callback is called from the run's threads one call at a time, never concurrently.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/scene_detection.hpp"
#include "support/result.hpp"
#include "workspace/video_shots.hpp"

namespace tamrix::analysis {

inline constexpr std::string_view DEFAULT_VIDEO_EMBEDDING_MODEL = "WeMM-Embedding-2B-Q4_K_M.gguf";
inline constexpr std::string_view WEMM_PROJECTOR_FILE = "mmproj-WeMM-Embedding-2B-BF16.gguf";
inline constexpr std::string_view CLIP_IMAGE_MODEL = "clip-vit-large-patch14.gguf";
inline constexpr std::string_view CLIP_TEXT_MODEL = "clip-text-large-q8_0.gguf";
inline constexpr std::size_t KEYFRAME_EMBEDDING_DIMENSION = 2048;

enum class VideoVectorizationStage {
  DetectingScenes,
  ExtractingFrames,
  SavingFrames,
  LoadingImageModel,
  EmbeddingFrames,
  Completed
};
std::string_view stage_name(VideoVectorizationStage stage);

struct VideoVectorizationProgress {
  VideoVectorizationStage stage = VideoVectorizationStage::DetectingScenes;
  std::uint64_t current = 0;
  std::optional<std::uint64_t> total;
  std::uint8_t percent = 0;
};

using VideoProgressCallback = std::function<Status(const VideoVectorizationProgress&)>;

struct SavedRepresentative {
  std::filesystem::path image_path;
  std::int64_t pts = 0;
  std::int64_t timestamp_ms = 0;
  std::size_t segment_index = 0;
  std::uint64_t hash = 0;
  float score = 0;
};

struct EmbeddedKeyframe {
  std::vector<float> embedding;
  std::filesystem::path image_path;
  std::int64_t pts = 0;
  std::int64_t timestamp_ms = 0;
  std::size_t segment_index = 0;
  std::size_t slot_index = 0;
  std::size_t position = 0;
  std::uint64_t hash = 0;
  float score = 0;
};

struct VideoVectorizationResult {
  std::vector<RefinedSegment> segments;
  std::vector<SavedRepresentative> representatives;
  std::vector<EmbeddedKeyframe> keyframes;
  std::filesystem::path model_path;
  std::size_t dimension = 0;
};

struct VideoEmbeddingError {
  enum class Kind {
    FolderIsFile,
    FolderNotCreated,
    SceneDetector,
    Decoding,
    TimeRange,
    BufferSize,
    CandidateEncoding,
    CandidateDecoding,
    FrameNotSaved,
    ClipInputNotLoaded,
    ClipInputNotSaved,
    TextOnlyClip,
    ModelMissing,
    ProjectorMissing,
    ModelNotLoaded,
    FrameNotEmbedded,
    Progress
  };
  Kind kind = Kind::Progress;
  std::string text;  // the display text
};

struct VideoVectorizationRequest {
  std::filesystem::path video;
  std::filesystem::path frame_folder;
  std::string model_name{DEFAULT_VIDEO_EMBEDDING_MODEL};
  std::vector<SpeechSpan> speech;
  std::optional<std::uint64_t> estimated_frames;
  std::optional<std::uint32_t> sampling_rate = 10;
  // When set, it replaces `speech` and is asked once, after the frames are read and before anything
  // is saved: the caller may still be finding the speech while the video decodes. Its failure ends
  // the run with its text.
  std::function<Result<std::vector<SpeechSpan>>()> speech_source;
  // The source may also be asked while the frames are read, on a thread of the run, where it may
  // block until the speech is known; the scenes found by then are worked on while the rest decodes.
  bool speech_while_reading = false;
};

std::expected<VideoVectorizationResult, VideoEmbeddingError> vectorize_video(const VideoVectorizationRequest& request,
                                                                             const VideoProgressCallback& progress);

// The rows the indexer stores for a run: one shot per segment (index = position, "scene", "vad" or
// "forced"), one keyframe per embedded keyframe (sample position "segment-<slot>-frame-<position>").
struct VideoEmbeddingRows {
  std::vector<workspace::ShotRow> shots;
  std::vector<workspace::KeyframeRow> keyframes;
};
VideoEmbeddingRows video_embedding_rows(const VideoVectorizationResult& result);

// "HH-MM-SS-uuuuuu" of max(pts, 0) microseconds.
std::string format_frame_time(std::int64_t pts);
// The path the image model is loaded from; failures as the run reports them.
std::expected<std::filesystem::path, VideoEmbeddingError> resolve_image_model_path(const std::string& name);
bool is_wemm_model_name(const std::filesystem::path& path);
std::expected<std::filesystem::path, VideoEmbeddingError> find_wemm_projector(const std::filesystem::path& model);

}  // namespace tamrix::analysis
