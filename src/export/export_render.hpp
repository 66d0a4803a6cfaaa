// The ffmpeg run of one media export: the argument list of export_arguments.hpp through the one
// ffmpeg runner (media/ffmpeg.hpp), its progress turned into the export's "rendering" reports, and
// its failure turned into a translated text.
//
// Progress. ffmpeg's output time against the total kept length gives p in 0..99; the export scale
// is round(p × 0.89 + 10), so rendering covers 11 to 98 of the job's percent. Only rising values
// are reported. A report the caller refuses stops the run: ffmpeg is killed within 100 ms and the
// refusal is the run's failure. Reports can be far apart on a long render, so a task's abort flag
// and the end of the program (export_runs.hpp) are watched on their own as well: once either is
// raised, ffmpeg is killed within 100 ms and the run ends with the task's abort marker.
//
// Files. ffmpeg writes only the temporary file; the caller owns it and removes it on every
// failure. The filter graph is handed over as a script in the run's private folder, which the
// caller owns too. A run that exits 0 without writing a non-empty file is a failure too.
//
// Runs on the calling thread (the job's); the runner drains both pipes while it waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "export/export_arguments.hpp"
#include "records/events.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// One progress report of a media export (the payload of "media-export-progress").
using ExportProgress = events::MediaExportProgressEvent;
// A failure ends the export at once with that text.
using ExportProgressCallback = std::function<Status(const ExportProgress&)>;

// The sum of the kept lengths in whole milliseconds (rounded; saturating; 0 when not a number).
std::int64_t total_kept_ms(std::span<const KeptRange> kept);

// round(out_time / total × 100) with the fraction limited to 0..0.99; nothing when total <= 0.
std::optional<std::uint8_t> ffmpeg_progress_percent(std::int64_t out_time_ms, std::int64_t total_ms);
// p on the export's scale: round(p × 0.89 + 10), at most 99.
std::uint8_t rendering_percent(std::uint8_t p);

// Failures: the ffmpeg location failures (rust.ffmpeg.error.*) unchanged;
// rust.export.error.ffmpeg_start_failed {path, error}; rust.export.error.ffmpeg_failed {path,
// error: ffmpeg's trimmed standard error}; the callback's own text. `path` is the source.
Status render_export(const ExportRenderPlan& plan, const std::filesystem::path& work_folder,
                     const ExportProgressCallback& progress, const std::string& output_text,
                     const std::atomic<bool>* abort = nullptr);

}  // namespace tamrix::exporting
