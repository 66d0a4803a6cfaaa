// Shot export: chosen shots of one video (millisecond ranges) saved as MP4 files in a folder, one
// file per shot or all of them joined into one. It encodes nothing itself: each file is one run of
// the media export job (media_export.hpp) in "highlight" mode, the jobs of a request one after the
// other, and the job's progress is turned into shot progress.
//
// Order of checks: the folder (created before anything else is looked at), the file name, the
// shots. Shots are exported in the order of their start (ties by shot index). A failing job ends
// the export; files of earlier shots stay.
//
// File names. Per shot "<name>_<start>_<end>.mp4" with times written hh-mm-ss-mmm; two shots with
// the same times would share that name, so the second and later take "_2", "_3", ... before the
// extension and no file overwrites another of the same request. Merged: "<name>.mp4".
//
// Progress. Per shot, a job's percent p of shot k (of N) is round((p / 100 + k) / N × 100), then
// 100 with N of N at the end. Merged, the one job's percent goes out unchanged with N of N, and
// the end is reported the same way.
//
// Blocking; runs on the caller's thread. No state.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_request.hpp"
#include "records/event_sink.hpp"
#include "records/events.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

using ShotExportProgress = events::ShotExportProgressEvent;
// A failure ends the shot export at once with that text.
using ShotProgressSink = std::function<Status(const ShotExportProgress&)>;

// `abort` as for export_media_job, handed to every job.
Result<ExportShotsResult> export_shots_job(const ExportShotsRequest& request, const ShotProgressSink& progress,
                                           const std::atomic<bool>* abort = nullptr);

// A shot export about to be queued, refused as the job would refuse it and in its words: the job's
// checks that create nothing, in its order (a folder named, the file name, the shots). The folder is
// made, or found impossible to make, when the task runs.
Status check_queued_shot_export(const ExportShotsRequest& request);

// The trimmed folder, created with its ancestors. Failures: rust.export_shots.error.output_directory_required,
// rust.export_shots.error.create_output_directory_failed {path, error}.
Result<std::filesystem::path> prepare_shot_output_directory(std::string_view output_directory);
// The trimmed single plain name without its last extension. Failure: rust.export_shots.error.invalid_file_name.
Result<std::string> validate_shot_file_name(std::string_view file_name);
// Sorted by start, then shot index. Failures: rust.export_shots.error.no_shots,
// rust.export_shots.error.invalid_shot_range (negative index or start, end not after start).
Result<std::vector<ExportShotInput>> validate_shots(const std::vector<ExportShotInput>& shots);

// "<name>_<file time of start>_<file time of end>.mp4".
std::string shot_clip_file_name(std::string_view name, const ExportShotInput& shot);
// The shot's bounds as seconds with three decimals ("1.500").
ExportSegmentInput shot_segment_input(const ExportShotInput& shot);
// hh-mm-ss-mmm of a millisecond count (negative counts as 0; hours take more digits when needed).
std::string format_file_time(std::int64_t ms);
// round((p / 100 + index) / total × 100), at most 255; 0 when total is 0.
std::uint8_t forwarded_shot_percent(std::uint8_t p, std::uint64_t index, std::uint64_t total);

// The command body: progress as "shot-export-progress"; a report that cannot be sent is logged and
// the export goes on.
Result<ExportShotsResult> export_shots(records::EventSink& sink, const ExportShotsRequest& request);

}  // namespace tamrix::exporting
