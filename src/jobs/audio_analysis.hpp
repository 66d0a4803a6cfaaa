// The audio analyses of one indexed media file (sound events over the whole audio, then the speech
// emotion of every voice-activity range) and the executor of "speaker_emotion_recognition" built
// on them. The local transcription executor runs the same analysis after a transcription.
//
// The audio comes from the file the record describes: its derived WAV when indexing made one inside
// the workspace, else the workspace's file at the relative path, which must be the media file path
// the parameters name and must lie inside the workspace.
//
// Thread-safety: one run per call; the sidecar clients are shared and safe for that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"

namespace tamrix::analysis {
class SoundEventSidecarClient;
}
namespace tamrix::speakers {
class EmotionSidecarClient;
}

namespace tamrix::jobs {

inline constexpr std::string_view SPEAKER_EMOTION_TASK_TYPE = "speaker_emotion_recognition";

// A stage's percent (0..100) and its translated text.
using AudioStageSink = std::function<void(std::uint32_t percent, const std::string& message)>;

struct AudioAnalysisRequest {
  std::int32_t workspace_id = 0;
  std::string media_file_path;
  std::string relative_path;
  bool recognize_audio_events = true;
  bool recognize_emotions = true;
};

struct AudioAnalysisCounts {
  std::size_t sound_event_count = 0;  // events the recognition returned
  std::size_t updated_count = 0;      // voice-activity rows whose emotion was written
};

// The process-wide clients when null.
struct AudioAnalysisClients {
  analysis::SoundEventSidecarClient* sound = nullptr;
  speakers::EmotionSidecarClient* emotion = nullptr;
};

Result<AudioAnalysisCounts> run_media_audio_analysis(const AudioAnalysisRequest& request,
                                                     const AudioStageSink& sound_events, const AudioStageSink& emotions,
                                                     AudioAnalysisClients clients = {});

// Pause and abort are honoured before the analysis starts only; the result JSON holds the counts.
Result<tasks::TaskOutcome> run_speaker_emotion_recognition_task(const tasks::TaskExecutionContext& context,
                                                                records::EventSink& events,
                                                                AudioAnalysisClients clients = {});

// Registers the executor, which keeps `events` for as long as the queue keeps it.
void register_speaker_emotion_recognition_handler(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> events,
                                                  AudioAnalysisClients clients = {});

}  // namespace tamrix::jobs
