/*
 * Turns the texts of an export request into checked values and takes the output from a new partial
 * file to its final name. Segment texts become seconds, then sorted and merged ranges, which
 * kept_on_frame_grid moves onto whole frames. On the file side the source is resolved, an output
 * name is taken or chosen, and a partial file is created beside it and later renamed.
 * finalize_export_output replaces what stands at the output, while finalize_default_export_output
 * goes on to the next number when a name is taken. The state shared between calls is the set of
 * default names handed out, under a mutex.
 */
#include "export/export_segments.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "i18n/messages.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/time.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

// Lower case, as normalize_export_format compares them. A format added here counts as audio-only
// until is_audio_only_format names it as well.
constexpr std::array<std::string_view, 10> FORMAT_IDS = {"mp4", "mov", "mkv", "webm", "mp3",
                                                         "wav", "m4a", "aac", "flac", "ogg"};

// A decimal number as the segment syntax spells it: an optional sign, digits with an optional
// fraction and exponent, or a spelling of infinity or not-a-number. Nothing else, not even spaces.
std::optional<double> read_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
    // from_chars reads a minus but no plus, so the sign is taken off by hand. Without this test
    // "--5" would lose one minus here and the other in from_chars, and pass as 5.
    if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
  }
  // from_chars also reads "nan(chars)", which is no number here.
  if (s.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // Tested before the error: a number out of range also leaves `ptr` behind its last character, so
  // trailing text is refused in both cases.
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large is infinity, too small is zero, as a float reader rounds them; only a negative
    // exponent makes a number too small.
    const auto e = s.find_first_of("eE");
    // "1e-999" becomes 0 and "1e999" infinity, which the callers then refuse as a time.
    const bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string invalid_time(std::string_view text) {
  return i18n::tr("rust.export.error.invalid_segment_time", {{"value", std::string(text)}});
}

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<std::uint32_t> read_dimension(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value above 4294967295 is refused here, not wrapped round.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// `unit` only names the duration type to count in; its value is not used. A clock set before the
// epoch gives 0.
std::int64_t clock_since_epoch(auto unit) {
  const auto since = time::now().time_since_epoch();
  return since.count() < 0 ? 0 : std::chrono::duration_cast<decltype(unit)>(since).count();
}

}  // namespace

// Tries plain seconds first, then two or three parts split at colons. Failures quote the text as
// it was given, before trimming.
Result<double> parse_segment_time(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return failure(invalid_time(text));
  // A negative or non-finite number is not returned here but falls through to the split, where it
  // is a single part and is refused.
  if (auto value = read_decimal(trimmed); value && std::isfinite(*value) && *value >= 0) return *value;

  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = trimmed.find(':', start);
    // Empty parts, as in "1::2" or ":30", are kept in the list so that read_decimal refuses them
    // below.
    parts.push_back(trimmed.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return failure(invalid_time(text));
  double seconds = 0;
  for (std::string_view part : parts) {
    auto value = read_decimal(part);
    if (!value) return failure(invalid_time(text));
    // Each further part moves the sum up by a factor of 60: "1:02:03.5" runs through 1, 62 and
    // 3723.5. A part may exceed 59, so "0:90" is 90 seconds.
    seconds = seconds * 60 + *value;
  }
  // Not a time anyone can cut at; an infinite or undefined bound would reach ffmpeg as garbage.
  if (!std::isfinite(seconds)) return failure(invalid_time(text));
  return seconds;
}

// Works in passes: read and limit the segments, sort, merge, then return the result or its
// complement. One bad segment fails the whole list. The duration must not be negative, as
// std::clamp needs its lower limit not above the upper.
Result<std::vector<KeptRange>> compute_kept_ranges(ExportMode mode, std::span<const ExportSegmentInput> segments,
                                                   double duration_seconds) {
  std::vector<KeptRange> listed;
  listed.reserve(segments.size());
  for (const ExportSegmentInput& segment : segments) {
    auto start = parse_segment_time(segment.start);
    if (!start) return failure(std::move(start.error()));
    auto end = parse_segment_time(segment.end);
    if (!end) return failure(std::move(end.error()));
    const double s = std::clamp(*start, 0.0, duration_seconds);
    const double e = std::clamp(*end, 0.0, duration_seconds);
    // Tested after the limits are applied: in a media of 60 s, 50 to 80 is kept as 50 to 60, while
    // 70 to 80 shrinks to 60 to 60 and is refused.
    if (s >= e) {
      return failure(
          i18n::tr("rust.export.error.invalid_segment_range", {{"start", segment.start}, {"end", segment.end}}));
    }
    listed.push_back({s, e});
  }
  // The merge below compares each range with the last merged one only, which works just because
  // the starts rise.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const KeptRange& a, const KeptRange& b) { return a.start < b.start; });

  std::vector<KeptRange> merged;
  for (const KeptRange& range : listed) {
    if (!merged.empty() && range.start <= merged.back().end) {
      // The larger end wins, since a range may lie inside the one before: 0 to 10 followed by 2 to
      // 5 stays 0 to 10.
      merged.back().end = std::max(merged.back().end, range.end);
    } else {
      merged.push_back(range);
    }
  }

  if (mode == ExportMode::Highlight) {
    if (merged.empty()) return failure(i18n::lookup_message("rust.export.error.no_segments_for_highlight"));
    return merged;
  }
  if (merged.empty()) return std::vector<KeptRange>{{0.0, duration_seconds}};
  std::vector<KeptRange> kept;
  // Everything before `cursor` is settled. With 60 s and deletions at 10 to 20 and 50 to 60 it
  // moves from 0 to 20 to 60, and 0 to 10 and 20 to 50 are kept; the test after the loop then adds
  // no empty tail.
  double cursor = 0;
  for (const KeptRange& range : merged) {
    if (cursor < range.start) kept.push_back({cursor, range.start});
    cursor = std::max(cursor, range.end);
  }
  if (duration_seconds > cursor) kept.push_back({cursor, duration_seconds});
  // Happens when the deletions together cover the whole duration.
  if (kept.empty()) return failure(i18n::lookup_message("rust.export.error.no_exportable_segments"));
  return kept;
}

std::vector<media_time::FrameSpan> kept_frame_spans(std::span<const KeptRange> kept, media_time::FrameRate rate) {
  std::vector<media_time::FrameSpan> spans;
  spans.reserve(kept.size());
  for (const KeptRange& range : kept) {
    // A range for which frame_span gives nothing is dropped, so the result can be shorter than
    // `kept` and their indexes need not match.
    if (const auto span = media_time::frame_span(range.start, range.end, rate)) spans.push_back(*span);
  }
  return spans;
}

Result<std::vector<KeptRange>> kept_on_frame_grid(std::span<const KeptRange> kept, media_time::FrameRate rate) {
  // Sorted ranges that neither overlap nor touch can only meet once rounded, never overlap.
  std::vector<media_time::FrameSpan> joined;
  for (const media_time::FrameSpan& span : kept_frame_spans(kept, rate)) {
    // Spans that meet become one, as a cut between them would drop no frame.
    if (!joined.empty() && span.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, span.end);
    } else {
      joined.push_back(span);
    }
  }
  std::vector<KeptRange> grid;
  grid.reserve(joined.size());
  for (const media_time::FrameSpan& span : joined) {
    // Going back from frame numbers to seconds puts the bounds on the grid, as ExportRenderPlan
    // asks of `kept` when it has a frame rate.
    grid.push_back({media_time::frame_seconds(span.start, rate), media_time::frame_seconds(span.end, rate)});
  }
  if (grid.empty()) return failure(i18n::lookup_message("rust.export.error.no_exportable_segments"));
  return grid;
}

// The failure shows the trimmed, lower-case id, not the text as entered.
Result<std::string> normalize_export_format(std::string_view format) {
  std::string id = text::ascii_lower(text::trim(format));
  if (std::find(FORMAT_IDS.begin(), FORMAT_IDS.end(), id) == FORMAT_IDS.end()) {
    return failure(i18n::tr("rust.export.error.unsupported_format", {{"format", id}}));
  }
  return id;
}

// Expects a normalised id: "MP4" would count as audio-only, and so would an unknown one.
bool is_audio_only_format(std::string_view format_id) {
  return format_id != "mp4" && format_id != "mov" && format_id != "mkv" && format_id != "webm";
}

Result<ExportResolution> parse_export_resolution(std::string_view text) {
  const std::string lowered = text::ascii_lower(text::trim(text));
  const auto refuse = [&] {
    return failure(i18n::tr("rust.export.error.invalid_resolution", {{"resolution", std::string(text)}}));
  };
  // The first "x" divides the text, so a second one ends up in the height and is refused, as in
  // "1280x720x2". Lowering the case first lets "1920X1080" through; blanks around the "x" are
  // refused.
  const std::size_t x = lowered.find('x');
  if (x == std::string::npos) return refuse();
  const auto width = read_dimension(std::string_view(lowered).substr(0, x));
  const auto height = read_dimension(std::string_view(lowered).substr(x + 1));
  if (!width || !height || *width == 0 || *height == 0) return refuse();
  return ExportResolution{*width, *height};
}

Result<stdfs::path> resolve_export_media_path(std::string_view path) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(stdfs::path(path), ec);
  // An empty path is refused even if canonical() reported no error; the message then borrows the
  // system's words for a missing file.
  if (ec || path.empty()) {
    const std::string error = ec ? ec.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
    return failure(i18n::tr("rust.export.error.invalid_media_path", {{"path", std::string(path)}, {"error", error}}));
  }
  const auto status = stdfs::status(canonical, ec);
  if (ec) {
    return failure(i18n::tr("rust.export.error.invalid_media_path",
                            {{"path", fs::path_text(canonical)}, {"error", ec.message()}}));
  }
  if (!stdfs::is_regular_file(status)) {
    return failure(i18n::tr("rust.export.error.media_not_file", {{"path", fs::path_text(canonical)}}));
  }
  return canonical;
}

