// Progress of an indexing run: the "workspace-index-progress" payload, how many steps a file counts
// for, and the sinks through which the per-file pipeline reports each step.
//
// A run's progress is counted in steps: every file adds `index_step_weight` steps to the run's total,
// and the pipeline numbers its steps so that the last one equals that weight. A sink is built by the
// driver for one file; it reads the run's counters at every report (so each payload shows the counts
// of that moment), caps the file's contribution at its weight, and sends the payload either to the
// interface directly (indexing started by a command) or to the running task execution, which
// forwards it (indexing inside a task). The analysis sink keeps the first failed send and drops every
// later report, because the analysis it serves cannot return a failure itself.
//
// Thread-safety: a sink is used by the one thread that runs its file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "support/result.hpp"

namespace tamrix::media {

using events::WorkspaceIndexProgressEvent;

inline constexpr std::string_view PHASE_STARTED = "started";
inline constexpr std::string_view PHASE_FILE_STARTED = "file_started";
inline constexpr std::string_view PHASE_FILE_PROGRESS = "file_progress";
inline constexpr std::string_view PHASE_FILE_COMPLETED = "file_completed";
inline constexpr std::string_view PHASE_FILE_FAILED = "file_failed";
inline constexpr std::string_view PHASE_COMPLETED = "completed";
inline constexpr std::string_view PHASE_LIGHTWEIGHT = "lightweight_indexing";

struct IndexCounts {
  std::int32_t discovered = 0;
  std::int32_t indexed = 0;
  std::int32_t failed = 0;
  std::int32_t total_steps = 0;
  std::int32_t completed_steps = 0;
};

// progressPercent = round(completed / total x 100), halves away from zero, clamped to 0..100; 0 when
// total is not positive.
WorkspaceIndexProgressEvent make_index_progress(std::int32_t workspace_id, std::string_view phase,
                                                const IndexCounts& counts, std::optional<std::string> current_file_path,
                                                std::optional<std::string> current_media_type,
                                                std::optional<std::string> current_step_label,
                                                std::optional<std::string> message);

struct IndexSwitches {
  bool video_understanding = true;
  bool sound_events = false;
  bool speaker_emotions = true;
  bool operator==(const IndexSwitches&) const = default;
};

// "video" (exactly): 107, plus 24 with video understanding; anything else: 6. Plus 100 for sound
// events and 100 for speaker emotions, whatever the media type.
std::int32_t index_step_weight(std::string_view media_type, const IndexSwitches& switches);

// Sends one payload: emit_index_progress for the interface, or the task execution's forwarder.
using IndexProgressSend = std::function<Status(const WorkspaceIndexProgressEvent&)>;

// Writes the payload as "workspace-index-progress" to every window; a failure becomes "Failed to
// emit workspace index progress event: " + the error. The sink must outlive the send function.
IndexProgressSend emit_index_progress(records::EventSink& sink);

// The run a file belongs to. A single-file run is a batch of one: counts {1, 0, 0} and no steps before.
struct FileProgressContext {
  std::int32_t workspace_id = 0;
  const IndexCounts* run = nullptr;    // the driver's counters; total_steps is the run's total
  std::int32_t steps_before_file = 0;  // weights of the files handled earlier, failed ones included
  std::int32_t file_weight = 0;
  std::string file_path;  // as the driver shows it
  std::string media_type;
};

// The pipeline's sink: one "file_progress" payload per reported step.
class FileProgressSink {
 public:
  FileProgressSink(FileProgressContext context, IndexProgressSend send)
      : context_(std::move(context)), send_(std::move(send)) {}
  Status report(std::int32_t step, std::string_view label) const;
  const FileProgressContext& context() const { return context_; }

 private:
  FileProgressContext context_;
  IndexProgressSend send_;
};

// A single file: its own weight is the total.
FileProgressSink single_file_progress_sink(std::int32_t workspace_id, std::int32_t file_weight, std::string file_path,
                                           std::string media_type, IndexProgressSend send);

// Progress of an analysis inside a file (sound events, speech emotions): a percentage offset by the
// step at which the analysis starts. Keeps the first failed send; later reports are dropped.
class AnalysisProgressSink {
 public:
  AnalysisProgressSink(const FileProgressSink& file, std::int32_t step_offset) : file_(file), offset_(step_offset) {}
  void report(std::string_view message, std::uint8_t percent);
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  const FileProgressSink& file_;
  std::int32_t offset_;
  std::optional<std::string> failure_;
};

// The lightweight pass: steps 1..4 named "probe_media", "prepare_audio", "generate_waveform" and
// "persist_media_index"; completedSteps = steps before + step, saturating, not capped by the weight.
inline constexpr std::string_view LIGHTWEIGHT_STEPS[4] = {"probe_media", "prepare_audio", "generate_waveform",
                                                          "persist_media_index"};
inline constexpr std::int32_t LIGHTWEIGHT_STEPS_PER_FILE = 4;
Status report_lightweight_step(std::int32_t workspace_id, const IndexCounts& run, std::int32_t steps_before_file,
                               std::optional<std::string> file_path, std::int32_t step, std::string_view step_name,
                               const IndexProgressSend& send);

}  // namespace tamrix::media
