// The media export job: one ExportMediaRequest becomes one exported file.
//
// The job checks the request (source first, then format and frame size; an output path of only white
// space counts as none), probes the source, works out the kept ranges (for a picture export on the
// video's frame grid, so that picture and sound are cut at the same instants; a video without a
// usable rate counts as 30 fps), renders them into a temporary file beside the output and moves that
// file into place. It reports five phases through the caller's callback, which is all that
// differs between its callers (the export command's event, the export tasks' progress, the shot export):
//
//   preparing 0 · probing_media 5 · rendering 10, then 11..98 from ffmpeg · finalizing 99 · completed 100
//
// The first two reports carry no output path. A callback failure ends the job at once with its
// text; this is how an aborted task stops a running export.
//
// On success exactly one new file is at the output path (for a default name, at the next free
// number when another program wrote that name meanwhile; the result says which). On any failure the
// output path is as it was (an older file there survives) and the temporary file and the run's
// folder are gone, also when the program's end stopped the job (export_runs.hpp); a folder the job
// created for the output stays.
//
// Blocking: the job runs on its caller's thread, which is a worker of the command runtime or a
// task's own thread. Jobs share nothing; several may run at once, each with its own ffmpeg.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "export/export_render.hpp"
#include "export/export_request.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// What the job needs of the probe.
struct ExportMediaInfo {
  std::int64_t duration_ms = 0;  // > 0
  bool has_video = false;
  bool has_audio = false;
  std::optional<media_time::FrameRate> frame_rate;  // of the first video stream, when it has a usable one
  std::optional<std::uint32_t> sample_rate;         // of the first audio stream
};

// `abort`, when given, is a task's abort flag: raised during rendering it stops ffmpeg within
// 100 ms and the job ends with the task's abort marker (reports may be seconds apart).
Result<ExportMediaResult> export_media_job(const ExportMediaRequest& request, const ExportProgressCallback& progress,
                                           const std::atomic<bool>* abort = nullptr);

// A media export about to be queued, checked and settled by the job's own rules so that the task
// takes what an export now takes and refuses what it refuses, in the same words, at once: the source,
// the format, the frame size and the segments (as far as they can be checked before the source's
// length is known), then the output. An output left unnamed (or only white space) gets the name
// beside the source that the job would give it; it is fixed now, so that the task writes where the
// queue said and a re-run writes the same file again. The output's folder is created, as the job
// creates it, and a file is tried in it as the job tries its partial file (and removed again), so a
// folder that takes none is refused in the job's words. Returns the request with its output path;
// everything else as it came.
Result<ExportMediaRequest> settle_queued_media_export(const ExportMediaRequest& request);

// The probe's failures unchanged; rust.export.error.media_duration_unavailable {path} when the
// duration is unknown or not positive.
Result<ExportMediaInfo> probe_export_media(const std::filesystem::path& source);

// rust.export.error.media_missing_audio {path} for an audio-only format on a source without sound;
// rust.export.error.media_missing_video {path} for a video format on a source without picture.
Status require_export_streams(const std::filesystem::path& source, const ExportMediaInfo& info, bool audio_only);

// The command body: the job with every report sent as "media-export-progress". A report that cannot
// be sent is logged and the export goes on; losing a progress line is no reason to lose the export.
Result<ExportMediaResult> export_media(records::EventSink& sink, const ExportMediaRequest& request);

// Sends one progress payload; a failure is logged, never passed on.
void emit_export_progress(records::EventSink& sink, std::string_view event, const std::string& payload_json);

// Shows the file selected in the system's file manager. Failures (fixed English texts):
// "Failed to resolve exported file path <path>: <error>", "Failed to reveal exported file: <error>".
Status reveal_exported_file_in_file_manager(const std::string& path);

}  // namespace tamrix::exporting