// Removes the last extension only: "a.b.mp4" gives "a.b". The fallback also replaces a stem that
// is not valid UTF-8.
std::string file_stem_or(const stdfs::path& path, std::string_view fallback) {
  const std::string stem = path.filename().stem().native();
  if (stem.empty() || stem == "." || stem == ".." || !text::is_valid_utf8(stem)) return std::string(fallback);
  return stem;
}

std::int64_t export_clock_seconds() { return clock_since_epoch(std::chrono::seconds{}); }

// Reserves the first free name from `from_number` upwards. For "clip.mp4", "webm" and 1700000000
// that is "clip-export-1700000000.webm", then "clip-export-1700000000-2.webm", unless
// fitting_file_name has to alter them. Nothing is ever taken out of `named`, so a name is handed
// out once per process.
DefaultOutputName unused_default_output_name(const stdfs::path& source, std::string_view format_id,
                                             std::int64_t seconds, int from_number) {
  // Names handed out by this process for exports not written yet (one queued in the background, or
  // rendering under its partial name): two exports in the same second never write one file.
  static std::mutex mutex;
  static std::set<stdfs::path> named;
  const stdfs::path folder = source.has_parent_path() ? source.parent_path() : stdfs::path(".");
  const std::string base = "-export-" + std::to_string(seconds);
  const std::string extension = "." + std::string(format_id);
  // Held from the look-up to the insertion; otherwise two threads could both find the same name
  // free.
  std::lock_guard lock(mutex);
  for (int n = std::max(from_number, 1);; ++n) {
    const std::string suffix = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + extension;
    stdfs::path candidate = folder / fs::fitting_file_name(file_stem_or(source, "export"), suffix, 0);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as a taken
    // name.
    if (named.contains(candidate) || stdfs::exists(stdfs::symlink_status(candidate, ec))) continue;
    named.insert(candidate);
    return {std::move(candidate), seconds, n};
  }
}

