/*
 * Carries a request from the media path to a finished timeline document. run_timeline_export is a
 * straight sequence in which each step feeds the next and the first failure returns. The FORMATS
 * table decides which ids are accepted and their default extensions, while an if chain on the
 * normalised id picks the writer. The text formats are saved through write_timeline_file; the
 * other two writers receive the output path themselves.
 */
#include "export/timeline_export.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "export/drt_export.hpp"
#include "export/fcpxml_writer.hpp"
#include "export/jianying_draft.hpp"
#include "export/otio_writer.hpp"
#include "export/timeline_model.hpp"
#include "export/xmeml_writer.hpp"
#include "i18n/messages.hpp"
#include "media/probe.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

// Pairs of format id and default extension, which differ only for jianying. A new format needs a
// row here and its own branch in run_timeline_export; without the branch it would fall into the
// final else and be written as a JianYing draft.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> FORMATS = {{
    {"otio", "otio"},
    {"fcpxml", "fcpxml"},
    {"xml", "xml"},
    {"drt", "drt"},
    {"jianying", "zip"},
}};

}  // namespace

Result<std::string> normalize_timeline_format(std::string_view format) {
  std::string_view trimmed = text::trim(format);
  while (trimmed.starts_with('.')) trimmed.remove_prefix(1);
  // " .FCPXML " has become "FCPXML" by now and is matched as "fcpxml". Spaces after a leading dot
  // are not trimmed, so ". otio" is refused.
  std::string id = text::ascii_lower(trimmed);
  for (const auto& [known, extension] : FORMATS) {
    if (id == known) return id;
  }
  return failure(i18n::tr("rust.export_timeline.error.unsupported_format", {{"format", id}}));
}

std::string_view timeline_default_extension(std::string_view format_id) {
  for (const auto& [known, extension] : FORMATS) {
    if (format_id == known) return extension;
  }
  // An id outside the table serves as its own extension.
  return format_id;
}

// "/v/a.mov" with jianying gives "/v/a.zip". A blank stem is replaced by "timeline".
stdfs::path default_timeline_output(const stdfs::path& media, std::string_view format_id) {
  return media.parent_path() / fs::fitting_file_name(timeline_stem_or(media, "timeline"),
                                                     "." + std::string(timeline_default_extension(format_id)), 0);
}

// "cut.otio" gives "cut.otio.tmp". The file stays in the output's folder because a rename cannot
// move it across file systems.
stdfs::path timeline_temporary_path(const stdfs::path& output) {
  std::string extension = output.filename().extension().native();
  // extension() includes its dot, which is added back below. A name ending in a bare dot leaves
  // nothing here and is treated as having no extension.
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !text::is_valid_utf8(extension)) extension = "tmp";
  return output.parent_path() / fs::fitting_file_name(output.stem().native(), "." + extension + ".tmp", 0);
}

Status write_timeline_file(const stdfs::path& output, std::string_view text) {
  const stdfs::path temporary = timeline_temporary_path(output);
  if (auto st = write_whole_file(temporary, text); !st) {
    // Also runs when the file could not be opened; discard_file ignores a missing file.
    discard_file(temporary);
    return failure(i18n::tr("rust.export_timeline.error.write_failed",
                            {{"path", fs::path_text(temporary)}, {"error", st.error()}}));
  }
  // No cleanup is needed here, since finalize_timeline_file removes the temporary file when the
  // rename fails.
  return finalize_timeline_file(temporary, output);
}

Result<std::string> export_timeline_serialize_error(Result<std::string> serialised) {
  if (serialised) return serialised;
  return failure(i18n::tr("rust.export_timeline.error.serialize_failed", {{"error", serialised.error()}}));
}

Result<ExportTimelineResult> run_timeline_export(const ExportTimelineRequest& request,
                                                 const TimelineExportOptions& options) {
  auto media = resolve_export_media_path(request.media_file_path);
  if (!media) return failure(std::move(media.error()));
  auto format = normalize_timeline_format(request.format);
  if (!format) return failure(std::move(format.error()));

  auto probe = media::probe_media_file(*media);
  if (!probe) return failure(std::move(probe.error()));
  // The duration is optional, so this test must come before it is dereferenced below. The kept
  // ranges are computed against it, so a length of 0 is refused as well.
  if (!probe->duration_ms || *probe->duration_ms <= 0) {
    return failure(i18n::tr("rust.export.error.media_duration_unavailable", {{"path", fs::path_text(*media)}}));
  }
  const TimelineMediaInfo info = timeline_media_info(*probe, *probe->duration_ms);
  auto kept = compute_kept_ranges(request.mode, request.segments, info.duration_seconds);
  if (!kept) return failure(std::move(kept.error()));

  const stdfs::path output =
      request.output_file_path ? stdfs::path(*request.output_file_path) : default_timeline_output(*media, *format);
  // Comes after the path, format, probe and range checks, so a request refused by those creates no
  // folder.
  if (auto st = create_export_output_folder(output); !st) return failure(std::move(st.error()));

  const std::string timeline_name = timeline_display_name(request.timeline_name, *media);
  const std::string media_name = timeline_media_name(*media);
  const auto url = media_file_url(*media);
  // Checked for all formats, so a media path without a URL also ends a jianying export, although
  // that writer takes the path itself.
  if (!url) {
    return failure(i18n::tr("rust.export_timeline.error.invalid_media_url", {{"path", fs::path_text(*media)}}));
  }

  Status written;
  if (*format == "otio") {
    auto text = export_timeline_serialize_error(
        otio_document_text(build_otio_timeline(timeline_name, media_name, *url, info, *kept)));
    // Nothing is written when serialising failed, so an older output is not touched.
    written = text ? write_timeline_file(output, *text) : Status(failure(std::move(text.error())));
  } else if (*format == "fcpxml") {
    written = write_timeline_file(output, write_fcpxml(timeline_name, media_name, *url, info, *kept));
  } else if (*format == "xml") {
    written = write_timeline_file(output, write_xmeml(timeline_name, media_name, *url, info, *kept));
  } else if (*format == "drt") {
    written = export_drt_with_resolve(output, timeline_name, media_name, *url, info, *kept, options.script_host);
  } else {
    // Only jianying is left here, because normalize_timeline_format lets no id outside the table
    // through.
    written = write_jianying_draft(output, timeline_name, media_name, *media, info, *kept);
  }
  if (!written) return failure(std::move(written.error()));
  return ExportTimelineResult{fs::path_text(output), *format};
}

Result<ExportTimelineResult> export_timeline(const ExportTimelineRequest& request) {
  return run_timeline_export(request);
}

}  // namespace tamrix::exporting
