/*
 * Turns step counts into progress events and passes them to a send function. Full indexing reports
 * through FileProgressSink, with AnalysisProgressSink mapping an analysis percentage onto the
 * file's steps; lightweight indexing has its own function. Each report copies the run's counts and
 * changes only the completed steps in the copy, so the shared counts stay untouched. The weight of
 * a file and the steps before it must use the same scale as the run's total.
 */
#include "media/index_progress.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "records/record.hpp"

namespace tamrix::media {
namespace {

std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  // The sum is formed in 64 bits, so two large 32-bit values clamp to the limit instead of
  // overflowing.
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

WorkspaceIndexProgressEvent make_index_progress(std::int32_t workspace_id, std::string_view phase,
                                                const IndexCounts& counts, std::optional<std::string> current_file_path,
                                                std::optional<std::string> current_media_type,
                                                std::optional<std::string> current_step_label,
                                                std::optional<std::string> message) {
  WorkspaceIndexProgressEvent e;
  e.workspace_id = workspace_id;
  e.phase = std::string(phase);
  e.discovered_count = counts.discovered;
  e.indexed_count = counts.indexed;
  e.failed_count = counts.failed;
  e.total_steps = counts.total_steps;
  e.completed_steps = counts.completed_steps;
  // With no steps the division is skipped and the percentage keeps its default. Otherwise 50 of
  // 131 steps gives 38.17, sent as 38, and a count past the total is held at 100.
  if (counts.total_steps > 0) {
    const double percent = static_cast<double>(counts.completed_steps) / counts.total_steps * 100.0;
    e.progress_percent = static_cast<std::int32_t>(std::clamp(std::round(percent), 0.0, 100.0));
  }
  e.current_file_path = std::move(current_file_path);
  e.current_media_type = std::move(current_media_type);
  e.current_step_label = std::move(current_step_label);
  e.message = std::move(message);
  return e;
}

std::int32_t index_step_weight(std::string_view media_type, const IndexSwitches& switches) {
  // Video understanding adds weight to videos only: a video with every switch on weighs 107 + 24 +
  // 100 + 100 = 331, any other media type at most 206.
  std::int32_t weight = media_type == "video" ? 107 + (switches.video_understanding ? 24 : 0) : 6;
  if (switches.sound_events) weight += 100;
  if (switches.speaker_emotions) weight += 100;
  return weight;
}

IndexProgressSend emit_index_progress(records::EventSink& sink) {
  // The sink is held by reference, so it must outlive the returned function and its copies.
  return [&sink](const WorkspaceIndexProgressEvent& e) -> Status {
    auto st = sink.emit_json_text(events::workspace_index_progress.name, records::write_text(e));
    if (!st) return failure("Failed to emit workspace index progress event: " + st.error());
    return {};
  };
}

Status FileProgressSink::report(std::int32_t step, std::string_view label) const {
  const IndexCounts& run = *context_.run;
  IndexCounts counts = run;
  // The step is capped at the file's weight so that a file cannot run into the next one's share:
  // with 200 steps before it and a weight of 107, step 150 reports 307.
  counts.completed_steps = saturating_add(context_.steps_before_file, std::min(context_.file_weight, step));
  return send_(make_index_progress(context_.workspace_id, PHASE_FILE_PROGRESS, counts, context_.file_path,
                                   context_.media_type, std::string(label), std::nullopt));
}

FileProgressSink single_file_progress_sink(std::int32_t workspace_id, std::int32_t file_weight, std::string file_path,
                                           std::string media_type, IndexProgressSend send) {
  // A run of one file: its counts never change while it runs, and they live as long as the send
  // function the sink keeps.
  auto counts = std::make_shared<IndexCounts>(IndexCounts{1, 0, 0, file_weight, 0});
  FileProgressContext context{workspace_id, counts.get(), 0, file_weight, std::move(file_path), std::move(media_type)};
  // The context holds only a raw pointer to the counts. Capturing the shared pointer, which the
  // body never uses, is what keeps that pointer valid.
  IndexProgressSend keep = [counts, send = std::move(send)](const WorkspaceIndexProgressEvent& e) { return send(e); };
  return FileProgressSink(std::move(context), std::move(keep));
}

void AnalysisProgressSink::report(std::string_view message, std::uint8_t percent) {
  // The first failure is kept and later reports are dropped, since this method returns nothing to
  // the analysis that calls it.
  if (failure_) return;
  // One percent counts as one step: offset 7 and 50 percent report step 57.
  if (auto st = file_.report(saturating_add(offset_, percent), message); !st) failure_ = std::move(st.error());
}

Status report_lightweight_step(std::int32_t workspace_id, const IndexCounts& run, std::int32_t steps_before_file,
                               std::optional<std::string> file_path, std::int32_t step, std::string_view step_name,
                               const IndexProgressSend& send) {
  IndexCounts counts = run;
  // The step is not capped at a file weight here, so the caller must keep it in range.
  counts.completed_steps = saturating_add(steps_before_file, step);
  return send(make_index_progress(workspace_id, PHASE_LIGHTWEIGHT, counts, std::move(file_path), std::nullopt,
                                  std::string(step_name), std::nullopt));
}

}  // namespace tamrix::media