// A given path is used as it stands, whether or not something is there. The folder is created in
// both cases.
Result<stdfs::path> resolve_export_output_path(const stdfs::path& source,
                                               const std::optional<std::string>& output_file_path,
                                               std::string_view format_id) {
  stdfs::path output;
  if (output_file_path) {
    output = stdfs::path(*output_file_path);
  } else {
    output = unused_default_output_name(source, format_id, export_clock_seconds(), 1).path;
  }
  if (auto st = create_export_output_folder(output); !st) return failure(std::move(st.error()));
  return output;
}

Status create_export_output_folder(const stdfs::path& output) {
  // A bare file name has no parent and needs no folder. create_directories does not treat an
  // existing folder as an error.
  if (const stdfs::path folder = output.parent_path(); !folder.empty()) {
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec) {
      return failure(i18n::tr("rust.export.error.create_output_dir_failed",
                              {{"path", fs::path_text(folder)}, {"error", ec.message()}}));
    }
  }
  return {};
}

// Lies in the output's folder because a rename cannot cross file systems, and keeps the extension
// because ffmpeg picks the container by it. The nanosecond clock sets names of successive exports
// apart.
stdfs::path temporary_export_path(const stdfs::path& output) {
  std::string extension = output.filename().extension().native();
  if (!extension.empty()) extension.erase(0, 1);
  if (extension.empty() || !text::is_valid_utf8(extension)) extension = "tmp";
  return output.parent_path() /
         fs::partial_file_name(file_stem_or(output, "export"),
                               "-" + std::to_string(clock_since_epoch(std::chrono::nanoseconds{})) + "." + extension);
}

