// Timeline export: one media file and its marked segments become a timeline document that another
// editor opens, in one of five formats:
//
//   otio      OpenTimelineIO JSON            .otio     (otio_writer.hpp)
//   fcpxml    FCPXML 1.10                    .fcpxml   (fcpxml_writer.hpp)
//   xml       xmeml version 5                .xml      (xmeml_writer.hpp)
//   drt       DaVinci Resolve timeline       .drt      (drt_export.hpp, written by Resolve)
//   jianying  JianYing draft package (zip)   .zip      (jianying_draft.hpp)
//
// The export checks the media path and the format (before probing), probes the media, computes
// the kept ranges exactly as the media export does, chooses the output (the given path as it is,
// or "<media stem>.<extension>" beside the media, the same name each time), creates its folder and
// hands the timeline model to the format's writer. The three text formats are written to
// "<output>.tmp" (an extension-less output: "<output>.tmp.tmp") and renamed onto the output; on any
// failure the temporary file is removed and an older output stays as it was.
//
// Every failure is a translated text ready for the user. No state: each call probes the media
// again. Blocking (file and process I/O); runs on the caller's thread, several at once if need be.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "export/export_request.hpp"
#include "platform/resolve/script_host.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

struct TimelineExportOptions {
  resolve::ScriptHost script_host;
};

// Trimmed, leading dots dropped, ASCII letters lower-cased; one of the five ids. Failure:
// rust.export_timeline.error.unsupported_format {format: the normalised text}.
Result<std::string> normalize_timeline_format(std::string_view format);
// The default extension of a format id.
std::string_view timeline_default_extension(std::string_view format_id);

// The output path a request without one gets: the canonical media path's file name replaced.
std::filesystem::path default_timeline_output(const std::filesystem::path& media, std::string_view format_id);

// The temporary name of a text document: the output's extension followed by ".tmp".
std::filesystem::path timeline_temporary_path(const std::filesystem::path& output);

// Writes `text` under the temporary name and renames it onto `output`. Failures:
// rust.export_timeline.error.write_failed {path: the temporary file, error},
// rust.export_timeline.error.finalize_failed {path: the output, error}; the temporary file is gone.
Status write_timeline_file(const std::filesystem::path& output, std::string_view text);

// A serialisation failure of the OTIO document as rust.export_timeline.error.serialize_failed {error}.
Result<std::string> export_timeline_serialize_error(Result<std::string> serialised);

Result<ExportTimelineResult> run_timeline_export(const ExportTimelineRequest& request,
                                                 const TimelineExportOptions& options = {});

// The command body.
Result<ExportTimelineResult> export_timeline(const ExportTimelineRequest& request);

}  // namespace tamrix::exporting
