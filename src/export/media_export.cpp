/*
 * Carries a media export from request to finished file. export_media_job runs the stages in a
 * fixed order: check the choices, probe, compute the kept ranges, settle the output name, render
 * into a temporary file and move it into place. settle_queued_media_export applies the same
 * request checks and output helpers ahead of time, so that a queued request is judged by the job's
 * rules. export_media wraps the job and turns its reports into events. Errors travel back as
 * returned results, and each stage stops at the first one.
 */
#include "export/media_export.hpp"

#include <limits>
#include <system_error>

#include "export/export_runs.hpp"
#include "export/timeline_model.hpp"
#include "files/workspace_selection.hpp"
#include "i18n/messages.hpp"
#include "media/probe.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view LOG_TARGET = "tamrix_lib::export";

// The phase serves both as the reported name and as the end of the message key: "rendering" looks
// up "rust.export.progress.rendering". A new phase therefore needs a message of its own. Callers
// must check the returned status, because a failed callback is meant to end the job.
Status report(const ExportProgressCallback& progress, std::uint8_t percent, std::string_view phase,
              std::optional<std::string> output) {
  return progress({percent, std::string(phase), i18n::lookup_message("rust.export.progress." + std::string(phase)),
                   std::move(output)});
}

// The checks that need nothing but the request, in the job's order.
struct RequestChoices {
  stdfs::path source;
  // The normalised form, which the later format decisions use in place of the request's own text.
  std::string format;
  // Empty when the request names no frame size.
  std::optional<ExportResolution> resolution;
  std::optional<std::string> output;  // none when the request names none, or only white space
};

// The order of the checks decides which error is returned when several choices are wrong: a bad
// source hides a bad format, and a bad format hides a bad frame size.
Result<RequestChoices> check_request_choices(const ExportMediaRequest& request) {
  auto source = resolve_export_media_path(request.media_file_path);
  if (!source) return failure(std::move(source.error()));
  auto format = normalize_export_format(request.format);
  if (!format) return failure(std::move(format.error()));
  std::optional<ExportResolution> resolution;
  if (request.resolution) {
    auto parsed = parse_export_resolution(*request.resolution);
    if (!parsed) return failure(std::move(parsed.error()));
    resolution = *parsed;
  }
  std::optional<std::string> output = request.output_file_path;
  // Trimming only serves the test. "   " counts as unnamed, while a name with blanks around it is
  // kept exactly as given.
  if (output && text::trim(*output).empty()) output.reset();
  return RequestChoices{std::move(*source), std::move(*format), resolution, std::move(output)};
}

}  // namespace

Result<ExportMediaInfo> probe_export_media(const stdfs::path& source) {
  auto probe = media::probe_media_file(source);
  if (!probe) return failure(std::move(probe.error()));
  // The first test covers a duration the probe could not tell, and must precede the dereference.
  // Later steps can then rely on a positive length.
  if (!probe->duration_ms || *probe->duration_ms <= 0) {
    return failure(i18n::tr("rust.export.error.media_duration_unavailable", {{"path", fs::path_text(source)}}));
  }
  ExportMediaInfo info{*probe->duration_ms, !probe->video_tracks.empty(), !probe->audio_tracks.empty()};
  info.frame_rate = probe_frame_rate(*probe);
  // front() needs at least one audio track, which has_audio has just established. Without sound
  // the sample rate stays empty.
  if (info.has_audio) info.sample_rate = probe->audio_tracks.front().sample_rate;
  return info;
}

// Only the stream that the format depends on is required: a silent video passes for a video
// format, and a source with both streams passes either way.
Status require_export_streams(const stdfs::path& source, const ExportMediaInfo& info, bool audio_only) {
  if (audio_only && !info.has_audio) {
    return failure(i18n::tr("rust.export.error.media_missing_audio", {{"path", fs::path_text(source)}}));
  }
  if (!audio_only && !info.has_video) {
    return failure(i18n::tr("rust.export.error.media_missing_video", {{"path", fs::path_text(source)}}));
  }
  return {};
}

Result<ExportMediaRequest> settle_queued_media_export(const ExportMediaRequest& request) {
  auto choices = check_request_choices(request);
  if (!choices) return failure(std::move(choices.error()));
  // The source's length is not known before the probe: nothing is clamped here, and what clamping to
  // the real length refuses (a part past the end, an edit that deletes everything) is refused when
  // the task runs, in the same words.
  if (auto kept = compute_kept_ranges(request.mode, request.segments, std::numeric_limits<double>::infinity()); !kept)
    return failure(std::move(kept.error()));
  auto output = resolve_export_output_path(choices->source, choices->output, choices->format);
  if (!output) return failure(std::move(output.error()));
  // A folder that takes no file would only fail the task later; the job's own first write is tried
  // now and taken back.
  const stdfs::path trial = temporary_export_path(*output);
  // These are the same two helpers the job uses for its partial file, so a refusal here reads as
  // it would there.
  if (auto st = create_temporary_export_file(trial, *output); !st) return failure(std::move(st.error()));
  std::error_code ec;
  // The error code is not looked at, so a trial file that cannot be removed does not refuse the
  // request.
  stdfs::remove(trial, ec);
  ExportMediaRequest settled = request;
  // With the path filled in, the job later sees a named output and skips its search for a free
  // default name.
  settled.output_file_path = fs::path_text(*output);
  return settled;
}

