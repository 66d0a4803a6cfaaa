#include "export/frame_export.hpp"

#include <cmath>
#include <system_error>

#include "export/export_segments.hpp"
#include "export/shot_export.hpp"
#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

// File times are signed; a position beyond them is beyond any source too.
std::int64_t position_ms(double seconds) { return media_time::whole_ms_nearest(std::max(seconds, 0.0)); }

}  // namespace

Result<std::string> export_frame_image(const ExportVideoFrameRequest& request) {
  const double t = request.timestamp_seconds;
  if (!std::isfinite(t) || t < 0) return failure(i18n::lookup_message("rust.export_frame.error.invalid_timestamp"));

  std::error_code ec;
  const stdfs::path source = stdfs::canonical(stdfs::path(request.media_file_path), ec);
  if (ec || request.media_file_path.empty()) {
    const std::string error = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    return failure(
        i18n::tr("rust.export_frame.error.invalid_media_path", {{"path", request.media_file_path}, {"error", error}}));
  }
  const std::string source_text = fs::path_text(source);
  if (!stdfs::is_regular_file(source, ec)) {
    return failure(i18n::tr("rust.export_frame.error.media_not_file", {{"path", source_text}}));
  }

  const std::string_view folder_text = text::trim(request.output_directory);
  if (folder_text.empty()) return failure(i18n::lookup_message("rust.export_frame.error.output_directory_required"));
  const stdfs::path folder{std::string(folder_text)};
  stdfs::create_directories(folder, ec);
  if (ec) {
    return failure(i18n::tr("rust.export_frame.error.create_output_directory_failed",
                            {{"path", std::string(folder_text)}, {"error", ec.message()}}));
  }

  std::string base = file_stem_or(source, "video");
  if (text::trim(base).empty()) base = "video";
  const stdfs::path output = folder / fs::fitting_file_name(base, "_" + format_file_time(position_ms(t)) + ".png", 0);

  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));
  media::FfmpegRun run;
  run.args = {"-i", media::file_arg(source), "-ss", media::format_seek_seconds(t), "-frames:v", "1",
              "-y", media::file_arg(output)};
  run.expected_output = output;
  auto result = media::run_ffmpeg(*ffmpeg, run);
  if (!result) {
    const bool not_started = result.error().kind == media::FfmpegFailure::Kind::Start;
    return failure(
        i18n::tr(not_started ? "rust.export_frame.error.ffmpeg_start_failed" : "rust.export_frame.error.ffmpeg_failed",
                 {{"path", source_text}, {"error", result.error().detail}}));
  }
  return fs::path_text(output);
}

}  // namespace tamrix::exporting
