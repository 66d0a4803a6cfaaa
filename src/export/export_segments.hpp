// From an export request to the work it asks for: the reading of segment times, the parts of the
// source to keep (`KeptRange`), the checks of the format, the frame size and the source path, where
// the result goes, and how it gets there without ever leaving a half-written file at the output.
//
// Kept ranges. "highlight" keeps the listed segments, "delete" keeps what lies between and around
// them. Every segment is clamped to the source and must still have start < end; the segments are
// sorted and merged (touching ones too), so the result is sorted, free of overlaps and never empty.
//
// Writing. ffmpeg writes into a temporary file beside the output whose extension is the output's
// own (ffmpeg picks the container from it). Only a finished file is moved into place, by one rename:
// onto an output the user chose it replaces the existing file atomically, so an export that fails at
// any point leaves the previous file where it was; onto a default name it never replaces, since a
// file there is someone else's.
//
// Every failure is a translated text ("rust.export.error.*"). No state; thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/export_request.hpp"
#include "support/media_time.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// One part of the source to keep, in seconds from its beginning.
using KeptRange = media_time::SecondsSpan;

struct ExportResolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ExportResolution&) const = default;
};

// Seconds from a time text: a plain non-negative number ("12.5", "1e2"), or two or three
// colon-separated numbers folded as minutes:seconds or hours:minutes:seconds ("1:30", "01:02:03.5").
// The parts of the clock form are neither trimmed nor range-checked (1:75 is 135 s, 1:-30 is 30 s).
// A result that is not finite is refused. Failure: rust.export.error.invalid_segment_time {value}.
Result<double> parse_segment_time(std::string_view text);

// The caller guarantees duration_seconds > 0. Failures: the time failure above,
// rust.export.error.invalid_segment_range {start, end} (the texts as given),
// rust.export.error.no_segments_for_highlight, rust.export.error.no_exportable_segments.
Result<std::vector<KeptRange>> compute_kept_ranges(ExportMode mode, std::span<const ExportSegmentInput> segments,
                                                   double duration_seconds);

// The kept ranges on a video's frame grid: each end at its nearest frame (media_time's rounding,
// halves away from zero), in order, a range that keeps no frame left out. Every export and
// timeline of one edit holds these frames.
std::vector<media_time::FrameSpan> kept_frame_spans(std::span<const KeptRange> kept, media_time::FrameRate rate);
// Those frames as ranges of seconds (the times at which their first frame and the frame after
// their last start), ranges that meet once rounded joined into one. Failure when no frame is left:
// rust.export.error.no_exportable_segments.
Result<std::vector<KeptRange>> kept_on_frame_grid(std::span<const KeptRange> kept, media_time::FrameRate rate);

// One of mp4 mov mkv webm mp3 wav m4a aac flac ogg, after trimming and lower-casing ASCII letters.
// Failure: rust.export.error.unsupported_format {format: the trimmed, lower-cased text}.
Result<std::string> normalize_export_format(std::string_view format);
// False for the four video formats, true for the audio-only ones.
bool is_audio_only_format(std::string_view format_id);

// "WIDTHxHEIGHT" (an X too, white space around it trimmed, "+" allowed before each number, both
// greater than 0). Failure: rust.export.error.invalid_resolution {resolution: the text as given}.
Result<ExportResolution> parse_export_resolution(std::string_view text);

// The canonical path of an existing regular file. Failures: rust.export.error.invalid_media_path
// {path, error}, rust.export.error.media_not_file {path}.
Result<std::filesystem::path> resolve_export_media_path(std::string_view path);

// A name an export gives its output when none is chosen: "<source stem>-export-<seconds>.<format>"
// beside the source, with "-<number>" before the extension from 2 on.
struct DefaultOutputName {
  std::filesystem::path path;
  std::int64_t seconds = 0;
  int number = 1;
};
// Unix seconds now, as default names count them (0 before 1970).
std::int64_t export_clock_seconds();
// The first default name from `from_number` on that names no existing file and that this process
// has not handed out before (to an export queued or still rendering).
DefaultOutputName unused_default_output_name(const std::filesystem::path& source, std::string_view format_id,
                                             std::int64_t seconds, int from_number);

// The given output path as it stands, or the first unused default name of this second; the output's
// folder is created. Failure: rust.export.error.create_output_dir_failed {path, error}.
Result<std::filesystem::path> resolve_export_output_path(const std::filesystem::path& source,
                                                         const std::optional<std::string>& output_file_path,
                                                         std::string_view format_id);

// Creates the output's folder and its missing ancestors (nothing for a bare file name). Failure:
// rust.export.error.create_output_dir_failed {path: the folder, error}.
Status create_export_output_folder(const std::filesystem::path& output);

// The partial file (support/file_names.hpp) "<output stem>-<unix nanoseconds>.<output extension or
// tmp>" in the output's folder.
std::filesystem::path temporary_export_path(const std::filesystem::path& output);

// Creates the (empty) temporary file, so that an output folder that takes no new file is refused
// before any work starts, in words that name the output the user chose and the folder. Failure:
// rust.export.error.output_folder_not_writable {path: the output, folder, error}, where error is
// the system's, or rust.export.error.folder_takes_no_files for a folder that exists but in which
// no file can be created (the system answers "No such file or directory" there). Nothing is created
// on failure.
Status create_temporary_export_file(const std::filesystem::path& temporary, const std::filesystem::path& output);

// Renames the temporary file over the output in one step; a folder at the output path refuses it.
// Failure: rust.export.error.finalize_output_failed {path: the output, error}; the temporary file is
// then still there for the caller to remove.
Status finalize_export_output(const std::filesystem::path& temporary, const std::filesystem::path& output);

// The same for an output named by default, which never replaces a file: when one appeared at the name
// meanwhile (another program's export of the same second), the next unused number is taken. Returns
// the name the file got. Failure: rust.export.error.finalize_output_failed {path, error}.
Result<std::filesystem::path> finalize_default_export_output(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& source,
                                                             std::string_view format_id, const DefaultOutputName& name);

// The stem of a path's file name when it is valid text and not empty, else `fallback`.
std::string file_stem_or(const std::filesystem::path& path, std::string_view fallback);

}  // namespace tamrix::exporting