Status create_temporary_export_file(const stdfs::path& temporary, const stdfs::path& output) {
  // Exclusive: the name is new, so whatever stands there already is not ours to truncate. ffmpeg
  // writes into it later; 0666 gives it the mode (after the umask) that ffmpeg's own file would get.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // Kept at once, since the calls below may change errno.
  const int error = errno;
  std::error_code ec;
  stdfs::path folder =
      temporary.parent_path().empty() ? stdfs::current_path(ec) : stdfs::absolute(temporary.parent_path(), ec);
  // Without an absolute form, the message names the folder as it was given.
  if (ec) folder = temporary.parent_path();
  const bool folder_exists = stdfs::is_directory(folder, ec);
  // ENOENT normally means that the folder is missing. When it is there, the system's words would
  // mislead, so a text of the export's own takes their place.
  const std::string cause = error == ENOENT && folder_exists
                                ? i18n::lookup_message("rust.export.error.folder_takes_no_files")
                                : std::error_code(error, std::generic_category()).message();
  return failure(i18n::tr("rust.export.error.output_folder_not_writable",
                          {{"path", fs::path_text(output)}, {"folder", fs::path_text(folder)}, {"error", cause}}));
}

// On a failure the temporary file stays where it was, for the caller to remove.
Status finalize_export_output(const stdfs::path& temporary, const stdfs::path& output) {
  std::error_code ec;
  // rename(2) replaces a file in one step, so there is never a moment without an output; it
  // refuses to replace a folder.
  stdfs::rename(temporary, output, ec);
  if (ec) {
    return failure(i18n::tr("rust.export.error.finalize_output_failed",
                            {{"path", fs::path_text(output)}, {"error", ec.message()}}));
  }
  return {};
}

namespace {

// NameTaken is an outcome the caller answers with another name; a real failure travels as the
// Result's error.
enum class Moved { Yes, NameTaken };

// rename(2) that never replaces: renameat2's own flag where the file system has it, else a hard link
// (which fails on an existing name) and the removal of the old one. A file system with neither (no
// links) gets the check and the rename, which only a write in between can defeat.
Result<Moved> move_without_replacing(const stdfs::path& from, const stdfs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Moved::Yes;
  int error = errno;
  // These codes mean that the call or its flag is not supported here, not that the move itself was
  // refused; other errors skip the fallbacks.
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
    // Until the unlink both names stand for the same file, so the output is complete from the
    // moment it appears.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return Moved::Yes;
    }
    error = errno;
    // The file system offers no hard links; an existing name would have given EEXIST, which is
    // handled at the end.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP) {
      std::error_code ec;
      if (stdfs::exists(stdfs::symlink_status(to, ec))) return Moved::NameTaken;
      stdfs::rename(from, to, ec);
      if (!ec) return Moved::Yes;
      error = ec.value();
    }
  }
  if (error == EEXIST) return Moved::NameTaken;
  return failure(std::error_code(error, std::generic_category()).message());
}

}  // namespace

// `name` comes from unused_default_output_name. It was free then, but another program may have
// taken it during the render, so the path returned can differ from it.
Result<stdfs::path> finalize_default_export_output(const stdfs::path& temporary, const stdfs::path& source,
                                                   std::string_view format_id, const DefaultOutputName& name) {
  DefaultOutputName target = name;
  for (;;) {
    auto moved = move_without_replacing(temporary, target.path);
    if (!moved) {
      return failure(i18n::tr("rust.export.error.finalize_output_failed",
                              {{"path", fs::path_text(target.path)}, {"error", moved.error()}}));
    }
    if (*moved == Moved::Yes) return target.path;
    // Keeps the seconds and raises the number, so each try takes a later name: if the first is
    // taken, "-2" follows.
    target = unused_default_output_name(source, format_id, target.seconds, target.number + 1);
  }
}

}  // namespace tamrix::exporting
