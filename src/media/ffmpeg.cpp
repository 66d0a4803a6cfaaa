/*
 * Finds the ffmpeg and ffprobe binaries and runs ffmpeg as a child process, turning its exit
 * state, log and output file into one result. A run records the state of the expected output,
 * spawns the child, feeds standard error through a parser that parts progress from log, waits for
 * the child, and only then judges cancellation, exit status and output, in that order. The audio
 * and frame extractors build argument lists, hand them to this runner and translate its failures.
 * Parser and file stamps live for one run.
 */
#include "media/ffmpeg.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "i18n/messages.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::media {
namespace {

namespace stdfs = std::filesystem;

std::string path_text(const stdfs::path& p) { return text::to_valid_utf8(p.native()); }

// The error_code overload does not throw, so a missing or unreadable path simply counts as no file
// and the search goes on to the next candidate.
bool is_existing_file(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

Result<stdfs::path> resolve_program(std::string_view program) {
  const auto report = [](std::string message) {
    std::cerr << "[FFMPEG] ERROR: " << message << std::endl;
    return failure(std::move(message));
  };
  stdfs::path exe = process::current_executable();
  if (exe.empty()) {
    return report(i18n::tr("rust.ffmpeg.error.executable_path", {{"error", "/proc/self/exe cannot be read"}}));
  }
  std::error_code ec;
  // Links are resolved so that an executable started through a symlink searches beside the real
  // file. When that fails, the unresolved path is still used.
  if (auto canonical = stdfs::canonical(exe, ec); !ec) exe = std::move(canonical);
  // A root path is its own parent, so the second test catches a path with no folder above it.
  if (!exe.has_parent_path() || exe.parent_path() == exe) {
    return report(i18n::lookup_message("rust.ffmpeg.error.executable_directory"));
  }
  const stdfs::path app_dir = exe.parent_path();
  if (auto found = find_media_program(app_dir, program)) return *found;
  return report(i18n::tr("rust.ffmpeg.error.bundled_binary_missing", {{"path", path_text(app_dir)}}));
}

// What a path held before a run, to tell a file ffmpeg wrote from one it left alone.
struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
};

// Anything but a regular file, and any stat failure, gives the default stamp with exists false. A
// link is judged by its target.
FileStamp stamp_of(const stdfs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// False as soon as one side does not exist, so an output that was absent before the run never
// counts as unchanged. The nanoseconds matter because a rewrite of equal length within the same
// second may differ only there.
bool same_file_state(const FileStamp& a, const FileStamp& b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

// The keys of a "-progress" block; lines with them are progress, not log.
constexpr std::array<std::string_view, 13> PROGRESS_KEYS = {
    "frame", "fps",      "bitrate", "total_size", "out_time_us", "out_time_ms", "out_time", "dup_frames", "drop_frames",
    "speed", "progress", "stream_", "q"};

bool is_progress_line(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  const std::string_view key = line.substr(0, eq);
  for (std::string_view k : PROGRESS_KEYS) {
    // The "stream_" entry is a prefix because the real keys carry stream numbers, as in
    // "stream_0_0_q". The others must match whole, so "frame rate=25" stays a log line.
    if (k == "stream_" ? key.starts_with(k) : key == k) return true;
  }
  return false;
}

std::optional<std::int64_t> parse_int(std::string_view s) {
  std::int64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Both conditions are needed: "N/A" fails to parse, while "12x" parses as 12 and is refused for
  // the character left over.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits standard error into log lines and progress blocks as it arrives.
class StderrParser {
 public:
  StderrParser(const std::function<void(const FfmpegProgress&)>* on_progress,
               const std::function<void(std::string_view)>* on_line)
      : on_progress_(on_progress), on_line_(on_line) {}

  // Chunks may end anywhere, so the unfinished last line waits for the next call. After "fra" and
  // then "me=1\nfps", the line "frame=1" is delivered and "fps" is kept.
  void feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      line(std::string_view(pending_).substr(start, nl - start), true);
    }
    // Erased once after the loop, since the views passed to line point into this buffer and start
    // counts from its front.
    pending_.erase(0, start);
  }

  // Call once after the last feed, as a final line without a newline is delivered here. UTF-8 is
  // repaired on the whole log, because a character split between two chunks would be damaged by
  // repairing each chunk.
  std::string finish() {
    if (!pending_.empty()) line(pending_, false);
    pending_.clear();
    return text::to_valid_utf8(log_);
  }

 private:
  void line(std::string_view l, bool terminated) {
    std::string_view bare = l;
    if (bare.ends_with('\r')) bare.remove_suffix(1);
    // Without a progress callback ffmpeg is not given the progress options, so a key=value line is
    // then ordinary log text.
    if (on_progress_ != nullptr && is_progress_line(bare)) {
      const std::string_view key = bare.substr(0, bare.find('='));
      const std::string_view value = bare.substr(bare.find('=') + 1);
      // out_time_us is the newer spelling; out_time_ms has held microseconds too.
      if (key == "out_time_us" || key == "out_time_ms") {
        // Microseconds become milliseconds: 2500000 gives 2500. An unreadable or negative value
        // leaves the position of the earlier block in place.
        if (auto us = parse_int(value); us && *us >= 0) current_.out_time_ms = media_time::us_to_ms_truncated(*us);
      } else if (key == "progress") {
        // The "progress" key closes a block, so the callback fires here, after the block's other
        // keys have been read.
        current_.finished = value == "end";
        if (*on_progress_) (*on_progress_)(current_);
      }
      return;
    }
    if (on_line_ != nullptr) {
      (*on_line_)(bare);
      return;
    }
    log_.append(l);
    if (terminated) log_.push_back('\n');
  }

  const std::function<void(const FfmpegProgress&)>* on_progress_;
  const std::function<void(std::string_view)>* on_line_;
  std::string pending_;
  std::string log_;
  FfmpegProgress current_;
};

}  // namespace

std::optional<stdfs::path> find_media_program(const stdfs::path& app_dir, std::string_view program,
                                              const stdfs::path& system_dir) {
  const std::array<stdfs::path, 4> folders = {app_dir, app_dir / ".." / "Resources" / "binaries",
                                              app_dir / ".." / "Resources", app_dir / "binaries"};
  const std::string plain(program);
  const std::string with_triple = plain + "-" + std::string(FFMPEG_TARGET_TRIPLE);
  for (const stdfs::path& folder : folders) {
    for (const std::string& name : {plain, with_triple}) {
      stdfs::path candidate = folder / name;
      if (candidate.is_relative()) candidate = app_dir / candidate;
      if (is_existing_file(candidate)) return candidate;
    }
  }
  // An empty system_dir turns the fallback off, and a relative one is refused, so the result
  // cannot depend on the working folder through it.
  if (!system_dir.empty()) {
    stdfs::path system = system_dir / plain;
    if (system.is_absolute() && is_existing_file(system)) return system;
  }
  return std::nullopt;
}

Result<stdfs::path> resolve_ffmpeg_path() { return resolve_program(FFMPEG_PROGRAM); }
Result<stdfs::path> resolve_ffprobe_path() { return resolve_program(FFPROBE_PROGRAM); }

std::string file_arg(const stdfs::path& path) { return "file:" + path.native(); }

// Reads the log from its end and stops at the third kept line, so a long log costs little more
// than its tail.
std::string ffmpeg_failure_text(std::string_view log) {
  constexpr std::size_t KEPT = 3;
  const auto describes_streams = [](std::string_view line) {
    return line.starts_with(' ') || line.starts_with('\t') || line.starts_with("Input #") ||
           line.starts_with("Output #") || line.starts_with("Stream mapping:") || line.starts_with("Press [q]");
  };
  std::vector<std::string_view> kept;
  std::string_view last;
  std::size_t end = log.size();
  while (end > 0 && kept.size() < KEPT) {
    std::size_t start = log.rfind('\n', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = log.substr(start, end - start);
    // Steps over the newline in front of this line. For "a\nb\n" end runs 4, 3, 1, 0: the empty
    // text after the last newline is skipped, then b and a are kept.
    end = start == 0 ? 0 : start - 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;
    // Remembered before the stream test, so a log made only of stream descriptions still yields
    // its last non-blank line.
    if (last.empty()) last = text::trim(line);
    if (!describes_streams(line)) kept.push_back(line);
  }
  if (kept.empty()) return std::string(last);
  std::string out;
  // Lines were collected newest first; reversing them restores the order of the log.
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    if (!out.empty()) out.push_back('\n');
    out.append(*it);
  }
  return out;
}

std::expected<FfmpegOutput, FfmpegFailure> run_ffmpeg(const stdfs::path& ffmpeg, const FfmpegRun& run) {
  using Kind = FfmpegFailure::Kind;
  if (!ffmpeg.is_absolute()) {
    return std::unexpected(FfmpegFailure{Kind::Start, "the ffmpeg path must be absolute: " + path_text(ffmpeg)});
  }
  std::vector<std::string> argv{ffmpeg.native(), "-hide_banner", "-nostdin"};
  if (run.on_progress) {
    argv.insert(argv.end(), {"-progress", "pipe:2", "-nostats"});
  }
  argv.insert(argv.end(), run.args.begin(), run.args.end());

  // Must be taken before the spawn, since a running ffmpeg may already have truncated or replaced
  // the file.
  const FileStamp before = run.expected_output ? stamp_of(*run.expected_output) : FileStamp{};
  auto child = process::Child::spawn(argv);
  if (!child) {
    std::string reason = child.error();
    // Keeps what follows the first ": ", so "spawn: no such file" becomes "no such file". A text
    // without that separator is kept whole.
    if (const auto colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
    return std::unexpected(FfmpegFailure{Kind::Start, std::move(reason)});
  }
  child->close_stdin();

  FfmpegOutput out;
  StderrParser parser(run.on_progress ? &run.on_progress : nullptr, run.on_stderr_line ? &run.on_stderr_line : nullptr);
  const bool finished = child->drain_chunks(
      [&](std::string_view bytes) {
        if (run.on_stdout) run.on_stdout(bytes);
        else out.stdout_bytes.append(bytes);
      },
      [&](std::string_view bytes) { parser.feed(bytes); }, run.cancel);
  // The child is waited for even after a cancelled drain, so the early returns below do not leave
  // it unreaped.
  const process::Exit exit = child->wait();
  out.stderr_text = parser.finish();
  // Tested before the exit status, because a killed child would otherwise be reported as an
  // ExitCode failure.
  if (!finished) return std::unexpected(FfmpegFailure{Kind::Cancelled, "cancelled"});
  if (exit.code < 0 && exit.signal == 0) {
    return std::unexpected(FfmpegFailure{Kind::Start, "the ffmpeg process could not be awaited"});
  }
  if (!exit.success()) {
    std::string detail = ffmpeg_failure_text(out.stderr_text);
    // A child ended by a signal may have logged nothing, and the detail would then be empty.
    if (exit.signal != 0 && detail.empty()) detail = "ffmpeg was ended by signal " + std::to_string(exit.signal);
    return std::unexpected(FfmpegFailure{Kind::ExitCode, std::move(detail), exit.code, exit.signal});
  }
  if (run.expected_output) {
    const FileStamp after = stamp_of(*run.expected_output);
    if (!after.exists || after.size == 0 || same_file_state(before, after)) {
      return std::unexpected(FfmpegFailure{Kind::OutputMissing, i18n::tr("rust.ffmpeg.error.output_missing",
                                                                         {{"path", path_text(*run.expected_output)}})});
    }
  }
  return out;
}

Status extract_audio_wav(const stdfs::path& ffmpeg, const stdfs::path& input, const stdfs::path& output,
                         const FfmpegControl& control) {
  if (output.has_parent_path()) {
    std::error_code ec = fs::create_directories_in_workspace(output.parent_path());
    if (ec) {
      return failure(i18n::tr("rust.index.error.create_derived_audio_directory_failed",
                              {{"path", path_text(output.parent_path())}, {"error", ec.message()}}));
    }
  }
  FfmpegRun run;
  run.args = {"-i", file_arg(input), "-vn", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", "-y", file_arg(output)};
  run.expected_output = output;
  run.on_progress = control.on_progress;
  run.cancel = control.cancel;
  auto result = run_ffmpeg(ffmpeg, run);
  if (result) return {};
  // Start and Cancelled say nothing about the input file, so they share one message; a bad exit or
  // a missing output takes the other.
  const bool not_run =
      result.error().kind == FfmpegFailure::Kind::Start || result.error().kind == FfmpegFailure::Kind::Cancelled;
  return failure(
      i18n::tr(not_run ? "rust.index.error.extract_audio_failed" : "rust.index.error.ffmpeg_audio_extraction_failed",
               {{"path", path_text(input)}, {"error", result.error().detail}}));
}

std::string frame_scale_filter() {
  const std::string side = "640";
  // The longer side is set to 640, and -2 lets ffmpeg derive the other from the aspect ratio,
  // rounded to an even number: 1920x1080 gives 640x360, 1080x1920 gives 360x640. The commas are
  // escaped because a bare one would end the filter in ffmpeg's graph syntax.
  return "scale=w=if(gte(iw\\,ih)\\," + side + "\\,-2):h=if(gte(iw\\,ih)\\,-2\\," + side + ")";
}

std::string format_seek_seconds(double seconds) { return text::format_fixed(seconds, 6); }

Status extract_video_frame(const stdfs::path& ffmpeg, const stdfs::path& video, double timestamp_seconds,
                           const stdfs::path& output) {
  const std::string t = format_seek_seconds(timestamp_seconds);
  FfmpegRun run;
  // With -ss in front of -i ffmpeg seeks in the input; placed after it, everything up to the
  // timestamp would be decoded and discarded.
  run.args = {"-ss", t, "-i", file_arg(video), "-vf", frame_scale_filter(), "-frames:v", "1", "-y", file_arg(output)};
  run.expected_output = output;
  auto result = run_ffmpeg(ffmpeg, run);
  if (result) return {};
  const bool not_run =
      result.error().kind == FfmpegFailure::Kind::Start || result.error().kind == FfmpegFailure::Kind::Cancelled;
  return failure(i18n::tr(
      not_run ? "rust.index.error.extract_video_frame_failed" : "rust.index.error.ffmpeg_frame_extraction_failed",
      {{"path", path_text(video)}, {"timestamp", t}, {"error", result.error().detail}}));
}

}  // namespace tamrix::media