Result<ExportMediaResult> export_media_job(const ExportMediaRequest& request, const ExportProgressCallback& progress,
                                           const std::atomic<bool>* abort) {
  if (auto st = report(progress, 0, "preparing", std::nullopt); !st) return failure(std::move(st.error()));
  auto choices = check_request_choices(request);
  if (!choices) return failure(std::move(choices.error()));
  // These names refer into choices, which must stay alive for the rest of the job.
  const auto& [source, format, resolution, named_output] = *choices;
  const bool audio_only = is_audio_only_format(format);

  if (auto st = report(progress, 5, "probing_media", std::nullopt); !st) return failure(std::move(st.error()));
  auto info = probe_export_media(source);
  if (!info) return failure(std::move(info.error()));
  if (auto st = require_export_streams(source, *info, audio_only); !st) return failure(std::move(st.error()));
  auto kept = compute_kept_ranges(request.mode, request.segments, media_time::ms_to_seconds(info->duration_ms));
  if (!kept) return failure(std::move(kept.error()));
  std::optional<media_time::FrameRate> frame_rate;
  if (!audio_only) {
    frame_rate = info->frame_rate.value_or(media_time::FrameRate{});
    // Moving the ranges onto the grid can fail as well, so the result replaces kept and is checked
    // again. Audio-only exports skip this and leave frame_rate empty.
    kept = kept_on_frame_grid(*kept, *frame_rate);
    if (!kept) return failure(std::move(kept.error()));
  }

  // A name of the export's own choosing is taken only while free, up to the final move.
  std::optional<DefaultOutputName> default_name;
  // default_name is set exactly when the request names no output, and the choice of final move
  // below depends on it.
  if (!named_output) default_name = unused_default_output_name(source, format, export_clock_seconds(), 1);
  auto output =
      resolve_export_output_path(source, default_name ? fs::path_text(default_name->path) : named_output, format);
  if (!output) return failure(std::move(output.error()));
  std::string output_text = fs::path_text(*output);
  // The values are matched to the plan's fields by position, so their order matters, most of all
  // for neighbouring flags such as has_video and has_audio. kept is moved from here and must not
  // be read again.
  ExportRenderPlan plan{source,           temporary_export_path(*output),
                        std::move(*kept), audio_only,
                        format,           info->has_video,
                        info->has_audio,  resolution,
                        request.bitrate,  export_video_encoder(format),
                        frame_rate,       info->sample_rate};
  // What the run leaves on disk is its own from here: gone with the run however it ends, and named
  // for the next start's clean-up before the partial file exists.
  auto run = ExportRunFiles::create();
  if (!run) {
    // The abort marker is passed on unwrapped so that it can still be recognised as an abort;
    // other errors are put into the start-failure message.
    if (run.error() == tasks::TASK_ABORTED_MARKER) return failure(std::move(run.error()));
    return failure(
        i18n::tr("rust.export.error.ffmpeg_start_failed", {{"path", fs::path_text(source)}, {"error", run.error()}}));
  }
  if (auto st = run->record_partial(plan.temporary); !st) {
    return failure(
        i18n::tr("rust.export.error.ffmpeg_start_failed", {{"path", fs::path_text(source)}, {"error", st.error()}}));
  }
  if (auto st = create_temporary_export_file(plan.temporary, *output); !st) return failure(std::move(st.error()));

  if (auto st = report(progress, 10, "rendering", output_text); !st) return failure(std::move(st.error()));
  // The abort flag is handed over only for rendering. In the other stages, a failing progress
  // callback is what stops the job.
  if (auto st = render_export(plan, run->folder(), progress, output_text, abort); !st)
    return failure(std::move(st.error()));
  // Reported before the move, so a callback that fails here still leaves the output path
  // untouched.
  if (auto st = report(progress, 99, "finalizing", output_text); !st) return failure(std::move(st.error()));
  if (default_name) {
    auto placed = finalize_default_export_output(plan.temporary, source, format, *default_name);
    if (!placed) return failure(std::move(placed.error()));
    // The move may have settled on another name than the one reported so far, so the last report
    // and the result use the path actually taken.
    output_text = fs::path_text(*placed);
  } else if (auto st = finalize_export_output(plan.temporary, *output); !st) {
    return failure(std::move(st.error()));
  }
  if (auto st = report(progress, 100, "completed", output_text); !st) return failure(std::move(st.error()));
  return ExportMediaResult{output_text, format};
}

// Expects the payload as finished JSON text. It returns nothing, so callers cannot tell whether
// the event was delivered.
void emit_export_progress(records::EventSink& sink, std::string_view event, const std::string& payload_json) {
  if (auto st = sink.emit_json_text(event, payload_json); !st) {
    log::warn(LOG_TARGET, "Failed to emit " + std::string(event) + " event: " + st.error());
  }
}

Result<ExportMediaResult> export_media(records::EventSink& sink, const ExportMediaRequest& request) {
  // The callback succeeds whatever happens to the event, so reporting cannot end this export.
  // Capturing sink by reference works because the job finishes before this function returns. No
  // abort flag is passed.
  return export_media_job(request, [&sink](const ExportProgress& report) -> Status {
    emit_export_progress(sink, events::media_export_progress.name, records::write_text(report));
    return {};
  });
}

Status reveal_exported_file_in_file_manager(const std::string& path) {
  std::error_code ec;
  const stdfs::path canonical = stdfs::canonical(stdfs::path(path), ec);
  // canonical fails for a path that does not exist and resolves symbolic links in one that does.
  // The empty path is tested separately, and if no error code was set for it, the message falls
  // back to the "no such file or directory" text.
  if (ec || path.empty()) {
    const std::string error = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    return failure("Failed to resolve exported file path " + path + ": " + error);
  }
  if (auto st = files::reveal_in_file_manager(canonical); !st)
    return failure("Failed to reveal exported file: " + st.error());
  return {};
}

}  // namespace tamrix::exporting
