// The executor of "local_transcription": transcribes one media file on this computer, stores the
// transcript, then runs the follow-up steps the settings and the task ask for, in order: speaker
// recognition, subtitle vectors, and the audio analysis (sound events, then speech emotions).
//
// Progress. Each phase reports its own percent through a band of the task's progress: speech
// recognition 0..85, speaker recognition 85..90, subtitle vectors 90..95, audio analysis 95..100.
// The bands send into one forwarder that writes the row and announces "task-execution-updated" in
// order; nothing is announced once the abort flag is raised.
//
// Stopping. A watcher raises the run's stop flag within 100 ms of a pause or abort; the speech
// worker run and speaker recognition honour it themselves, and the executor looks at it before the
// subtitle vectors, before and between the analyses and after them. A failure while the abort
// flag is raised ends with the abort marker, while the pause flag is, with the pause marker, whatever
// it read ("Task paused" from a checkpoint, or the error of a step the stop cut short). A run that finishes after an
// abort was asked for still ends aborted.
//
// The transcript is stored before any follow-up step, so a later failure, pause or abort leaves it
// in place; a resumed or repeated run transcribes again and overwrites the file's newest
// transcript. A transcription without speech completes with the outcome "no_transcript".
//
// Thread-safety: each run is one call on the task's thread (plus the watcher's and the
// forwarder's); the executor keeps no state.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "jobs/audio_analysis.hpp"
#include "jobs/task_parameters.hpp"
#include "records/event_sink.hpp"
#include "settings/app_paths.hpp"
#include "support/result.hpp"
#include "tasks/task_queue.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::jobs {

inline constexpr std::string_view LOCAL_TRANSCRIPTION_TASK_TYPE = "local_transcription";

enum class TranscriptionBand { Speech, Speakers, Subtitles, Analysis };
// The task percent of a phase's percent `p` (capped at 100 first): Speech p × 85 / 100, the others
// 85, 90 or 95 + p / 20; integer arithmetic throughout.
std::uint32_t band_task_percent(TranscriptionBand band, std::uint32_t p);
// The analysis band's percent of a stage's percent: with both analyses on, sound events cover the
// first half (p / 2) and emotions the second (50 + p / 2); a lone analysis passes p on.
std::uint32_t audio_analysis_percent(bool both_on, bool sound_events_stage, std::uint32_t p);

// One callback per band, each taking the phase's whole percent.
struct TranscriptionBandCallbacks {
  std::function<void(std::uint32_t)> speech;
  std::function<void(std::uint32_t)> speakers;
  std::function<void(std::uint32_t)> subtitles;
  std::function<void(std::uint32_t)> analysis;
};

// The steps of one run; the stored transcript after them (relabelled when speaker recognition ran).
Result<transcript::StoredTranscriptRecord> execute_local_transcription(
    const TranscriptionBandCallbacks& bands, records::EventSink& app, const settings::AppPaths& paths,
    const LocalTranscriptionTaskParameters& parameters, const std::shared_ptr<std::atomic<bool>>& stop,
    AudioAnalysisClients clients = {});

Result<tasks::TaskOutcome> run_local_transcription_task(const tasks::TaskExecutionContext& context,
                                                        records::EventSink& sink, const settings::AppPaths& paths,
                                                        AudioAnalysisClients clients = {});

void register_local_transcription_executor(tasks::TaskQueue& queue, std::shared_ptr<records::EventSink> sink,
                                           AudioAnalysisClients clients = {});

}  // namespace tamrix::jobs
